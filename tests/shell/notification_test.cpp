// Host notices with a fake tick: the first idle poll presents, the interval
// in 10 ms units and its fall-back, the length limit and the kinds that only
// beep.
#include "shell/notification.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/font.h"
#include "devices/printer.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/screen.h"

namespace {

// Counted in units of 10 ms and moved only by the tests, so an interval of 3600 units passes
// without waiting.
uint32_t g_tick = 0;
uint32_t fake_tick() { return g_tick; }

class Notices : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A skip inside the base's SetUp only returns from that function, so without this check the
    // config and the printer would still be opened for a skipped test.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "sound", 1), 0);
    zel_font_initial_default_font();
    ASSERT_EQ(zel_print_open(), 0);
    sim_printer_end_job();
    zel_notification_reset();
    zel_notification_set_tick_source(fake_tick);
    // The clock starts at 1, far below any interval of 100 units, so a first poll that presents
    // cannot owe it to elapsed time.
    g_tick = 1;
  }
  void TearDown() override {
    // Takes the fake clock out first, so that no later test in the process keeps reading a tick
    // that stands still.
    zel_notification_set_tick_source(nullptr);
    zel_notification_reset();
    zel_print_close();
    zel_config_close();
    ScreenTest::TearDown();
  }
  static size_t beeps() { return sim_beeps().size(); }
  // Ends the current job before counting, so that what was printed since the last count is in the
  // list.
  static size_t jobs() {
    sim_printer_end_job();
    return sim_printer_jobs().size();
  }
  // One poll that presents the notice: its screen is ended with a key.
  static ResultCode presenting_poll() {
    // The script is a local, so it lives until the poll in the return statement has come back;
    // without its key the poll would stay on the notice's screen.
    InputScript script({pause_ms(200), type_keys("E")});
    return zel_notification_do();
  }
};

TEST_F(Notices, FirstPollPresentsAndHundredUnitsRepeatEverySecond) {
  ASSERT_EQ(zel_config_set_text("configuration", "notifmsg", "salam"), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "notiftime", "100"), 0);
  EXPECT_EQ(presenting_poll(), 0);
  EXPECT_EQ(beeps(), 1u) << "the first poll after start-up presents";
  EXPECT_EQ(jobs(), 1u);
  // Presented at tick 1 with an interval of 100: at tick 100 only 99 units have passed and the
  // poll answers 2, at tick 101 it is due again.
  g_tick += 99;
  EXPECT_EQ(zel_notification_do(), 2) << "990 ms later the timer still runs";
  EXPECT_EQ(beeps(), 1u);
  g_tick += 1;
  EXPECT_EQ(presenting_poll(), 0);
  EXPECT_EQ(beeps(), 2u) << "1,000 ms later it is presented again";
  EXPECT_EQ(jobs(), 2u);
}

TEST_F(Notices, AnEmptyNoticeOnlyReArmsAndBadIntervalsFallBackTo3600) {
  const struct {
    const char* time;   // null: not set
    // The interval the poll must end up using. Only plain digits with a value above zero are
    // taken, and the ten-digit number falls back like a sign, a letter or an empty text.
    uint32_t units;
  } cases[] = {{nullptr, 3600}, {"250", 250}, {"0", 3600}, {"", 3600}, {"12a", 3600},
               {"-5", 3600},    {"1234567890", 3600},    {"000", 3600}, {"7", 7}};
  for (const auto& c : cases) {
    // Makes the next poll a first one again; otherwise each case would run on the timer armed by
    // the case before.
    zel_notification_reset();
    zel_config_remove_config("configuration", "notiftime");
    ASSERT_EQ(zel_config_set_text("configuration", "notifmsg", ""), 0);
    if (c.time != nullptr) {
      ASSERT_EQ(zel_config_set_text("configuration", "notiftime", c.time), 0);
    }
    g_tick = 1000;
    EXPECT_EQ(zel_notification_do(), 0) << (c.time ? c.time : "unset");
    EXPECT_EQ(zel_notification_do(), 2) << (c.time ? c.time : "unset") << ": re-armed, not due";
    // Probes both sides of the limit: for "250" the tick goes from 1000 to 1249, still 2, then to
    // 1250, which is due.
    g_tick += c.units - 1;
    EXPECT_EQ(zel_notification_do(), 2) << (c.time ? c.time : "unset");
    g_tick += 1;
    EXPECT_EQ(zel_notification_do(), 0) << (c.time ? c.time : "unset");
  }
  EXPECT_EQ(beeps(), 0u) << "an empty notice is not presented";
  EXPECT_EQ(jobs(), 0u);
}

TEST_F(Notices, LengthLimitAndKindsAboveFive) {
  zel_notification(ZEL_NOTICE_PRINT, std::string(1024, 'a').c_str(), 0);
  EXPECT_EQ(beeps(), 1u);
  EXPECT_EQ(jobs(), 1u) << "1024 characters are presented";
  zel_notification(ZEL_NOTICE_PRINT, std::string(1025, 'a').c_str(), 0);
  // A null text is dropped like the one that is too long: the counts below still stand at 1 after
  // both calls.
  zel_notification(ZEL_NOTICE_PRINT, nullptr, 0);
  EXPECT_EQ(beeps(), 1u) << "1025 characters: not even the beep";
  EXPECT_EQ(jobs(), 1u);
  zel_notification(7, "salam", 0);
  EXPECT_EQ(beeps(), 2u) << "kind 7 beeps";
  EXPECT_EQ(jobs(), 1u) << "and does nothing else";
}

TEST_F(Notices, APersianTextTooLongForTheGlyphBufferStopsAfterTheTitle) {
  // "salam" in Windows-1256: a short text prints its lines, a long one only
  // the title.
  const std::string word = "\xD3\xE1\xC7\xE3 ";
  zel_notification(ZEL_NOTICE_PRINT, word.c_str(), 1);
  sim_printer_end_job();
  const size_t short_rows = sim_printer_jobs().back().rows.size();
  // The word is 5 bytes with its space, so the loop stops at 600 bytes, well under the 1024 limit;
  // the notice is therefore accepted and beeps, and what cuts it short is the glyph buffer.
  std::string long_text;
  while (long_text.size() < 600) long_text += word;
  zel_notification(ZEL_NOTICE_PRINT, long_text.c_str(), 1);
  sim_printer_end_job();
  const auto printed = sim_printer_jobs();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_LT(printed.back().rows.size(), short_rows) << "only the title line";
  EXPECT_EQ(beeps(), 2u);
}

}  // namespace
