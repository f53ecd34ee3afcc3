// Confirmation and reversal of unfinished transactions.
#include "financial/settle.h"

#include "core/pending.h"

uint8_t zel_financial_settle_show_needed() { ZEL_PENDING_QUERY(); }

uint8_t zel_financial_settle_needed() { ZEL_PENDING_QUERY(); }

ResultCode zel_financial_settle_last_transaction(uint8_t, uint8_t) { ZEL_PENDING(); }
