// The network manager: one connection handle per destination over the
// configured medium.
#pragma once

#include <cstdint>

#include "core/result.h"

// Asks the manager to rebuild its connections at its next check; returns at
// once, never fails.
ResultCode zel_network_reload();
// Forgets the saved Wi-Fi connection (section "wifi", key "wlcs"); the Wi-Fi
// layer's result.
ResultCode zel_network_reset_hw();
// 1 when the configured communication type is one of the Ethernet types
// (1, 6, 10), else 0.
uint8_t zel_network_using_ethernet();
// Waits up to 5000 ms, in 100 ms steps, until the network start-up is done.
ResultCode zel_network_wait_init_done();
// Brings up the Ethernet interface with the configured addresses.
ResultCode zel_network_ethernet_open();

// A connection to one destination; the network manager owns it.
struct NetworkHandle;

// Creates the manager and queues its periodic worker.
ResultCode zel_network_initialize();
// For the combined Ethernet types, waits up to 40,000 ms for the link check.
ResultCode zel_network_wait_dual_connection_check();
// The communication type in force: 1, 2, 3, 4, 7, 10, 11, 12, 51 or 52.
uint32_t zel_network_get_type();
// Asks the modem for its operator (1, 2, 3 for the three mobile operators,
// other values none), keeps it in "local"/"curop" and answers it.
int32_t zel_network_save_gprs_operator();
