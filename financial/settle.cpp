// Confirmation and reversal of unfinished transactions.
#include "financial/settle.h"

#include "core/pending.h"

uint8_t zel_financial_settle_show_needed() { ZEL_PENDING(); }
