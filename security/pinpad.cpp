// The link to an external pin pad.
#include "security/pinpad.h"

#include "core/pending.h"

ResultCode zel_pinpad_Status(uint8_t*, char*, size_t, char*, size_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_init() { ZEL_PENDING(); }

ResultCode zel_pinpad_close() { ZEL_PENDING(); }
