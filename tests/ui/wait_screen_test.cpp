// The thread manager's wait behind the wait screen, and the common dialogs'
// message boxes, on the simulated screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/thread_manager.h"
#include "platform/display.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/screen.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

using namespace std::chrono_literals;

// Checks what the user sees while a worker runs and when an error is reported, by comparing
// screenshots byte for byte. In the wait test a worker step raises a state, the wait draws its
// text, and the wait's callback takes the picture through g_test. The step counter links the
// worker and the callback, and the thread manager's state is reset before and after every test
// that runs.
class OnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    // The texts have to be in the data folder before the language store is opened.
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_i18n_open(), 0);
    ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
    zel_widget_initialize();
    zel_thread_manager_reset_state();
  }
  void TearDown() override {
    zel_thread_manager_reset_state();
    ScreenTest::TearDown();
  }

 public:
  // Returns the bytes of the saved file, so equal screens can be compared as strings. It is public
  // because the wait callback calls it from outside the class.
  std::string shot(const std::string& name) {
    const std::string path = home_ + "/" + name + ".png";
    sim_screenshot(path);
    const std::string folder = picture_folder();
    if (!folder.empty()) sim_screenshot(folder + "ui-" + name + ".png");
    return zel_test_read_file(path);
  }
};

std::atomic<int> g_steps{0};
OnScreen* g_test = nullptr;

// Returning 0 asks for another call and 1 ends the task. With 20 ms per step and 20 steps the
// state stays up for about 400 ms, long enough to be drawn and copied.
uint32_t receiving_step(void*) {
  if (g_steps++ == 0) zel_thread_manager_set_state(7);
  std::this_thread::sleep_for(20ms);
  if (g_steps < 20) return 0;
  zel_thread_manager_set_state(0);
  return 1;
}

TEST_F(OnScreen, WaitShowsTheWorkersStateText) {
  ASSERT_EQ(zel_thread_manager_init(), 0);
  g_steps = 0;
  ASSERT_EQ(zel_thread_manager_add_task_ex(1, "receive", receiving_step, nullptr, nullptr, 0), 0);
  // Static, because the callback captures nothing and can therefore use only static or global
  // variables. It is cleared below since it outlives one run of the test.
  static std::string during;
  during.clear();
  g_test = this;
  ResultCode result = 99;
  ASSERT_EQ(zel_thread_manager_wait(1, &result, [] {
    // Once the state is on the screen, keep a picture of it.
    if (during.empty() && g_steps > 5) during = g_test->shot("wait-receiving");
    std::this_thread::sleep_for(10ms);
  }), 0);
  zel_thread_manager_destroy();
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(during.empty());
  char text[ZEL_I18N_TEXT_SIZE];
  // Draws the expected text directly as a wait message; the worker's screen must match it exactly.
  zel_widget_wait_message("", zel_i18n_gettext("dar hale daryaft etelaat", text));
  EXPECT_EQ(during, shot("expected-receiving"));
}

TEST_F(OnScreen, ErrorMessagesShareTextsAndUnknownCodesShowNothing) {
  // Each error box blocks until a key arrives, so a second thread presses Enter three times, 300
  // ms apart, once for each code that shows a box.
  std::thread dismiss([] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(300ms);
      sim_push_key('E');
    }
  });
  EXPECT_EQ(zel_widget_error_message(171), 0);
  const std::string configuration = shot("error-171");
  EXPECT_EQ(zel_widget_error_message(180), 0);
  EXPECT_EQ(shot("error-180"), configuration);
  EXPECT_EQ(zel_widget_error_message(173), 0);
  const std::string receiving = shot("error-173");
  EXPECT_NE(receiving, configuration);
  // All three keys are spent by now. The join is also required because destroying a running thread
  // object would end the program.
  dismiss.join();
  zel_widget_wait_message("", "");
  const std::string blank = shot("blank");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_widget_error_message(174), 0);
  // Nobody presses a key any more, so a quick return proves that no box was waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(shot("after-174"), blank);
}

}  // namespace
