// The colour display.
#include "devices/display.h"

#include "core/pending.h"

ResultCode zel_dis_setLCDBrightness(uint8_t) { ZEL_PENDING(); }
