// The keypad.
#pragma once

#include <cstdint>

#include "core/result.h"

// Non-zero while the key is being pressed.
uint8_t zel_kb_checkKey(uint8_t key);
// A complete key series typed by a keyboard-wedge reader: copied into the
// buffer (room in `length`, 2 to 26) with its length in `length`; 0, or 2
// when none is waiting.
ResultCode zel_kb_getKeySeries(uint8_t* buffer, uint32_t* length);
