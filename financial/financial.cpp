// The transaction driver.
#include "financial/financial.h"

#include "core/pending.h"

namespace {

ResultCode follow_up_pending() { ZEL_PENDING(); }

}  // namespace

ResultCode zel_financial(uint32_t, uint32_t, uintptr_t, MagCardData*, NetworkHandle*,
                         TransactionRequest*, TransactionRecord*) {
  ZEL_PENDING();
}

void zel_financial_follow_bill_payment(TransactionRequest*, const TransactionRecord*) {
  follow_up_pending();
}

void zel_financial_follow_coupon_purchase(TransactionRequest*, const TransactionRecord*) {
  follow_up_pending();
}

void zel_financial_follow_subsidy_purchase(TransactionRequest*, const TransactionRecord*) {
  follow_up_pending();
}

void zel_financial_follow_contactless_retry(TransactionRequest*, const TransactionRecord*) {
  follow_up_pending();
}
