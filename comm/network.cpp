// The network manager.
#include "comm/network.h"

#include "core/pending.h"

uint8_t zel_network_using_ethernet() { ZEL_PENDING(); }

ResultCode zel_network_wait_init_done() { ZEL_PENDING(); }

ResultCode zel_network_ethernet_open() { ZEL_PENDING(); }
