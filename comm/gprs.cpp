// The mobile-data modem.
#include "comm/gprs.h"

#include "core/pending.h"

ResultCode zel_gprs_get_signal(uint8_t*) { ZEL_PENDING(); }

uint32_t zel_gprs_get_network_type() { ZEL_PENDING(); }
