// The network dongle on the second serial port.
#pragma once

#include "core/result.h"

// Closes the serial link to the dongle.
ResultCode zel_dongle_close();
