/*
 * Checks widget calls by their return codes and by what the simulator records: tones for a
 * terminal state, the range check on typed numbers, redraw requests and permission levels. The
 * fixture runs the configuration set-up first and then initialises the widgets. Tones are played
 * on another thread, so their test polls the simulator's beep log instead of reading it once.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/sim.h"
#include "storage/config.h"
#include "storage/permission.h"
#include "support/zel_test.h"

namespace {

using namespace std::chrono_literals;

class Dialogs : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_widget_initialize_common();
  }
};

// Polls every 10 ms for about 5 seconds at most. On a time-out it returns the shorter list, so the
// caller must check the size before indexing.
std::vector<SimBeep> beeps_after(size_t count) {
  for (int i = 0; i < 500 && sim_beeps().size() < count; ++i) std::this_thread::sleep_for(10ms);
  return sim_beeps();
}

TEST_F(Dialogs, StatePatternsPlayTheirTonesOnTheirOwnThread) {
  const struct {
    uint8_t state;
    const char* setting;   // local key and value that choose the pattern's variant
    int32_t value;
    std::vector<std::pair<unsigned, unsigned>> tones;
  } cases[] = {
      {ZEL_STATE_FAILURE, "aerrort", 0, {{400, 50}}},
      {ZEL_STATE_FAILURE, "aerrort", 1, {{250, 50}}},
      {ZEL_STATE_FAILURE, "aerrort", 2, {{1000, 180}}},
      {ZEL_STATE_SUCCESS, "aokt", 0, {{1300, 10}, {1300, 20}}},
      {ZEL_STATE_SUCCESS, "aokt", 1, {{600, 10}, {600, 20}}},
      {ZEL_STATE_SUCCESS, "aokt", 2, {{1400, 30}, {1400, 30}, {1400, 30}, {1400, 70}}},
      {ZEL_STATE_WAIT_CARD, "aokt", 0, {{1100, 30}}},
      {ZEL_STATE_CARD_TAKEN, "aokt", 0, {{1000, 40}, {1000, 40}, {1000, 40}, {1000, 40}}},
  };
  for (const auto& c : cases) {
    sim_reset();
    sim_set_exit_on_halt(false);
    zel_config_set_number("local", c.setting, c.value);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel_widget_state_actions(c.state), 0);
    // The 180 ms failure tone and the 160 ms card-taken pattern outlast this bound, so a caller
    // that sat through them would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "the caller does not wait";
    const auto beeps = beeps_after(c.tones.size());
    ASSERT_EQ(beeps.size(), c.tones.size()) << int(c.state) << " " << c.value;
    for (size_t i = 0; i < beeps.size(); ++i) {
      EXPECT_EQ(beeps[i].frequency, c.tones[i].first);
      EXPECT_EQ(beeps[i].duration_ms, c.tones[i].second);
    }
    // A beep arriving late would land in the next case's log and upset its count, so the cases are
    // kept apart, failure patterns the longest.
    std::this_thread::sleep_for(c.state == ZEL_STATE_FAILURE ? 600ms : 50ms);
  }
  sim_reset();
  EXPECT_EQ(zel_widget_state_actions(ZEL_STATE_NONE), 0);
  // Without this wait the log would be empty simply because another thread had not yet played.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(sim_beeps().empty());
}

TEST_F(Dialogs, ValidateChecksTheRangeOfKindOne) {
  // Kind 1 with a maximum of 500000 and a minimum of 1000, both inclusive: 999 and 500001 give 2,
  // the two bounds give 0.
  const InputLimits limits{1, 500000, 1000, "bishtar az had mojaz", "kamtar az had mojaz"};
  char message[64] = "";
  EXPECT_EQ(zel_widget_validate("999", &limits, message, sizeof message), 2);
  EXPECT_STREQ(message, "ERROR");  // no language database open: the fallback text
  EXPECT_EQ(zel_widget_validate("1000", &limits, message, sizeof message), 0);
  EXPECT_EQ(zel_widget_validate("500000", &limits, message, sizeof message), 0);
  EXPECT_EQ(zel_widget_validate("500001", &limits, message, sizeof message), 2);
  EXPECT_EQ(zel_widget_validate("99999999999", &limits, message, sizeof message), 2);
  // Kind 0 switches the check off, so the 999 refused above passes and the texts may be null.
  const InputLimits none{0, 0, 0, nullptr, nullptr};
  EXPECT_EQ(zel_widget_validate("999", &none, message, sizeof message), 0);
}

TEST_F(Dialogs, ReloadFlagAndBatteryChangeAskForARedraw) {
  sim_set_battery({SIM_POWER_BATTERY, 80, false});
  zel_widget_should_reload();   // settle reminder state taken in
  zel_widget_set_reload_main_page(0);
  EXPECT_EQ(zel_widget_should_reload(), 0);
  EXPECT_EQ(zel_widget_refresh_icons(), 0);
  EXPECT_EQ(zel_widget_should_reload(), 1);
  zel_widget_set_reload_main_page(0);
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  // The drop from 80 to 2 is reported once; the next call, with the battery unchanged, answers 0.
  EXPECT_EQ(zel_widget_should_reload(), 1);
  EXPECT_EQ(zel_widget_should_reload(), 0);
}

TEST_F(Dialogs, PermissionLevelsThatAskNothing) {
  uint8_t allowed = 0;
  EXPECT_EQ(zel_widget_check_permission(0, &allowed), 0);
  EXPECT_EQ(allowed, 1);
  // 9 is a marker: level 4 returns 0 and levels 5 and 8 return 257 without writing the answer.
  allowed = 9;
  EXPECT_EQ(zel_widget_check_permission(4, &allowed), 0);
  EXPECT_EQ(allowed, 9);
  EXPECT_EQ(zel_widget_check_permission(5, &allowed), 257);
  EXPECT_EQ(zel_widget_check_permission(8, &allowed), 257);
  // With the terminal password set to 0000, level 3 is granted although no key is typed.
  ASSERT_EQ(zel_permission_setTerminalPassword("0000"), 0);
  allowed = 0;
  EXPECT_EQ(zel_widget_check_permission(3, &allowed), 0);
  EXPECT_EQ(allowed, 1);
}

}  // namespace
