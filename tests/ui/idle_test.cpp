// The idle screen on the simulated screen: its background by mode, the
// status icons, the footer notices, the subsidy line and the advert rotation.
#include "ui/idle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/gprs.h"
#include "comm/network.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "core/status_icons.h"
#include "core/thread_manager.h"
#include "platform/modem.h"
#include "platform/sim.h"
#include "tests/financial/settle_fixture.h"
#include "support/text_support.h"
#include "tms/tms.h"
#include "ui_fixture.h"

namespace {

using namespace std::chrono_literals;

// An idle terminal on mobile data: signal level 3 on the second operator.
const StatusIconSources kMobileData = {
    [] { return uint32_t{4}; },
    [](uint8_t* level) {
      *level = 3;
      return ResultCode{0};
    },
    [] { return uint32_t{0}; },
    [] { return int32_t{2}; },
    [](char*, size_t) { return ResultCode{2}; },
    [](const char*, int16_t*) { return ResultCode{2}; },
    [](uint8_t*) { return ResultCode{2}; },
    [] { return static_cast<ResultCode>(zel_tms_update_needed()); },
};

constexpr uint8_t kWhite[3] = {255, 255, 255};

class IdleScreen : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    zel_status_icons_set_sources(&kMobileData);
    zel_thread_manager_reset_state();
    sim_set_battery({SIM_POWER_BATTERY, 55, false});
    ASSERT_EQ(zel_config_set_number("configuration", "sound", 1), 0);
  }

  // The top rows as the idle screen shows them with these icons.
  static std::vector<uint32_t> top_with_icons(BackgroundId background,
                                              const std::vector<IconId>& icons) {
    zel_dis_SelectBackGround(background);
    zel_widget_show_date_line(nullptr, nullptr);
    int x = 67;
    for (IconId icon : icons) {
      zel_dis_show_icon(x, 2, icon);
      x += 28;
    }
    zel_dis_updateALL();
    return screen_rows(0, 32);
  }

  static std::vector<uint32_t> background_rows(BackgroundId background) {
    zel_dis_SelectBackGround(background);
    zel_dis_updateALL();
    return screen_rows(90, 150);
  }

  // The footer rows of the base page with texts drawn left-aligned at x 22.
  static std::vector<uint32_t> footer_with(const std::string& white_line,
                                           const std::string& dark_notice) {
    zel_dis_SelectBackGround(2);
    if (!dark_notice.empty()) {
      zel_widget_show_utf_line(dark_notice.c_str(), ZEL_ALIGN_LEFT, 0, 22, 190, 0, nullptr);
    }
    zel_dis_Set_Text_Color(kWhite);
    zel_widget_show_utf_line(white_line.c_str(), ZEL_ALIGN_LEFT, 0, 22, 222, 0, nullptr);
    zel_dis_Set_Text_Color(nullptr);
    zel_dis_updateALL();
    return screen_rows(165, 240);
  }
};

// The status bar's icons in the room the layout gives them, on the Persian
// screen; the English one follows.
TEST_F(IdleScreen, ShowsTheDateAndTheStatusIconsOfTheTerminal) {
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> shown = screen_rows(0, 32);
  picture("idle-screen")();
  EXPECT_EQ(shown, top_with_icons(2, {2, 20, 11, 18, 8}));
  EXPECT_NE(shown, top_with_icons(2, {2, 20, 11, 18}));
}

TEST_F(IdleScreen, FiveIconsFitTheStatusBar) {
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  ASSERT_EQ(zel_config_set_number("tms", "need update", 1), 0);
  zel_debug_init();
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> shown = screen_rows(0, 32);
  zel_debug_close();
  EXPECT_EQ(shown, top_with_icons(2, {2, 20, 11, 18, 8})) << "update and log icons dropped";
}

// The English date's Latin digits are wider than the Persian ones and reach
// into the icons' room: the icon that would cover its first digits is left
// out, and the date reads whole.
TEST_F(IdleScreen, TheEnglishDateIsNotCoveredByTheIcons) {
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> shown = screen_rows(0, 32);
  EXPECT_EQ(shown, top_with_icons(2, {2, 20, 11, 18}));
  EXPECT_NE(shown, top_with_icons(2, {2, 20, 11, 18, 8})) << "the fifth icon over the year";
}

// The real modem behind the status bar: signal 20 is level 3 (four bars
// icon 18), the IMSI's network 35 the second operator's icon.
TEST_F(IdleScreen, StatusBarShowsTheModemAfterAGprsOpen) {
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  zel_status_icons_set_sources(nullptr);
  zel_network_set_active_type(4);
  write_data_file("deployment.conf", "[gprs]\nppp-account = test\n");
  EXPECT_EQ(sim_control_execute("modem signal 20"), "ok");
  EXPECT_EQ(sim_control_execute("modem imsi 432351234567890"), "ok");
  ASSERT_EQ(zel_gprs_open(0, 115200, 4000), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  std::vector<uint32_t> shown = screen_rows(0, 32);
  picture("status-bar-gprs")();
  EXPECT_EQ(shown, top_with_icons(2, {2, 20, 11, 18, 8}));

  // A stronger signal shows once the minute since the last read has passed.
  EXPECT_EQ(sim_control_execute("modem signal 31"), "ok");
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(0, 32), top_with_icons(2, {2, 20, 11, 18, 8}));
  zel_gprs_reset_state();
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  shown = screen_rows(0, 32);
  picture("status-bar-gprs-31")();
  EXPECT_EQ(shown, top_with_icons(2, {2, 20, 11, 19, 8}));
  zel_gprs_close();
}

TEST_F(IdleScreen, BackgroundByMode) {
  const struct {
    int32_t pcpose;
    uint8_t advert_mode;
    int steps;   // advert changes before the screen is drawn
    BackgroundId background;
  } cases[] = {
      {0, 0, 0, 2}, {1, 0, 0, 3}, {1, 1, 0, 14}, {0, 1, 1, 15}, {1, 1, 2, 16}, {0, 0, 2, 2},
  };
  ASSERT_EQ(zel_config_set_number("configuration", "advdt", 0), 0);
  for (const auto& c : cases) {
    zel_widget_idle_reset_state();
    for (int i = 0; i < c.steps; ++i) EXPECT_EQ(zel_widget_update_advert(), 1);
    ASSERT_EQ(zel_config_set_number("configuration", "pcpose", c.pcpose), 0);
    ASSERT_EQ(zel_widget_load_main_background(c.advert_mode), 0);
    const std::vector<uint32_t> shown = screen_rows(90, 150);
    EXPECT_EQ(shown, background_rows(c.background)) << c.pcpose << " " << int(c.advert_mode);
  }
  ASSERT_EQ(zel_config_remove_config("configuration", "pcpose"), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(90, 150), background_rows(2)) << "a missing \"pcpose\" counts as 0";
}

TEST_F(IdleScreen, AdvertChangesOncePerPeriod) {
  ASSERT_EQ(zel_config_set_number("configuration", "advdt", 1), 0);
  EXPECT_EQ(zel_widget_update_advert(), 1);
  EXPECT_EQ(zel_widget_update_advert(), 0);
  const auto period_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zel_widget_update_advert(), 0);
  ASSERT_EQ(zel_widget_load_main_background(1), 0);
  EXPECT_EQ(screen_rows(90, 150), background_rows(14));
  std::this_thread::sleep_until(period_start + 1100ms);
  EXPECT_EQ(zel_widget_update_advert(), 1);
  ASSERT_EQ(zel_widget_load_main_background(1), 0);
  EXPECT_EQ(screen_rows(90, 150), background_rows(15));
  EXPECT_EQ(zel_widget_update_advert(), 0) << "a new period starts";

  // A period of 0: every step changes the advert.
  zel_widget_idle_reset_state();
  ASSERT_EQ(zel_config_set_number("configuration", "advdt", 0), 0);
  for (BackgroundId advert : {15u, 16u, 14u, 15u}) {
    EXPECT_EQ(zel_widget_update_advert(), 1);
    ASSERT_EQ(zel_widget_load_main_background(1), 0);
    EXPECT_EQ(screen_rows(90, 150), background_rows(advert)) << "advert_num wraps after 2";
  }
}

TEST_F(IdleScreen, FooterNotices) {
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  picture("idle-screen-battery-notice")();
  std::vector<uint32_t> shown = screen_rows(165, 240);
  EXPECT_EQ(shown, footer_with("", text_of("niaz be charge battery")))
      << "the battery notice alone keeps its own band at y 190, off the footer label";

  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  picture("idle-screen-footer")();
  shown = screen_rows(165, 240);
  EXPECT_EQ(shown, footer_with(text_of("pinpad"), text_of("niaz be charge battery")));

  ASSERT_EQ(zel_config_set_number("configuration", "cre", 1), 0);
  sim_set_battery({SIM_POWER_BATTERY, 60, false});
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  shown = screen_rows(165, 240);
  EXPECT_EQ(shown, footer_with(text_of("ozk") + " " + text_of("pinpad"), ""));

  ASSERT_EQ(zel_config_set_number("configuration", "cre", 0), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 0), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(165, 240), footer_with("", "")) << "no notice, no footer";
}

// The settle reminder shows once "settle-show" is "stt" minutes old, and
// gives way to the battery notice.
TEST_F(IdleScreen, SettleReminderInFooter) {
  ASSERT_EQ(zel_config_set_datetime("local", "settle-show", minutes_ago(9)), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(165, 240), footer_with("", ""));
  ASSERT_EQ(zel_config_set_datetime("local", "settle-show", minutes_ago(11)), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  picture("idle-settle-reminder")();
  EXPECT_EQ(screen_rows(165, 240), footer_with(text_of("tasvie needed"), ""));
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(165, 240), footer_with(text_of("niaz be charge battery"), ""));
  sim_set_battery({SIM_POWER_BATTERY, 55, false});
  ASSERT_EQ(zel_config_remove_config("local", "settle-show"), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(screen_rows(165, 240), footer_with("", ""));
}

// At 2 % the battery notice shows, but the band of the footer label printed
// on the background (rows 200 on) holds nothing else.
TEST_F(IdleScreen, TheBatteryNoticeLeavesTheFooterLabelClear) {
  const std::vector<uint32_t> background = footer_with("", "");
  sim_set_battery({SIM_POWER_BATTERY, 2, false});
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> shown = screen_rows(165, 240);
  const auto label_band = background.begin() + 320 * (200 - 165);
  EXPECT_TRUE(std::equal(label_band, background.end(), shown.begin() + 320 * (200 - 165)));
  EXPECT_FALSE(std::equal(background.begin(), label_band, shown.begin())) << "the notice shows";
}

TEST_F(IdleScreen, SubsidyLine) {
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> without = screen_rows(40, 66);
  ASSERT_EQ(zel_config_set_number("configuration", "subsidy$en", 1), 0);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  const std::vector<uint32_t> with = screen_rows(40, 66);
  EXPECT_NE(with, without);
  EXPECT_EQ(with, reference_rows(2, text_of("estefade az etebar sayeh"), 160, 60, 40, 66));
  EXPECT_EQ(zel_widget_show_subsidy_line(1), 0) << "no merchant name: nothing drawn";
  EXPECT_EQ(zel_widget_show_subsidy_line(2), 0);
}

TEST_F(IdleScreen, GlyphTextIsShownAfterConversion) {
  // Under right alignment the glyph text keeps the logical order.
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  const std::string persian = zel_test_w1256("فروشگاه مرکز");
  char glyphs[256];
  ASSERT_EQ(zel_str_StringToPOSEncoding(persian.c_str(), glyphs, sizeof glyphs), 0);
  zel_dis_SelectBackGround(2);
  ASSERT_EQ(zel_widget_show_text(glyphs, nullptr, 120, 0), 0);
  zel_dis_updateALL();
  const std::vector<uint32_t> converted = screen_rows(95, 130);
  zel_dis_SelectBackGround(2);
  ASSERT_EQ(zel_widget_show_text(persian.c_str(), nullptr, 120, 1), 0);
  zel_dis_updateALL();
  EXPECT_EQ(screen_rows(95, 130), converted);
  EXPECT_NE(converted, background_rows(2));
}

TEST_F(IdleScreen, DrawingTheIdleScreenClearsTheReloadFlag) {
  zel_widget_should_reload();   // takes in the settle and battery states
  zel_widget_set_reload_main_page(1);
  ASSERT_EQ(zel_widget_should_reload(), 1);
  ASSERT_EQ(zel_widget_load_main_background(0), 0);
  EXPECT_EQ(zel_widget_should_reload(), 0);
}

}  // namespace
