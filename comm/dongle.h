// The network dongle on the second serial port.
#pragma once

#include <cstdint>

#include "core/result.h"

// Closes the serial link to the dongle.
ResultCode zel_dongle_close();
// 255 in *signal when the dongle answers its status request, 1 when not.
ResultCode zel_dongle_get_signal(uint8_t* signal);
