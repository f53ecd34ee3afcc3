// The network dongle link.
#include "comm/dongle.h"

#include "core/pending.h"

ResultCode zel_dongle_close() { ZEL_PENDING(); }
