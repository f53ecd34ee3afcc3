// The network manager: one connection handle per destination over the
// configured medium.
#pragma once

#include "core/result.h"

// Asks the manager to rebuild its connections at its next check; returns at
// once, never fails.
ResultCode zel_network_reload();
// Forgets the saved Wi-Fi connection (section "wifi", key "wlcs"); the Wi-Fi
// layer's result.
ResultCode zel_network_reset_hw();
