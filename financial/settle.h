// Settle bookkeeping: which follow-up (reversal or confirmation) a
// transaction still owes, kept in its journal row's Flags so that a start
// after a power cut settles from the newest row, and the local keys that
// schedule the automatic attempts and the idle reminder.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

inline constexpr SettleFlags ZEL_SETTLE_REVERSAL = 1;
inline constexpr SettleFlags ZEL_SETTLE_CONFIRMATION = 2;
inline constexpr SettleFlags ZEL_SETTLE_UNPRINTED = 4;

// The steps of one exchange and of its settle.
enum SettleState : uint32_t {
  ZEL_SETTLE_STATE_CLEAR = 0,      // before anything is sent: the record is cleared
  ZEL_SETTLE_STATE_SENDING = 1,    // the final request, before its first byte leaves
  ZEL_SETTLE_STATE_SENT = 2,       // the request went out, no answer known yet
  ZEL_SETTLE_STATE_ANSWERED = 3,   // answer applied, rejected or missing
  ZEL_SETTLE_STATE_PRINTED = 4,    // the receipt was printed
  ZEL_SETTLE_STATE_REVERSE = 5,    // a reversal demanded after the answer
  ZEL_SETTLE_STATE_SETTLED = 6,    // a reversal or confirmation succeeded
  ZEL_SETTLE_STATE_FAILED = 7,     // a settle attempt failed
};

// Sets the record's settle flags for the step, keeps the schedule keys and
// rewrites the record's journal row (committed and synced) when the record
// is journalled. State 0 clears the record and, for a journalled request,
// answers a trial write (the send must not go out when it fails). State 1
// already stores the row state 2 would (code 506, reversal due when
// reversible) so that a cut during the send leaves a reversal behind; the
// schedule keys wait for state 2. The request may be null (settle steps).
// Answers the journal's result when a row was written, else 0.
ResultCode zel_financial_save_state(uint32_t state, const TransactionRequest* request,
                                    TransactionRecord* record);
// The same, for the end of a settle exchange (states 6 and 7): the
// exchange's timing text (local "lasttime", none when empty) goes in the
// commit of the step's schedule keys.
ResultCode zel_financial_save_settle_state(uint32_t state, TransactionRecord* record,
                                           const char* timing);

// After a send that did not go out (4 cancelled, 175 not connected, 172
// send failed): removes the row state 1 stored, leaving the journal as if
// nothing had been sent. Other results leave the row alone and answer 0.
ResultCode zel_financial_discard_unsent(const TransactionRecord* record, ResultCode send_result);

// 1 when a settle reminder is due: "settle-show" is set and at least "stt"
// (section local, default 10) whole minutes old.
uint8_t zel_financial_settle_show_needed();

// 1 when an automatic settle is due: "settle-time" is set, at least "tto"
// (default 3) whole minutes old (a time ahead of the clock counts 0), and
// "settle-counter" is not above "trc" (default 10).
uint8_t zel_financial_settle_needed();

// Each owed row's own schedule, beside the global keys above: its failed
// tries (state 7 counts them, state 6 and a new exchange under its number
// forget them) and whether the automatic settle may try it now (tries not
// above "trc" and its last failed try at least "tto" minutes old).
uint32_t zel_financial_settle_tries(uint32_t sequence);
uint8_t zel_financial_settle_row_due(uint32_t sequence);
// A start: the row's count begins afresh and it is due at once.
void zel_financial_settle_restart_count(uint32_t sequence);

// Fills a cleared request with the follow-up the record owes: the reversal
// when bit 0 is set (bit 1 then waits), else the confirmation under the
// record's own sequence number. *has_settle 0 and the request untouched when
// neither is due. Policy bytes stay 0: the settle exchange journals nothing.
void zel_financial_prepare_settle_packet(const TransactionRecord* record,
                                         TransactionRequest* request, uint8_t* has_settle);

// Sends what the record owes on the handle and stores state 6 when a
// validated answer came, else state 7. A handle whose connection is closed
// (an earlier exchange dropped it) or never came up is connected afresh
// first, with a whole count of tries: that is not the retry. A send whose
// exchange then fails (172, 173, 175) gets one reconnect and one resend, a
// reversal as a confirmation. An answer that says the keys are wrong (code
// 63, or a MAC that fails) sets "logon needed" and leaves the row owed.
// 0 when settled or nothing was due; else the exchange's failure (180 for
// wrong keys).
ResultCode zel_financial_settle(NetworkHandle* handle, TransactionRecord* record);

// Queues on the worker's queue 1, behind the handle's connect and ahead of
// its destroy, the settle of the owed rows of the handle's destination whose
// schedule is due, oldest first, and then of a heap copy of the record when
// it is not journalled. The queueing result: on 2 (queue full)
// the copy is freed and the journal rows keep their flags.
ResultCode zel_financial_settle_async(NetworkHandle* handle, const TransactionRecord* record);
// The settle task's body and its finish, which wipes and frees the copy.
uint32_t zel_financial_settle_sync(void* block);
void zel_financial_settle_sync_free(void* block);

// Calls a finished transaction off: code 93, state 5 with the request (a
// reversal is armed only for a reversible type), then the settle.
ResultCode zel_financial_force_reverse(NetworkHandle* handle, const TransactionRequest* request,
                                       TransactionRecord* record);

// The store-and-forward settle: every journal row that owes a reversal or a
// confirmation, oldest first, per destination on a fresh handle of its own.
// With nothing owed the schedule is cleared (and "no transaction" shown when
// show_when_none is set). Queued on the worker when asynchronous, and then
// only the rows whose own schedule is due; else at once behind the wait
// screen, every row. A pass stops at the first row that stays owed (a newer
// row never overtakes an older one of the same host). While "logon needed"
// is set the pass logs on first (types 131, or 4158 for the channel
// manager) and sends nothing when that fails: the owed rows go after the
// logon, under the new keys. The first failure's (or the queueing's) result.
ResultCode zel_financial_settle_owed(uint8_t show_when_none, uint8_t asynchronous);
// Start-up: every owed row's count starts afresh, then the queue is settled
// on the worker.
ResultCode zel_financial_settle_owed_at_start();
// Before a journalled financial request goes out on the handle: the owed
// rows of the same destination, oldest first, on the same handle, which is
// connected again when a failed settle closed it. The request's own send
// goes on whatever they gave (its send finds a handle that could not be
// connected again not connected). 0, or 175 for such a handle.
ResultCode zel_financial_settle_before_request(NetworkHandle* handle,
                                               const TransactionRequest* request);
// The same for a destination, at once on the caller's handle (after a
// logon): 0, or 175 when the handle cannot be connected again.
ResultCode zel_financial_settle_on_handle(NetworkHandle* handle, uint32_t destination);
