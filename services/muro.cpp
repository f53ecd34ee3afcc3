// The membership enquiry beside a purchase.
#include "services/muro.h"

#include "core/pending.h"

ResultCode zel_muro_get_message(char*, size_t) { ZEL_PENDING(); }
