// The common dialogs on top of the widget toolkit.
#pragma once

#include <cstdint>

#include "core/result.h"

// Message kinds.
inline constexpr uint8_t ZEL_MESSAGE_ERROR = 1;
inline constexpr uint8_t ZEL_MESSAGE_HALT = 2;
inline constexpr uint8_t ZEL_MESSAGE_SUCCESS = 3;
inline constexpr uint8_t ZEL_MESSAGE_PLAIN = 4;

// The message box for 3000 ms with the kind's LEDs.
ResultCode zel_widget_message(const char* title, const char* text, uint8_t kind);
// Asks the main page to redraw its status icons.
ResultCode zel_widget_refresh_icons();
