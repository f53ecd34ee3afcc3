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

// The ending flag of the script whose thread this is: set once its owner
// has stopped waiting for it (the code under test has returned), when no
// screen will wait any more and the waits end at once. Null outside scripts.
thread_local const std::atomic<bool>* t_ending = nullptr;

bool script_ending() { return t_ending != nullptr && t_ending->load(); }

// Until a screen polls the keypad twice after `start` (the first poll may
// have begun before), the script ends, or the time is up.
bool wait_polls(uint64_t start, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (zel_kb_empty_polls() < start + 2) {
    if (script_ending() || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

InputScript::InputScript(std::vector<Step> steps)
    : thread_([this, steps = std::move(steps), start = zel_kb_empty_polls()] {
        t_ending = &ending_;
        wait_polls(start, std::chrono::seconds(20));
        for (const Step& step : steps) step();
      }) {}

InputScript::~InputScript() {
  ending_ = true;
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
      if (script_ending()) return;
      zel_test_wait_key_wait();
      sim_push_key(key);
    }
  };
}

InputScript::Step swipe_when_waiting(std::string track2) {
  return [track2 = std::move(track2)] {
    if (script_ending()) return;
    zel_test_wait_key_wait();
    sim_push_swipe(track2);
  };
}
