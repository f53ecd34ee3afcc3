// The goods-coupon services.
#include "services/kalabarg.h"

#include "core/pending.h"

ResultCode zel_kalabarg_handle_menu(void*, int32_t*, char*) { ZEL_PENDING(); }
