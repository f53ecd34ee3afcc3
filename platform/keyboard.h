// Device SDK: keypad settings and the buzzer.
#pragma once

#include <cstdint>

struct kbd_setting_t {
  int32_t key_sound;        // 1 key tone on, 0 off
  uint16_t tone_frequency;  // Hz
  uint16_t tone_duration;   // ms
  int32_t key_volume;
  int32_t key_mode;
};

int sys_kbd_set(const kbd_setting_t* setting);
// Sounds the buzzer; 0.
int beep(unsigned frequency, unsigned duration_ms);
