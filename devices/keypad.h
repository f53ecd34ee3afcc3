// The keypad.
#pragma once

#include <cstdint>

#include "core/result.h"

ResultCode zel_kb_getInstantKeyByTimeOut(uint8_t* key, uint32_t timeout_ms);
// Non-zero while the key is being pressed.
uint8_t zel_kb_checkKey(uint8_t key);
// A complete key series typed by a keyboard-wedge reader.
ResultCode zel_kb_getKeySeries(uint8_t* buffer, uint32_t* length);
