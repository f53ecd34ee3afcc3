/*
 * Checks the packed, digit-string and seconds forms of a DateTimeRecord against literal values and
 * the C library. Encoders are compared with expected bytes or text, and decoders are fed encoder
 * output or fixed digits. The UTC conversions are held to timegm and gmtime_r, the local ones to
 * Tehran's offsets from UTC. TZ is state of the whole process, so the threaded tests set it
 * through ScopedZone before their threads start and join them before it is put back. Status 0
 * means done and 2 means refused.
 */
#include "core/datetime_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;


// Sets TZ for the life of the object and puts the previous value back.
class ScopedZone {
 public:
  // No zone (null) leaves TZ unset, as on the terminal.
  explicit ScopedZone(const char* zone) {
    // The text behind getenv's pointer may change or vanish once setenv or unsetenv runs, so it is
    // copied before TZ is touched.
    const char* old = std::getenv("TZ");
    if (old != nullptr) previous_ = old;
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the new TZ at once; localtime_r, for one, is not required to
    // look at the variable itself.
    tzset();
  }
  ~ScopedZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Holds no value when TZ was unset at construction, which tells the destructor to unset it again
  // rather than set some text.
  std::optional<std::string> previous_;
};

TEST(DateBcd, WritesTwoDigitsPerByte) {
  const DateTimeRecord d = zel_test_datetime(2024, 3, 20, 9, 5, 7);
  uint8_t out[8];
  uint16_t count = 0;
  // The last argument is the capacity of the buffer, and it is not always the length written: a
  // date fills 3 bytes but is given 4, and date with time fills 6 but is given 7. The time needs
  // exactly its 3. The next test shows one byte less being refused in each case.
  EXPECT_EQ(zel_datetime_date_to_bcd(&d, out, &count, 4), 0);
  EXPECT_EQ(count, 3);
  // Each byte reads as its decimal digits in hex, so day 20 is 0x20 and not 0x14. The year keeps
  // its last two digits, 2024 becoming 0x24, and the century is dropped.
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x24, 0x03, 0x20}));
  EXPECT_EQ(zel_datetime_time_to_bcd(&d, out, &count, 3), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x09, 0x05, 0x07}));
  EXPECT_EQ(zel_datetime_datetime_to_bcd(&d, out, &count, 7), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x24, 0x03, 0x20, 0x09, 0x05, 0x07}));
  const DateTimeRecord midnight = zel_test_datetime(2000, 1, 1);
  EXPECT_EQ(zel_datetime_time_to_bcd(&midnight, out, &count, 3), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x00, 0x00, 0x00}));
}

TEST(DateBcd, RefusesShortCapacitiesAndFieldsBeyondTwoDigits) {
  const DateTimeRecord d = zel_test_datetime(2024, 3, 20, 9, 5, 7);
  uint8_t out[8];
  // The fill value shows up any write by a refused call: after all the refusals below, the eight
  // bytes must still be 0xEE and count must still be 0.
  std::memset(out, 0xEE, sizeof out);
  uint16_t count = 0;
  EXPECT_EQ(zel_datetime_datetime_to_bcd(&d, out, &count, 6), 2);
  EXPECT_EQ(zel_datetime_date_to_bcd(&d, out, &count, 3), 2);
  EXPECT_EQ(zel_datetime_time_to_bcd(&d, out, &count, 2), 2);
  EXPECT_EQ(zel_datetime_date_to_bcd(nullptr, out, &count, 4), 2);
  EXPECT_EQ(zel_datetime_time_to_bcd(&d, nullptr, &count, 4), 2);
  EXPECT_EQ(zel_datetime_datetime_to_bcd(&d, out, nullptr, 8), 2);
  DateTimeRecord wild = d;
  // Two digits end at 99, so a minute of 100 has no BCD form and is refused although the capacity
  // of 3 is enough.
  wild.minute = 100;
  EXPECT_EQ(zel_datetime_time_to_bcd(&wild, out, &count, 3), 2);
  EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0xEE));
  EXPECT_EQ(count, 0);
}

TEST(DateBcd, ReadsTheFormsItWrites) {
  const DateTimeRecord d = zel_test_datetime(2031, 12, 9, 23, 59, 58);
  uint8_t bcd[8];
  uint16_t count = 0;
  // An ASSERT, because the bytes and the count written here feed every decode below.
  ASSERT_EQ(zel_datetime_datetime_to_bcd(&d, bcd, &count, sizeof bcd), 0);
  DateTimeRecord back{};
  EXPECT_EQ(zel_datetime_datetime_from_bcd(&back, bcd, count), 0);
  // The packed year is just 0x31, so getting 2031 back shows that the decoder adds 2000.
  EXPECT_EQ(zel_datetime_CompareDateTime(back, d), 0);

  // The record starts with a time of 07:08:09 that must survive: the date decoder replaces year,
  // month and day and leaves the rest. The time decoder is tested the other way round, keeping the
  // date 2020-05-06.
  DateTimeRecord date_only = zel_test_datetime(1, 1, 1, 7, 8, 9);
  EXPECT_EQ(zel_datetime_date_from_bcd(&date_only, bcd, 3), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(date_only, zel_test_datetime(2031, 12, 9, 7, 8, 9)), 0);
  DateTimeRecord time_only = zel_test_datetime(2020, 5, 6);
  // The time half begins after the three date bytes.
  EXPECT_EQ(zel_datetime_time_from_bcd(&time_only, bcd + 3, 3), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(time_only, zel_test_datetime(2020, 5, 6, 23, 59, 58)), 0);

  // The decoders want the exact length, 3 for a date or a time and 6 for both, so a longer input
  // is refused just like a shorter one.
  EXPECT_EQ(zel_datetime_date_from_bcd(&back, bcd, 4), 2);
  EXPECT_EQ(zel_datetime_time_from_bcd(&back, bcd, 2), 2);
  EXPECT_EQ(zel_datetime_datetime_from_bcd(&back, bcd, 7), 2);
  EXPECT_EQ(zel_datetime_datetime_from_bcd(nullptr, bcd, 6), 2);
}

TEST(DateBytes, SixPlainBytes) {
  uint8_t out[6];
  // The return value is the number of bytes written, not a status. The bytes are plain binary with
  // the year counted from 2000, so 2024 is stored as 24 and not as 0x24.
  EXPECT_EQ(zel_DateTime_encode_date_time(zel_test_datetime(2024, 3, 20, 14, 5, 9, 3), out), 6);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{24, 3, 20, 14, 5, 9}));
  // The day of the week is not among the six bytes, so the decoder must leave the 6 set here
  // alone; the 3 that was encoded does not come back.
  DateTimeRecord back = zel_test_datetime(1, 1, 1, 0, 0, 0, 6);
  EXPECT_EQ(zel_DateTime_decode_date_time(&back, out), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(back, zel_test_datetime(2024, 3, 20, 14, 5, 9)), 0);
  EXPECT_EQ(back.day_of_week, 6);
}

TEST(DateDigits, FullDigitString) {
  // Eight date digits, six time digits and one weekday digit make 15, and the sixteenth byte is
  // for the terminator. With the buffer full of '#', the string comparison passes only if that
  // terminator is written.
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(
      zel_DateTime_Date_Time_To_YYYY_MM_DD_HH_MM_SS_Dow(out, zel_test_datetime(2024, 3, 20, 14, 5, 9, 3)),
      0);
  EXPECT_STREQ(out, "202403201405093");
}

TEST(DateDigits, MaskedDigitStrings) {
  const DateTimeRecord d = zel_test_datetime(2024, 3, 20, 14, 5, 9, 3);
  struct Case {
    uint8_t mask;
    const char* expected;
  };
  // Each mask bit selects one field, and the fields come out from the highest bit down. 0x80 is
  // the century and 0x40 the two-digit year, so 0x48 gives year 24 and hour 14, "2414"; 0x01 adds
  // the weekday.
  const Case cases[] = {
      {0xF0, "20240320"}, {0x0E, "140509"}, {0xFF, "202403201405093"},
      {0x70, "240320"},   {0x01, "3"},      {0x80, "20"},
      {0x48, "2414"},     {0x00, ""},
  };
  for (const Case& c : cases) {
    // Two bytes more than the longest result of 15 digits, so even mask 0xFF leaves a '#' after
    // the digits to check.
    char out[17];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(zel_DateTime_date_to_digit_array(d, out, c.mask), 0);
    const size_t length = std::strlen(c.expected);
    // The output has no terminator, so the expected length bounds the read. The mask is widened to
    // int because a uint8_t would print as a character.
    EXPECT_EQ(std::string(out, length), c.expected) << std::hex << int{c.mask};
    EXPECT_EQ(out[length], '#') << "no terminator for mask " << std::hex << int{c.mask};
  }
}

TEST(DateDigits, DecodeDigitTexts) {
  DateTimeRecord d = zel_test_datetime(1, 1, 1, 0, 0, 0, 5);
  // The first two digits do not count: "99" followed by "24" still gives 2024. The weekday is not
  // in the text and stays 5.
  EXPECT_EQ(zel_DateTime_decocde_date_time_from_zpad("99240320140509", &d), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, zel_test_datetime(2024, 3, 20, 14, 5, 9)), 0);
  EXPECT_EQ(d.day_of_week, 5);
  EXPECT_EQ(zel_DateTime_decocde_date_time_from_zpad("2024032014", &d), 2);
  EXPECT_EQ(zel_DateTime_decocde_date_time_from_zpad(nullptr, &d), 2);

  // This decoder does use all four year digits, so 1999 comes back as it stands. It is given the
  // length and refuses 13 digits.
  EXPECT_EQ(zel_datetime_decode_ascii_fullyear(&d, "19991231235958", 14), 0);
  EXPECT_EQ(zel_datetime_CompareDateTime(d, zel_test_datetime(1999, 12, 31, 23, 59, 58)), 0);
  EXPECT_EQ(zel_datetime_decode_ascii_fullyear(&d, "1999123123595", 13), 2);
  EXPECT_EQ(zel_datetime_decode_ascii_fullyear(nullptr, "19991231235958", 14), 2);
}

TEST(DateSeconds, UtcSecondsOfARecord) {
  EXPECT_EQ(zel_DateTime_ctos_mktime(zel_test_datetime(2024, 3, 20)), 1710892800);
  EXPECT_EQ(zel_DateTime_ctos_mktime(zel_test_datetime(1970, 1, 1)), 0);
  EXPECT_EQ(zel_DateTime_ctos_mktime(zel_test_datetime(2000, 1, 1)), 946684800);
  // This is 2 to the power 31, the first second that no longer fits a signed 32-bit count.
  EXPECT_EQ(zel_DateTime_ctos_mktime(zel_test_datetime(2038, 1, 19, 3, 14, 8)), 2147483648);
}

TEST(DateSeconds, EpochByDayCountingMatchesTheUtcConversion) {
  // The fields run second, minute, hour, day, month, year, with the month counted from 0 and the
  // year from 2000, so this is 2000-01-01 00:00:00.
  EpochTime zero{0, 0, 0, 1, 0, 0};
  EXPECT_EQ(zel_datetime_to_epoch(zero), 946684800);
  // The C library's reference stops at 2038 where time_t has 32 bits.
  const int32_t last_year = sizeof(time_t) >= 8 ? 199 : 37;
  // The range starts at 1970 and, with a 64-bit time_t, runs to 2199. It thus crosses 2000, which
  // has a 29 February, and 2100, which has none; a wrong leap rule shows from 1 March on.
  for (int32_t years = -30; years <= last_year; ++years) {
    for (int32_t month = 0; month < 12; ++month) {
      for (int32_t day : {1, 28}) {
        EpochTime e{59, 59, 23, day, month, years};
        std::tm t{};
        t.tm_year = years + 100;
        t.tm_mon = month;
        t.tm_mday = day;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 59;
        ASSERT_EQ(zel_datetime_to_epoch(e), static_cast<int64_t>(timegm(&t)))
            << years << " " << month << " " << day;
      }
    }
  }
}

// The breakdown is the inverse of the day counting, and agrees with gmtime
// wherever this machine's time_t reaches, past 2038 included.
TEST(DateSeconds, EpochBreakdownMatchesGmtime) {
  // The values sit at edges: one second before 1970, the first and last second of 2000-02-29, both
  // sides of the 32-bit limit, and 2100-02-28 23:59:59 followed by 2100-03-01.
  const int64_t seconds[] = {0, -1, 59, 951782400, 951868799, 1388534410, 2147483647, 2147483648,
                             4107542399, 4107542400, 5683501695, -86400 * 365LL};
  for (int64_t s : seconds) {
    SCOPED_TRACE(s);
    DateTimeRecord d;
    ASSERT_EQ(zel_datetime_from_epoch(s, &d), 0);
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    if (sizeof(std::time_t) == 8 || (s >= INT32_MIN && s <= INT32_MAX)) {
      ASSERT_NE(gmtime_r(&t, &tm), nullptr);
      EXPECT_EQ(d.year, tm.tm_year + 1900);
      EXPECT_EQ(d.month, tm.tm_mon + 1);
      EXPECT_EQ(d.day, tm.tm_mday);
      EXPECT_EQ(d.hour, tm.tm_hour);
      EXPECT_EQ(d.minute, tm.tm_min);
      EXPECT_EQ(d.second, tm.tm_sec);
      EXPECT_EQ(d.day_of_week, tm.tm_wday);
    }
    // Stands outside the time_t guard, so values that gmtime_r cannot take on a 32-bit time_t are
    // still checked by converting them back.
    EXPECT_EQ(zel_DateTime_ctos_mktime(d), s);
  }
  DateTimeRecord leap;
  zel_datetime_from_epoch(951782400, &leap);  // 2000-02-29, a Tuesday
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
  EXPECT_EQ(leap.day_of_week, 2);
  EXPECT_EQ(zel_datetime_from_epoch(0, nullptr), 2);
}

TEST(DateSeconds, Mktime2CarriesFieldsAsTheUtcConversionDoes) {
  struct Case {
    int year, month, day, hour, minute, second;
  };
  // The fields are year from 2000, month from 0, then day and time, many out of range on purpose.
  // Month 12 of year 24 means January 2025, day 0 of January 2024 means 2023-12-31, and 25:61:-05
  // on 2024-01-01 means 02:00:55 on the next day.
  const Case cases[] = {
      {24, 2, 20, 0, 0, 0}, {24, 12, 1, 0, 0, 0},     {24, -1, 1, 0, 0, 0},
      {24, 1, 30, 0, 0, 0}, {24, 0, 0, 0, 0, 0},      {24, 0, 1, 25, 61, -5},
      {-30, 0, 1, 0, 0, 0}, {99, 11, 31, 23, 59, 60}, {24, 27, 400, 0, 0, 0},
  };
  for (const Case& c : cases) {
    if (sizeof(time_t) < 8 && c.year > 37) continue;
    std::tm from_2000{};
    from_2000.tm_year = c.year;
    from_2000.tm_mon = c.month;
    from_2000.tm_mday = c.day;
    from_2000.tm_hour = c.hour;
    from_2000.tm_min = c.minute;
    from_2000.tm_sec = c.second;
    from_2000.tm_isdst = -1;
    // timegm writes normalised fields back into its argument, so it gets its own copy; mktime2
    // must leave its argument as it was, which the memcmp checks.
    std::tm from_1900 = from_2000;
    from_1900.tm_year += 100;
    const std::tm before = from_2000;
    EXPECT_EQ(mktime2(&from_2000), static_cast<int64_t>(timegm(&from_1900)))
        << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(std::memcmp(&before, &from_2000, sizeof before), 0);
  }
}

TEST(DateSeconds, Mktime2LeavesTheZoneVariableAlone) {
  {
    ScopedZone zone("Asia/Tehran");
    const char* before = std::getenv("TZ");
    std::tm t{};
    t.tm_year = 24;
    t.tm_mday = 1;
    mktime2(&t);
    // Compares the pointer as well as the text, since setting TZ and then restoring it could leave
    // equal text at another address.
    EXPECT_EQ(std::getenv("TZ"), before);
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Tehran");
  }
  const char* saved = std::getenv("TZ");
  // Copies the text before unsetenv; afterwards the saved pointer serves only to tell whether TZ
  // had been set.
  const std::string previous = saved != nullptr ? saved : "";
  unsetenv("TZ");
  std::tm t{};
  t.tm_year = 24;
  t.tm_mday = 1;
  mktime2(&t);
  EXPECT_EQ(std::getenv("TZ"), nullptr);
  if (saved != nullptr) setenv("TZ", previous.c_str(), 1);
  tzset();
}

TEST(DateSeconds, UtcConversionsRunBesideThreadsReadingLocalTime) {
  ScopedZone zone("Asia/Tehran");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      // mktime reads the zone afresh at every call.
      while (!stop) {
        std::tm local{};
        local.tm_year = 124;
        local.tm_mon = 2;
        local.tm_mday = 20;
        local.tm_hour = 15;
        local.tm_min = 30;
        local.tm_isdst = -1;
        // 15:30 in Tehran is 12:00 UTC at +03:30. If a UTC conversion switched TZ for a moment, a
        // reader could take 15:30 as UTC and be 12600 seconds off.
        if (std::mktime(&local) != 1710936000) ++wrong;  // 2024-03-20 12:00:00 UTC
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(zel_DateTime_ctos_mktime(zel_test_datetime(2024, 3, 20, 12)), 1710936000);
  }
  // The readers loop until this is set, so it has to come before the joins.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(DateSeconds, UtcResultsDoNotDependOnTheZone) {
  // Without the zone file the C library would treat the name as UTC, and the failure would look
  // like a wrong offset.
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Asia/Tehran"))
      << "tzdata is not installed";
  const DateTimeRecord a = zel_test_datetime(2024, 3, 1, 10, 0, 0);
  const DateTimeRecord b = zel_test_datetime(2024, 3, 3, 9, 0, 0);
  const DateTimeRecord summer =
      zel_test_datetime(2021, 6, 1, 1, 30, 0);  // Tehran still kept daylight saving
  struct Results {
    int64_t utc;
    int64_t utc_summer;
    int64_t epoch;
    uint32_t minutes;
    uint32_t days;
    uint32_t days_1970;
    uint8_t days_2000[2];
    int64_t local;
  };
  // Runs the same conversions under the named zone; the zone is put back when the lambda returns,
  // so the two measurements do not affect each other.
  const auto measure = [&](const char* name) {
    ScopedZone zone(name);
    Results r{};
    r.utc = zel_DateTime_ctos_mktime(a);
    r.utc_summer = zel_DateTime_ctos_mktime(summer);
    r.epoch = zel_datetime_to_epoch(EpochTime{0, 0, 10, 1, 2, 24});
    r.minutes = zel_datetime_get_minute_distance(b, a);
    r.days = zel_datetime_get_day_distance(a, b);
    zel_DateTime_get_day_difference_from_1970(a, &r.days_1970);
    zel_DateTime_get_day_difference_from_2000(a, r.days_2000);
    r.local = zel_datetime_getTimeInSeconds(a);
    return r;
  };
  const Results utc = measure("UTC");
  const Results tehran = measure("Asia/Tehran");
  EXPECT_EQ(utc.utc, tehran.utc);
  EXPECT_EQ(utc.utc_summer, tehran.utc_summer);
  EXPECT_EQ(utc.epoch, tehran.epoch);
  EXPECT_EQ(utc.utc, utc.epoch);
  EXPECT_EQ(utc.minutes, tehran.minutes);
  EXPECT_EQ(utc.days, tehran.days);
  EXPECT_EQ(utc.days_1970, tehran.days_1970);
  EXPECT_EQ(Bytes(utc.days_2000, utc.days_2000 + 2), Bytes(tehran.days_2000, tehran.days_2000 + 2));
  // The local reading is the one that moves with the zone: +03:30 in Tehran.
  EXPECT_EQ(utc.local, utc.utc);
  // The same wall clock time comes earlier in a zone ahead of UTC, by 3.5 * 3600 = 12600 seconds.
  EXPECT_EQ(tehran.local, utc.utc - 12600);
}

TEST(DateSeconds, LocalSecondsFollowDaylightSaving) {
  ScopedZone zone("Asia/Tehran");
  const DateTimeRecord summer = zel_test_datetime(2021, 6, 1, 12, 0, 0);
  // In summer the offset is 4.5 * 3600 = 16200 seconds, so a fixed +03:30 would fail here.
  EXPECT_EQ(zel_datetime_getTimeInSeconds(summer),
            zel_DateTime_ctos_mktime(summer) - 16200);  // +04:30
}

TEST(DateSeconds, LocalBreakdownIsTheInverseOfTheLocalReading) {
  ScopedZone zone("Asia/Tehran");
  DateTimeRecord local{};
  ASSERT_EQ(zel_datetime_local_from_seconds(1710936000, &local), 0);  // 2024-03-20 12:00 UTC
  EXPECT_EQ(local.year, 2024);
  EXPECT_EQ(local.month, 3);
  EXPECT_EQ(local.day, 20);
  EXPECT_EQ(local.hour, 15);
  EXPECT_EQ(local.minute, 30);
  EXPECT_EQ(local.second, 0);
  EXPECT_EQ(local.day_of_week, 3);
  EXPECT_EQ(zel_datetime_getTimeInSeconds(local), 1710936000);
  EXPECT_EQ(zel_datetime_local_from_seconds(0, nullptr), 2);
}

// With TZ unset the C library reads its zone file again at every mktime and
// replaces the zone name it keeps: conversions on several threads at once
// must go through one lock (a ThreadSanitizer run reports any that does not).
TEST(DateSeconds, LocalConversionsRunOnSeveralThreadsAtOnce) {
  ScopedZone zone(nullptr);
  const DateTimeRecord when = zel_test_datetime(2024, 3, 20, 15, 30, 0);
  // Worked out before the threads start, so it is a reference free of concurrent calls. The
  // threads then go to seconds and back, which works in whatever zone the machine uses.
  const int64_t expected = zel_datetime_getTimeInSeconds(when);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const int64_t seconds = zel_datetime_getTimeInSeconds(when);
        DateTimeRecord back{};
        if (seconds != expected || zel_datetime_local_from_seconds(seconds, &back) != 0 ||
            back.day != 20 || back.hour != 15 || back.minute != 30) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(DateDistances, MinutesAndDays) {
  const DateTimeRecord a = zel_test_datetime(2024, 3, 1, 10, 0, 0);
  const DateTimeRecord b = zel_test_datetime(2024, 3, 3, 9, 0, 0);
  // The records are 47 hours apart, which is one whole day and 2820 minutes. The day distance is
  // the same both ways, while the minute distance is 0 when the first argument is the earlier one.
  EXPECT_EQ(zel_datetime_get_day_distance(a, b), 1u);
  EXPECT_EQ(zel_datetime_get_day_distance(b, a), 1u);
  EXPECT_EQ(zel_datetime_get_minute_distance(a, b), 0u);
  EXPECT_EQ(zel_datetime_get_minute_distance(b, a), 2820u);
  EXPECT_EQ(zel_datetime_get_minute_distance(a, a), 0u);
  // Started minutes do not count: 59 seconds give 0.
  EXPECT_EQ(zel_datetime_get_minute_distance(zel_test_datetime(2024, 3, 1, 10, 0, 59), a), 0u);
  EXPECT_EQ(zel_datetime_Convert_min_to_msecond(5), 300000u);
}

using DateDays = ZelTest;

TEST_F(DateDays, DaysSince1970And2000) {
  uint32_t days = 0;
  EXPECT_EQ(zel_DateTime_get_day_difference_from_1970(zel_test_datetime(2024, 3, 20, 23, 59, 59), &days), 0);
  // The time of day is dropped: 23:59:59 still belongs to day 19802, and 19802 * 86400 is the
  // 1710892800 seconds of that midnight.
  EXPECT_EQ(days, 19802u);
  uint8_t bytes[2] = {0xEE, 0xEE};
  EXPECT_EQ(zel_DateTime_get_day_difference_from_2000(zel_test_datetime(2000, 1, 2), bytes), 0);
  EXPECT_EQ(Bytes(bytes, bytes + 2), (Bytes{0x00, 0x01}));
  EXPECT_EQ(zel_DateTime_get_day_difference_from_2000(zel_test_datetime(2024, 3, 20), bytes), 0);
  // High byte first: 0x22 * 256 + 0x8D = 8704 + 141 = 8845.
  EXPECT_EQ(Bytes(bytes, bytes + 2), (Bytes{0x22, 0x8D}));  // 8845 days
}

}  // namespace
