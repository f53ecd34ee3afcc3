// The terminal-management client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_tms_init();
// One TMS call over its own network handle: 0, 4 cancelled, else a failure.
ResultCode zel_tms_main(uint32_t kind, uint8_t flag);
// 0 when no call is due, else the kind of the call (1, 5, 6 or 7).
uint32_t zel_tms_check();
