// The host exchange: one prepared request to its host over a network handle
// and the answer back into a record, with the numbering of the request, the
// settle states around the send, the wait for the connection and the
// timing of the last exchange that the next request reports.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

struct NetworkHandle;

// Waits for the handle's connection, numbers the request and sends it.
// 0 sent (the record then holds the request's data with code 506, settle
// state 2); 4 cancelled in the connection wait; 175 not connected; 171 not
// sent (a settle state or the final information failed); 172 the send
// failed. On any result but 0 nothing reached the host and the journal row
// of the send is removed again.
ResultCode zel_financial_send(NetworkHandle* handle, TransactionRequest* request,
                              TransactionRecord* record);

// zel_financial_send, then (when it answered 0, *sent becoming 1) the
// request's receive on this thread and zel_financial_post_receive. No
// receipts. The post-receive result, else the send's.
ResultCode zel_financial_send_receive(NetworkHandle* handle, TransactionRequest* request,
                                      TransactionRecord* record, uint8_t* sent);

// Poll function of the connection wait: honours Cancel only once "cut"
// seconds have passed since the send began and "cct" since the connect
// began; otherwise sleeps 100 ms. Always clears the key buffer.
void zel_financial_wait_connect();

// The argument of the background receive task, in this order.
struct FinancialReceiveArgument {
  TransactionRequest* request;
  TransactionRecord* record;
  NetworkHandle* handle;
};

// Worker task "zel_financial_receive": the request's receive into the
// record, its result handed to the thread manager. Answers 1 (finished).
uint32_t zel_financial_receive(void* argument);

// The receive on the worker while the cardholder receipt header prints on
// this thread (from the record as the send left it, never the one the
// worker writes); then the wait. The receive result. On the worker itself
// the receive runs directly. The header's print result goes to
// `header_printed` when given (0 when no header was due).
ResultCode zel_financial_receive_background(NetworkHandle* handle, TransactionRequest* request,
                                            TransactionRecord* record,
                                            ResultCode* header_printed = nullptr);
// The receive on this thread; its result.
ResultCode zel_financial_receive_direct(NetworkHandle* handle, TransactionRequest* request,
                                        TransactionRecord* record);

// After the receive: records "logon needed" and the management update flag
// of an answer that passed validation and the answer check, checks and
// applies the answer, stores settle state 3. A validation failure gives
// the record as the send left it with code 30 (the reversal of a reversible
// type is armed); an answer whose fields fail the check gives 190 and the
// record as the send left it (code 506), as does a failed receive (a MAC
// failure keeps the receive's 501). `previous` (may be null) lends its
// carried number and text. The result of the application, or the failure.
ResultCode zel_financial_post_receive(TransactionRequest* request, TransactionRecord* record,
                                      const TransactionRecord* previous,
                                      ResultCode receive_result);

// After the post-receive step: an answer that did not come (time-out,
// dropped connection, MAC failure) or was refused (validation, field check)
// closes the handle's connection, so that nothing sent later on it can read
// that answer as its own.
void zel_financial_close_unanswered(NetworkHandle* handle, const TransactionRecord* record,
                                    ResultCode received, ResultCode post_received);

// Just before the send: "ID=" part of extra_info, the leaving time, the
// network type and, for a request without one, the next sequence number.
// 0, 171 when extra_info cannot hold the
// addition, else the configuration's code.
ResultCode zel_financial_set_final_info(TransactionRequest* request);

// One idle step of the journal's trimming by the limits "mrc" (the row count
// that starts it) and "mrk" (the rows kept); none when mrc - mrk is not
// positive. The trim runs here, between transactions, never inside one.
ResultCode zel_financial_trim_journal_step();

// Writes the timing of the exchange since its send began to local
// "lasttime"; the write's result.
ResultCode zel_financial_save_timing(const TransactionRecord* record);
// That timing as text, for a caller that writes it with other settings.
void zel_financial_timing_text(const TransactionRecord* record, char* text, size_t size);
// The timing text for a type, sequence and elapsed ticks into `size` bytes.
void zel_financial_format_timing(uint32_t type, uint32_t sequence, uint32_t ticks, char* text,
                                 size_t size);

// The tick the connection wait and the timing count from (set by the send).
void zel_financial_set_send_start_tick(uint32_t tick);

// Module state back to a new process, for tests.
void zel_financial_exchange_reset_state();
