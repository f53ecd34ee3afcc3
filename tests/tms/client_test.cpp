#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/network.h"
#include "core/system.h"
#include "tms/ipinfo.h"
#include "tms/tms.h"
#include "tms_wire.h"

using namespace tms_wire;

namespace {

DateTimeRecord at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                  uint8_t second) {
  DateTimeRecord r{};
  r.year = year;
  r.month = month;
  r.day = day;
  r.hour = hour;
  r.minute = minute;
  r.second = second;
  return r;
}

class TmsClient : public TmsTest {
 protected:
  void SetUp() override {
    TmsTest::SetUp();
    zel_sys_set_fake_serial_number("SN87654321");   // daily slot 12:03:21
    for (const char* key : {"connect", "need update", "schedule", "last connect"}) {
      zel_config_remove_config("tms", key);
    }
    zel_config_remove_config("configuration", "tcp");
    zel_config_set_number("configuration", "tcen", 0);
  }
  void TearDown() override {
    zel_sys_set_test_datetime(nullptr);
    TmsTest::TearDown();
  }
  static void now(const DateTimeRecord& when) { zel_sys_set_test_datetime(&when); }
  static void last(const DateTimeRecord& when) {
    ASSERT_EQ(zel_config_set_datetime("tms", "last connect", when), 0);
  }
};

TEST_F(TmsClient, ScheduleIsDueInItsWindowThenForgotten) {
  ASSERT_EQ(zel_config_set_datetime("tms", "schedule", at(2026, 5, 10, 10, 0, 0)), 0);
  last(at(2026, 5, 10, 9, 58, 0));
  EXPECT_EQ(zel_tms_update_needed(), 1);   // a stored schedule alone is pending
  struct Case {
    DateTimeRecord when;
    uint32_t expected;
  };
  const Case cases[] = {{at(2026, 5, 10, 9, 59, 0), 0},
                        {at(2026, 5, 10, 10, 4, 0), 6},
                        {at(2026, 5, 10, 10, 31, 0), 0}};
  for (const Case& c : cases) {
    now(c.when);
    EXPECT_EQ(zel_tms_check(), c.expected) << int(c.when.hour) << ":" << int(c.when.minute);
  }
  DateTimeRecord kept{};
  EXPECT_NE(zel_config_get_datetime("tms", "schedule", &kept), 0) << "past schedule removed";
  EXPECT_EQ(zel_tms_update_needed(), 0);
}

TEST_F(TmsClient, ScheduleWaitsWhenACallWasJustMade) {
  ASSERT_EQ(zel_config_set_datetime("tms", "schedule", at(2026, 5, 10, 10, 0, 0)), 0);
  last(at(2026, 5, 10, 10, 1, 0));
  now(at(2026, 5, 10, 10, 4, 0));
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 5, 10, 10, 6, 1));
  EXPECT_EQ(zel_tms_check(), 6u);
}

TEST_F(TmsClient, PeriodicRuleUsesTheDailySlot) {
  zel_config_set_number("configuration", "tcp", 1);
  last(at(2026, 5, 9, 18, 0, 0));   // yesterday
  struct Case {
    DateTimeRecord when;
    uint32_t expected;
  };
  const Case cases[] = {
      {at(2026, 5, 10, 12, 3, 20), 0},  // a second before the slot
      {at(2026, 5, 10, 12, 3, 21), 5},  // the slot itself
      {at(2026, 5, 10, 12, 8, 21), 5},  // 300 s after, still in
      {at(2026, 5, 10, 12, 8, 22), 0},  // past the window
      {at(2026, 5, 11, 7, 0, 0), 5},    // a later day: at once
  };
  for (const Case& c : cases) {
    now(c.when);
    EXPECT_EQ(zel_tms_check(), c.expected)
        << int(c.when.day) << " " << int(c.when.hour) << ":" << int(c.when.minute) << ":"
        << int(c.when.second);
  }
  // With a schedule stored (not yet due) the periodic call has its own reason.
  ASSERT_EQ(zel_config_set_datetime("tms", "schedule", at(2026, 5, 12, 10, 0, 0)), 0);
  now(at(2026, 5, 11, 7, 0, 0));
  EXPECT_EQ(zel_tms_check(), 7u);
}

// The answer is kept between idle passes, but never past a change of the
// clock's second, of a setting or of the serial number.
TEST_F(TmsClient, AKeptAnswerFollowsEveryInput) {
  now(at(2026, 5, 10, 9, 0, 0));
  EXPECT_EQ(zel_tms_check(), 0u);
  EXPECT_EQ(zel_tms_check(), 0u);
  ASSERT_EQ(zel_config_set_number("tms", "connect", 1), 0);
  EXPECT_EQ(zel_tms_check(), 5u) << "a setting changed in the same second";
  zel_config_remove_config("tms", "connect");
  EXPECT_EQ(zel_tms_check(), 0u);
  zel_config_set_number("configuration", "tcp", 1);
  last(at(2026, 5, 9, 18, 0, 0));
  now(at(2026, 5, 10, 0, 0, 41));
  zel_sys_set_fake_serial_number("00000042");
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 5, 10, 0, 0, 42));
  EXPECT_EQ(zel_tms_check(), 5u) << "the clock's next second";
  zel_sys_set_fake_serial_number("00000050");
  EXPECT_EQ(zel_tms_check(), 0u) << "another serial, another slot";
}

TEST_F(TmsClient, DailySlotComesFromTheSerialTail) {
  zel_config_set_number("configuration", "tcp", 1);
  last(at(2026, 5, 9, 18, 0, 0));
  struct Case {
    const char* serial;
    DateTimeRecord slot;
  };
  const Case cases[] = {
      {"SN87654321", at(2026, 5, 10, 12, 3, 21)},
      {"00000042", at(2026, 5, 10, 0, 0, 42)},     // N 42
      {"7359", at(2026, 5, 10, 4, 13, 39)},        // shorter serial: all of it
      {"A99123456", at(2026, 5, 10, 16, 34, 36)},  // hour (991234 * 100) mod 24
  };
  for (const Case& c : cases) {
    zel_sys_set_fake_serial_number(c.serial);
    now(c.slot);
    EXPECT_EQ(zel_tms_check(), 5u) << c.serial;
    DateTimeRecord before = c.slot;
    if (before.second > 0) {
      before.second--;
    } else {
      before.minute--;   // none of the slots above is at minute 0 with second 0
      before.second = 59;
    }
    now(before);
    EXPECT_EQ(zel_tms_check(), 0u) << c.serial;
  }
}

TEST_F(TmsClient, MaximumIntervalRule) {
  zel_config_set_number("configuration", "tcen", 1);
  zel_config_set_number("configuration", "tcmd", 7);
  last(at(2026, 5, 1, 9, 0, 0));
  now(at(2026, 5, 7, 23, 0, 0));   // six days: not yet
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 5, 8, 12, 3, 20));   // the seventh day before the slot
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 5, 9, 8, 0, 0));     // eight days on: the slot is long past
  EXPECT_EQ(zel_tms_check(), 1u);
  zel_config_set_number("tms", "need update", 1);   // the retry rule serves that case
  zel_config_set_number("tms", "delay time", 600);
  EXPECT_EQ(zel_tms_check(), 5u);
}

TEST_F(TmsClient, AMaximumIntervalOfZeroOrBelowIsOff) {
  zel_config_set_number("configuration", "tcen", 1);
  for (const int32_t days : {0, -3}) {
    zel_config_set_number("configuration", "tcmd", days);
    last(at(2026, 5, 1, 9, 0, 0));
    now(at(2026, 5, 1, 9, 0, 5));
    EXPECT_EQ(zel_tms_check(), 0u) << days;
    now(at(2026, 6, 1, 9, 0, 0));
    EXPECT_EQ(zel_tms_check(), 0u) << days;
  }
}

// After a failed call the retry rule waits its doubled delay: a host answer
// that repeats the update flag does not start a call at once.
TEST_F(TmsClient, AnUpdateFlagAlreadyKnownChangesNothing) {
  zel_config_set_number("tms", "need update", 1);
  zel_config_set_number("tms", "connect", 0);
  zel_config_set_number("tms", "delay time", 1200);
  last(at(2026, 6, 30, 12, 0, 0));
  now(at(2026, 6, 30, 12, 5, 0));
  ASSERT_EQ(zel_tms_set_update_needed(), 0);
  EXPECT_EQ(setting("tms", "connect"), "0");
  EXPECT_EQ(zel_tms_check(), 0u);
}

TEST_F(TmsClient, RetryRuleAndQuietTerminal) {
  // No periodic and no maximum-interval rule: only retry and schedule call.
  last(at(2026, 5, 1, 9, 0, 0));
  now(at(2026, 6, 30, 12, 3, 21));
  EXPECT_EQ(zel_tms_check(), 0u);
  ASSERT_EQ(zel_tms_set_update_needed(), 0);
  EXPECT_EQ(zel_tms_check(), 5u);   // "connect" asks at once
  zel_config_set_number("tms", "connect", 0);
  zel_config_set_number("tms", "delay time", 1200);
  last(at(2026, 6, 30, 12, 0, 0));
  now(at(2026, 6, 30, 12, 20, 0));
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 6, 30, 12, 20, 1));
  EXPECT_EQ(zel_tms_check(), 5u);
}

TEST_F(TmsClient, LastConnectAbsentOrInTheFuture) {
  zel_config_set_number("configuration", "tcp", 1);
  now(at(2026, 5, 10, 8, 0, 0));
  EXPECT_EQ(zel_tms_check(), 5u) << "never called: long past";
  // A clock set back: the future call counts as now, so the periodic rule
  // comes on the next day instead of waiting for the clock to catch up.
  last(at(2027, 1, 1, 0, 0, 0));
  EXPECT_EQ(zel_tms_check(), 0u);
  now(at(2026, 5, 11, 12, 4, 0));
  EXPECT_EQ(zel_tms_check(), 5u);
}

TEST_F(TmsClient, InitResetsTheDelay) {
  zel_config_set_number("tms", "delay time", 4800);
  EXPECT_EQ(zel_tms_init(), 0);
  int32_t delay = 0;
  ASSERT_EQ(zel_config_get_number("tms", "delay time", &delay), 0);
  EXPECT_EQ(delay, 600);
}

class IpInfo : public TmsTest {
 protected:
  void SetUp() override {
    TmsTest::SetUp();
    zel_ipinfo_reset_state();
  }
  void TearDown() override {
    zel_sys_set_test_datetime(nullptr);
    zel_ipinfo_reset_state();
    TmsTest::TearDown();
  }
};

TEST_F(IpInfo, AppendsStayUnderTheBuffer) {
  const std::string first(1000, 'a');
  const std::string second(30, 'b');
  EXPECT_EQ(zel_ipinfo_append_response(first.data(), 1, first.size()), 1000u);
  EXPECT_EQ(zel_ipinfo_append_response(second.data(), 1, second.size()), 0u);
  EXPECT_EQ(zel_ipinfo_append_response(second.data(), 10, 2), 20u);
  EXPECT_EQ(zel_ipinfo_append_response(second.data(), 3, 1), 3u);
  EXPECT_EQ(zel_ipinfo_append_response(second.data(), 1, 1), 0u) << "1,024 would leave no zero";
  EXPECT_EQ(zel_ipinfo_append_response(second.data(), SIZE_MAX, 2), 0u) << "overflowing size";
  ASSERT_EQ(zel_ipinfo_set_info(), 0);
  char stored[1100] = {};
  ASSERT_EQ(zel_config_get_text("configuration", "ijd", stored, sizeof stored), 0);
  EXPECT_EQ(std::strlen(stored), 1023u);
}

TEST_F(IpInfo, RunsOnceADayWhenOn) {
  const DateTimeRecord day = at(2026, 5, 10, 9, 0, 0);
  zel_sys_set_test_datetime(&day);
  zel_config_set_number("configuration", "iie", 0);
  EXPECT_EQ(zel_ipinfo_is_available(), 0);
  zel_config_set_number("configuration", "iie", 1);
  zel_network_set_active_type(ZEL_COMM_WIFI);
  EXPECT_EQ(zel_ipinfo_is_available(), 0) << "not over Wi-Fi";
  zel_network_set_active_type(ZEL_COMM_LAN);
  EXPECT_EQ(zel_ipinfo_is_available(), 1) << "empty \"iud\" is long past";
  EXPECT_EQ(zel_ipinfo_is_available(), 0) << "same day";
  DateTimeRecord stored{};
  ASSERT_EQ(zel_config_get_datetime("configuration", "iud", &stored), 0);
  EXPECT_EQ(stored.day, 10);
  const DateTimeRecord next = at(2026, 5, 11, 0, 0, 1);
  zel_sys_set_test_datetime(&next);
  EXPECT_EQ(zel_ipinfo_is_available(), 1);
  zel_network_set_active_type(ZEL_COMM_GPRS);
  const DateTimeRecord later = at(2026, 5, 12, 0, 0, 1);
  zel_sys_set_test_datetime(&later);
  EXPECT_EQ(zel_ipinfo_is_available(), 1);
  ASSERT_EQ(zel_ipinfo_set_info(), 0);
  char text[8] = "x";
  ASSERT_EQ(zel_config_get_text("configuration", "ijd", text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
