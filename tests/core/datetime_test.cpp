/*
 * Checks validity rules, Gregorian and Jalali conversion, comparison, text forms and tick timers.
 * Small helpers build records and turn dates into text, so the calendar tests compare readable
 * strings; a long walk over the days from 1990 to 2060 ties conversion, leap years and day
 * addition together. The timer tests first use given tick values, which makes wrap-around testable
 * without waiting, and then the system tick after zel_sys_initial. Validity checks answer 1 or 0,
 * comparisons 0, 1 or 2, and timer checks 2 while running and 3 once expired.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/system.h"
#include "support/zel_test.h"

namespace {

// Builds a record at midnight without checking the fields, so it serves for Jalali dates and for
// deliberately invalid ones as well.
DateTimeRecord date(uint16_t year, uint8_t month, uint8_t day, uint8_t day_of_week = 0) {
  DateTimeRecord d{};
  d.year = year;
  d.month = month;
  d.day = day;
  d.day_of_week = day_of_week;
  return d;
}

DateTimeRecord datetime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                        uint8_t second) {
  DateTimeRecord d = date(year, month, day);
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  return d;
}

// The status is checked here, so a refused conversion fails the calling test even if that test
// looks only at the date.
DateTimeRecord to_jalali(const DateTimeRecord& g) {
  DateTimeRecord j{};
  EXPECT_EQ(zel_datetime_ConvertGregorianToJalali(g, &j), 0);
  return j;
}

// The status is not checked: the leap year test passes day 30 of month 12 for years that lack it
// and judges by the resulting date.
DateTimeRecord to_gregorian(const DateTimeRecord& j) {
  DateTimeRecord g{};
  zel_datetime_ConvertJalaliToGregorian(j, &g);
  return g;
}

// Leaves out the time and the weekday, so tests that care about those compare them separately.
std::string ymd(const DateTimeRecord& d) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// The month lengths the day-by-day walk expects: 6 * 31 + 5 * 30 + 29 = 365 days, or 366 when
// month 12 has 30. The leap rule comes from the code under test, and
// JalaliLeapYearsAgreeWithTheConversion checks it against the conversion.
uint8_t jalali_month_length(uint16_t year, uint8_t month) {
  if (month <= 6) return 31;
  if (month <= 11) return 30;
  return zel_datetime_is_jalali_leap(year) ? 30 : 29;
}

TEST(DateValidity, DatesAndTimes) {
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 2, 31, 6), 1);  // month lengths are not checked
  EXPECT_EQ(zel_datetime_is_Date_Valid(0, 1, 1, 0), 0);
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 0, 10, 0), 0);
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 13, 10, 0), 0);
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 1, 0, 0), 0);
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 1, 32, 0), 0);
  // Weekdays run from 0 to 6, so 7 is refused even with a good date.
  EXPECT_EQ(zel_datetime_is_Date_Valid(2024, 1, 1, 7), 0);
  // The limit of 60 is inclusive for minutes and seconds, while the hour must stay below 24.
  EXPECT_EQ(zel_datetime_is_Time_Valid(23, 60, 60), 1);
  EXPECT_EQ(zel_datetime_is_Time_Valid(24, 0, 0), 0);
  EXPECT_EQ(zel_datetime_is_Time_Valid(0, 61, 0), 0);
}

TEST(DateValidity, JalaliDatesAndLeapYears) {
  EXPECT_EQ(zel_datetime_is_jalali_leap(1403), 1);
  EXPECT_EQ(zel_datetime_is_jalali_leap(1404), 0);
  // Unlike the Gregorian check above, this one knows the month lengths: day 30 of month 12 exists
  // in the leap year 1403 but not in 1402 or 1404, and month 7 ends at 30 where month 6 has 31.
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1403, 12, 30), 1);
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1402, 12, 30), 0);
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1404, 12, 30), 0);
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1404, 12, 29), 1);
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1402, 7, 31), 0);
  EXPECT_EQ(zel_datetime_is_jalali_date_valid(1402, 6, 31), 1);
  EXPECT_EQ(zel_datetime_is_gregorian_leap(2024), 1);
  // A century year is a leap year only if 400 divides it, so 1900 is not one and 2000 is.
  EXPECT_EQ(zel_datetime_is_gregorian_leap(1900), 0);
  EXPECT_EQ(zel_datetime_is_gregorian_leap(2000), 1);
  EXPECT_EQ(zel_datetime_is_gregorian_leap(2023), 0);
}

TEST(Calendar, KnownJalaliDates) {
  struct Case {
    DateTimeRecord gregorian;
    const char* jalali;
  };
  // The pairs sit on both sides of the Jalali new year. 1403 has 366 days, so the year that began
  // on 2024-03-20 ends on 2025-03-20 and 1404 begins on 21 March.
  const Case cases[] = {
      {date(2024, 3, 20), "1403-01-01"}, {date(2024, 3, 19), "1402-12-29"},
      {date(2025, 3, 21), "1404-01-01"}, {date(2025, 3, 20), "1403-12-30"},
      {date(1990, 3, 21), "1369-01-01"}, {date(2000, 1, 1), "1378-10-11"},
      {date(2026, 3, 20), "1404-12-29"}, {date(2026, 3, 21), "1405-01-01"},
      {date(2024, 9, 22), "1403-07-01"}, {date(2060, 12, 31), "1439-10-11"},
  };
  for (const Case& c : cases) EXPECT_EQ(ymd(to_jalali(c.gregorian)), c.jalali) << ymd(c.gregorian);
  EXPECT_EQ(ymd(to_gregorian(date(1403, 12, 30))), "2025-03-20");
  EXPECT_EQ(ymd(to_gregorian(date(1403, 1, 1))), "2024-03-20");
  EXPECT_EQ(ymd(to_gregorian(date(1404, 1, 1))), "2025-03-21");
}

TEST(Calendar, ConversionsCopyTheDayOfWeek) {
  const DateTimeRecord j = to_jalali(date(2024, 3, 20, 3));
  EXPECT_EQ(j.day_of_week, 3);
  // The weekday is carried over and not worked out: 1403-01-01 was a Wednesday, 3, yet the 5
  // passed in comes back.
  const DateTimeRecord g = to_gregorian(date(1403, 1, 1, 5));
  EXPECT_EQ(g.day_of_week, 5);
}

TEST(Calendar, InvalidGregorianDateGivesZeroJalaliDate) {
  // Starts from a non-zero date, so the zeros below show that the refused conversion cleared its
  // output.
  DateTimeRecord j = date(1, 1, 1);
  EXPECT_EQ(zel_datetime_ConvertGregorianToJalali(date(2024, 0, 10), &j), 2);
  EXPECT_EQ(j.year, 0);
  EXPECT_EQ(j.month, 0);
  EXPECT_EQ(j.day, 0);
}

// Every day from 1990-01-01 to 2060-12-31: the Jalali dates follow one
// another day by day with the month lengths of the Jalali calendar, each is
// valid, and converting back gives the same Gregorian date.
TEST(Calendar, EveryDayFrom1990To2060RoundTrips) {
  DateTimeRecord g = date(1990, 1, 1);
  DateTimeRecord previous = to_jalali(g);
  EXPECT_EQ(ymd(previous), "1368-10-11");
  int days = 0;
  int new_years = 0;
  while (g.year <= 2060) {
    const DateTimeRecord j = to_jalali(g);
    ASSERT_EQ(zel_datetime_is_jalali_date_valid(j.year, j.month, j.day), 1)
        << ymd(g) << " " << ymd(j);
    ASSERT_EQ(ymd(to_gregorian(j)), ymd(g)) << ymd(j);
    // The first day has no predecessor to compare with. From then on the expected date is the day
    // after the previous one: 1403-12-30, the last day of a leap year, must be followed by
    // 1404-01-01.
    if (days > 0) {
      DateTimeRecord expected = previous;
      if (previous.day < jalali_month_length(previous.year, previous.month)) {
        ++expected.day;
      } else if (previous.month < 12) {
        ++expected.month;
        expected.day = 1;
      } else {
        ++expected.year;
        expected.month = 1;
        expected.day = 1;
        ++new_years;
        // In these years the Jalali new year falls on 20 or 21 March.
        ASSERT_TRUE(g.month == 3 && (g.day == 20 || g.day == 21)) << "new year on " << ymd(g);
      }
      ASSERT_EQ(ymd(j), ymd(expected)) << "after " << ymd(previous) << " on " << ymd(g);
    }
    previous = j;
    ++days;
    // An ASSERT, because a day that failed to advance would keep the loop running for ever.
    ASSERT_EQ(zel_datetime_addDayToGregorianDate(1, &g), 0);
  }
  // 71 years of 365 days make 25915, and the 18 leap years from 1992 to 2060 bring it to 25933.
  // Each Gregorian year holds one Jalali new year, hence 71 of those.
  EXPECT_EQ(days, 25933);
  EXPECT_EQ(new_years, 71);
}

TEST(Calendar, JalaliLeapYearsAgreeWithTheConversion) {
  for (uint16_t year = 1368; year <= 1440; ++year) {
    const DateTimeRecord last = to_gregorian(date(year, 12, 30));
    const DateTimeRecord after = to_jalali(last);
    // Day 30 of month 12 survives the trip there and back only in a leap year: 1403-12-30 goes to
    // 2025-03-20 and returns. In a common year the Gregorian date must read back as some other
    // Jalali date.
    const bool has_day_30 = after.year == year && after.month == 12 && after.day == 30;
    EXPECT_EQ(has_day_30, zel_datetime_is_jalali_leap(year) == 1) << year;
  }
}

TEST(Calendar, AddDaysToGregorianDates) {
  struct Case {
    DateTimeRecord start;
    uint16_t days;
    const char* expected;
  };
  // The cases cross month ends, leap days and year ends, also in one step: 31 days from 2024-01-31
  // use up the 29 days of February and end on 2 March. Adding 0 must change nothing.
  const Case cases[] = {
      {date(2024, 2, 28), 1, "2024-02-29"},  {date(2023, 2, 28), 1, "2023-03-01"},
      {date(2023, 12, 31), 1, "2024-01-01"}, {date(2024, 1, 31), 31, "2024-03-02"},
      {date(2024, 1, 1), 0, "2024-01-01"},   {date(2024, 1, 1), 366, "2025-01-01"},
  };
  for (const Case& c : cases) {
    DateTimeRecord d = c.start;
    d.day_of_week = 4;
    EXPECT_EQ(zel_datetime_addDayToGregorianDate(c.days, &d), 0);
    EXPECT_EQ(ymd(d), c.expected) << ymd(c.start) << " + " << c.days;
    // The weekday is not moved along with the date, so a caller that needs it has to work it out
    // again.
    EXPECT_EQ(d.day_of_week, 4);
  }
  DateTimeRecord bad = date(2024, 13, 1);
  EXPECT_EQ(zel_datetime_addDayToGregorianDate(1, &bad), 2);
  // A refused date is left as it was, unlike the Jalali conversion, which clears its output.
  EXPECT_EQ(ymd(bad), "2024-13-01");
}

TEST(Calendar, DayOfWeek) {
  EXPECT_EQ(zel_datetime_calculate_day_of_week(2024, 1, 1), 1);    // Monday
  EXPECT_EQ(zel_datetime_calculate_day_of_week(2024, 3, 20), 3);   // Wednesday
  EXPECT_EQ(zel_datetime_calculate_day_of_week(2000, 2, 29), 2);   // Tuesday
  EXPECT_EQ(zel_datetime_calculate_day_of_week(2023, 12, 31), 0);  // Sunday
  // Agrees with the C library for every day of a leap year and the next.
  DateTimeRecord d = date(2024, 1, 1);
  // 366 days of 2024 and 365 of 2025.
  for (int i = 0; i < 731; ++i) {
    std::tm time{};
    time.tm_year = d.year - 1900;
    time.tm_mon = d.month - 1;
    time.tm_mday = d.day;
    time.tm_hour = 12;
    // Called for its side effect: timegm fills in tm_wday from the date, and the seconds it
    // returns are not needed.
    timegm(&time);
    ASSERT_EQ(zel_datetime_calculate_day_of_week(d.year, d.month, d.day), time.tm_wday) << ymd(d);
    zel_datetime_addDayToGregorianDate(1, &d);
  }
}

TEST(Compare, DateTimeDateAndTime) {
  const DateTimeRecord a = datetime(2024, 3, 20, 10, 0, 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(a, a), 0);
  // 1 means the first argument is earlier and 2 that it is later.
  EXPECT_EQ(zel_datetime_CompareDateTime(a, datetime(2024, 3, 20, 10, 0, 1)), 1);
  EXPECT_EQ(zel_datetime_CompareDateTime(a, datetime(2024, 3, 19, 23, 59, 59)), 2);
  // The year decides before month and day, so 31 December 2023 is earlier than 1 January 2024
  // although its month and day are larger. The weekday takes no part, as the next check shows.
  EXPECT_EQ(
      zel_datetime_CompareDateTime(datetime(2023, 12, 31, 0, 0, 0), datetime(2024, 1, 1, 0, 0, 0)),
      1);
  DateTimeRecord other_weekday = a;
  other_weekday.day_of_week = 5;
  EXPECT_EQ(zel_datetime_CompareDateTime(a, other_weekday), 0);
  // CompareDate ignores the time of day, and CompareTime further down ignores the date: 09:05:00
  // in 2020 counts as later than 09:04:59 in 2030.
  EXPECT_EQ(
      zel_datetime_CompareDate(datetime(2024, 3, 20, 23, 0, 0), datetime(2024, 3, 20, 1, 0, 0)), 0);
  EXPECT_EQ(zel_datetime_CompareDate(date(2024, 4, 1), date(2024, 3, 31)), 2);
  EXPECT_EQ(zel_datetime_CompareTime(datetime(2020, 1, 1, 9, 5, 0), datetime(2030, 1, 1, 9, 4, 59)),
            2);
  EXPECT_EQ(
      zel_datetime_CompareTime(datetime(2020, 1, 1, 8, 59, 59), datetime(2030, 1, 1, 9, 0, 0)), 1);
}

TEST(TextForms, ToString) {
  char out[25];
  // The return value is the text length without the terminator.
  EXPECT_EQ(zel_datetime_toString(datetime(2024, 3, 20, 14, 5, 9), out), 19u);
  EXPECT_STREQ(out, "2024-03-20 14:05:09");
  char small[8];
  // "2024-03-20" needs 11 bytes with its terminator and the buffer has 8, so the result is 0. The
  // buffer is not read after that; the next call fills it anew.
  EXPECT_EQ(
      zel_datetime_fmt_toString("%Y-%m-%d", datetime(2024, 3, 20, 0, 0, 0), small, sizeof small),
      0u);
  EXPECT_EQ(zel_datetime_fmt_toString("%H%M", datetime(2024, 3, 20, 7, 30, 0), small, sizeof small),
            4u);
  EXPECT_STREQ(small, "0730");
}

TEST(TextForms, FromStringByKind) {
  DateTimeRecord d{};
  EXPECT_EQ(zel_datetime_fromString(&d, "2024-03-20 14:05:09"), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, datetime(2024, 3, 20, 14, 5, 9)), 0);
  // The weekday is not in the text, so it is worked out from the date: 2024-03-20 is a Wednesday.
  EXPECT_EQ(d.day_of_week, 3);

  // The record still holds the date from the call above. A time-only form must clear it, so year,
  // month and day become 0 rather than keeping old values.
  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_HHMM, &d, "0930"), 0);
  EXPECT_EQ(d.hour, 9);
  EXPECT_EQ(d.minute, 30);
  EXPECT_EQ(d.second, 0);
  EXPECT_EQ(d.year, 0);
  EXPECT_EQ(d.month, 0);
  EXPECT_EQ(d.day, 0);
  // With no date there is no right weekday, so the test asks only for a value in range.
  EXPECT_LT(d.day_of_week, 7);

  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_YYYYMMDD, &d, "20240101"), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, datetime(2024, 1, 1, 0, 0, 0)), 0);
  EXPECT_EQ(d.day_of_week, 1);

  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_YYYYMMDDHHMMSS, &d, "20250321235958"), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, datetime(2025, 3, 21, 23, 59, 58)), 0);

  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_HHMMSS, &d, "235958"), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, datetime(0, 0, 0, 23, 59, 58)), 0);

  // A text that stops early is accepted for this kind, and the fields it does not reach are 0.
  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_DATABASE, &d, "2024-03"), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, datetime(2024, 3, 0, 0, 0, 0)), 0);

  // Refusals give 11 here, not the 2 used by the calendar calls.
  EXPECT_EQ(zel_datetime_fmt_fromString(5, &d, "0930"), 11);
  EXPECT_EQ(zel_datetime_fmt_fromString(ZEL_DT_HHMM, &d, nullptr), 11);
}

TEST(TickTimers, DeadlinesAgainstAGivenTick) {
  // A tick is 10 milliseconds, so 1000 ms add 100 ticks. The division rounds down, and 9 ms add
  // none.
  EXPECT_EQ(zel_datetime_deadline_from(1000, 1000), 1100u);
  EXPECT_EQ(zel_datetime_deadline_from(1000, 9), 1000u);
  EXPECT_EQ(zel_datetime_check_timer_at(1100, 1099), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(1100, 1100), 3);
  EXPECT_EQ(zel_datetime_check_timer_at(1100, 5000), 3);
  // Deadline 0 means no timer is armed, and such a timer never expires whatever the tick says.
  EXPECT_EQ(zel_datetime_check_timer_at(0, 0), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(0, 0xFFFFFFFFu), 2);
}

TEST(TickTimers, DeadlinePastTheWrapIsStillRunning) {
  const uint32_t near_wrap = 0xFFFFFF00u;
  const TickTimer deadline = zel_datetime_deadline_from(near_wrap, 5000);  // 500 ticks later
  // 0xFFFFFF00 is 256 ticks before the wrap, so 500 ticks end at 500 - 256 = 244, or 0xF4. That is
  // smaller than the start, so comparing deadline and tick as plain numbers would report it
  // expired at once.
  EXPECT_EQ(deadline, 0x000000F4u);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, near_wrap), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0xFFFFFFFFu), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0x000000F3u), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0x000000F4u), 3);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0x00010000u), 3);
  // A deadline before the wrap expires as the tick crosses it.
  EXPECT_EQ(zel_datetime_check_timer_at(0xFFFFFFF0u, 0x00000005u), 3);
}

TEST(TickTimers, DeadlineLandingOnZeroStaysArmed) {
  const TickTimer deadline =
      zel_datetime_deadline_from(0xFFFFFFF6u, 100);  // 10 ticks: exactly the wrap
  // The sum would be exactly 0, which stands for an unarmed timer, so the deadline moves back one
  // tick to 0xFFFFFFFF. The timer ends 10 ms early instead of never.
  EXPECT_EQ(deadline, 0xFFFFFFFFu);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0xFFFFFFF6u), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0xFFFFFFFEu), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0xFFFFFFFFu), 3);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, 0), 3);
  // Armed in the first tick after start-up, a short timer still expires at once.
  EXPECT_EQ(zel_datetime_check_timer_at(zel_datetime_deadline_from(0, 5), 0), 3);
}

TEST(TickTimers, LongestTimerRunsUntilItsDeadline) {
  const uint32_t start = 0x7FFFFFF0u;
  // The longest time in milliseconds is 429496729 ticks, about a fifth of half the 32-bit range,
  // so before and after stay distinguishable. The start value makes the timer cross 0x80000000.
  const TickTimer deadline = zel_datetime_deadline_from(start, 0xFFFFFFFFu);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, start), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, deadline - 1), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(deadline, deadline), 3);
}

using TickTimerClock = ZelTest;

TEST_F(TickTimerClock, TimersOnTheSystemTick) {
  zel_sys_initial();
  TickTimer unarmed = 0;
  EXPECT_EQ(zel_datetime_checkTimer(unarmed), 2);

  TickTimer quick = 0;
  EXPECT_EQ(zel_datetime_setTimer(&quick, 5), 0);
  EXPECT_EQ(zel_datetime_checkTimer(quick), 3);

  TickTimer later = 0;
  zel_datetime_setTimer(&later, 60000);
  EXPECT_EQ(zel_datetime_checkTimer(later), 2);
  // Cancelling writes 0 into the timer, so it then reads as still running and not as expired.
  EXPECT_EQ(zel_datetime_cancelTimer(&later), 0);
  EXPECT_EQ(later, 0u);
  EXPECT_EQ(zel_datetime_checkTimer(later), 2);

  TickTimer first = 0;
  zel_datetime_setTimer(&first, 1000);
  // Waits for the tick to move on before arming the second timer; within one tick both deadlines
  // would be equal.
  const uint32_t tick = zel_sys_get_tick();
  while (zel_sys_get_tick() == tick) zel_sys_delay(1);
  TickTimer second = 0;
  zel_datetime_setTimer(&second, 1000);
  // The unsigned difference stays right even if the tick wraps between the two deadlines.
  EXPECT_GE(second - first, 1u);
  // Passing the deadlines themselves as the current tick avoids waiting a second for them.
  EXPECT_EQ(zel_datetime_check_timer_at(first, first), 3);
  EXPECT_EQ(zel_datetime_check_timer_at(second, first), 2);
  EXPECT_EQ(zel_datetime_check_timer_at(second, second), 3);
}

TEST_F(TickTimerClock, SharedMenuTimerKeepsTheFirstDeadline) {
  zel_sys_initial();
  // Needs a shared timer that is not armed yet.
  EXPECT_EQ(zel_datetime_check_static_timer(), 2);
  EXPECT_EQ(zel_datetime_set_static_timer(60000), 0);
  EXPECT_EQ(zel_datetime_check_static_timer(), 2);
  // A time of 0 would expire at once, so the check that follows can return 2 only if the 60000 ms
  // deadline was kept.
  zel_datetime_set_static_timer(0);  // a nested screen: the first deadline stays
  EXPECT_EQ(zel_datetime_check_static_timer(), 2);
  zel_datetime_set_static_timer_flag(0);
  zel_datetime_set_static_timer(0);  // cleared flag: a fresh deadline
  EXPECT_EQ(zel_datetime_check_static_timer(), 3);
}

TEST_F(TickTimerClock, JalaliDateTimeOfTheClock) {
  DateTimeRecord now{};
  DateTimeRecord jalali{};
  ASSERT_EQ(zel_sys_get_datetime(&now), 0);
  ASSERT_EQ(zel_datetime_GetJalaliDateTime(&jalali), 0);
  // The clock is read twice, and a minute passing in between could also change the date at
  // midnight, so the test is skipped then. The seconds may differ and are not compared.
  if (jalali.hour != now.hour || jalali.minute != now.minute) GTEST_SKIP() << "the clock moved on";
  const DateTimeRecord expected = to_jalali(now);
  EXPECT_EQ(ymd(jalali), ymd(expected));
  EXPECT_EQ(jalali.day_of_week, now.day_of_week);
}

}  // namespace
