// The keypad.
#include "devices/keypad.h"

#include "core/pending.h"

ResultCode zel_kb_getInstantKeyByTimeOut(uint8_t*, uint32_t) { ZEL_PENDING(); }

uint8_t zel_kb_checkKey(uint8_t) { ZEL_PENDING(); }

ResultCode zel_kb_getKeySeries(uint8_t*, uint32_t*) { ZEL_PENDING(); }
