// The electricity-bill branch inquiry.
#include "services/electricity_bill.h"

#include "core/pending.h"

ResultCode zel_electricity_bill_create_request(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_electricity_bill_parse_response(const bill::GetBranchResponse*, TransactionRecord*,
                                               TransactionRequest*) {
  ZEL_PENDING();
}
