// The common dialogs.
#pragma once

#include <cstdint>

#include "core/result.h"

// A message box for 3000 ms: kind 1 error, 2 halt, 3 success, 4 plain. 0.
ResultCode zel_widget_message(const char* title, const char* text, uint8_t kind);
