// Device SDK: keypad settings, the buzzer and the keypad's key events.
#pragma once

#include <directfb.h>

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

// Delivers the keypad's key events into the DirectFB event buffer as key
// presses and releases with DirectFB key symbols (null stops delivery). On
// the simulated terminal this is how the event queue's keys reach DirectFB,
// the queued ones first; the caller keeps the buffer alive until it detaches.
void kbd_attach_event_buffer(IDirectFBEventBuffer* buffer);

// The keypad's polls for a key that found none: the keypad counts them, and
// the simulator's "keys" command gives its next key once the count shows
// that the screen waits for one. A poll that only checks for one key (as a
// socket wait does for Cancel) is not counted. Any thread.
void kbd_note_empty_poll();
uint64_t kbd_empty_polls();

// The simulator's test hook: posts one raw key event with a DirectFB symbol
// into the attached buffer; false when none is attached.
bool sim_post_key_event(DFBInputDeviceKeySymbol symbol, DFBInputEventType type);
