// Calendars, comparisons, text forms and tick timers. The Gregorian-Jalali
// conversions are the integer day-count algorithm of the 33-year Jalali
// cycle, exact for every day the terminal will see; they count days from
// 1600-01-01, which is 79 days before Jalali 979-01-01.
#include "core/datetime.h"

#include <cstdio>
#include <ctime>

namespace {

// February is listed with 28 days; the code that walks this table adds the leap day itself.
constexpr int32_t kGregorianMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Leap years of the 33-year Jalali cycle, by their remainder modulo 33.
constexpr uint16_t kJalaliLeapRemainders[] = {1, 5, 9, 13, 17, 22, 26, 30};
// The last month is listed with 29 days. The month search in zel_datetime_ConvertGregorianToJalali
// stops at index 11 without subtracting it, so day 30 of a leap year comes out without a special
// case.
constexpr int32_t kJalaliMonthDays[12] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29};

constexpr int32_t kGregorianEpochYear = 1600;
constexpr int32_t kJalaliEpochYear = 979;
constexpr int32_t kEpochOffsetDays = 79;
// 33 * 365 + 8, the 8 being the leap years listed above.
constexpr int32_t kDaysPer33Years = 12053;
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

// The deadline and the flag are independent: the flag decides whether
// zel_datetime_set_static_timer may arm again, and clearing it leaves the old deadline in place.
struct DatetimeState {
  TickTimer menu_timer = 0;
  uint8_t menu_timer_flag = 0;
};

DatetimeState& state() {
  static DatetimeState instance;
  return instance;
}

// Days of the Jalali months before `month`; safe for any month number.
int32_t jalali_days_before(int32_t month) {
  // The first six months have 31 days, 186 together, and the following ones 30. Month 7 gives 186
  // by either branch; month 12 gives 186 + 150 = 336.
  return month <= 7 ? 31 * (month - 1) : 186 + 30 * (month - 7);
}

uint8_t order(int32_t a, int32_t b) {
  if (a == b) return 0;
  return a < b ? 1 : 2;
}

}  // namespace

uint8_t zel_datetime_is_Date_Valid(uint16_t year, uint8_t month, uint8_t day, uint8_t day_of_week) {
  return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && day_of_week < 7;
}

uint8_t zel_datetime_is_Time_Valid(uint8_t hour, uint8_t minute, uint8_t second) {
  return hour < 24 && minute <= 60 && second <= 60;
}

uint8_t zel_datetime_is_jalali_date_valid(uint16_t year, uint8_t month, uint8_t day) {
  // The 0 stands in for the day of week, which this check does not receive, and passes the below-7
  // test. Months 1 to 6 need no further test, because the day limit of 31 is already their length.
  if (!zel_datetime_is_Date_Valid(year, month, day, 0)) return 0;
  if (month >= 7 && day > 30) return 0;
  if (month == 12 && day == 30 && !zel_datetime_is_jalali_leap(year)) return 0;
  return 1;
}

uint8_t zel_datetime_is_gregorian_leap(uint16_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint8_t zel_datetime_is_jalali_leap(uint16_t year) {
  for (const uint16_t remainder : kJalaliLeapRemainders) {
    // 1403 % 33 is 17, a leap year; 1404 % 33 is 18, an ordinary one.
    if (year % 33 == remainder) return 1;
  }
  return 0;
}

// The sum may wrap past 2^32, which zel_datetime_check_timer_at allows for. The longest delay is
// 4294967295 / 10 = 429496729 ticks, below 2^31, so a fresh deadline cannot be mistaken for one
// already passed.
TickTimer zel_datetime_deadline_from(uint32_t tick, uint32_t milliseconds) {
  // 0 would read as disarmed: such a deadline moves one tick earlier, within
  // the 10 ms the integer division already gives away.
  const TickTimer deadline = tick + milliseconds / 10;
  return deadline == 0 ? 0xFFFFFFFFu : deadline;
}

ResultCode zel_datetime_check_timer_at(TickTimer timer, uint32_t tick) {
  // This test must come first: the subtraction below would read a timer of 0 as expired for the
  // lower half of the tick range. With timer 5 and tick 0xFFFFFFFE the distance is 0xFFFFFFF9,
  // still running; at tick 7 it is 2, expired.
  if (timer == 0) return ZEL_FAILURE;
  // The tick is at or past the deadline when their distance, taken modulo
  // 2^32, lies in the lower half of the range.
  return tick - timer < 0x80000000u ? ZEL_MORE : ZEL_FAILURE;
}

ResultCode zel_datetime_setTimer(TickTimer* timer, uint32_t milliseconds) {
  *timer = zel_datetime_deadline_from(zel_sys_get_tick(), milliseconds);
  return ZEL_OK;
}

ResultCode zel_datetime_checkTimer(TickTimer timer) {
  return zel_datetime_check_timer_at(timer, zel_sys_get_tick());
}

ResultCode zel_datetime_cancelTimer(TickTimer* timer) {
  *timer = 0;
  return ZEL_OK;
}

ResultCode zel_datetime_set_static_timer(uint32_t milliseconds) {
  DatetimeState& s = state();
  // While the flag is set the call succeeds without touching the deadline, so the requested time
  // is ignored and the first caller's keeps running.
  if (s.menu_timer_flag != 0) return ZEL_OK;
  s.menu_timer_flag = 1;
  return zel_datetime_setTimer(&s.menu_timer, milliseconds);
}

ResultCode zel_datetime_check_static_timer() { return zel_datetime_checkTimer(state().menu_timer); }

// Only the flag changes. After clearing it, zel_datetime_check_static_timer still answers for the
// old deadline until the timer is armed again.
ResultCode zel_datetime_set_static_timer_flag(uint8_t flag) {
  state().menu_timer_flag = flag;
  return ZEL_OK;
}

// The input is taken by value, so the output may be the same record, as
// zel_datetime_GetJalaliDateTime uses it. The time fields of the output are not written.
ResultCode zel_datetime_ConvertGregorianToJalali(DateTimeRecord gregorian, DateTimeRecord* jalali) {
  jalali->day_of_week = gregorian.day_of_week;
  if (!zel_datetime_is_Date_Valid(gregorian.year, gregorian.month, gregorian.day,
                                  gregorian.day_of_week)) {
    jalali->year = 0;
    jalali->month = 0;
    jalali->day = 0;
    return ZEL_FAILURE;
  }
  const int32_t gy = gregorian.year - kGregorianEpochYear;
  // The divisions round up, so they count the leap years from 1600 up to the year before this one.
  // The current year's own leap day is added below, once February is past. 2024-03-20 has gy 424,
  // 154863 days before its year, and 154942 in all.
  int32_t days = 365 * gy + (gy + 3) / 4 - (gy + 99) / 100 + (gy + 399) / 400;
  for (int32_t m = 0; m < gregorian.month - 1; ++m) days += kGregorianMonthDays[m];
  if (gregorian.month > 2 && zel_datetime_is_gregorian_leap(gregorian.year)) ++days;
  days += gregorian.day - 1;

  int32_t j = days - kEpochOffsetDays;
  // For 2024-03-20, j is 154863: 12 cycles leave 10227, which is exactly 7 groups of 1461, so the
  // year is 979 + 396 + 28 = 1403 with 0 days left, its first day.
  const int32_t cycles = j / kDaysPer33Years;
  j %= kDaysPer33Years;
  int32_t jy = kJalaliEpochYear + 33 * cycles + 4 * (j / kDaysPer4Years);
  j %= kDaysPer4Years;
  // Each four-year group starts with its leap year, because 979 is itself one (979 % 33 is 22).
  // Its days are 0 to 365; from 366 on, one day is taken off so the remaining years divide evenly
  // by 365.
  if (j >= 366) {
    jy += (j - 1) / 365;
    j = (j - 1) % 365;
  }
  int32_t month = 0;
  while (month < 11 && j >= kJalaliMonthDays[month]) j -= kJalaliMonthDays[month++];

  jalali->year = static_cast<uint16_t>(jy);
  jalali->month = static_cast<uint8_t>(month + 1);
  jalali->day = static_cast<uint8_t>(j + 1);
  return ZEL_OK;
}

void zel_datetime_ConvertJalaliToGregorian(DateTimeRecord jalali, DateTimeRecord* gregorian) {
  const int32_t y = jalali.year - kJalaliEpochYear;
  // 8 leap days per full cycle, plus those of the years already gone in the current one, the first
  // of which is leap. 1403-01-01 has y 424 and gives 154760 + 96 + 7 = 154863, the inverse of the
  // count above.
  int32_t days = 365 * y + 8 * (y / 33) + ((y % 33) + 3) / 4;
  days += jalali_days_before(jalali.month) + jalali.day - 1;
  days += kEpochOffsetDays;

  int32_t gy = kGregorianEpochYear + 400 * (days / kDaysPer400Years);
  days %= kDaysPer400Years;
  bool leap = true;
  // The first century of a 400-year block has one day more than the other three, since its first
  // year is leap. Beyond it, that day is removed so the others divide evenly by 36524.
  if (days > kDaysPer100Years) {
    --days;
    gy += 100 * (days / kDaysPer100Years);
    days %= kDaysPer100Years;
    // The first year of a later century, such as 1700, is not leap and has 365 days. Past that
    // year the day is put back, so that the four-year division below can treat the century as
    // starting with a leap year.
    if (days < 365) {
      leap = false;
    } else {
      ++days;
    }
  }
  gy += 4 * (days / kDaysPer4Years);
  days %= kDaysPer4Years;
  // Days 0 to 365 belong to the leap year that opens the group; later days lie in one of its three
  // ordinary years. For 1403-01-01, 79 days remain in 2024, and with a 29-day February they give
  // 20 March.
  if (days > 365) {
    leap = false;
    --days;
    gy += days / 365;
    days %= 365;
  }
  int32_t month = 0;
  while (month < 11) {
    const int32_t length = kGregorianMonthDays[month] + (month == 1 && leap ? 1 : 0);
    if (days < length) break;
    days -= length;
    ++month;
  }

  gregorian->year = static_cast<uint16_t>(gy);
  gregorian->month = static_cast<uint8_t>(month + 1);
  gregorian->day = static_cast<uint8_t>(days + 1);
  gregorian->day_of_week = jalali.day_of_week;
}

ResultCode zel_datetime_GetJalaliDateTime(DateTimeRecord* datetime) {
  const ResultCode result = zel_sys_get_datetime(datetime);
  // The conversion runs whatever the clock read returned. A date it rejects shows as year, month
  // and day 0, not in the result. The record is copied as an argument before it is overwritten.
  zel_datetime_ConvertGregorianToJalali(*datetime, datetime);
  return result;
}

uint8_t zel_datetime_CompareDate(DateTimeRecord a, DateTimeRecord b) {
  if (a.year != b.year) return order(a.year, b.year);
  if (a.month != b.month) return order(a.month, b.month);
  return order(a.day, b.day);
}

uint8_t zel_datetime_CompareTime(DateTimeRecord a, DateTimeRecord b) {
  if (a.hour != b.hour) return order(a.hour, b.hour);
  if (a.minute != b.minute) return order(a.minute, b.minute);
  return order(a.second, b.second);
}

uint8_t zel_datetime_CompareDateTime(DateTimeRecord a, DateTimeRecord b) {
  const uint8_t dates = zel_datetime_CompareDate(a, b);
  return dates != 0 ? dates : zel_datetime_CompareTime(a, b);
}

ResultCode zel_datetime_addDayToGregorianDate(uint16_t days, DateTimeRecord* date) {
  // The month indexes the table below, so it is checked even when days is 0.
  if (date->month < 1 || date->month > 12) return ZEL_FAILURE;
  for (uint16_t i = 0; i < days; ++i) {
    const int32_t length = kGregorianMonthDays[date->month - 1] +
                           (date->month == 2 && zel_datetime_is_gregorian_leap(date->year) ? 1 : 0);
    // The day is advanced first and then compared: from 2024-02-28, one step gives the 29th, and
    // the second overshoots to 30 and becomes 1 March. The cost grows with the number of days.
    if (++date->day <= length) continue;
    date->day = 1;
    if (++date->month > 12) {
      date->month = 1;
      ++date->year;
    }
  }
  return ZEL_OK;
}

uint8_t zel_datetime_calculate_day_of_week(uint16_t year, uint8_t month, uint8_t day) {
  const int32_t y = year;
  const int32_t m = month;
  int32_t s = 0;
  int32_t z = 0;
  // January and February count their leap days up to the previous year, since the current year's
  // leap day is still ahead of them. 2024-03-20 gives 7 + 2042 + 4 + 506 - 20 + 5 = 2544, and 2544
  // % 7 is 3, Wednesday.
  if (m < 3) {
    s = day + y;
    z = y - 1;
  } else {
    s = day + y - 2;
    z = y;
  }
  const int32_t w = (23 * m / 9 + s + 4 + z / 4 - z / 100 + z / 400) % 7;
  return static_cast<uint8_t>((w + 7) % 7);
}

std::tm zel_datetime_broken_down(DateTimeRecord datetime, int years_from) {
  std::tm time{};
  time.tm_year = datetime.year - years_from;
  // The C library counts months from 0, the record from 1.
  time.tm_mon = datetime.month - 1;
  time.tm_mday = datetime.day;
  time.tm_wday = datetime.day_of_week;
  time.tm_hour = datetime.hour;
  time.tm_min = datetime.minute;
  time.tm_sec = datetime.second;
  return time;
}

size_t zel_datetime_fmt_toString(const char* format, DateTimeRecord datetime, char* out,
                                 size_t capacity) {
  if (format == nullptr || out == nullptr || capacity == 0) return 0;
  const std::tm time = zel_datetime_broken_down(datetime, 1900);
  // strftime answers 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so callers must not print it.
  return std::strftime(out, capacity, format, &time);
}

size_t zel_datetime_toString(DateTimeRecord datetime, char* out) {
  return zel_datetime_fmt_toString("%Y-%m-%d %H:%M:%S", datetime, out, 25);
}

ResultCode zel_datetime_fmt_fromString(uint8_t kind, DateTimeRecord* datetime, const char* text) {
  if (datetime == nullptr || text == nullptr) return ZEL_BAD_ARGUMENT;
  // The sscanf results are not examined: scanning stops at the first mismatch and the variables
  // after it keep these zeros. "2024" read as ZEL_DT_YYYYMMDD gives year 2024, month 0, day 0.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  switch (kind) {
    case ZEL_DT_HHMM:
      sscanf(text, "%02d%02d", &hour, &minute);
      break;
    case ZEL_DT_YYYYMMDD:
      sscanf(text, "%04d%02d%02d", &year, &month, &day);
      break;
    case ZEL_DT_YYYYMMDDHHMMSS:
      sscanf(text, "%04d%02d%02d%02d%02d%02d", &year, &month, &day, &hour, &minute, &second);
      break;
    case ZEL_DT_DATABASE:
      sscanf(text, "%04d-%02d-%02d %02d:%02d:%02d", &year, &month, &day, &hour, &minute, &second);
      break;
    case ZEL_DT_HHMMSS:
      sscanf(text, "%02d%02d%02d", &hour, &minute, &second);
      break;
    default:
      // Returns before the record is cleared, so an unknown kind leaves it as it was.
      return ZEL_BAD_ARGUMENT;
  }
  *datetime = DateTimeRecord{};
  datetime->year = static_cast<uint16_t>(year);
  datetime->month = static_cast<uint8_t>(month);
  datetime->day = static_cast<uint8_t>(day);
  datetime->hour = static_cast<uint8_t>(hour);
  datetime->minute = static_cast<uint8_t>(minute);
  datetime->second = static_cast<uint8_t>(second);
  // A time-only pattern leaves year, month and day 0, for which the formula yields 4; the weekday
  // has meaning only when the text carried a date.
  datetime->day_of_week =
      zel_datetime_calculate_day_of_week(datetime->year, datetime->month, datetime->day);
  return ZEL_OK;
}

ResultCode zel_datetime_fromString(DateTimeRecord* datetime, const char* text) {
  return zel_datetime_fmt_fromString(ZEL_DT_DATABASE, datetime, text);
}

void zel_datetime_reset_state() { state() = DatetimeState{}; }
