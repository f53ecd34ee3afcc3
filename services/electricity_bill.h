// The electricity-bill branch inquiry: the request sent with the phone and
// bill id, and the answer's bill id, payment id and pairs.
#pragma once

#include "core/result.h"

namespace bill {
struct GetBranchResponse;
}
struct TransactionRequest;
struct TransactionRecord;

// Builds the branch request into the request's middleware buffer: 0, or 2
// when it could not be copied there.
ResultCode zel_electricity_bill_create_request(TransactionRequest* request);
// Writes the answer's bill id, payment id and additional pairs into the
// request, for the payment that follows. The body must be present.
ResultCode zel_electricity_bill_parse_response(const bill::GetBranchResponse* body,
                                               TransactionRecord* record,
                                               TransactionRequest* request);
