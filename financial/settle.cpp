// Settle bookkeeping: the flags word of a transaction's journal row at each
// step of its exchange and settle, and the local keys that schedule the
// automatic settle and the idle reminder.
#include "financial/settle.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/system.h"
#include "financial/transaction_type.h"
#include "receipt/report.h"
#include "storage/config.h"

namespace {

// A failed try moves "settle-time" forward but leaves "settle-show" alone, so the reminder's age
// goes on growing while automatic tries are put off.
constexpr const char* kLocal = "local";
constexpr const char* kSettleTime = "settle-time";
constexpr const char* kSettleShow = "settle-show";
constexpr const char* kSettleCounter = "settle-counter";

// State 0 clears the whole record with memset, which is defined only while the type stays
// trivially copyable.
static_assert(std::is_trivially_copyable_v<TransactionRecord>);

// Copies at most one byte less than the smaller array, so the target ends in a zero: 16 bytes into
// 8 carry at most 7 characters. The read is bounded too, so a source without a terminator is not
// overrun. The target is zeroed before the source is read, so the two must not be the same array.
template <size_t N, size_t M>
void copy_text(char (&target)[N], const char (&source)[M]) {
  constexpr size_t length = (N < M ? N : M) - 1;
  std::memset(target, 0, N);
  std::memcpy(target, source, strnlen(source, length));
}

// Any result but ZEL_OK gives the fallback, so a failed read and an absent key look the same to
// the callers.
int32_t number_or(const char* section, const char* key, int32_t fallback) {
  int32_t value = 0;
  return zel_config_get_number(section, key, &value) == ZEL_OK ? value : fallback;
}

DateTimeRecord now() {
  DateTimeRecord time{};
  zel_sys_get_datetime(&time);
  return time;
}

// Whole minutes since the local key's time, or -1 when the key is absent.
// The idle loop asks at every pass; the mark is read again only after a
// change of the store.
struct Mark {
  ConfigMemo memo;
  bool present = false;
  DateTimeRecord when{};
};

// The mark holds the time of one key only, so each key needs a Mark of its own; a shared one would
// answer with the key read first.
int64_t minutes_since(const char* key, Mark& mark) {
  if (mark.memo.stale()) {
    mark.when = DateTimeRecord{};
    mark.present = zel_config_get_datetime(kLocal, key, &mark.when) == ZEL_OK;
  }
  if (!mark.present) return -1;
  return zel_datetime_get_minute_distance(now(), mark.when);
}

// The settings of one step go in one commit of the store.
template <typename Writes>
void in_one_batch(Writes writes) {
  // When no batch can be started the writes still run, each by itself, and the end is called only
  // for a batch that did start.
  const bool batched = zel_config_start() == ZEL_OK;
  writes();
  if (batched) zel_config_end(1);
}

// A row's own try counter and the time of its last failed try, kept beside
// the journal under its sequence number.
constexpr const char* kRowSection = "settle";

// Name and number make the key: "tries" and 42 give "tries 42".
std::string row_key(const char* name, uint32_t sequence) {
  return std::string(name) + " " + std::to_string(sequence);
}

void forget_row_schedule(uint32_t sequence) {
  zel_config_remove_config(kRowSection, row_key("tries", sequence).c_str());
  zel_config_remove_config(kRowSection, row_key("time", sequence).c_str());
}

// Both keys get the same instant, so the two delays run from one point: with the defaults the
// automatic settle is due after 3 minutes and the reminder after 10.
void schedule_settle() {
  const DateTimeRecord time = now();
  in_one_batch([&] {
    zel_config_set_datetime(kLocal, kSettleShow, time);
    zel_config_set_datetime(kLocal, kSettleTime, time);
  });
}

// What state 2 copies of the request before the send's row is stored.
void take_request(const TransactionRequest& request, TransactionRecord* record) {
  // The type must be in the record before take_common runs, because its bill fields are chosen by
  // the record's type, not the request's.
  record->type = request.type;
  copy_text(record->amount, request.amount);
  record->sequence = request.sequence;
  copy_text(record->merchant_code, request.merchant_code);
  record->date_time = request.date_time;
  record->network_type = request.network_type;
  record->key_type = request.key_type;
  copy_text(record->cm_text, request.cm_text);
  std::memcpy(record->cm_number, request.cm_number, sizeof record->cm_number);
  record->ulmir_number = request.ulmir_number;
  copy_text(record->ulmir_text, request.ulmir_text);
  copy_text(record->general_text, request.general_text);
  // Stands until an answer replaces it. If state 3 still finds it, a reversible request keeps its
  // reversal.
  record->response_code = ZEL_RESPONSE_NO_ANSWER;
}

SettleFlags reversal_if(const TransactionRequest* request) {
  const bool reversible = request != nullptr && request->reversible != 0;
  return ZEL_SETTLE_UNPRINTED | (reversible ? ZEL_SETTLE_REVERSAL : 0u);
}

// The copies every state from 2 on takes of a given request.
void take_common(const TransactionRequest& request, TransactionRecord* record) {
  copy_text(record->terminal_code, request.terminal_code);
  if (request.type != 8857 && request.type != 8858) {
    copy_text(record->masked_card, request.masked_card);
  }
  copy_text(record->company_id, request.company_id);
  copy_text(record->extra_id, request.extra_id);
  record->conf_rev_date_time = request.date_time;
  record->save_to_journal = request.save_to_journal;
  if (request.type != 153 && request.type != 57) {
    copy_text(record->invoice_number, request.invoice_number);
  }
  if (record->type == 35 || record->type == 4147) {
    copy_text(record->bill_id, request.bill_id);
    copy_text(record->bill_payment_id, request.bill_payment_id);
  }
  if (request.type == 8857) record->quenlor_card.pin_entry_flag = request.quenlor_card.pin_entry_flag;
  // Only a shift number still at 0 is filled, so later steps do not move the row to another shift.
  if (record->shift_number == 0) record->shift_number = request.shift_number;
}

ResultCode store(const TransactionRecord* record) {
  if (record->save_to_journal == 0) return ZEL_OK;
  // The setting is read only for a record with more than one serial; otherwise the lock is 0.
  const uint8_t lock =
      record->serial_count > 1 ? static_cast<uint8_t>(number_or("configuration", "lockge", 0)) : 0;
  const ResultCode result = zel_report_add_transaction(record, lock, 0);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "settle row of %u not stored: %d",
            static_cast<unsigned>(record->sequence), result);
  }
  return result;
}

}  // namespace

namespace {

// The exchange's timing, with the step's other settings when it has some.
void write_timing(const char* timing) {
  if (timing != nullptr && timing[0] != '\0') zel_config_set_text(kLocal, "lasttime", timing);
}

// Each case works out the new flags and writes its schedule keys; the common tail then copies the
// request, sets the flags and stores the row. For a reversible request that also needs
// confirmation, flags go 5 (unprinted, reversal) when sent, 6 (unprinted, confirmation) when
// approved, 2 once printed and 0 once settled.
ResultCode save_state(uint32_t state, const TransactionRequest* request,
                      TransactionRecord* record, const char* timing) {
  if (record == nullptr || state > ZEL_SETTLE_STATE_FAILED) return ZEL_BAD_ARGUMENT;
  SettleFlags flags = 0;
  switch (state) {
    case ZEL_SETTLE_STATE_CLEAR:
      std::memset(static_cast<void*>(record), 0, sizeof *record);
      record->response_code = ZEL_RESPONSE_CLEARED;
      // The request's policy is asked because the record's own was just zeroed. This returns at
      // once, so the common tail does not fill the cleared record again.
      if (request != nullptr && request->save_to_journal != 0) {
        return zel_report_add_transaction(record, 0, 1);
      }
      return ZEL_OK;
    case ZEL_SETTLE_STATE_SENDING:
      // The row a cut during the send must find: stored before the send.
      if (request == nullptr) return ZEL_OK;
      take_request(*request, record);
      flags = reversal_if(request);
      break;
    case ZEL_SETTLE_STATE_SENT:
      if (request != nullptr) take_request(*request, record);
      // A new exchange under the row's number: what earlier tries counted
      // was another transaction's.
      if (request != nullptr && request->save_to_journal != 0) {
        // The sequence is already the request's here, since take_request ran first.
        forget_row_schedule(record->sequence);
      }
      // State 5 shares the rest but skips the copy above, so the response code set by
      // zel_financial_force_reverse and the row's try count survive.
      [[fallthrough]];
    case ZEL_SETTLE_STATE_REVERSE:
      flags = reversal_if(request);
      if (request != nullptr && (request->reversible != 0 || request->needs_confirmation != 0)) {
        // Also set for a request that only needs confirmation, although that flag is not raised
        // before state 3.
        schedule_settle();
      }
      break;
    case ZEL_SETTLE_STATE_ANSWERED: {
      // Starts afresh instead of adding to the old flags, which is how an approval drops the
      // reversal armed at the send.
      flags = ZEL_SETTLE_UNPRINTED;
      const HostResponseCode code = record->response_code;
      if (code != ZEL_RESPONSE_APPROVED) {
        // An answer refused by validation (a wrong sequence among others)
        // may stand for an approval the host holds: reversed as no answer.
        if ((code == ZEL_RESPONSE_LOGON_NEEDED || code == ZEL_RESPONSE_NO_ANSWER ||
             code == ZEL_RESPONSE_INVALID_ANSWER) &&
            request != nullptr && request->reversible != 0) {
          flags |= ZEL_SETTLE_REVERSAL;
        }
      } else if ((request != nullptr && request->needs_confirmation != 0) ||
                 (record->answer_flags & 1u) != 0) {
        flags |= ZEL_SETTLE_CONFIRMATION;
      }
      break;
    }
    case ZEL_SETTLE_STATE_PRINTED:
      flags = record->settle_flags & ~ZEL_SETTLE_UNPRINTED;
      break;
    case ZEL_SETTLE_STATE_SETTLED:
      // Drops both follow-up bits but keeps the unprinted one, so a settle that ends before the
      // receipt is printed leaves 4.
      flags = record->settle_flags & ZEL_SETTLE_UNPRINTED;
      if (zel_financial_is_financial_transaction(record->type) != 0 &&
          record->save_to_journal != 0) {
        // These global keys may still be wanted by other owed rows; settle_pass calls reschedule
        // afterwards, which sets the time and reminder again while such rows remain.
        in_one_batch([&] {
          write_timing(timing);
          zel_config_remove_config(kLocal, kSettleCounter);
          zel_config_remove_config(kLocal, kSettleTime);
          zel_config_remove_config(kLocal, kSettleShow);
          forget_row_schedule(record->sequence);
        });
      } else {
        in_one_batch([&] {
          write_timing(timing);
          forget_row_schedule(record->sequence);
        });
      }
      // Must come before the store below, so that the rewritten row no longer carries the track
      // data.
      std::memset(record->track2_data, 0, sizeof record->track2_data);
      break;
    case ZEL_SETTLE_STATE_FAILED:
      flags = record->settle_flags;
      // The flags stay as they were, so the row remains owed. Absent counters read as 0, so the
      // first failure writes 1, and the fresh times hold the next automatic try back by "tto"
      // minutes.
      if ((flags & (ZEL_SETTLE_REVERSAL | ZEL_SETTLE_CONFIRMATION)) != 0) {
        const std::string tries = row_key("tries", record->sequence);
        in_one_batch([&] {
          write_timing(timing);
          zel_config_set_datetime(kLocal, kSettleTime, now());
          zel_config_set_number(kLocal, kSettleCounter, number_or(kLocal, kSettleCounter, 0) + 1);
          zel_config_set_number(kRowSection, tries.c_str(), number_or(kRowSection, tries.c_str(), 0) + 1);
          zel_config_set_datetime(kRowSection, row_key("time", record->sequence).c_str(), now());
        });
      } else {
        write_timing(timing);
      }
      break;
  }
  // Comes before the store because it brings over save_to_journal, which decides whether a row is
  // written at all. It also sets the time a later reversal quotes as the reversed transaction's.
  if (request != nullptr) take_common(*request, record);
  record->settle_flags = flags;
  return store(record);
}

}  // namespace

ResultCode zel_financial_save_state(uint32_t state, const TransactionRequest* request,
                                    TransactionRecord* record) {
  return save_state(state, request, record, nullptr);
}

// Passes no request, so the record's own save_to_journal decides about the row, and the other
// states, which depend on a request, are refused.
ResultCode zel_financial_save_settle_state(uint32_t state, TransactionRecord* record,
                                           const char* timing) {
  if (state != ZEL_SETTLE_STATE_SETTLED && state != ZEL_SETTLE_STATE_FAILED) {
    return ZEL_BAD_ARGUMENT;
  }
  return save_state(state, nullptr, record, timing);
}

ResultCode zel_financial_discard_unsent(const TransactionRecord* record, ResultCode send_result) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  // Only these three results mean the request did not go out. After any other the host may have
  // it, so the row must stay to carry its reversal.
  if (send_result != ZEL_CANCELLED && send_result != ZEL_NOT_CONNECTED &&
      send_result != ZEL_SEND_FAILED) {
    return ZEL_OK;
  }
  if (record->save_to_journal == 0) return ZEL_OK;
  return zel_report_remove_transaction(record->sequence);
}

uint8_t zel_financial_settle_show_needed() {
  thread_local Mark mark;
  const int64_t minutes = minutes_since(kSettleShow, mark);
  // The first test keeps an absent key (-1) from counting as due if "stt" is negative. With the
  // default, 9 minutes give 0 and 10 give 1.
  return minutes >= 0 && minutes >= number_or(kLocal, "stt", 10) ? 1 : 0;
}

uint8_t zel_financial_settle_needed() {
  thread_local Mark mark;
  const int64_t minutes = minutes_since(kSettleTime, mark);
  if (minutes < 0 || minutes < number_or("configuration", "tto", 3)) return 0;
  // The limit itself still passes: with "trc" at 10 a counter of 10 allows another try and 11
  // stops them.
  return number_or(kLocal, kSettleCounter, 0) <= number_or("configuration", "trc", 10) ? 1 : 0;
}


uint32_t zel_financial_settle_tries(uint32_t sequence) {
  const int32_t tries = number_or(kRowSection, row_key("tries", sequence).c_str(), 0);
  return tries > 0 ? static_cast<uint32_t>(tries) : 0u;
}

uint8_t zel_financial_settle_row_due(uint32_t sequence) {
  // Widened to a signed type because comparing unsigned tries with a negative "trc" would turn the
  // limit into a huge number.
  if (static_cast<int64_t>(zel_financial_settle_tries(sequence)) >
      number_or("configuration", "trc", 10)) {
    return 0;
  }
  DateTimeRecord last{};
  // No stored time means no failed try since the row's schedule was last forgotten, so it is due
  // without waiting.
  if (zel_config_get_datetime(kRowSection, row_key("time", sequence).c_str(), &last) != ZEL_OK) {
    return 1;
  }
  const int64_t minutes = zel_datetime_get_minute_distance(now(), last);
  return minutes >= number_or("configuration", "tto", 3) ? 1 : 0;
}

// Clears this row's tries and time only; the global "settle-counter" keeps its value.
void zel_financial_settle_restart_count(uint32_t sequence) { forget_row_schedule(sequence); }
