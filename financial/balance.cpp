// The balance and recent-transactions screens.
#include "financial/balance.h"

#include "core/pending.h"

ResultCode zel_financial_show_balance(const TransactionRecord*, uint8_t*) { ZEL_PENDING(); }

ResultCode zel_financial_show_recent_transactions_response(const TransactionRecord*) {
  ZEL_PENDING();
}
