// Masked entry: digits typed field by field into a fixed pattern such as
// "____/__/__", each field bounded by its own maximum, and the Jalali date,
// time and IPv4 address entries built on it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// A complete date entry that is no Jalali date.
inline constexpr ResultCode ZEL_INVALID_DATE = 231;

// Capacity of one entry: fields of a mask and digits of a field.
inline constexpr size_t ZEL_MASK_MAX_FIELDS = 21;
inline constexpr size_t ZEL_MASK_MAX_FIELD_DIGITS = 20;

// The masked entry engine. In `mask`, each mask_char is a digit position
// and a run of them is one field; any other character is a separator that
// max_mask (and default_value, when given) must repeat at the same place.
// A field's maximum is its digits in max_mask (all nines when it holds a
// non-digit); a default presets every field (zeros for a non-digit field).
// The text is drawn at y 35; with a label, the old value (when given) at 95,
// the label at 155 and the entry at 215, else the entry at 155. Unfilled
// positions show fill_char.
// Flags: leading_zero lets the first digit be '0'; separator_mode makes '.'
// complete the open field with zeros on the left and tests each digit as
// typed; list_keys ends the entry with 8, 6, 5 on 'Y', 'X', 'W'; keep_old
// makes Enter before any digit answer 5.
// 0 with the fields' digits concatenated in out (NUL-terminated, out_size
// bytes); 2 when the patterns disagree, the mask has no field or more than
// the capacity, or out cannot hold the digits; 4 on 'C'; 10 after the
// time-out with out emptied (every key restarts it); a flip or formatting
// failure answers its code.
ResultCode zel_widget_get_masked_number_have_max_doubled(
    const char* text, const char* label, const char* old_value, uint8_t ignored, char* out,
    size_t out_size, const char* mask, uint8_t mask_char, uint8_t fill_char, const char* max_mask,
    uint8_t leading_zero, uint8_t separator_mode, uint8_t list_keys, uint8_t keep_old,
    uint32_t timeout_ms, const char* default_value);

// Jalali date entry "____/__/__" up to "1499/12/31", preset from the year,
// month and day of *date. A valid date replaces the date half of *date
// (year, month, day, day of week) and answers 0; an impossible one answers
// 231, after an error message when show_error is set. Other results are the
// engine's, with *date unchanged.
ResultCode zel_widget_get_date(const char* ignored, const char* text, DateTimeRecord* date,
                               uint8_t list_keys, uint8_t show_error, uint32_t timeout_ms);
ResultCode zel_widget_get_date_ex(const char* ignored, const char* text, DateTimeRecord* date,
                                  uint8_t list_keys, uint8_t show_error, uint32_t timeout_ms);

// Time entry "__:__" up to "23:59", preset from default_time when given. On
// 0 the time half of *time_out gets the hour, the minute and second 0.
ResultCode zel_widget_get_time(const char* ignored, const char* text, DateTimeRecord* time_out,
                               uint8_t list_keys, const DateTimeRecord* default_time,
                               uint32_t timeout_ms);
// The same with seconds: "__:__:__" up to "23:59:59".
ResultCode zel_widget_get_time_ex(const char* ignored, const char* text, DateTimeRecord* time_out,
                                  uint8_t list_keys, const DateTimeRecord* default_time,
                                  uint32_t timeout_ms);

// IPv4 address entry "___.___.___.___" up to "255.255.255.255"; '.' closes
// an octet. `ip` (ip_size bytes) holds the current address, shown as the old
// value, and on 0 receives the new one with three digits an octet
// ("001.001.001.001"). Enter before any digit answers 5; every result but 0
// leaves ip unchanged (2 when the address does not fit in ip_size).
ResultCode zel_widget_get_ip(const char* ignored, const char* text, char* ip, size_t ip_size,
                             uint8_t list_keys, uint32_t timeout_ms);
