// The credit-purchase service: the purchase information a credit purchase
// sends to the middleware, and the reader of its answers (menus, enquiry
// menus, the purchase answer).
#pragma once

#include <cstdint>

#include "core/result.h"

struct TransactionRequest;
struct TransactionRecord;

// Builds the purchase information (the chosen menu, the unit price in
// `amount`, the item count) into the request's middleware buffer: 0, or 2
// when it could not be copied there.
ResultCode zel_ulmir_create_purchase_extra_info(TransactionRequest* request);
// Reads an answer body of `body_type` for a record of `type`: the menu tree
// (193 with body 1), the enquiry menus (195 with body 2), the discount and
// merchant amounts into the record (199 and 201 with body 4). 2 for any other
// pair or an absent body. The record also holds the whole answer message
// the menus are kept from.
ResultCode zel_ulmir_handle_request(uint32_t type, uint8_t body_type, const void* body,
                                    TransactionRecord* record);
