// The idle loop with a fake tick clock: timer order, reload timers by network
// type, the sleep on battery, the event order and the key table.
#include "shell/action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/pos_config.h"
#include "support/input.h"
#include "support/menu_snapshot.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

uint32_t g_tick = 0;
uint32_t fake_tick() { return g_tick; }

class IdleLoop : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    g_tick = 1000;
    loop_.tick = fake_tick;
    pos_config.portable_device = 0;
    pos_config.idle_time_ms = 0;
  }
  // Passes until one serves something other than an idle poll.
  ActionStep after(uint32_t milliseconds) {
    g_tick += milliseconds / 10;
    return zel_action_pass(&loop_);
  }
  ActionLoop loop_;
  // The menus the idle loop opens run the feature switches.
  StaticMenuSnapshot static_menus_;
};

TEST_F(IdleLoop, ReloadTimerFollowsTheNetworkType) {
  const struct {
    int32_t type;
    uint32_t after_ms;
    ActionStep step;
  } cases[] = {
      {4, 300000, ActionStep::MobileReload},
      {51, 120000, ActionStep::DongleReload},
      {1, 400000, ActionStep::Idle},
  };
  for (const auto& c : cases) {
    zel_network_set_active_type(static_cast<uint32_t>(c.type));
    loop_ = ActionLoop{};
    loop_.tick = fake_tick;
    EXPECT_EQ(zel_action_pass(&loop_), ActionStep::Idle) << "the first pass only sets up";
    // Keep the dim timer out of the way: it is checked before the reloads.
    loop_.dim_timer = 0;
    EXPECT_EQ(after(c.after_ms - 20), ActionStep::Idle) << c.type;
    loop_.dim_timer = 0;
    EXPECT_EQ(after(30), c.step) << c.type;
  }
}

TEST_F(IdleLoop, DimComesBeforeTheReloadAndOnlyOneTimerAPass) {
  zel_network_set_active_type(4);
  EXPECT_EQ(zel_action_pass(&loop_), ActionStep::Idle);
  EXPECT_EQ(after(400000), ActionStep::Dimmed);
  EXPECT_EQ(zel_action_pass(&loop_), ActionStep::MobileReload);
  EXPECT_EQ(zel_action_pass(&loop_), ActionStep::Idle);
}

TEST_F(IdleLoop, SleepsOnBatteryAfterTheIdleTimeUnlessAPortIsInUse) {
  sim_set_battery({SIM_POWER_BATTERY, 70, false});
  pos_config.portable_device = 1;
  pos_config.idle_time_ms = 5000;
  zel_network_set_active_type(4);
  ASSERT_EQ(zel_thread_manager_init(), 0);
  EXPECT_EQ(zel_action_pass(&loop_), ActionStep::Idle);
  loop_.dim_timer = 0;
  EXPECT_EQ(after(4990), ActionStep::Idle);
  loop_.dim_timer = 0;
  EXPECT_EQ(after(20), ActionStep::Slept);
  EXPECT_EQ(sim_power_events(), std::vector<std::string>{"suspend"});
  EXPECT_EQ(loop_.mobile_timer, 0u) << "on battery no reload timer is armed";

  zel_config_set_number("configuration", "pcpose", 1);
  loop_ = ActionLoop{};
  loop_.tick = fake_tick;
  EXPECT_EQ(zel_action_pass(&loop_), ActionStep::Idle);
  loop_.dim_timer = 0;
  EXPECT_EQ(after(6000), ActionStep::Idle) << "a cash register in use keeps it awake";
  zel_thread_manager_destroy();
}

TEST_F(IdleLoop, KeyTable) {
  zel_config_set_number("configuration", "sound", 0);
  EXPECT_EQ(zel_action_key_pressed('4'), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 1);
  EXPECT_EQ(zel_action_key_pressed('4'), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 0);
  for (uint8_t key : {'1', '2', '7', '8', 'C', '3'}) {
    EXPECT_EQ(zel_action_key_pressed(key), 0) << key;
  }
  zel_config_set_number("configuration", "subsidytkt$en", 1);
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  EXPECT_EQ(zel_action_key_pressed('3'), -1) << "a critical battery refuses the ticket";
  EXPECT_EQ(zel_action_key_pressed('D'), 0) << "the exit key works only while logging is on";
}

TEST_F(IdleLoop, CashRegisterCheck) {
  EXPECT_EQ(zel_action_pcpos_allow_transaction(), 1);
  zel_config_set_number("configuration", "pcpose", 1);
  EXPECT_EQ(zel_action_pcpos_allow_transaction(), 1) << "pcpospt absent reads as 1";
  zel_config_set_number("local", "pcpospt", 0);
  EXPECT_EQ(zel_action_pcpos_allow_transaction(), 0);
}

class IdleEvents : public ScreenTest {
 protected:
  // The menus the idle events open run the feature switches.
  StaticMenuSnapshot static_menus_;
};

TEST_F(IdleEvents, KeysComeBeforeTouchesAndNothingLeavesRefreshClear) {
  ASSERT_EQ(zel_config_open(), 0);
  uint8_t refresh = 0, redraw = 0;
  EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 2);
  EXPECT_EQ(refresh, 0);
  sim_push_touch(270, 210);
  sim_push_key('4');
  EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 0) << "the key first";
  EXPECT_EQ(refresh, 1);
  EXPECT_EQ(zel_config_soundIsOn(), 1);
  {
    // The main menu opens and its cancel leaves the tree.
    InputScript script({pause_ms(300), type_keys("C")});
    EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 4) << "then the touch opens menu 82";
  }
  EXPECT_EQ(refresh, 1);
  zel_config_close();
}

// The poll keeps the settings it asks at every pass; a change is taken by
// the next poll, also one made by SQL on the store's connection.
TEST_F(IdleEvents, TouchZoneFollowsItsSettingsFromTheNextPoll) {
  ASSERT_EQ(zel_config_open(), 0);
  uint8_t refresh = 0, redraw = 0;
  ASSERT_EQ(zel_config_set_number("configuration", "touchen", 0), 0);
  EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 2);
  sim_push_touch(270, 210);
  EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 2) << "touch zone off";
  ASSERT_EQ(zel_config_set_number("configuration", "pcpose", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "touchen", 1), 0);
  EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 2) << "a cash register is served";
  ASSERT_EQ(zel_database_execute(zel_config_connection(),
                                 "UPDATE config SET Value = 0 WHERE Key = 'pcpose'"),
            0);
  {
    InputScript script({pause_ms(300), type_keys("C")});
    EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 4) << "the waiting touch opens menu 82";
  }
  zel_config_close();
}

// What the card's transaction reached: the menu it opened with its card.
struct CardServed {
  uint32_t menu = 0;
  std::string track2;
  NetworkHandle handle{};
};
CardServed* g_served = nullptr;

NetworkHandle* served_handle(uint32_t) { return &g_served->handle; }
ResultCode served_handle_back(NetworkHandle*, uint8_t) { return ZEL_OK; }
ResultCode served_menu(uint32_t id, MagCardData* card, NetworkHandle*, uint32_t) {
  g_served->menu = id;
  g_served->track2 = card != nullptr ? card->track2 : "";
  return ZEL_OK;
}

// Enter at the idle screen shows the battery state for 10 s. A card swiped
// over it ends it and starts the card's transaction, as at the idle screen
// (the loop's set-up afterwards drops pending card input); while the loop
// reads no cards, the message takes none either.
TEST_F(IdleEvents, ACardSwipedOverTheBatteryMessageStartsItsTransaction) {
  ASSERT_EQ(zel_config_open(), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "tp", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  KeyRecord keys{};
  std::memset(keys.mac.key, 0x11, sizeof keys.mac.key);
  keys.mac.length = 16;
  ASSERT_EQ(zel_enc_inject_key(&keys, ZEL_KEY_TYPE_WORKING), 0);
  ASSERT_EQ(zel_print_open(), 0);
  CardServed served;
  g_served = &served;
  TaskmapperCalls calls{};
  calls.get_handle = served_handle;
  calls.close_handle = served_handle_back;
  calls.menu_loop = served_menu;
  zel_taskmapper_set_calls(&calls);
  sim_set_battery({SIM_POWER_BATTERY, 40, false});
  uint8_t refresh = 0, redraw = 0;

  sim_push_key('E');
  const auto start = std::chrono::steady_clock::now();
  {
    InputScript script({swipe_when_waiting("6037991234567890=2512")});
    EXPECT_EQ(zel_action_poll_event(1, &refresh, &redraw), 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the swipe ended the message";
  EXPECT_EQ(served.menu, 1u) << "the services menu, with the card";
  EXPECT_NE(served.track2.find("6037991234567890=2512"), std::string::npos) << served.track2;

  served = CardServed{};
  sim_push_key('E');
  {
    InputScript script({swipe_when_waiting("6037991234567890=2512"), pause_ms(200),
                        keys_when_waiting("C")});
    EXPECT_EQ(zel_action_poll_event(0, &refresh, &redraw), 0);
  }
  EXPECT_EQ(served.menu, 0u) << "no card read while the loop reads none";

  zel_taskmapper_set_calls(nullptr);
  g_served = nullptr;
  zel_print_close();
  zel_config_close();
}

}  // namespace
