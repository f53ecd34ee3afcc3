// Split settlement over several accounts.
#include "financial/multipay.h"

#include "core/pending.h"

ResultCode zel_multipay_init_accounts() { ZEL_PENDING(); }
