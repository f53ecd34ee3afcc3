// The widget toolkit: every full-screen interaction of the terminal, drawn on
// the one primary surface of the display module, on the main thread.
#pragma once

#include <cstdint>

#include "core/result.h"

// The message screen without waiting; callers show it before blocking work.
ResultCode zel_widget_wait_message(const char* title, const char* text);
// Nothing to undo: the next screen overdraws the wait message.
ResultCode zel_widget_clear_wait_message();
// A message by kind (1 error, 2 halt: never returns, 3 success, 4 plain)
// waiting for a key up to the time-out; 0 for kinds that show nothing.
ResultCode zel_widget_message_timeout(const char* title, const char* text, uint8_t kind,
                                      uint32_t timeout_ms);
// A yes/no question: *answer 1 for yes, 0 for no; 0 when answered, 10 on a
// time-out (mode 3 answers yes on cancel and on the time-out).
ResultCode zel_widget_confirm_ex(const char* title, const char* text, uint8_t* answer,
                                 uint8_t mode, uint32_t timeout_ms);
// One poll of the cash register and the keypad: 0 with a key, 2 without.
ResultCode zel_widget_key_event(uint8_t* key);
ResultCode zel_widget_clear_key();
