// The Ethernet medium.
#include "comm/ethernet.h"

#include "core/pending.h"

uint8_t zel_eth_is_open() { ZEL_PENDING(); }

ResultCode zel_eth_close() { ZEL_PENDING(); }
