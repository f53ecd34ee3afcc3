// The masked entry engine and its date, time and address entries, driven
// with keys on the simulated screen.
#include "ui/masked_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/shaping.h"
#include "support/screen.h"
#include "ui/widget.h"
#include "ui_fixture.h"
#include "view_test_support.h"

namespace {

// Types scripted keys into the masked entries and checks three things: the answer code, the digits
// or record fields handed back, and that a refused or unfinished entry leaves the caller's data
// alone. A KeyTyper is made before the entry call, because that call blocks until a key ends it or
// its time runs out. The codes met here are 0 for accepted, 2 for arguments refused, 4 for cancel,
// 5 for an address left as it was, 8 for a list key, 10 for time-out and 231 for an impossible
// date.
class MaskedEntry : public UiScreenTest {
 protected:
  // The engine with the flags of a plain entry, no label and no default.
  ResultCode enter(const char* mask, const char* maximum, const std::string& keys,
                   std::string* out, uint8_t leading_zero = 1, uint8_t separator_mode = 0,
                   uint8_t list_keys = 0, uint32_t timeout_ms = 3000) {
    // The start text tells an engine that wrote nothing from one that wrote an empty string; after
    // a time-out, for example, the tests expect "".
    char digits[64] = "unchanged";
    KeyTyper typer(keys);
    const ResultCode result = zel_widget_get_masked_number_have_max_doubled(
        "Entry", nullptr, nullptr, 0, digits, sizeof digits, mask, '_', '_', maximum,
        leading_zero, separator_mode, list_keys, 0, timeout_ms, nullptr);
    *out = digits;
    return result;
  }
};

// Nothing is range-checked, so a test can build month 0 or day 0 on purpose. The time fields start
// at zero.
DateTimeRecord jalali(uint16_t year, uint8_t month, uint8_t day) {
  DateTimeRecord date{};
  date.year = year;
  date.month = month;
  date.day = day;
  return date;
}

TEST_F(MaskedEntry, FieldMaximaRefuseFirstDigitsThatWouldPassThem) {
  // 2 as a year's first digit (2000 > 1499), as a month's (20 > 12) and 4 as
  // a day's (40 > 31) are refused.
  std::string out;
  ASSERT_EQ(enter("____/__/__", "1499/12/31", "21402207430E", &out), 0);
  // Only the digits come back; the mask's separators are left out.
  EXPECT_EQ(out, "14020730");
  EXPECT_GT(view_dark_pixels(20, 135, 300, 160), 40) << "entry line at y 155";
}

TEST_F(MaskedEntry, EnterWithAFieldOpenIsIgnoredUntilTheTimeOut) {
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  // 23 fills the hours and 5 opens the minutes, so Enter finds one digit missing. Only the 800 ms
  // limit can end the call, with 10.
  EXPECT_EQ(enter("__:__", "23:59", "235E", &out, 1, 0, 0, 800), 10);
  EXPECT_EQ(out, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(MaskedEntry, BackspaceStepsBackAcrossFields) {
  std::string out;
  // "12:3" back to "12:", then into the first field: "1", then "18:45".
  ASSERT_EQ(enter("__:__", "23:59", "123cc845E", &out), 0);
  EXPECT_EQ(out, "1845");
}

TEST_F(MaskedEntry, LeadingZeroIsRefusedOnlyInTheFirstPositionWhenNotAllowed) {
  std::string out;
  // The first 0 is dropped, then 1, 0 and 5 are taken: the zero in the second position stays
  // because the number already has a leading 1.
  ASSERT_EQ(enter("___", "999", "0105E", &out, 0), 0);
  EXPECT_EQ(out, "105");
  ASSERT_EQ(enter("___", "999", "007E", &out, 1), 0);
  EXPECT_EQ(out, "007");
}

TEST_F(MaskedEntry, CancelAndListKeys) {
  std::string out;
  EXPECT_EQ(enter("__:__", "23:59", "1C", &out), 4);
  // With list keys on, 'Y' answers 8 at once, even though the hour field is still half typed.
  EXPECT_EQ(enter("__:__", "23:59", "1Y", &out, 1, 0, 1), 8);
  // Without list keys 'Y' is ignored like any other key.
  EXPECT_EQ(enter("__:__", "23:59", "Y1234E", &out, 1, 0, 0), 0);
  EXPECT_EQ(out, "1234");
}

TEST_F(MaskedEntry, PatternsThatDisagreeOrDoNotFitAnswerTwoAtOnce) {
  const struct {
    const char* mask;
    const char* maximum;
    const char* preset;
    size_t out_size;
  } cases[] = {
      {"////", "////", nullptr, 16},                  // no field
      {"____/__/__", "1499-12-31", nullptr, 16},      // separator differs
      {"____/__/__", "1499/12/3", nullptr, 16},       // shorter maximum
      {"__:__", "23:59", "12-30", 16},                // default's separator differs
      {"____/__/__", "1499/12/31", nullptr, 8},       // no room for 8 digits
      {"_____________________", "999999999999999999999", nullptr, 64},   // 21-digit field
  };
  // No key is typed for these cases. The wait is 5000 ms and the limit below 500 ms, so an engine
  // that opened the entry before checking its arguments would fail here. In the case with size 8,
  // the eight date digits would leave no byte for the terminator.
  for (const auto& c : cases) {
    char out[64] = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel_widget_get_masked_number_have_max_doubled("", nullptr, nullptr, 0, out,
                                                            c.out_size, c.mask, '_', '_',
                                                            c.maximum, 1, 0, 0, 0, 5000, c.preset),
              2)
        << c.mask << " " << c.maximum;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_STREQ(out, "unchanged");
  }
  std::string fields = "_", nines = "9";
  // Adds 21 fields to the first, giving 22 one-digit fields with a maximum of 9 each. Mask and
  // maximum agree in shape, so the field count is the only thing left to refuse.
  for (int i = 1; i < 22; ++i) fields += "._", nines += ".9";
  char out[64] = "unchanged";
  EXPECT_EQ(zel_widget_get_masked_number_have_max_doubled("", nullptr, nullptr, 0, out, sizeof out,
                                                          fields.c_str(), '_', '_', nines.c_str(),
                                                          1, 0, 0, 0, 5000, nullptr),
            2)
      << "22 fields";
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(zel_widget_get_masked_number_have_max_doubled("", nullptr, nullptr, 0, out, sizeof out,
                                                          nullptr, '_', '_', "99", 1, 0, 0, 0,
                                                          100, nullptr),
            2);
}

TEST_F(MaskedEntry, TwentyDigitFieldsCompareBeyondSixtyFourBits) {
  std::string out;
  // Both the typed number and the maximum exceed 18446744073709551615, the largest unsigned 64-bit
  // value, so an integer comparison would overflow. Twenty digits is accepted here, and 21 is
  // refused in the test above.
  ASSERT_EQ(enter("____________________", "99999999999999999999", "98765432109876543210E", &out),
            0);
  EXPECT_EQ(out, "98765432109876543210");
}

TEST_F(MaskedEntry, DateWithDefaultOpensCompleteAndEnterKeepsIt) {
  DateTimeRecord date = jalali(1402, 7, 15);
  date.hour = 9;
  // The record's own date fills every field, so Enter alone can complete the entry.
  KeyTyper typer("E");
  ASSERT_EQ(zel_widget_get_date(nullptr, "Date", &date, 0, 0, 3000), 0);
  EXPECT_EQ(date.year, 1402);
  EXPECT_EQ(date.month, 7);
  EXPECT_EQ(date.day, 15);
  EXPECT_EQ(date.hour, 9) << "the time half is not touched";
}

TEST_F(MaskedEntry, DateBackspaceErasesTheLastDayDigit) {
  DateTimeRecord date = jalali(1402, 7, 15);
  // 'c' removes the 5 of 15 and 8 takes its place, giving day 18.
  KeyTyper typer("c8E");
  ASSERT_EQ(zel_widget_get_date_ex(nullptr, "Date", &date, 0, 0, 3000), 0);
  EXPECT_EQ(date.day, 18);
}

TEST_F(MaskedEntry, JalaliDateValidity) {
  // In the Jalali calendar months 1 to 6 have 31 days, 7 to 11 have 30, and month 12 has 29, or 30
  // in a leap year. 1403 is a leap year and 1402 is not, hence the different answers for 12/30.
  const struct {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    ResultCode result;
  } cases[] = {
      {1402, 6, 31, 0},   {1402, 7, 31, 231}, {1402, 7, 30, 0},   {1403, 12, 30, 0},
      {1402, 12, 30, 231}, {1402, 12, 29, 0}, {1402, 0, 10, 231}, {1402, 5, 0, 231},
  };
  for (const auto& c : cases) {
    DateTimeRecord date = jalali(c.year, c.month, c.day);
    // 9 is no day of the week, so a write to this field by a refused entry would show.
    date.day_of_week = 9;
    KeyTyper typer("E");
    EXPECT_EQ(zel_widget_get_date(nullptr, "Date", &date, 0, 0, 3000), c.result)
        << c.year << "/" << int(c.month) << "/" << int(c.day);
    EXPECT_EQ(date.day, c.day);
    if (c.result != 0) {
      EXPECT_EQ(date.day_of_week, 9) << "an invalid date changes nothing";
    }
  }
}

TEST_F(MaskedEntry, InvalidDateIsShownWhenAsked) {
  DateTimeRecord date = jalali(1402, 7, 30);
  const auto start = std::chrono::steady_clock::now();
  {
    // 'c' turns 30 into 3 and 1 makes it 31, a day month 7 does not have. The second typer's Enter
    // comes about 900 ms later and closes the error box, which the call waits for before it
    // answers 231.
    KeyTyper typer("c1E");
    SpacedKeyTyper dismiss("E", 900, 30);
    EXPECT_EQ(zel_widget_get_date(nullptr, "Date", &date, 0, 1, 3000), 231);
  }
  EXPECT_EQ(date.day, 30);
  // The error box was up until the key that dismissed it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(MaskedEntry, TimeRefusesTwentyFourAndTakesTwentyThreeFiftyNine) {
  DateTimeRecord time{};
  time.second = 42;
  time.year = 1402;
  // 2 is taken, 4 is refused because 24 > 23, then 3, 5 and 9 complete 23:59.
  KeyTyper typer("24359E");
  ASSERT_EQ(zel_widget_get_time(nullptr, "Time", &time, 0, nullptr, 3000), 0);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  // This entry has no seconds field, so the 42 set above is replaced by 0.
  EXPECT_EQ(time.second, 0);
  EXPECT_EQ(time.year, 1402) << "the date half is not touched";
}

TEST_F(MaskedEntry, TimeStartsFromTheDefaultAndTakesHoursBeforeTen) {
  DateTimeRecord preset{};
  preset.hour = 9;
  preset.minute = 5;
  DateTimeRecord time{};
  {
    KeyTyper typer("E");
    ASSERT_EQ(zel_widget_get_time(nullptr, "Time", &time, 0, &preset, 3000), 0);
  }
  EXPECT_EQ(time.hour, 9);
  EXPECT_EQ(time.minute, 5);
  {
    // Four backspaces clear both fields of the default 09:05, then 0730 is typed from the start.
    KeyTyper typer("cccc0730E");
    ASSERT_EQ(zel_widget_get_time(nullptr, "Time", &time, 0, &preset, 3000), 0);
  }
  EXPECT_EQ(time.hour, 7);
  EXPECT_EQ(time.minute, 30);
}

TEST_F(MaskedEntry, TimeWithSeconds) {
  DateTimeRecord time{};
  // After 23:59 the 6 is refused because 60 > 59, so 0 and 9 become the seconds.
  KeyTyper typer("2359609E");
  ASSERT_EQ(zel_widget_get_time_ex(nullptr, "Time", &time, 0, nullptr, 3000), 0);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 9);
}

TEST_F(MaskedEntry, TimeOutLeavesTheTimeUnchanged) {
  DateTimeRecord time{};
  time.hour = 4;
  KeyTyper typer("1");
  // The single digit typed is dropped at the time-out, and the hour stays 4.
  EXPECT_EQ(zel_widget_get_time(nullptr, "Time", &time, 0, nullptr, 500), 10);
  EXPECT_EQ(time.hour, 4);
}

TEST_F(MaskedEntry, IpEnterBeforeAnyDigitKeepsTheAddress) {
  char ip[32] = "10.0.0.1";
  {
    KeyTyper typer("E");
    EXPECT_EQ(zel_widget_get_ip(nullptr, "LAN", ip, sizeof ip, 0, 3000), 5);
  }
  EXPECT_STREQ(ip, "10.0.0.1");
  // A digit typed and erased again is nothing typed.
  {
    KeyTyper typer("1cE");
    EXPECT_EQ(zel_widget_get_ip(nullptr, "LAN", ip, sizeof ip, 0, 3000), 5);
  }
  EXPECT_STREQ(ip, "10.0.0.1");
}

TEST_F(MaskedEntry, IpOctetsCompleteWithDotAndKeepThreeDigits) {
  const struct {
    const char* keys;
    const char* address;
  } cases[] = {
      {"1.1.1.1.E", "001.001.001.001"},
      {"256.1.1.1.E", "025.001.001.001"},   // 256 refused; '.' makes "25" 025
      {"255255255255E", "255.255.255.255"},
      {"0.0.0.0.E", "000.000.000.000"},
      {"1921681.10.E", "192.168.001.010"},
      // A full octet moves on by itself: a '.' after it closes the next one.
      {"255.1.1.E", "255.000.001.001"},
  };
  // Octets are padded to three digits. In 1921681.10. the octets 192 and 168 fill up and move on
  // alone, then the dots close 1 as 001 and 10 as 010. An octet closed with no digit becomes 000.
  for (const auto& c : cases) {
    char ip[32] = "0.0.0.0";
    KeyTyper typer(c.keys);
    ASSERT_EQ(zel_widget_get_ip(nullptr, "LAN", ip, sizeof ip, 0, 3000), 0) << c.keys;
    EXPECT_STREQ(ip, c.address);
  }
  EXPECT_GT(view_dark_pixels(20, 195, 300, 220), 40) << "entry line at y 215 under the label";
  EXPECT_GT(view_dark_pixels(20, 75, 300, 100), 20) << "old value at y 95";
}

TEST_F(MaskedEntry, IpThatDoesNotFitTheCallerBufferLeavesItUnchanged) {
  char ip[12] = "1.2.3.4";
  KeyTyper typer("1.1.1.1.E");
  EXPECT_EQ(zel_widget_get_ip(nullptr, "LAN", ip, sizeof ip, 0, 3000), 2);
  EXPECT_STREQ(ip, "1.2.3.4");
}

}  // namespace
