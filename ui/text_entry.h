// Text entry with multi-tap letters on the digit keys (the entry itself is
// declared in ui/entry.h), and the vehicle plate entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// zel_widget_get_text_multi_language with at most 20 characters; out holds
// at least 21 bytes.
ResultCode zel_widget_get_text(const char* title, const char* ignored, char* out, uint8_t unused,
                               uint32_t timeout_ms);

// A vehicle plate: two digits, a letter chosen with 'U' and 'D', three
// digits and a two-digit region. 0 with code_out "%.2s%02d%.5s" (at least 10
// bytes) and display_out (at least 16 bytes), 4 on Cancel, 10 on the
// time-out, or a drawing failure.
ResultCode zel_widget_get_plate(const char* title, const char* text, char* code_out,
                                char* display_out, uint32_t timeout_ms);
