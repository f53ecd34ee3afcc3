// The membership enquiry that runs beside a purchase: its answer's
// customer-status text is what the receipt's "muro" row prints.
#pragma once

#include <cstddef>

#include "core/result.h"

// Copies the answer's text into `out` (`size` bytes, 256 expected): 0 when
// a text was copied, 2 when there is none or the lock was not obtained.
ResultCode zel_muro_get_message(char* out, size_t size);
