// The network manager: the communication type in use, its medium and the
// connection handles per destination.
#pragma once

#include <cstdint>

#include "core/result.h"

// 1 when the type in use is one of the Ethernet types (1, 6, 10), else 0.
uint8_t zel_network_using_ethernet();
// Waits up to 5000 ms, in 100 ms steps, until the network start-up is done.
ResultCode zel_network_wait_init_done();
// Brings up the Ethernet interface with the configured addresses.
ResultCode zel_network_ethernet_open();
