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

// The ask function of a database item's function name ("count" and the
// others, any letter case); null for an unknown name.
FinancialAskFunction zel_financial_get_function(const char* name);
// The ask functions of the table. A count multiplies `amount`; a product
// past 15 digits is refused with the amount message (2, `amount` kept).
ResultCode zel_financial_ask_count(TransactionRequest* request);
ResultCode zel_financial_ask_code_melli(TransactionRequest* request);
ResultCode zel_financial_ask_code_melli_count(TransactionRequest* request);
ResultCode zel_financial_ask_mobile_invoice(TransactionRequest* request);
ResultCode zel_financial_ask_mobile_invoice_count(TransactionRequest* request);
ResultCode zel_financial_ask_ulmir_count(TransactionRequest* request);
ResultCode zel_financial_ask_ulmir2_count(TransactionRequest* request);
ResultCode zel_financial_ask_amount_count(TransactionRequest* request);
ResultCode zel_financial_ask_mobile_count(TransactionRequest* request);
ResultCode zel_financial_ask_mobile(TransactionRequest* request);
ResultCode zel_financial_ask_billid_billpay(TransactionRequest* request);

// One transaction end to end: request set-up (or a copy of `request`), data
// entry, card and PIN when the type needs them, host exchange, result,
// receipts and journal; copies the answer into `record` when given. The
// option is a per-type number, so it is pointer-sized: for the mobile
// top-ups (61, 294, 4153) a non-zero option is the address of the mobile
// number's text, which the data entry then takes without asking it, nor the
// amount (20000 when `amount` is 0). Answers the transaction's result.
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

// A transaction from the prepared request of a menu database item: the
// item's ask function first, then the remaining data entry with the
// request's amount, card data, host exchange and finish as zel_financial.
ResultCode zel_financial_special(NetworkHandle* handle, TransactionRequest* request,
                                 TransactionRecord* record, MagCardData* card,
                                 uint8_t second_receipt, FinancialAskFunction ask,
                                 const char* account, uint32_t destination);
// The first half of a two-part transaction on the caller's request and
// handle: set-up, card and PIN, one exchange, no receipts. *not_sent is 1
// when nothing reached the host (no reversal can be owed).
ResultCode zel_financial_do_parted_transaction(uint32_t type, uint32_t value,
                                               TransactionRequest* request, MagCardData* card,
                                               NetworkHandle* handle, TransactionRecord* record,
                                               uint8_t* not_sent);
// The second half: outcome, receipts, settle and merchant copy. The balance
// screen's result, else 0.
ResultCode zel_financial_finalize(NetworkHandle* handle, TransactionRequest* request,
                                  TransactionRecord* record);

// Fills a request for the type: policy, codes, time, serial number, version,
// "lasttime" and shift. The configuration's code when a code is missing.
ResultCode zel_financial_init_transaction(uint32_t type, uint32_t amount,
                                          TransactionRequest* request);
// 1 when a given request still needs its data entry (a bill payment with a
// bill id, a goods-coupon inquiry), else 0.
uint32_t zel_financial_ask_info_needed(const TransactionRequest* request);
// The exchange, then the outcome, the receipts, the settle hand-over and the
// merchant copy. The send's failure, else the answer's result (2 for an
// outcome shown in a box), or a type screen's.
ResultCode zel_financial_send_receive_finalize(NetworkHandle* handle, TransactionRequest* request,
                                               TransactionRecord* record,
                                               const TransactionRecord* previous);
// Sends the fuel company's pending confirmation or reversal kept in section
// "oil company" and clears the section once it went through; 0 when nothing
// is pending.
ResultCode zel_financial_do_oil_company_confirm_reverse();
// Builds the request's middleware body for the types that carry one; the
// transaction stops on a failure.
ResultCode zel_financial_prepare_chm_info(TransactionRequest* request);
// Verifies the record's middleware answer, keeps its text in chm_message and
// hands its body to the service's reader by body type: 257 when the answer
// does not verify or no reader of the record's type takes its body, 2 for a
// declined answer, else the reader's result. `request` may be null (the
// menu answers need none).
ResultCode zel_financial_extract_chm_info(TransactionRecord* record, TransactionRequest* request);
