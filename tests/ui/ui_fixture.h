// The fixture of the screen tests of the entries, lists and idle screen: the
// simulated screen, the configuration store and the shipped language texts
// in English, and the widget toolkit started. With ZEL_TEST_PICTURES set,
// each test leaves the screen it ended on as a picture.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/shaping.h"
#include "devices/display.h"
#include "platform/display.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/input.h"
#include "support/screen.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/widget.h"

class UiScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
    ASSERT_EQ(zel_i18n_open(), 0);
    ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
    zel_widget_initialize();
    zel_widget_set_progress(0, 0);
  }

  void TearDown() override {
    const std::string folder = picture_folder();
    if (!folder.empty() && !IsSkipped()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      sim_screenshot(folder + info->test_suite_name() + "-" + info->name() + ".png");
    }
    ScreenTest::TearDown();
  }

  // A step that keeps the screen shown at that moment as NAME.png in the
  // picture folder, when one is set.
  static InputScript::Step picture(const std::string& name) {
    return [name] {
      const std::string folder = picture_folder();
      if (!folder.empty()) sim_screenshot(folder + name + ".png");
    };
  }

  static std::string text_of(const char* key) {
    char text[ZEL_I18N_TEXT_SIZE];
    return zel_i18n_gettext(key, text);
  }

  // The rows [top, bottom) of a screen that shows only the background and
  // one text centred at (x, y), drawn to compare with what a widget drew.
  static std::vector<uint32_t> reference_rows(BackgroundId background, const std::string& text,
                                              int x, int y, int top, int bottom) {
    zel_dis_SelectBackGround(background);
    zel_widget_show_centred(text.c_str(), x, y);
    zel_dis_updateALL();
    return screen_rows(top, bottom);
  }
};
