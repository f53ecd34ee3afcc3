// The thermal printer device (384 dots per line).
#pragma once

#include "core/result.h"

// Closes the printer device.
ResultCode zel_print_close();
