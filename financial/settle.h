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
// Settles what the last journal row asks for.
ResultCode zel_financial_settle_last_transaction(uint8_t show_when_none, uint8_t asynchronous);
