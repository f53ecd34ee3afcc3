// The contactless card programme's entry from a transaction's data entry.
#include "emv/quenlor.h"

#include "core/pending.h"

ResultCode zel_quenlor_init_finantial(uint32_t, const char*, QuenlorCardData*) { ZEL_PENDING(); }
