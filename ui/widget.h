// The widget toolkit: every full-screen interaction of the terminal.
#pragma once

#include "core/result.h"

// The message screen without waiting; callers show it before blocking work.
ResultCode zel_widget_wait_message(const char* title, const char* text);
// Nothing to undo: the next screen overdraws the wait message.
ResultCode zel_widget_clear_wait_message();
