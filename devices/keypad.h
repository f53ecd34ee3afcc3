// The keypad: key releases of DirectFB's input device 0 (or of the events the
// device delivers into the keypad's event buffer) as one-byte KeyCode values,
// and key series: runs that start with ';' and end with Enter, as a
// keyboard-like card or barcode reader types them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// '0'-'9', 'E' enter, 'C' cancel, 'c' backspace, 'U' and 'D' arrows, '.',
// 'Y', 'Z', ';'; 0 and 2 mean no key.
using KeyCode = uint8_t;
inline constexpr KeyCode ZEL_KEY_NONE = 0;
inline constexpr KeyCode ZEL_KEY_EMPTY = 2;   // the event buffer was empty

// The series buffer: up to 27 codes and a NUL.
inline constexpr size_t ZEL_KB_SERIES_SIZE = 28;
// How long a series may pause between two keys before it is given up.
inline constexpr uint32_t ZEL_KB_SERIES_TIMEOUT_MS = 1000;

// Gets input device 0 and its event buffer (an unconnected buffer the
// device delivers into when the terminal has no input device 0); 0, or 2
// without a display.
ResultCode zel_kb_open();
ResultCode zel_kb_close();
// One non-blocking read: the code of the first key release, skipping other
// events; 2 when the buffer is empty.
KeyCode zel_kb_read_event();
// One read into *code (0 or 2 for no key); answers 0.
ResultCode zel_kb_getKey(KeyCode* code);
// True when one read gives a key (the key is consumed).
bool zel_kb_hit();
// One read: 0 nothing, 2 a ';' (a series starts), 1 any other key.
ResultCode zel_kb_read_first(KeyCode* code);
// Clears the buffer (at most ZEL_KB_SERIES_SIZE of its `size` bytes) and
// stores codes until 27 are stored or an 'E' has been stored: 0. When no key
// comes for ZEL_KB_SERIES_TIMEOUT_MS, 10 with what arrived.
ResultCode zel_kb_read_series(char* buffer, size_t size);
// The key poll: 0 with a key, else 2 (a series read meanwhile is kept for
// zel_kb_getKeySeries).
ResultCode zel_kb_getInstantKey(KeyCode* code);
// How many key polls have found no key since the process started: a rising
// count is a screen waiting for a key (the checks for one key, as a socket
// wait makes for Cancel, do not count). Any thread; for tests that type
// once a screen waits instead of after a guessed time.
uint64_t zel_kb_empty_polls();
// Takes a key series: *length (2 to 26) is the room in buffer, and becomes
// the series length; 0, or 2 when there is none.
ResultCode zel_kb_getKeySeries(char* buffer, uint8_t* length);
// 1 when a whole key series waits to be taken, else 0; nothing is read.
uint8_t zel_kb_series_waiting();
// Polls for a key until the time-out: 0 with the key, 2 on time-out.
ResultCode zel_kb_getInstantKeyByTimeOut(KeyCode* code, uint32_t timeout_ms);
// Empties the event buffer and the series state.
ResultCode zel_kb_ClearBuffer();
// 1 when the key is pending, taking that one key; the other pending keys stay
// for the next reads, in their order. Else 0.
ResultCode zel_kb_checkKey(KeyCode key);
ResultCode zel_kb_is_key_pressed();        // 0
// Queues one code ahead of the event buffer, as if read. The test hook for
// the navigation codes 'W' and 'X', which entries and lists answer but which
// this terminal's keypad has no key for. Any thread.
void zel_kb_hold_code(KeyCode code);
void zel_kb_get_timeout(uint32_t first, uint32_t second);   // no action
