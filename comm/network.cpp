// The network manager.
#include "comm/network.h"

#include "core/pending.h"

ResultCode zel_network_reload() { ZEL_PENDING(); }

ResultCode zel_network_reset_hw() { ZEL_PENDING(); }
