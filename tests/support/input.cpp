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

}  // namespace

InputScript::InputScript(std::vector<Step> steps)
    : thread_([steps = std::move(steps), start = zel_kb_empty_polls()] {
        // Two polls: the first after the script was made may have begun
        // before it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (zel_kb_empty_polls() < start + 2 && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const Step& step : steps) step();
      }) {}

InputScript::~InputScript() { thread_.join(); }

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
  // The second poll after the call began after it: the first may have been
  // under way, its screen already gone.
  const uint64_t start = zel_kb_empty_polls();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (zel_kb_empty_polls() < start + 2) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

InputScript::Step keys_when_waiting(std::string keys) {
  return [keys = std::move(keys)] {
    for (char key : keys) {
      zel_test_wait_key_wait();
      sim_push_key(key);
    }
  };
}

InputScript::Step swipe_when_waiting(std::string track2) {
  return [track2 = std::move(track2)] {
    zel_test_wait_key_wait();
    sim_push_swipe(track2);
  };
}
