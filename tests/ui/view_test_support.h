// Helpers of the entry and view tests: keys typed further apart than the
// shared typer types them, and counts of the dark pixels the screen shows.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/input.h"
#include "support/screen.h"

// Types the keys gap_ms apart, the first one after delay_ms: a widget that
// starts again after a key drops the keys that came meanwhile.
class SpacedKeyTyper : public InputScript {
 public:
  SpacedKeyTyper(const std::string& keys, int delay_ms, int gap_ms)
      : InputScript(steps(keys, delay_ms, gap_ms)) {}

 private:
  // The script starts its steps once the screen waits for a key; the first
  // key still comes no earlier than delay_ms after the typer was made.
  static std::vector<Step> steps(const std::string& keys, int delay_ms, int gap_ms) {
    const auto first = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    std::vector<Step> out{[first] { std::this_thread::sleep_until(first); }};
    for (char key : keys) {
      out.push_back(type_keys(std::string(1, key)));
      out.push_back(pause_ms(gap_ms));
    }
    return out;
  }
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
