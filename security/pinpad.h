// The link to an external pin pad.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Asks the pin pad for its status: the status byte, its version text (when a
// buffer is given) and its serial text, each cut to its buffer's size; waits
// up to wait_ms. 0 on an answer, 221 on a link failure or an unexpected
// answer.
ResultCode zel_pinpad_Status(uint8_t* status, char* version, size_t version_size, char* serial,
                             size_t serial_size, uint32_t wait_ms);

ResultCode zel_pinpad_init();
ResultCode zel_pinpad_close();
