// Common dialogs: the ready-made conversations every subsystem uses on top of
// the widget toolkit (message box, the main page's reload flag and more).
#pragma once

#include <cstdint>

#include "core/result.h"

// Kinds of a message: the toolkit lights the LEDs by kind.
using MessageKind = uint8_t;
inline constexpr MessageKind ZEL_MESSAGE_ERROR = 1;
inline constexpr MessageKind ZEL_MESSAGE_HALT = 2;
inline constexpr MessageKind ZEL_MESSAGE_SUCCESS = 3;
inline constexpr MessageKind ZEL_MESSAGE_PLAIN = 4;

// Shows the message box for 3000 ms with the kind's LEDs; title and text are
// shown as given (callers look texts up by key first). Always 0.
ResultCode zel_widget_message(const char* title, const char* text, MessageKind kind);
// Asks the main page to redraw its status icons.
ResultCode zel_widget_refresh_icons();
