// The terminal-management client.
#include "tms/tms.h"

#include "core/pending.h"

ResultCode zel_tms_init() { ZEL_PENDING(); }

ResultCode zel_tms_main(uint32_t, uint8_t) { ZEL_PENDING(); }

uint32_t zel_tms_check() { ZEL_PENDING_QUERY(); }
