// Helpers of the entry and view tests: keys typed once the widget under
// test has started, and counts of what the screen shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/sim.h"
#include "storage/i18n.h"
#include "support/screen.h"
#include "ui/widget.h"

// The toolkit's converter is opened once for the test process, as at the
// terminal's start (opening it again would drop the open one).
inline void view_initialize_widgets() {
  static const bool initialised = (zel_widget_initialize(), true);
  (void)initialised;
}

// The shipped language texts in the data directory, in the language given.
inline void view_open_language(const std::string& data_dir, const char* language) {
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_dir + "i18n.db",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language(language), 0);
}

// Types keys on the keypad once the widget has started (widgets drop the
// input pending when they begin), gap_ms apart: a widget that starts again
// after a key drops the keys that came meanwhile.
class ViewKeyTyper {
 public:
  explicit ViewKeyTyper(std::string keys, int delay_ms = 150, int gap_ms = 30)
      : thread_([keys, delay_ms, gap_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          for (char key : keys) {
            sim_push_key(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
          }
        }) {}
  ~ViewKeyTyper() { thread_.join(); }
  ViewKeyTyper(const ViewKeyTyper&) = delete;
  ViewKeyTyper& operator=(const ViewKeyTyper&) = delete;

 private:
  std::thread thread_;
};

// Dark (text) pixels in the rectangle [left, right) x [top, bottom).
inline int view_dark_pixels(int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const Rgb c = rgb_of(screen_pixel(x, y));
      if (c.r + c.g + c.b < 200) ++count;
    }
  }
  return count;
}

// Keeps the screen as PREFIX-TEST.png in the picture folder, when one is set.
inline void view_keep_screen(const std::string& prefix) {
  const std::string folder = picture_folder();
  if (folder.empty()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  sim_screenshot(folder + prefix + "-" + info->name() + ".png");
}
