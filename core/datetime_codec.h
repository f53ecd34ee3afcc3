// The machine forms of a date-time: packed BCD for hosts and cards, six
// plain bytes, digit strings, and seconds since 1970 in the local zone or in
// UTC for distances and schedules. Distances are always taken in UTC, so
// they depend neither on the terminal's zone nor on daylight saving.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/result.h"
#include "core/system.h"

// A UTC date-time counted the way the day-counting conversion takes it.
struct EpochTime {
  int32_t seconds;
  int32_t minutes;
  int32_t hours;
  int32_t day;    // 1-31
  int32_t month;  // 0-11
  int32_t years;  // since 2000
};

// Mask bits of zel_DateTime_date_to_digit_array, written in this order.
inline constexpr uint8_t ZEL_DT_MASK_CENTURY = 0x80;  // "20"
inline constexpr uint8_t ZEL_DT_MASK_YEAR = 0x40;     // year - 2000, 2 digits
inline constexpr uint8_t ZEL_DT_MASK_MONTH = 0x20;
inline constexpr uint8_t ZEL_DT_MASK_DAY = 0x10;
inline constexpr uint8_t ZEL_DT_MASK_HOUR = 0x08;
inline constexpr uint8_t ZEL_DT_MASK_MINUTE = 0x04;
inline constexpr uint8_t ZEL_DT_MASK_SECOND = 0x02;
inline constexpr uint8_t ZEL_DT_MASK_WEEKDAY = 0x01;  // 1 digit

// Seconds.
// Local conversions share the C library's one time-zone state: they all go
// through these, one at a time. zel_datetime_take_zone reads the zone once at
// start-up, before any other thread runs.
void zel_datetime_take_zone();
// The record read as local time (mktime; daylight saving decided by the
// system), as seconds since 1970-01-01 00:00:00 UTC.
int64_t zel_datetime_getTimeInSeconds(DateTimeRecord datetime);
// Seconds since 1970-01-01 00:00:00 UTC broken down as local time, with the
// day of week. 0; 2 for a missing out or a time the system cannot convert.
ResultCode zel_datetime_local_from_seconds(int64_t seconds, DateTimeRecord* datetime);
// The record read as UTC.
int64_t zel_DateTime_ctos_mktime(DateTimeRecord datetime);
// Seconds of a broken-down UTC time whose years count from 2000. Out-of-range
// fields carry over as mktime would carry them. Reads no environment and
// leaves the time unchanged, so it is safe beside threads reading local time.
int64_t mktime2(const std::tm* time);
// Seconds since 1970-01-01 00:00:00 UTC by day counting; a month outside 0-11
// carries into the years.
int64_t zel_datetime_to_epoch(EpochTime time);
// Seconds since 1970-01-01 00:00:00 UTC broken down as UTC, with the day of
// week, by day counting: neither the zone nor the width of time_t (32 bits
// on the terminal) matters. 0; 2 for a missing out.
ResultCode zel_datetime_from_epoch(int64_t seconds, DateTimeRecord* datetime);
// (UTC seconds of a - UTC seconds of b) / 60 when a is later than b, else 0.
uint32_t zel_datetime_get_minute_distance(DateTimeRecord a, DateTimeRecord b);
// |UTC seconds of a - UTC seconds of b| / 86400.
uint32_t zel_datetime_get_day_distance(DateTimeRecord a, DateTimeRecord b);
// UTC days since 1970-01-01. 0.
ResultCode zel_DateTime_get_day_difference_from_1970(DateTimeRecord datetime, uint32_t* days);
// UTC days since 2000-01-01 as 2 bytes, most significant first. 0.
ResultCode zel_DateTime_get_day_difference_from_2000(DateTimeRecord datetime, uint8_t days[2]);
uint32_t zel_datetime_Convert_min_to_msecond(uint32_t minutes);

// BCD forms: YY MM DD and hh mm ss, two digits per byte. Writing answers 0
// with *count set (3, 3, 6); 2 when an argument is missing, the capacity is
// below 4, 3 or 7, or a field has more than two digits.
ResultCode zel_datetime_date_to_bcd(const DateTimeRecord* date, uint8_t* out, uint16_t* count,
                                    uint16_t capacity);
ResultCode zel_datetime_time_to_bcd(const DateTimeRecord* time, uint8_t* out, uint16_t* count,
                                    uint16_t capacity);
ResultCode zel_datetime_datetime_to_bcd(const DateTimeRecord* datetime, uint8_t* out,
                                        uint16_t* count, uint16_t capacity);
// Reading takes exactly the forms written above: 3 bytes of date (the year
// becomes 2000 + YY), 3 of time, 6 of date-time; other fields are left as they
// are. 0; 2 for a missing argument or another length.
ResultCode zel_datetime_date_from_bcd(DateTimeRecord* date, const uint8_t* bcd, uint16_t length);
ResultCode zel_datetime_time_from_bcd(DateTimeRecord* time, const uint8_t* bcd, uint16_t length);
ResultCode zel_datetime_datetime_from_bcd(DateTimeRecord* datetime, const uint8_t* bcd,
                                          uint16_t length);

// Byte form: year - 2000, month, day, hour, minute, second. Answers 6.
uint16_t zel_DateTime_encode_date_time(DateTimeRecord datetime, uint8_t out[6]);
// The day of week is not derived. 0.
ResultCode zel_DateTime_decode_date_time(DateTimeRecord* datetime, const uint8_t bytes[6]);

// Digit strings.
// "%04d%02d%02d%02d%02d%02d%01d" of year, month, day, hour, minute, second
// and day of week: 15 digits and a NUL.
ResultCode zel_DateTime_Date_Time_To_YYYY_MM_DD_HH_MM_SS_Dow(char out[16], DateTimeRecord datetime);
// The parts the mask selects (ZEL_DT_MASK_*), zero-padded, without a NUL:
// at most 15 characters. 0.
ResultCode zel_DateTime_date_to_digit_array(DateTimeRecord datetime, char* out, uint8_t mask);
// "20YYMMDDhhmmss": year 2000 + YY (the first two digits are not read), then
// month, day, hour, minute, second; the day of week is not derived. 0; 2
// when the text is missing or shorter than 14 characters.
ResultCode zel_DateTime_decocde_date_time_from_zpad(const char* text, DateTimeRecord* datetime);
// "YYYYMMDDhhmmss". 0; 2 when an argument is missing or length is below 14.
ResultCode zel_datetime_decode_ascii_fullyear(DateTimeRecord* datetime, const char* text,
                                              uint16_t length);
