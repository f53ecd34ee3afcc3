// Input played on the simulated terminal from a thread of its own, once the
// widget under test has started: widgets drop the input that was pending
// when they began, so the first step comes after 150 ms.
#pragma once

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

// The keys alone.
class KeyTyper : public InputScript {
 public:
  explicit KeyTyper(std::string keys) : InputScript({type_keys(std::move(keys))}) {}
};
