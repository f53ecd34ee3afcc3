// Dates and time-outs: validity checks, the Gregorian and Jalali (Persian
// solar) calendars, comparisons, adding days, the day of week, the text forms
// of databases and screens, and the tick timers every wait loop is written
// with. Receipts and screens show Jalali dates; the clock, the databases and
// the hosts use Gregorian ones. A DateTimeRecord (core/system.h) carries
// either kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/result.h"
#include "core/system.h"

// A deadline in ticks of zel_sys_get_tick (10 ms). 0 is not armed and never
// expires.
using TickTimer = uint32_t;

// Validity: 1 valid, 0 invalid.
// Year not 0, month 1-12, day 1-31, day of week below 7; month lengths are
// not checked.
uint8_t zel_datetime_is_Date_Valid(uint16_t year, uint8_t month, uint8_t day, uint8_t day_of_week);
// Hour below 24, minute and second at most 60.
uint8_t zel_datetime_is_Time_Valid(uint8_t hour, uint8_t minute, uint8_t second);
// As zel_datetime_is_Date_Valid, and at most 30 days in months 7 to 12, day
// 30 of month 12 only in a leap year.
uint8_t zel_datetime_is_jalali_date_valid(uint16_t year, uint8_t month, uint8_t day);
uint8_t zel_datetime_is_gregorian_leap(uint16_t year);
// Year modulo 33 is one of 1, 5, 9, 13, 17, 22, 26, 30.
uint8_t zel_datetime_is_jalali_leap(uint16_t year);

// Tick timers. The deadline is absolute and compared across the 2^32 wrap
// of the tick: a timer reads as expired when the tick is at or past it by
// less than 2^31 ticks (about 248 days), so a deadline beyond the wrap is
// still running. A deadline that would compute to 0 is set one tick earlier,
// so an armed timer never reads as disarmed.
// timer = tick + milliseconds / 10: below 10 ms it expires at once. 0.
ResultCode zel_datetime_setTimer(TickTimer* timer, uint32_t milliseconds);
// 3 when the timer is armed and expired, else 2.
ResultCode zel_datetime_checkTimer(TickTimer timer);
ResultCode zel_datetime_cancelTimer(TickTimer* timer);  // timer = 0; 0
// The same two steps against a given tick.
TickTimer zel_datetime_deadline_from(uint32_t tick, uint32_t milliseconds);
ResultCode zel_datetime_check_timer_at(TickTimer timer, uint32_t tick);

// The menu timer shared by nested menu screens: the first screen arms it,
// later ones keep its deadline until the flag is cleared.
ResultCode zel_datetime_set_static_timer(uint32_t milliseconds);  // 0
ResultCode zel_datetime_check_static_timer();                     // 3 or 2
ResultCode zel_datetime_set_static_timer_flag(uint8_t flag);      // 0

// Calendars. The conversions read and write only year, month, day and day of
// week, and copy the day of week.
// 0; 2 with a zero out date when the input fails zel_datetime_is_Date_Valid.
ResultCode zel_datetime_ConvertGregorianToJalali(DateTimeRecord gregorian, DateTimeRecord* jalali);
// No validation.
void zel_datetime_ConvertJalaliToGregorian(DateTimeRecord jalali, DateTimeRecord* gregorian);
// The local date-time with its date in Jalali; the clock read's result.
ResultCode zel_datetime_GetJalaliDateTime(DateTimeRecord* datetime);

// Comparisons: 0 equal, 1 the first is earlier, 2 the first is later. The
// day of week is ignored.
uint8_t zel_datetime_CompareDateTime(DateTimeRecord a, DateTimeRecord b);
uint8_t zel_datetime_CompareDate(DateTimeRecord a, DateTimeRecord b);
uint8_t zel_datetime_CompareTime(DateTimeRecord a, DateTimeRecord b);
// The Gregorian date that many days later, in place; the day of week is not
// changed. 0, or 2 with the date unchanged when its month is not 1-12.
ResultCode zel_datetime_addDayToGregorianDate(uint16_t days, DateTimeRecord* date);
// 0-6, 0 Sunday.
uint8_t zel_datetime_calculate_day_of_week(uint16_t year, uint8_t month, uint8_t day);

// Text forms.
// The record as a broken-down time with years counted from years_from
// (1900 for the C library); every field the record lacks is 0.
std::tm zel_datetime_broken_down(DateTimeRecord datetime, int years_from);
// "%Y-%m-%d %H:%M:%S" into out (at least 25 bytes); the characters written.
size_t zel_datetime_toString(DateTimeRecord datetime, char* out);
// The record through strftime (year, month, day, weekday and time; every
// other field 0); the characters written, 0 when they do not fit.
size_t zel_datetime_fmt_toString(const char* format, DateTimeRecord datetime, char* out,
                                 size_t capacity);
// Kinds of zel_datetime_fmt_fromString.
inline constexpr uint8_t ZEL_DT_HHMM = 0;            // "%02d%02d"
inline constexpr uint8_t ZEL_DT_YYYYMMDD = 1;        // "%04d%02d%02d"
inline constexpr uint8_t ZEL_DT_YYYYMMDDHHMMSS = 2;  // "%04d%02d%02d%02d%02d%02d"
inline constexpr uint8_t ZEL_DT_DATABASE = 3;        // "%04d-%02d-%02d %02d:%02d:%02d"
inline constexpr uint8_t ZEL_DT_HHMMSS = 4;          // "%02d%02d%02d"
// Parses by the kind's pattern. Fields the pattern does not carry or fails
// to read are 0; the day of week is then computed from the date. 0; 11 for a
// missing argument or an unknown kind.
ResultCode zel_datetime_fmt_fromString(uint8_t kind, DateTimeRecord* datetime, const char* text);
ResultCode zel_datetime_fromString(DateTimeRecord* datetime, const char* text);  // kind 3

// Back to a fresh process (menu timer disarmed, flag clear), for tests.
void zel_datetime_reset_state();
