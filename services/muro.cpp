// The membership enquiry beside a card transaction.
#include "services/muro.h"

#include "core/pending.h"

ResultCode zel_muro_start(const TransactionRequest*, const MagCardData*) { ZEL_PENDING(); }

ResultCode zel_muro_end(NetworkHandle*) { ZEL_PENDING(); }

ResultCode zel_muro_get_message(char*, size_t) { ZEL_PENDING(); }
