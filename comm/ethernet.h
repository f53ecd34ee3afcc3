// The Ethernet medium.
#pragma once

#include <cstdint>

#include "core/result.h"

// Non-zero when the Ethernet interface is up.
uint8_t zel_eth_is_open();
ResultCode zel_eth_close();
