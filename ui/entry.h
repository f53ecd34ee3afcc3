// Numeric, amount and PIN entry widgets of the toolkit. Each is a modal loop
// on the main thread: it draws, flips, and polls the input in 10 ms steps
// until its time-out, which runs from the start of the call (typing does not
// extend it). Only digits '0'-'9' are taken. A time-out empties the output
// (result 10); a cancel ('C') answers 4 and leaves it as it was, as does a
// failed flip, whose code is answered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "security/kms.h"
#include "ui/dialogs.h"

// Number entry; `value` (size bytes) holds the old value on entry and the
// digits on return. The low 8 bits of the limits count: a maximum of 0 is
// 21, and no maximum passes 49 digits or what `value` holds. The digits of a
// long number wrap after 26 characters on the screen; the value returned
// has no line break. With `validation` a value out of its range is refused
// with its text on the screen. 0; 7 on Enter with nothing typed when
// empty_enter is 1 (with keep_old the old value stays in `value`, else it is
// emptied); 5, 6, 8 for 'W', 'X', 'Y' with list_keys; 4; 10.
ResultCode zel_widget_get_number_ex(const char* ignored, const char* text, uint8_t font,
                                    char* value, size_t size, uint16_t min_len, uint16_t max_len,
                                    const InputLimits* validation, uint8_t list_keys,
                                    uint8_t empty_enter, uint8_t keep_old, uint32_t timeout_ms);
// Text entry with keypad letter cycling: `text` (`size` bytes) holds the
// initial text and receives at most max_chars characters. 0 when confirmed,
// 4 cancelled, 10 time-out.
ResultCode zel_widget_get_text_multi_language(const char* prompt, char* text, size_t size,
                                              uint32_t max_chars, uint32_t timeout_ms);
// A count of 1 to 3 digits between 1 and max_count; 7 on an empty Enter,
// with the old value kept.
ResultCode zel_widget_get_count(const char* ignored, const char* text, char* value, size_t size,
                                int32_t max_count, uint32_t timeout_ms);
// Amount entry: `amount` holds the initial digits and receives the entered
// ones, shown grouped by three with ','. The first digit or backspace typed
// replaces the initial amount; Enter at once keeps it. No leading '0'; at
// most max_digits (0 or above 21: 21) digits. 0; 6 and 5 for 'X' and 'W'
// with list_keys; 4; 10.
ResultCode zel_widget_get_amount_ex(const char* title, const char* text, const char* text_below,
                                    char* amount, size_t size, uint16_t max_digits,
                                    uint32_t timeout_ms, uint8_t list_keys);
// Amount entry that starts from first_value (also shown above it) and takes
// the preset amounts on 'Z', 'Y', 'X', 'W'. Enter with nothing typed and
// empty_ok answers 0 with `amount` emptied; otherwise, from min_len digits
// on, `validation` decides. It waits a tenth of the time-out given (in ms),
// afresh after each key.
ResultCode zel_widget_get_amount_with_f_val(const char* ignored, const char* text,
                                            const char* first_value, char* amount, size_t size,
                                            uint8_t min_len, uint16_t max_len, int64_t quick_z,
                                            int64_t quick_y, int64_t quick_x, int64_t quick_w,
                                            uint8_t empty_ok, const InputLimits* validation,
                                            uint32_t timeout);
// Masked digit entry, also the software PIN entry: one '*' a digit. 0 with
// min_len (at least 1) to max_len (0 or above 21: 21) digits in out; 4; 10.
// The digits never reach the log and are wiped from the widget's own memory.
ResultCode zel_widget_get_password(const char* title, const char* text, char* out, size_t size,
                                   uint16_t min_len, uint16_t max_len, uint32_t timeout_ms);
// The PIN prompt: the message screen with title, text and QR text waits up
// to `timeout` for 'E' or 'C', then the key-management PIN service takes the
// PIN into pin_block (the DUKPT service with use_dukpt). Its result; after a
// 206 the swipe-later message is shown first. A failed flip is answered
// before the service is asked.
ResultCode zel_widget_get_pin(const char* title, const char* text, const char* qr_text,
                              uint8_t ignored, uint8_t use_dukpt, const char* card_data,
                              uint16_t min_len, uint16_t max_len, uint16_t key_type,
                              PinCancelPoll callback, uint8_t pin_block[ZEL_PIN_BLOCK_SIZE],
                              uint32_t timeout);
// A whole number of up to 3 digits within [min, max], asked again after a
// message while out of range; 0 with *value set, else the amount entry's
// result (*value unchanged).
ResultCode zel_widget_slider(const char* title, const char* label, int32_t* value, int32_t min,
                             int32_t max, uint32_t timeout_ms);
// The titled entry background with the title and the text; the flip result.
ResultCode zel_widget_show_amount_prompt(const char* title, const char* text);
// The first text over background 8 and the second (when given) below it;
// a non-zero layout, background 9 with the first, second and fourth texts
// one under the other. The flip result.
ResultCode zel_widget_show_normal_number_doubled(const char* first, uint8_t layout,
                                                 const char* second, uint8_t ignored,
                                                 const char* fourth);
