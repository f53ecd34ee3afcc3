// Text entry with multi-tap letters on the digit keys.
#pragma once

#include <cstdint>

#include "core/result.h"

// 0 with the text and its NUL in out (Enter with at least one character),
// 4 on Cancel, 10 on the time-out (out emptied).
ResultCode zel_widget_get_text_multi_language(const char* title, char* out, uint8_t max_len,
                                              uint32_t timeout_ms);
