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

ResultCode zel_financial_special(NetworkHandle*, TransactionRequest*, TransactionRecord*,
                                 MagCardData*, uint8_t, FinancialAskFunction, const char*,
                                 uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_financial_do_parted_transaction(uint32_t, uint32_t, TransactionRequest*,
                                               MagCardData*, NetworkHandle*, TransactionRecord*,
                                               uint8_t*) {
  ZEL_PENDING();
}

ResultCode zel_financial_extract_chm_info(TransactionRecord*, uint32_t) { ZEL_PENDING(); }

FinancialAskFunction zel_financial_get_function(const char*) { ZEL_PENDING_QUERY(); }
