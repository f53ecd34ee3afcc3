// Input played on the simulated terminal from a thread of its own, once the
// widget under test has started: widgets drop the input that was pending
// when they began, so the first step comes once a screen polls the keypad
// and finds it empty, after the script was made (up to 20 s; a widget that
// never polls the keypad only makes its test slower). Its end (the code
// under test has returned) ends every wait of its steps at once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class InputScript {
 public:
  using Step = std::function<void()>;
  explicit InputScript(std::vector<Step> steps);
  ~InputScript();
  InputScript(const InputScript&) = delete;
  InputScript& operator=(const InputScript&) = delete;

 private:
  std::atomic<bool> ending_{false};   // before the thread, which reads it
  std::thread thread_;
};

// Types the keys 30 ms apart.
InputScript::Step type_keys(std::string keys);
// A touch at (x, y), stamped two seconds after the one before, so that the
// touch module takes it.
InputScript::Step touch_at(int x, int y);
InputScript::Step pause_ms(int milliseconds);
// A navigation code the keypad has no key for ('W', 'X'), handed to the key
// poll as if read, then 30 ms as after a typed key.
InputScript::Step navigation_key(char code);

// Steps that wait for their moment instead of a guessed time: each key is
// typed once a screen polls the keypad and finds it empty (a poll that began
// before the step does not count), the swipe likewise. (The PED's own PIN
// pad has PedScript.) Each wait gives up after a minute, and then the input
// is sent all the same, so that a screen that never waits fails its test
// by what it shows, not by a hang; once the script ends, what is left of
// these steps is not sent.
InputScript::Step keys_when_waiting(std::string keys);
InputScript::Step swipe_when_waiting(std::string track2);
// Waits until a screen polls the keypad and finds no key, counting only
// polls that began after the call; false after `timeout_ms`.
bool zel_test_wait_key_wait(int timeout_ms = 60000);

// The keys alone.
class KeyTyper : public InputScript {
 public:
  explicit KeyTyper(std::string keys) : InputScript({type_keys(std::move(keys))}) {}
};
