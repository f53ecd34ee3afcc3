// Host answer application: what a validated answer carries goes into the
// terminal's persistent state (keys, codes, clock, footers, merchant data,
// accounts) and into the record the receipts and the journal read. Before
// it, every field the answer's type reads is checked, because the answer is
// outside input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

// Checks every answer field that zel_financial_use_response reads for the
// record's type (codes, amounts, texts, keys, dates, accounts, vouchers,
// middleware answer). 0 when all pass; else 190, with the failing field's
// name in `field` (at most `size` bytes, may be null).
ResultCode zel_financial_check_response(const TransactionRequest* request,
                                        const TransactionRecord* record, char* field,
                                        size_t size);

// Applies a validated and checked answer; record->type equals the request's
// type. Never changes the response code. 0 when the whole answer was
// applied, else the code of the first step that failed (2 for a logon
// without date, declined or with wrong key lengths or zero codes; 111 when
// the stored codes refuse the answer's; the key service's, the password
// reset's, the clock's or the configuration's code).
ResultCode zel_financial_use_response(TransactionRequest* request, TransactionRecord* record);
