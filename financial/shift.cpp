// Work shifts.
#include "financial/shift.h"

#include "core/pending.h"

ResultCode zel_shift_open() { ZEL_PENDING(); }

ResultCode zel_shift_init() { ZEL_PENDING(); }

ResultCode zel_shift_add() { ZEL_PENDING(); }

uint8_t zel_shift_is_newday() { ZEL_PENDING_QUERY(); }

ResultCode zel_shift_show_info() { ZEL_PENDING(); }

ResultCode zel_shift_print_currentshiftreport() { ZEL_PENDING(); }

ResultCode zel_shift_print_report(uint32_t) { ZEL_PENDING(); }

uint32_t zel_shift_get_currentshift_number() { ZEL_PENDING_QUERY(); }
