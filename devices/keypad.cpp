// The keypad.
#include "devices/keypad.h"

#include "core/pending.h"

ResultCode zel_kb_getInstantKeyByTimeOut(uint8_t*, uint32_t) { ZEL_PENDING(); }
