// The transaction driver: one transaction from the caller's request to its
// result, and the follow-up transactions that continue a finished one.
#pragma once

#include "financial/transaction.h"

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
