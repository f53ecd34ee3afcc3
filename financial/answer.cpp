// Host answer check and application.
#include "financial/answer.h"

#include "core/pending.h"

ResultCode zel_financial_check_response(const TransactionRequest*, const TransactionRecord*,
                                        char*, size_t) {
  ZEL_PENDING();
}

ResultCode zel_financial_use_response(TransactionRequest*, TransactionRecord*) { ZEL_PENDING(); }
