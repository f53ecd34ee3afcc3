// Reading a payment-switch (VORISO) answer into the transaction's record:
// the fields by number and by the answer's transaction type, and the two
// answer contents with formats of their own, the e-voucher list and the
// host's recent-transactions report. Nothing is written past a member of
// the record: a value that does not fit is refused or, for a text, cut.
#pragma once

#include <cstdint>

#include "comm/packet.h"  // zel_packet_extract
#include "core/result.h"
#include "financial/transaction.h"

// The vouchers of fields 37 (BCD count, FS, serials separated by FS) and 38
// (decimal count, FS, then per voucher two decimal digits of PIN length and
// the PIN). 257 when a count separator is missing, 2 when the two counts
// differ or pass the record's 50; the record's vouchers change only on 0.
ResultCode zel_packet_extract_evoucher_info(TransactionRecord* response, const uint8_t* field37,
                                            uint32_t length37, const uint8_t* field38,
                                            uint32_t length38);

// Up to 10 entries of the recent-transactions report of field 37. The report
// is cleared first. 0 with the count set; 2 for a missing argument, a
// negative length, an entry cut short or a description longer than 33
// bytes (the count then stays 0), or the date decoding's failure.
ResultCode zel_packet_extract_transaction_report(RecentTransactions* report, const uint8_t* bytes,
                                                 int16_t length);
