// Work shifts.
#include "financial/shift.h"

#include "core/pending.h"

ResultCode zel_shift_open() { ZEL_PENDING(); }

ResultCode zel_shift_init() { ZEL_PENDING(); }

ResultCode zel_shift_add() { ZEL_PENDING(); }

uint8_t zel_shift_is_newday() { ZEL_PENDING_QUERY(); }
