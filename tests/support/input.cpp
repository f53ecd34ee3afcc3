#include "support/input.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "devices/keypad.h"
#include "platform/magstripe.h"
#include "platform/sim.h"

namespace {

// Touch stamps rise across the whole test program; the touch module forgets
// its last touch in every test, and takes only touches two seconds apart.
std::atomic<std::time_t> next_touch_second{1000};

// Set while a script's owner has stopped waiting for it (the code under test
// has returned): no screen will wait any more, so the waits end at once.
std::atomic<bool> g_script_ending{false};

// Until a screen polls the keypad twice after `start` (the first poll may
// have begun before), the script ends, or the time is up.
bool wait_polls(uint64_t start, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (zel_kb_empty_polls() < start + 2) {
    if (g_script_ending || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

InputScript::InputScript(std::vector<Step> steps)
    : thread_([steps = std::move(steps), start = (g_script_ending = false, zel_kb_empty_polls())] {
        wait_polls(start, std::chrono::seconds(20));
        for (const Step& step : steps) step();
      }) {}

InputScript::~InputScript() {
  g_script_ending = true;
  thread_.join();
}

InputScript::Step type_keys(std::string keys) {
  return [keys = std::move(keys)] {
    for (char key : keys) {
      sim_push_key(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  };
}

InputScript::Step touch_at(int x, int y) {
  return [x, y] { sim_push_touch(x, y, next_touch_second += 2); };
}

InputScript::Step pause_ms(int milliseconds) {
  return [milliseconds] { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
}

InputScript::Step navigation_key(char code) {
  return [code] {
    zel_kb_hold_code(static_cast<KeyCode>(code));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
}

bool zel_test_wait_key_wait(int timeout_ms) {
  return wait_polls(zel_kb_empty_polls(), std::chrono::milliseconds(timeout_ms));
}

InputScript::Step keys_when_waiting(std::string keys) {
  return [keys = std::move(keys)] {
    for (char key : keys) {
      if (g_script_ending) return;
      zel_test_wait_key_wait();
      sim_push_key(key);
    }
  };
}

InputScript::Step swipe_when_waiting(std::string track2) {
  return [track2 = std::move(track2)] {
    if (g_script_ending) return;
    zel_test_wait_key_wait();
    sim_push_swipe(track2);
  };
}
