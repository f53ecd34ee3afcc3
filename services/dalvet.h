// The invoice list: the request with a reference number and a start date,
// and the answer's transactions as records the receipt prints.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace dalvet {
struct InvoiceResponse;
}
struct TransactionRequest;
struct TransactionRecord;

// Builds the invoice request into the request's middleware buffer: 0, or 2
// when it could not be copied there.
ResultCode zel_dalvet_create_request(TransactionRequest* request);
// One copy of `record` per transaction of the answer, into `list` (which
// holds `capacity` records; the rest are dropped and logged), and their
// number in *count.
ResultCode zel_dalvet_parse_response(const dalvet::InvoiceResponse* body,
                                     const TransactionRecord* record, TransactionRecord* list,
                                     uint32_t capacity, uint32_t* count);
