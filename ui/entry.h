// Numeric, amount and PIN entry widgets of the toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "ui/dialogs.h"

// Number entry; `value` (size bytes) holds the old value on entry and the
// digits on return. 0, 4, 10, 7 on an allowed empty enter, 5/6/8 list keys.
ResultCode zel_widget_get_number_ex(const char* ignored, const char* text, uint8_t font,
                                    char* value, size_t size, uint16_t min_len, uint16_t max_len,
                                    const InputLimits* validation, uint8_t list_keys,
                                    uint8_t empty_enter, uint8_t keep_old, uint32_t timeout_ms);
// Amount entry: `amount` holds the initial digits and receives the entered ones.
ResultCode zel_widget_get_amount_ex(const char* title, const char* text, const char* text_below,
                                    char* amount, size_t size, uint16_t max_digits,
                                    uint32_t timeout_ms, uint8_t list_keys);
// Masked digit entry; 0 with the digits in out, 4, 10.
ResultCode zel_widget_get_password(const char* title, const char* text, char* out, size_t size,
                                   uint16_t min_len, uint16_t max_len, uint32_t timeout_ms);
// A whole number of up to 3 digits within [min, max].
ResultCode zel_widget_slider(const char* title, const char* label, int32_t* value, int32_t min,
                             int32_t max, uint32_t timeout_ms);
// Texts drawn as pixmap bands; the flip result.
ResultCode zel_widget_show_normal_number_doubled(const char* first, uint8_t layout,
                                                 const char* second, uint8_t ignored,
                                                 const char* fourth);
