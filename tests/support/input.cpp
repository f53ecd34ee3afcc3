#include "support/input.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "devices/keypad.h"
#include "platform/sim.h"

namespace {

// Touch stamps rise across the whole test program; the touch module forgets
// its last touch in every test, and takes only touches two seconds apart.
std::atomic<std::time_t> next_touch_second{1000};

}  // namespace

InputScript::InputScript(std::vector<Step> steps)
    : thread_([steps = std::move(steps)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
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
