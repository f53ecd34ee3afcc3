// The network dongle link.
#include "comm/dongle.h"

#include "core/pending.h"

ResultCode zel_dongle_close() { ZEL_PENDING(); }

ResultCode zel_dongle_get_signal(uint8_t*) { ZEL_PENDING(); }
