// The daily record of the terminal's public-address information, taken
// inside a management call right after its connection is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr size_t ZEL_IPINFO_BUFFER_SIZE = 1024;

// 1 when the step is due today (on, over LAN or GPRS, and "iud" of an
// earlier day or absent), after storing now as "iud"; else 0.
uint8_t zel_ipinfo_is_available();
// Fetches and, when that answers 0, stores the buffer's text as "ijd".
ResultCode zel_ipinfo_set_info();
// Performs no transfer; 0.
ResultCode zel_ipinfo_fetch();
// Appends size x count bytes while the buffer stays under its capacity
// (a terminating zero always follows); that count, else 0 with nothing
// copied.
size_t zel_ipinfo_append_response(const void* data, size_t size, size_t count);
// Tests: the buffer as at start.
void zel_ipinfo_reset_state();
