// The status-bar icon gatherers over a simulated battery, the thread
// manager's state word and a stand-in network whose answers each test sets.
#include "core/status_icons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/thread_manager.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/zel_test.h"
#include "tms/tms.h"

namespace {

// What the stand-in network answers, and how often the modem was asked.
struct Network {
  // The defaults describe mobile data with signal level 3 and operator 2, which show as icons 18
  // and 8.
  uint32_t type = 4;
  ResultCode signal_result = 0;
  uint8_t signal = 3;
  uint32_t gprs_kind = 0;
  int32_t mobile_operator = 2;
  ResultCode ssid_result = 0;
  int16_t quality = 0;
  uint8_t dongle = 0;
  // Tells a fresh answer from a cached one, which the icons alone cannot do.
  int modem_queries = 0;
};
// The functions below capture nothing, so they reach their answers through this one object.
Network network;

// The entries are matched to the members by position, so their order has to follow the declaration
// of the structure.
const StatusIconSources kStandIn = {
    [] { return network.type; },
    [](uint8_t* level) {
      // Counted before the answer is given, so failed queries count as well.
      ++network.modem_queries;
      *level = network.signal;
      // The level is stored even when the result is a failure, so a test can show that such a
      // level is not used.
      return network.signal_result;
    },
    [] { return network.gprs_kind; },
    [] { return network.mobile_operator; },
    [](char* name, size_t size) {
      std::snprintf(name, size, "%s", "office");
      return network.ssid_result;
    },
    [](const char*, int16_t* quality) {
      *quality = network.quality;
      return ResultCode{0};
    },
    [](uint8_t* signal) {
      *signal = network.dongle;
      return ResultCode{0};
    },
    // The management client's own answer: the tests below set its store.
    [] { return static_cast<ResultCode>(zel_tms_update_needed()); },
};

class StatusIcons : public ZelConfigTest {
 protected:
  void SetUp() override {
    // What follows lives outside the fixture object: the answers, the sources, the state word, the
    // battery and the sound setting. Each is set anew here, otherwise a test would start from what
    // an earlier one left.
    ZelConfigTest::SetUp();
    network = Network{};
    zel_status_icons_set_sources(&kStandIn);
    zel_thread_manager_reset_state();
    sim_set_battery({SIM_POWER_BATTERY, 55, false});
    ASSERT_EQ(zel_config_set_number("configuration", "sound", 1), 0);
  }

  // Both gatherers into one list, as the status bar asks them.
  std::vector<IconId> gather(uint32_t* link_kind = nullptr, uint8_t* capacity = nullptr) {
    // Both calls share the list and the count: the fast gatherer starts at 0 and the slow one
    // appends behind it. Swapping them would change the order of the icons.
    IconId list[ZEL_STATUS_ICONS_MAX] = {};
    uint32_t count = 0;
    // Receives the value when the test does not ask for it.
    uint8_t percent = 0;
    uint32_t kind = 0;
    EXPECT_EQ(zel_thread_manager_fast_get_icons(list, ZEL_STATUS_ICONS_MAX, &count,
                                                capacity != nullptr ? capacity : &percent),
              0);
    EXPECT_EQ(zel_thread_manager_slow_get_icons(list, ZEL_STATUS_ICONS_MAX, &count,
                                                link_kind != nullptr ? link_kind : &kind),
              0);
    return std::vector<IconId>(list, list + count);
  }
};

using Icons = std::vector<IconId>;

TEST_F(StatusIcons, IdleTerminalOnMobileData) {
  uint8_t capacity = 0;
  uint32_t link_kind = 0;
  // In order: battery at 55 percent, worker state 0, sound on, signal level 3 and operator 2.
  EXPECT_EQ(gather(&link_kind, &capacity), (Icons{2, 20, 11, 18, 8}));
  EXPECT_EQ(capacity, 55);
  EXPECT_EQ(link_kind, 0u) << "the modem's network kind";
  EXPECT_EQ(network.modem_queries, 1);
}

TEST_F(StatusIcons, BusyWorkerShowsTheCachedSignalWithoutAskingTheModem) {
  // Fills the cache with level 3 and operator 2; without it the busy state would have nothing to
  // show.
  gather();
  network.signal = 5;
  network.mobile_operator = 1;
  zel_thread_manager_set_state(6);
  // The network now answers 5 and 1, yet 18 and 8 stay until the worker is back in state 0. Then
  // one more query brings 19 and 7.
  EXPECT_EQ(gather(), (Icons{2, 21, 11, 18, 8}));
  EXPECT_EQ(network.modem_queries, 1);
  zel_thread_manager_set_state(0);
  EXPECT_EQ(gather(), (Icons{2, 20, 11, 19, 7}));
  EXPECT_EQ(network.modem_queries, 2);
}

TEST_F(StatusIcons, ModemSearchShowsTheMobileIconAndNoSignal) {
  // In these states icon 24 takes the worker's place and the modem is left alone. The link kind is
  // then the general 4, not the modem's own answer.
  for (uint32_t state : {1u, 2u, 3u}) {
    zel_thread_manager_set_state(state);
    uint32_t link_kind = 0;
    EXPECT_EQ(gather(&link_kind), (Icons{2, 24, 11})) << state;
    EXPECT_EQ(link_kind, 4u);
  }
  EXPECT_EQ(network.modem_queries, 0);
  network.type = 1;
  zel_thread_manager_set_state(1);
  EXPECT_EQ(gather(), (Icons{2, 11, 6})) << "the mobile icon only on mobile data";
}

TEST_F(StatusIcons, WorkerStates) {
  const struct {
    uint32_t state;
    // States 8 and 12 have no icon, so the list closes up instead of keeping a gap.
    std::vector<IconId> worker;
  } cases[] = {{0, {20}}, {4, {20}}, {5, {23}}, {6, {21}}, {7, {22}}, {8, {}}, {12, {}}};
  // A link with the fixed icon 6 keeps the modem's signal and operator out of the expected lists.
  network.type = 1;
  for (const auto& c : cases) {
    zel_thread_manager_set_state(c.state);
    Icons expected{2};
    expected.insert(expected.end(), c.worker.begin(), c.worker.end());
    expected.insert(expected.end(), {11, 6});
    EXPECT_EQ(gather(), expected) << c.state;
  }
}

TEST_F(StatusIcons, BatteryIcons) {
  // A type without a link icon, which leaves the battery, worker and sound icons alone in the
  // list.
  network.type = 99;
  const struct {
    SimBattery battery;
    std::vector<IconId> icons;
    int capacity;   // -1: whatever the failed read left
  } cases[] = {
      {{SIM_POWER_BATTERY, 10, false}, {0, 20, 11}, 10},
      {{SIM_POWER_BATTERY, 49, false}, {1, 20, 11}, 49},
      {{SIM_POWER_BATTERY, 80, false}, {3, 20, 11}, 80},
      {{SIM_POWER_CHARGING, 30, false}, {4, 20, 11}, 30},
      {{SIM_POWER_BATTERY, 30, true}, {20, 11}, -1},   // a failed read: no battery icon
      {{SIM_POWER_NO_BATTERY, 30, false}, {20, 11}, 77},
  };
  for (const auto& c : cases) {
    sim_set_battery(c.battery);
    // A value that no row uses as its charge, so the last row can show that nothing was written.
    uint8_t capacity = 77;
    EXPECT_EQ(gather(nullptr, &capacity), c.icons) << c.battery.state << " " << c.battery.capacity;
    if (c.capacity >= 0) {
      EXPECT_EQ(capacity, c.capacity) << "without a battery the capacity is left as it was";
    }
  }
}

// Types 2 and 3 share icon 12, and unlisted types add none. The link kind is 4 for all of them,
// even those without an icon.
TEST_F(StatusIcons, LinkIconsByNetworkType) {
  sim_set_battery({SIM_POWER_NO_BATTERY, 0, false});
  const struct {
    uint32_t type;
    std::vector<IconId> link;
  } cases[] = {
      {1, {6}}, {2, {12}}, {3, {12}}, {52, {14}}, {0, {}}, {6, {}}, {99, {}},
  };
  for (const auto& c : cases) {
    network.type = c.type;
    Icons expected{20, 11};
    expected.insert(expected.end(), c.link.begin(), c.link.end());
    uint32_t link_kind = 0;
    EXPECT_EQ(gather(&link_kind), expected) << c.type;
    EXPECT_EQ(link_kind, 4u) << c.type;
  }
}

// Levels 0 and 1 show icon 16, 2 shows 17, 3 shows 18, 4 and 5 show 19. Level 255 shows 15, the
// same as a failed query, but keeps its operator icon, while the failure loses it. Operators 1, 2
// and 3 are icons 7, 8 and 9.
TEST_F(StatusIcons, MobileSignalLevelsAndOperators) {
  sim_set_battery({SIM_POWER_NO_BATTERY, 0, false});
  const struct {
    ResultCode result;
    uint8_t level;
    int32_t mobile_operator;
    std::vector<IconId> link;
    uint32_t link_kind;
  } cases[] = {
      {0, 255, 1, {15, 7}, 6}, {0, 0, 3, {16, 9}, 6}, {0, 1, 2, {16, 8}, 6},
      {0, 2, 2, {17, 8}, 6},   {0, 4, 2, {19, 8}, 6}, {0, 5, 2, {19, 8}, 6},
      {0, 3, 0, {18}, 4},      // no operator: no icon, and the kind falls back to mobile data
      {2, 3, 2, {15}, 4},      // a failed query clears the cache
  };
  // Differs from the fallback 4, so the link kind shows which of the two paths was taken.
  network.gprs_kind = 6;
  for (const auto& c : cases) {
    network.signal_result = c.result;
    network.signal = c.level;
    network.mobile_operator = c.mobile_operator;
    Icons expected{20, 11};
    expected.insert(expected.end(), c.link.begin(), c.link.end());
    uint32_t link_kind = 0;
    EXPECT_EQ(gather(&link_kind), expected) << int(c.level) << " " << c.mobile_operator;
    EXPECT_EQ(link_kind, c.link_kind) << int(c.level);
  }
  network.type = 12;
  // The last row left a failing result behind, so the answers are set anew.
  network.signal_result = 0;
  network.signal = 3;
  network.mobile_operator = 3;
  EXPECT_EQ(gather(), (Icons{20, 11, 18, 9})) << "Wi-Fi with mobile data shows the modem";
}

TEST_F(StatusIcons, WifiSignalFromTheConnectedNetwork) {
  sim_set_battery({SIM_POWER_NO_BATTERY, 0, false});
  network.type = 7;
  // The order of the rows matters: result 10 comes right after quality 2, so icon 17 must come
  // from the cache and not from the 5 offered with it. Qualities 1 to 5 show 16, 17, 18, 19 and
  // 19, where the 4 is checked after the loop; values outside that range show 15.
  const struct {
    ResultCode ssid;
    int16_t quality;
    IconId signal;
  } cases[] = {
      {0, 1, 16}, {0, 3, 18}, {0, 5, 19}, {0, 6, 15}, {0, -1, 15},
      {0, 2, 17}, {10, 5, 17},   // another answer keeps the cached quality
      {2, 5, 15},                // not connected: quality 0
  };
  for (const auto& c : cases) {
    network.ssid_result = c.ssid;
    network.quality = c.quality;
    uint32_t link_kind = 0;
    EXPECT_EQ(gather(&link_kind), (Icons{20, 11, c.signal})) << c.ssid << " " << c.quality;
    EXPECT_EQ(link_kind, 5u);
  }
  // A second type that takes the same Wi-Fi path.
  network.type = 10;
  network.ssid_result = 0;
  network.quality = 4;
  EXPECT_EQ(gather(), (Icons{20, 11, 19}));
}

TEST_F(StatusIcons, DongleSignal) {
  sim_set_battery({SIM_POWER_NO_BATTERY, 0, false});
  network.type = 51;
  // 0 and 255 both mean icon 29, other answers 30. The second 255 follows a 7 to show that no
  // earlier signal is kept.
  const struct {
    uint8_t answer;
    IconId signal;
  } cases[] = {{255, 29}, {1, 30}, {7, 30}, {255, 29}, {0, 29}};
  for (const auto& c : cases) {
    network.dongle = c.answer;
    EXPECT_EQ(gather(), (Icons{20, 11, c.signal})) << int(c.answer);
  }
}

TEST_F(StatusIcons, SoundUpdateAndLogComeLast) {
  network.type = 1;
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 0), 0);
  // Sound off shows 10 where sound on shows 11. The settings below add up, so each list builds on
  // the one before.
  EXPECT_EQ(gather(), (Icons{2, 20, 10, 6}));
  ASSERT_EQ(zel_config_set_number("tms", "need update", 1), 0);
  EXPECT_EQ(gather(), (Icons{2, 20, 10, 6, 13}));
  // The flag is cleared first, so the 13 that follows can come only from the schedule.
  ASSERT_EQ(zel_config_set_number("tms", "need update", 0), 0);
  ASSERT_EQ(zel_config_set_number("tms", "schedule", 3), 0);
  EXPECT_EQ(gather(), (Icons{2, 20, 10, 6, 13}));
  zel_debug_init();
  // Logging to a file is what adds icon 5, at the very end. The log is closed again before the
  // test ends.
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  EXPECT_EQ(gather(), (Icons{2, 20, 10, 6, 13, 5}));
  zel_debug_close();
}

TEST_F(StatusIcons, SevenIconsAtMostAndAFullListIsReported) {
  ASSERT_EQ(zel_config_set_number("tms", "need update", 1), 0);
  zel_debug_init();
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  EXPECT_EQ(gather(), (Icons{2, 20, 11, 18, 8, 13, 5}));
  IconId list[3] = {};
  uint32_t count = 0;
  uint8_t capacity = 0;
  uint32_t link_kind = 0;
  // Three places are enough for the fast gatherer. The slow one finds no room, answers 2 and
  // leaves the count at 3 and the icons already listed in place.
  EXPECT_EQ(zel_thread_manager_fast_get_icons(list, 3, &count, &capacity), 0);
  EXPECT_EQ(zel_thread_manager_slow_get_icons(list, 3, &count, &link_kind), 2);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ((Icons(list, list + 3)), (Icons{2, 20, 11}));
  zel_debug_close();
}

}  // namespace
