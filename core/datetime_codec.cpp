// Date-time encodings and second counts. UTC seconds are counted with our
// own day tables rather than by switching the process's time zone, which
// other threads read at the same time.
#include "core/datetime_codec.h"

#include <cstring>
#include <mutex>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/general.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSeconds2000 = 946684800;  // 2000-01-01 00:00:00 UTC
// Added to two-digit years when decoding, and also the year from which zel_DateTime_ctos_mktime
// and zel_datetime_to_epoch count.
constexpr int32_t kCenturyBase = 2000;
// Four year digits and five pairs: month, day, hour, minute, second.
constexpr size_t kZpadTextLength = 14;

// Days before each month, ordinary and leap years.
constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Rounds towards minus infinity, where the language's division rounds towards zero. Times before
// 1970 depend on it: second -1 falls on day -1, at 23:59:59, instead of on day 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Leap years in 1 .. year - 1 of the proleptic Gregorian calendar.
int64_t leap_years_before(int64_t year) {
  const int64_t n = year - 1;
  return floor_div(n, 4) - floor_div(n, 100) + floor_div(n, 400);
}

// Takes the year in 64 bits, because the year in zel_datetime_to_epoch may have been moved by a
// month carry and need not fit the 16 bits of zel_datetime_is_gregorian_leap.
bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Daylight saving is left to the conversion.
std::tm broken_down(const DateTimeRecord& datetime, int years_from) {
  std::tm time = zel_datetime_broken_down(datetime, years_from);
  // The 0 left by zel_datetime_broken_down would tell mktime that standard time is in force,
  // shifting summer times in zones that have it. mktime2 does not read this field.
  time.tm_isdst = -1;
  return time;
}

// Reads the fields as UTC, so differences between two records are free of zone and daylight-saving
// shifts.
int64_t utc_seconds(const DateTimeRecord& datetime) { return zel_DateTime_ctos_mktime(datetime); }

// Run before packing, since one BCD byte holds two digits and a value of 123 would lose its
// hundreds. The year needs no test: it is written modulo 100.
bool fits_two_digits(const DateTimeRecord& d, bool date, bool time) {
  if (date && (d.month > 99 || d.day > 99)) return false;
  if (time && (d.hour > 99 || d.minute > 99 || d.second > 99)) return false;
  return true;
}

void write_bcd_fields(const uint8_t* values, size_t count, uint8_t* out) {
  // One byte per value, 24 becoming 0x24. The result is not looked at, so values above 99 must
  // have been refused beforehand by fits_two_digits.
  for (size_t i = 0; i < count; ++i) zel_str_number_to_bcd(values[i], out + i, 1, nullptr);
}

// 0x24 gives 24. A nibble above 9 is not refused: 0x1A gives 10 + 10 = 20.
uint8_t read_bcd_field(const uint8_t* bcd) {
  uint32_t value = 0;
  zel_str_bcd_to_number(bcd, 1, &value);
  return static_cast<uint8_t>(value);
}

void write_bcd_date(const DateTimeRecord& d, uint8_t* out) {
  // The century is dropped here and read_bcd_date puts back 2000, so the round trip holds for 2000
  // to 2099; 1999 would return as 2099.
  const uint8_t values[3] = {static_cast<uint8_t>(d.year % 100), d.month, d.day};
  write_bcd_fields(values, 3, out);
}

void write_bcd_time(const DateTimeRecord& d, uint8_t* out) {
  const uint8_t values[3] = {d.hour, d.minute, d.second};
  write_bcd_fields(values, 3, out);
}

// Sets the date fields only and checks no ranges; the day of week and the time keep their former
// values.
void read_bcd_date(const uint8_t* bcd, DateTimeRecord* d) {
  d->year = static_cast<uint16_t>(kCenturyBase + read_bcd_field(bcd));
  d->month = read_bcd_field(bcd + 1);
  d->day = read_bcd_field(bcd + 2);
}

void read_bcd_time(const uint8_t* bcd, DateTimeRecord* d) {
  d->hour = read_bcd_field(bcd);
  d->minute = read_bcd_field(bcd + 1);
  d->second = read_bcd_field(bcd + 2);
}

// Needs no NUL after the pair. Characters that are not digits are skipped, so "3A" gives 3 and two
// blanks give 0.
uint8_t read_pair(const char* text) {
  return static_cast<uint8_t>(zel_str_zpad_string_to_int(text, 2));
}

// Month, day, hour, minute and second from five digit pairs.
void read_pairs_from_month(const char* text, DateTimeRecord* d) {
  d->month = read_pair(text);
  d->day = read_pair(text + 2);
  d->hour = read_pair(text + 4);
  d->minute = read_pair(text + 6);
  d->second = read_pair(text + 8);
}

}  // namespace

namespace {

// The C library keeps one time-zone state for the process, and mktime reads
// it afresh (and may replace it) at every call: every local conversion of
// ours runs under this lock.
std::mutex& zone_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// Takes the same lock as the conversions, so the zone cannot change in the middle of one.
void zel_datetime_take_zone() {
  std::lock_guard<std::mutex> lock(zone_mutex());
  tzset();
}

int64_t zel_datetime_getTimeInSeconds(DateTimeRecord datetime) {
  std::tm time = broken_down(datetime, 1900);
  // mktime normalizes the structure it is given, which is why it works on a local copy. Its
  // failure value -1 is passed on and looks the same as the last second before 1970.
  std::lock_guard<std::mutex> lock(zone_mutex());
  return static_cast<int64_t>(std::mktime(&time));
}

ResultCode zel_datetime_local_from_seconds(int64_t seconds, DateTimeRecord* datetime) {
  if (datetime == nullptr) return ZEL_FAILURE;
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  {
    // The lock covers the library call alone; the fields are then copied from a local structure.
    // On failure the caller's record is left untouched.
    std::lock_guard<std::mutex> lock(zone_mutex());
    if (localtime_r(&when, &fields) == nullptr) return ZEL_FAILURE;
  }
  *datetime = DateTimeRecord{};
  datetime->year = static_cast<uint16_t>(fields.tm_year + 1900);
  datetime->month = static_cast<uint8_t>(fields.tm_mon + 1);
  datetime->day = static_cast<uint8_t>(fields.tm_mday);
  datetime->hour = static_cast<uint8_t>(fields.tm_hour);
  datetime->minute = static_cast<uint8_t>(fields.tm_min);
  datetime->second = static_cast<uint8_t>(fields.tm_sec);
  datetime->day_of_week = static_cast<uint8_t>(fields.tm_wday);
  return ZEL_OK;
}

int64_t zel_DateTime_ctos_mktime(DateTimeRecord datetime) {
  // Years are counted from 2000 because zel_datetime_to_epoch adds 2000 back.
  const std::tm time = broken_down(datetime, kCenturyBase);
  return mktime2(&time);
}

// Unlike mktime, it reads tm_year as years since 2000, so a structure filled in the C library's
// way, from 1900, comes out a century late. It uses no time zone and does not modify its argument.
int64_t mktime2(const std::tm* time) {
  EpochTime epoch{};
  epoch.seconds = time->tm_sec;
  epoch.minutes = time->tm_min;
  epoch.hours = time->tm_hour;
  epoch.day = time->tm_mday;
  epoch.month = time->tm_mon;
  epoch.years = time->tm_year;
  return zel_datetime_to_epoch(epoch);
}

int64_t zel_datetime_to_epoch(EpochTime time) {
  // Months count from 0 and may lie outside 0 to 11: 14 becomes March of the next year, -1
  // December of the previous one. The carry must come before the leap test and the table lookup,
  // which need the final year and an index within the table.
  const int64_t carried = floor_div(time.month, 12);
  const int64_t year = kCenturyBase + static_cast<int64_t>(time.years) + carried;
  const int64_t month = time.month - 12 * carried;
  // Day, hour, minute and second enter linearly, so values out of range simply move the result.
  // For 2000-01-01 the sum is 365 * 30 + 484 - 477 = 10957 days, which is kSeconds2000.
  const int64_t days = 365 * (year - 1970) + leap_years_before(year) - leap_years_before(1970) +
                       kDaysBeforeMonth[is_leap(year) ? 1 : 0][month] + time.day - 1;
  return days * kSecondsPerDay + int64_t{time.hours} * 3600 + int64_t{time.minutes} * 60 +
         time.seconds;
}

ResultCode zel_datetime_from_epoch(int64_t seconds, DateTimeRecord* datetime) {
  if (datetime == nullptr) return ZEL_FAILURE;
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  // With the rounded-down day count this lies in 0 to 86399 even for negative seconds, as the
  // hour, minute and second below require.
  const int64_t of_day = seconds - days * kSecondsPerDay;
  // Civil date of a day count, in 400-year eras starting on 1 March.
  const int64_t shifted = days + 719468;
  // Day 0 (1970-01-01) is shifted to 719468, which is era 4, day 135080 of that era.
  const int64_t era = floor_div(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  // The corrections take out the leap days, so that the last day of a 366-day year does not spill
  // into the next one. For 1970-01-01: (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // With years starting in March the leap day comes last, and five months span 153 days in a
  // repeating pattern. Day 306 gives index 10, which is January, and day 1.
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  *datetime = DateTimeRecord{};
  // January and February belong to the March-based year that began before them, hence the extra 1:
  // 369 + 1600 + 1 = 1970.
  datetime->year = static_cast<uint16_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  datetime->month = static_cast<uint8_t>(month);
  datetime->day = static_cast<uint8_t>(day_of_year - (153 * month_index + 2) / 5 + 1);
  // This is (days + 4) modulo 7, kept non-negative: day 0 gives 4, a Thursday, and day -1 gives 3.
  datetime->day_of_week = static_cast<uint8_t>(days - 7 * floor_div(days + 4, 7) + 4);
  datetime->hour = static_cast<uint8_t>(of_day / 3600);
  datetime->minute = static_cast<uint8_t>(of_day / 60 % 60);
  datetime->second = static_cast<uint8_t>(of_day % 60);
  return ZEL_OK;
}

uint32_t zel_datetime_get_minute_distance(DateTimeRecord a, DateTimeRecord b) {
  // Zero unless a is later than b, which also keeps a negative difference out of the unsigned
  // cast. Started minutes are dropped: 105 seconds count as 1.
  if (zel_datetime_CompareDateTime(a, b) != 2) return 0;
  return static_cast<uint32_t>((utc_seconds(a) - utc_seconds(b)) / 60);
}

// Counts full 24-hour spans in either direction, not calendar days: 23:00 and 01:00 of the next
// day are 0 days apart.
uint32_t zel_datetime_get_day_distance(DateTimeRecord a, DateTimeRecord b) {
  const int64_t difference = utc_seconds(a) - utc_seconds(b);
  return static_cast<uint32_t>((difference < 0 ? -difference : difference) / kSecondsPerDay);
}

// The time of day is cut off by the division. A date before 1970 has a negative count that does
// not fit the unsigned result, so callers should pass 1970 or later.
ResultCode zel_DateTime_get_day_difference_from_1970(DateTimeRecord datetime, uint32_t* days) {
  const int64_t seconds = utc_seconds(datetime);
  *days = static_cast<uint32_t>(seconds / kSecondsPerDay);
  ZEL_LOG(ZEL_LOG_INFO, "Epoch date: %lld", static_cast<long long>(seconds));
  ZEL_LOG(ZEL_LOG_INFO, "day From 1970: %lu", static_cast<unsigned long>(*days));
  return ZEL_OK;
}

ResultCode zel_DateTime_get_day_difference_from_2000(DateTimeRecord datetime, uint8_t days[2]) {
  const int64_t seconds = utc_seconds(datetime);
  // 2000-01-01 is day 0 and 2024-03-20 is day 8845. The order of the two bytes is set by
  // zel_general_ItoByteArray.
  const int32_t count = static_cast<int32_t>((seconds - kSeconds2000) / kSecondsPerDay);
  zel_general_ItoByteArray(count, days, 2);
  ZEL_LOG(ZEL_LOG_INFO, "Epoch date: %lld", static_cast<long long>(seconds));
  ZEL_LOG(ZEL_LOG_INFO, "day From 2000: %d", static_cast<int>(count));
  return ZEL_OK;
}

// Exact up to 71582 minutes; above that the product wraps modulo 2^32.
uint32_t zel_datetime_Convert_min_to_msecond(uint32_t minutes) { return minutes * 60000u; }

ResultCode zel_datetime_date_to_bcd(const DateTimeRecord* date, uint8_t* out, uint16_t* count,
                                    uint16_t capacity) {
  // Three bytes are written but a capacity of at least 4 is required. The checks come before the
  // first write, so a failure leaves out and *count untouched.
  if (date == nullptr || out == nullptr || count == nullptr || capacity < 4) return ZEL_FAILURE;
  if (!fits_two_digits(*date, true, false)) return ZEL_FAILURE;
  write_bcd_date(*date, out);
  *count = 3;
  return ZEL_OK;
}

ResultCode zel_datetime_time_to_bcd(const DateTimeRecord* time, uint8_t* out, uint16_t* count,
                                    uint16_t capacity) {
  // Here a capacity of exactly 3 is accepted, unlike for the date.
  if (time == nullptr || out == nullptr || count == nullptr || capacity < 3) return ZEL_FAILURE;
  if (!fits_two_digits(*time, false, true)) return ZEL_FAILURE;
  write_bcd_time(*time, out);
  *count = 3;
  return ZEL_OK;
}

ResultCode zel_datetime_datetime_to_bcd(const DateTimeRecord* datetime, uint8_t* out,
                                        uint16_t* count, uint16_t capacity) {
  // Requires 7 bytes for the 6 it writes: year, month, day, hour, minute, second.
  if (datetime == nullptr || out == nullptr || count == nullptr || capacity < 7) return ZEL_FAILURE;
  if (!fits_two_digits(*datetime, true, true)) return ZEL_FAILURE;
  write_bcd_date(*datetime, out);
  write_bcd_time(*datetime, out + 3);
  *count = 6;
  return ZEL_OK;
}

ResultCode zel_datetime_date_from_bcd(DateTimeRecord* date, const uint8_t* bcd, uint16_t length) {
  // The length must be exact; longer input is refused, not cut.
  if (date == nullptr || bcd == nullptr || length != 3) return ZEL_FAILURE;
  read_bcd_date(bcd, date);
  return ZEL_OK;
}

ResultCode zel_datetime_time_from_bcd(DateTimeRecord* time, const uint8_t* bcd, uint16_t length) {
  if (time == nullptr || bcd == nullptr || length != 3) return ZEL_FAILURE;
  read_bcd_time(bcd, time);
  return ZEL_OK;
}

ResultCode zel_datetime_datetime_from_bcd(DateTimeRecord* datetime, const uint8_t* bcd,
                                          uint16_t length) {
  if (datetime == nullptr || bcd == nullptr || length != 6) return ZEL_FAILURE;
  read_bcd_date(bcd, datetime);
  read_bcd_time(bcd + 3, datetime);
  return ZEL_OK;
}

uint16_t zel_DateTime_encode_date_time(DateTimeRecord datetime, uint8_t out[6]) {
  // Plain binary, not BCD: 2024 is stored as 24. One byte holds the offset, so years 2000 to 2255
  // survive the round trip through zel_DateTime_decode_date_time.
  out[0] = static_cast<uint8_t>(datetime.year - kCenturyBase);
  out[1] = datetime.month;
  out[2] = datetime.day;
  out[3] = datetime.hour;
  out[4] = datetime.minute;
  out[5] = datetime.second;
  return 6;
}

ResultCode zel_DateTime_decode_date_time(DateTimeRecord* datetime, const uint8_t bytes[6]) {
  if (datetime == nullptr || bytes == nullptr) return ZEL_FAILURE;
  // The values are taken as they come, without range checks, and the day of week in the record is
  // not changed.
  datetime->year = static_cast<uint16_t>(kCenturyBase + bytes[0]);
  datetime->month = bytes[1];
  datetime->day = bytes[2];
  datetime->hour = bytes[3];
  datetime->minute = bytes[4];
  datetime->second = bytes[5];
  return ZEL_OK;
}

ResultCode zel_DateTime_Date_Time_To_YYYY_MM_DD_HH_MM_SS_Dow(char out[16],
                                                             DateTimeRecord datetime) {
  if (out == nullptr) return ZEL_FAILURE;
  // Fixed columns of 4 + 5 * 2 + 1 = 15 characters. The digit routine writes no NUL, hence the
  // explicit one at index 15. 2024-03-20 10:05:09, weekday 3, gives "202403201005093".
  zel_str_int_to_zpad_string(datetime.year, out, 4);
  zel_str_int_to_zpad_string(datetime.month, out + 4, 2);
  zel_str_int_to_zpad_string(datetime.day, out + 6, 2);
  zel_str_int_to_zpad_string(datetime.hour, out + 8, 2);
  zel_str_int_to_zpad_string(datetime.minute, out + 10, 2);
  zel_str_int_to_zpad_string(datetime.second, out + 12, 2);
  zel_str_int_to_zpad_string(datetime.day_of_week, out + 14, 1);
  out[15] = '\0';
  return ZEL_OK;
}

ResultCode zel_DateTime_date_to_digit_array(DateTimeRecord datetime, char* out, uint8_t mask) {
  if (out == nullptr) return ZEL_FAILURE;
  struct Part {
    uint8_t bit;
    int32_t value;
    uint32_t width;
  };
  // Output follows the order of this table. The century is the constant 20 and does not depend on
  // the record's year.
  const Part parts[] = {
      {ZEL_DT_MASK_CENTURY, 20, 2},
      {ZEL_DT_MASK_YEAR, datetime.year - kCenturyBase, 2},
      {ZEL_DT_MASK_MONTH, datetime.month, 2},
      {ZEL_DT_MASK_DAY, datetime.day, 2},
      {ZEL_DT_MASK_HOUR, datetime.hour, 2},
      {ZEL_DT_MASK_MINUTE, datetime.minute, 2},
      {ZEL_DT_MASK_SECOND, datetime.second, 2},
      {ZEL_DT_MASK_WEEKDAY, datetime.day_of_week, 1},
  };
  for (const Part& part : parts) {
    if ((mask & part.bit) == 0) continue;
    zel_str_int_to_zpad_string(part.value, out, part.width);
    // Selected parts are packed without gaps and no NUL is added. The caller must work out the
    // length from the mask; with all eight parts it is 15 characters.
    out += part.width;
  }
  return ZEL_OK;
}

ResultCode zel_DateTime_decocde_date_time_from_zpad(const char* text, DateTimeRecord* datetime) {
  // strnlen looks at no more than 14 characters, so longer text is accepted and its tail ignored.
  if (text == nullptr || datetime == nullptr || strnlen(text, kZpadTextLength) < kZpadTextLength) {
    return ZEL_FAILURE;
  }
  // The first two characters are skipped and 2000 is assumed, so a text starting "1999" gives
  // 2099. zel_datetime_decode_ascii_fullyear takes all four year digits instead.
  datetime->year = static_cast<uint16_t>(kCenturyBase + zel_str_zpad_string_to_int(text + 2, 2));
  read_pairs_from_month(text + 4, datetime);
  return ZEL_OK;
}

ResultCode zel_datetime_decode_ascii_fullyear(DateTimeRecord* datetime, const char* text,
                                              uint16_t length) {
  // The text is bounded by length and needs no NUL; characters past the 14th are ignored. The day
  // of week keeps its former value.
  if (datetime == nullptr || text == nullptr || length < kZpadTextLength) return ZEL_FAILURE;
  datetime->year = static_cast<uint16_t>(zel_str_zpad_string_to_int(text, 4));
  read_pairs_from_month(text + 4, datetime);
  return ZEL_OK;
}
