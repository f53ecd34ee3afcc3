// The keypad: key events of the terminal's keyboard as one-byte key codes.
#pragma once

#include <cstdint>

#include "core/result.h"

// Polls for a key until one comes (0, with the key) or the time-out in
// milliseconds passes (2).
ResultCode zel_kb_getInstantKeyByTimeOut(uint8_t* key, uint32_t timeout_ms);
