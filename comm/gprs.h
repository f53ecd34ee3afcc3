// The mobile-data modem.
#pragma once

#include <cstdint>

#include "core/result.h"

// The modem's signal as a level 0 to 5, 255 for none; the modem is asked
// at most once a minute and only while no connection is open, otherwise the
// last level is given. The last query's result.
ResultCode zel_gprs_get_signal(uint8_t* level);
// The mobile network kind the modem reports.
uint32_t zel_gprs_get_network_type();
