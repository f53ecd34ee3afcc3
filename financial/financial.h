// The transaction driver: one transaction from the caller's request to its
// result, and the follow-up transactions that continue a finished one.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

struct MagCardData;

// The data-entry step a menu database item names ("count" and others): it
// works on the request and answers 0 to let the transaction go on.
using FinancialAskFunction = ResultCode (*)(TransactionRequest* request);

// One transaction end to end: request set-up (or a copy of `request`), data
// entry, card and PIN when the type needs them, host exchange, result,
// receipts and journal; copies the answer into `record` when given. The
// option is a per-type value, for a few types a pointer to a text, so it is
// pointer-sized. Answers the transaction's result.
ResultCode zel_financial(uint32_t type, uint32_t amount, uintptr_t option, MagCardData* card,
                         NetworkHandle* handle, TransactionRequest* request,
                         TransactionRecord* record);

// Follow-ups, stored in a request's follow_up by the type policy: each
// rewrites the request for the next transaction from the finished one's
// record.
void zel_financial_follow_bill_payment(TransactionRequest* request,
                                       const TransactionRecord* record);
void zel_financial_follow_coupon_purchase(TransactionRequest* request,
                                          const TransactionRecord* record);
void zel_financial_follow_subsidy_purchase(TransactionRequest* request,
                                           const TransactionRecord* record);
void zel_financial_follow_contactless_retry(TransactionRequest* request,
                                            const TransactionRecord* record);
