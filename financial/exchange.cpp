// The host exchange: connection wait, numbering, send, receive and the
// post-receive step of one request, with the settle states around them.
#include "financial/exchange.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "comm/network.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/keypad.h"
#include "financial/answer.h"
#include "financial/settle.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "storage/profiling.h"
#include "tms/tms.h"
#include "ui/dialogs.h"

namespace {

constexpr uint32_t kUnnumberedType = 4159;
constexpr int32_t kFallbackMaxSequence = 65535;
constexpr uint32_t kWaitStateReceiving = 7;
constexpr uint32_t kKeyQueue = 0;
constexpr uint32_t kConnectQueue = 1;
constexpr uint32_t kPollSleepMs = 100;

constexpr uint32_t kConfirmationTimingTypes[] = {58,  281, 289, 291,   293,  295,
                                                 299, 301, 317, 12698, 39322};
constexpr uint32_t kLogonTypes[] = {131, 4158, 114};
constexpr uint32_t kWidgetStateTypes[] = {39, 8858, 25, 4156};

template <size_t N>
bool one_of(uint32_t value, const uint32_t (&set)[N]) {
  for (uint32_t entry : set) {
    if (entry == value) return true;
  }
  return false;
}

// The record as the send left it (code 506), per thread: a send and its
// post-receive run on one thread (the main thread for a transaction, the
// worker for a background settle). An answer that fails its checks puts the
// record back to this copy, so that nothing of it is kept.
struct SentCopy {
  const TransactionRecord* record = nullptr;
  std::unique_ptr<TransactionRecord> copy;
};

struct ExchangeState {
  std::atomic<uint32_t> send_start_tick{0};
};

ExchangeState& state() {
  static ExchangeState s;
  return s;
}

SentCopy& sent_copy() {
  thread_local SentCopy copy;
  return copy;
}

void keep_sent_copy(const TransactionRecord* record) {
  SentCopy& sent = sent_copy();
  if (!sent.copy) sent.copy = std::make_unique<TransactionRecord>();
  std::memcpy(static_cast<void*>(sent.copy.get()), record, sizeof *record);
  sent.record = record;
}

// Back to the record as the send left it; without a copy of this record the
// answer's code at least becomes "no answer".
void restore_sent_copy(TransactionRecord* record) {
  SentCopy& sent = sent_copy();
  if (sent.record == record && sent.copy) {
    std::memcpy(static_cast<void*>(record), sent.copy.get(), sizeof *record);
    return;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "No copy of the sent record, answer code reset only");
  record->response_code = ZEL_RESPONSE_NO_ANSWER;
}

int32_t local_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number("local", key, &value);
  return value;
}

// Nothing reached the host: the record is the cleared one of state 0 again.
void clear_unsent(TransactionRecord* record) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->response_code = ZEL_RESPONSE_CLEARED;
}

// The connect's code: 0 only for a connected handle (a result left in the
// thread manager by earlier work must not count as a connect), 4 for a user
// cancel, else 175.
ResultCode connect_code(const NetworkHandle* handle, ResultCode waited) {
  if (handle->state == ZEL_CONNECT_CONNECTED) return ZEL_OK;
  if (waited == ZEL_CANCELLED || handle->result == ZEL_CANCELLED) return ZEL_CANCELLED;
  return ZEL_NOT_CONNECTED;
}

// Appends to the request's extra information; false when it does not fit.
bool append_extra_info(TransactionRequest* request, const char* format, const char* value) {
  const size_t used = strnlen(request->extra_info, sizeof request->extra_info);
  if (used >= sizeof request->extra_info) return false;
  const size_t room = sizeof request->extra_info - used;
  const int written = std::snprintf(request->extra_info + used, room, format, value);
  if (written < 0 || static_cast<size_t>(written) >= room) {
    request->extra_info[used] = '\0';
    return false;
  }
  return true;
}

ResultCode number_request(TransactionRequest* request) {
  int32_t sequence = 0;
  ResultCode result = zel_config_get_number("financial", "seq num", &sequence);
  if (result != ZEL_OK) return result;
  int32_t max = 0;
  result = zel_config_get_number("configuration", "max seq num", &max);
  if (result != ZEL_OK) return result;
  if (max <= 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "max seq num %d is not positive, %d used", max,
            kFallbackMaxSequence);
    max = kFallbackMaxSequence;
  }
  request->sequence = static_cast<uint32_t>(sequence);
  result = zel_config_set_number("financial", "seq num", sequence % max + 1);
  if (result != ZEL_OK) return result;
  if (request->sequence < request->last_success_sequence) {
    request->last_success_sequence = request->sequence;
  }
  ZEL_LOG(ZEL_LOG_INFO, "sequence number is: %d", static_cast<int>(request->sequence));
  return ZEL_OK;
}

// The flags an answer raises, only once it passed validation and the field
// check: the management update and "logon needed" (a code 501 sets it; an
// approved logon clears it only when its answer was applied).
void record_answer_flags(const TransactionRecord* record) {
  if ((record->answer_flags & 4u) != 0) {
    zel_tms_set_update_needed();
    ZEL_LOG(ZEL_LOG_INFO, "TMS Update is required");
  }
  if (record->response_code == ZEL_RESPONSE_LOGON_NEEDED) {
    zel_config_set_number("financial", "logon needed", 1);
  }
}

}  // namespace

ResultCode zel_financial_send(NetworkHandle* handle, TransactionRequest* request,
                              TransactionRecord* record) {
  if (handle == nullptr || request == nullptr || record == nullptr) return ZEL_NET_FAILURE_171;
  state().send_start_tick = zel_sys_get_tick();
  if (zel_financial_save_state(ZEL_SETTLE_STATE_CLEAR, request, record) != ZEL_OK) {
    return ZEL_NET_FAILURE_171;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Waiting for connect: %d", static_cast<int>(handle->queue));
  ResultCode waited = ZEL_OK;
  zel_thread_manager_wait(handle->queue, &waited, zel_financial_wait_connect);
  const ResultCode connected = connect_code(handle, waited);
  if (connected != ZEL_OK) return connected;

  if (zel_profiling_timed("zel_financial_set_final_info",
                          [&] { return zel_financial_set_final_info(request); }) != ZEL_OK) {
    return ZEL_NET_FAILURE_171;
  }
  // The row that a cut during the send must find is committed before the
  // first byte leaves; when it cannot be, nothing is sent.
  if (zel_financial_save_state(ZEL_SETTLE_STATE_SENDING, request, record) != ZEL_OK) {
    clear_unsent(record);
    return ZEL_NET_FAILURE_171;
  }
  // Stale input goes before the request leaves: once it is out, what waits
  // may already be its answer (a serial dongle can answer that quickly).
  zel_network_flush(handle);
  ResultCode sent = request->packet_send != nullptr ? request->packet_send(handle, request)
                                                    : ZEL_SEND_FAILED;
  if (sent != ZEL_OK && sent != ZEL_CANCELLED && sent != ZEL_NOT_CONNECTED) {
    sent = ZEL_SEND_FAILED;
  }
  if (sent != ZEL_OK) {
    const ResultCode discarded = zel_financial_discard_unsent(record, sent);
    if (discarded != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "Row of the unsent request not removed: %d", discarded);
    }
    clear_unsent(record);
    return sent;
  }
  const ResultCode stored = zel_financial_save_state(ZEL_SETTLE_STATE_SENT, request, record);
  if (stored != ZEL_OK) {
    // The request is out: its answer still counts, and the row state 1
    // stored already asks for the reversal.
    ZEL_LOG(ZEL_LOG_WARNING, "Sent state not stored: %d", stored);
  }
  keep_sent_copy(record);
  return ZEL_OK;
}

ResultCode zel_financial_send_receive(NetworkHandle* handle, TransactionRequest* request,
                                      TransactionRecord* record, uint8_t* sent) {
  if (sent != nullptr) *sent = 0;
  // What older transactions still owe this host goes before the new request.
  // A handle it leaves unconnected fails the send below as not connected.
  zel_financial_settle_before_request(handle, request);
  const ResultCode send_result = zel_financial_send(handle, request, record);
  if (send_result != ZEL_OK) return send_result;
  if (sent != nullptr) *sent = 1;
  const ResultCode received = zel_financial_receive_direct(handle, request, record);
  const ResultCode result = zel_financial_post_receive(request, record, nullptr, received);
  zel_financial_close_unanswered(handle, record, received, result);
  return result;
}

void zel_financial_close_unanswered(NetworkHandle* handle, const TransactionRecord* record,
                                    ResultCode received, ResultCode post_received) {
  if (handle == nullptr || record == nullptr) return;
  const bool taken = received == ZEL_OK && post_received != ZEL_UNPACK_FAILED &&
                     record->response_code != ZEL_RESPONSE_INVALID_ANSWER;
  if (!taken) zel_network_drop_connection(handle);
}

void zel_financial_wait_connect() {
  const uint32_t cut = static_cast<uint32_t>(local_number("cut", 6));
  const uint32_t cct = static_cast<uint32_t>(local_number("cct", 20));
  const uint32_t now = zel_sys_get_tick();
  const uint32_t since_send = now - state().send_start_tick.load();
  const uint32_t since_connect = now - zel_network_get_connect_time();
  if (since_send > cut * 100u && since_connect > cct * 100u && zel_kb_checkKey('C') == 1) {
    zel_thread_manager_add_task_ex(kKeyQueue, "zel_thread_manager_noop", zel_thread_manager_noop,
                                   nullptr, nullptr, ZEL_TM_ONE_SHOT);
    zel_thread_manager_skip_last(kConnectQueue);
  } else {
    zel_sys_delay(kPollSleepMs);
  }
  zel_kb_ClearBuffer();
}

uint32_t zel_financial_receive(void* argument) {
  auto* task = static_cast<FinancialReceiveArgument*>(argument);
  zel_thread_manager_clear_error();
  ZEL_LOG(ZEL_LOG_INFO, "Receiving...");
  ResultCode result = ZEL_FAILURE;
  if (task != nullptr && task->request != nullptr && task->request->packet_receive != nullptr) {
    result = task->request->packet_receive(task->handle, task->record);
  }
  ZEL_LOG(ZEL_LOG_INFO, "receive result: %d", result);
  zel_thread_manager_show_error("", result);
  return 1;
}

ResultCode zel_financial_receive_background(NetworkHandle* handle, TransactionRequest* request,
                                            TransactionRecord* record,
                                            ResultCode* header_printed) {
  if (header_printed != nullptr) *header_printed = ZEL_OK;
  if (handle == nullptr || request == nullptr || record == nullptr) return ZEL_FAILURE;
  // The header is printed from the copy the send kept: the worker writes
  // the record meanwhile.
  SentCopy& sent = sent_copy();
  const TransactionRecord* header = sent.record == record && sent.copy ? sent.copy.get() : nullptr;
  if (request->cardholder_receipt != 0 && header == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "No copy of the sent record, header printed after the receive");
  }
  record->key_type = request->key_type;
  FinancialReceiveArgument argument{request, record, handle};
  if (zel_thread_manager_add_task_ex(kConnectQueue, "zel_financial_receive", zel_financial_receive,
                                     nullptr, &argument, ZEL_TM_ONE_SHOT) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Receive task not queued");
    return ZEL_RECEIVE_FAILED;
  }
  zel_thread_manager_set_state(kWaitStateReceiving);
  ResultCode printed = ZEL_OK;
  if (request->cardholder_receipt != 0 && header != nullptr) {
    printed = zel_profiling_timed("zel_receipt_print_header", [&] {
      return zel_receipt_print_receipt(header, 1, 0, 0, 1, 0, nullptr);
    });
  }
  ResultCode result = ZEL_RECEIVE_FAILED;
  if (zel_thread_manager_wait(handle->queue, &result, nullptr) != ZEL_OK) {
    // Called on the worker itself: the task queued behind this one has not
    // run and must not outlive its argument.
    zel_thread_manager_remove_task(kConnectQueue, zel_financial_receive);
    result = zel_financial_receive_direct(handle, request, record);
  }
  if (request->cardholder_receipt != 0 && header == nullptr) {
    printed = zel_profiling_timed("zel_receipt_print_header", [&] {
      return zel_receipt_print_receipt(record, 1, 0, 0, 1, 0, nullptr);
    });
  }
  if (header_printed != nullptr) *header_printed = printed;
  return result;
}

ResultCode zel_financial_receive_direct(NetworkHandle* handle, TransactionRequest* request,
                                        TransactionRecord* record) {
  if (request == nullptr || record == nullptr || request->packet_receive == nullptr) {
    return ZEL_RECEIVE_FAILED;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Receiving...");
  record->key_type = request->key_type;
  const ResultCode result = request->packet_receive(handle, record);
  ZEL_LOG(ZEL_LOG_INFO, "receive result: %d", result);
  return result;
}

ResultCode zel_financial_post_receive(TransactionRequest* request, TransactionRecord* record,
                                      const TransactionRecord* previous,
                                      ResultCode receive_result) {
  if (request == nullptr || record == nullptr) return ZEL_FAILURE;
  ResultCode result = receive_result;
  if (receive_result == ZEL_OK) {
    result = request->packet_validate != nullptr ? request->packet_validate(request, record)
                                                 : ZEL_FAILURE;
    if (result != ZEL_OK) {
      // Nothing of a refused answer is kept: its sequence number (of
      // another request, maybe) would name another journal row.
      ZEL_LOG(ZEL_LOG_WARNING, "Answer failed validation: %d", result);
      restore_sent_copy(record);
      record->response_code = ZEL_RESPONSE_INVALID_ANSWER;
    } else {
      record->type = request->type;
      char field[48] = {};
      if (zel_financial_check_response(request, record, field, sizeof field) != ZEL_OK) {
        ZEL_LOG(ZEL_LOG_WARNING, "Answer field refused: %s", field);
        restore_sent_copy(record);
        result = ZEL_UNPACK_FAILED;
      } else {
        record_answer_flags(record);
        result = zel_financial_use_response(request, record);
        if (result == ZEL_OK && record->response_code == ZEL_RESPONSE_APPROVED &&
            one_of(request->type, kLogonTypes)) {
          zel_config_set_number("financial", "logon needed", 0);
        }
      }
    }
    if (previous != nullptr) {
      record->carried_number = previous->carried_number;
      std::memcpy(record->carried_text, previous->carried_text, sizeof record->carried_text);
    }
  } else {
    // A MAC failure is marked 501 by the packet receive itself (keys out of
    // step): that one asks for a logon. Any other failed receive may have
    // written part of an answer into the record; it goes back to the record
    // the send left (506).
    if (receive_result == ZEL_MAC_CHECK_FAILED) {
      if (record->response_code == ZEL_RESPONSE_LOGON_NEEDED) {
        zel_config_set_number("financial", "logon needed", 1);
      }
    } else {
      restore_sent_copy(record);
    }
  }
  const ResultCode stored = zel_financial_save_state(ZEL_SETTLE_STATE_ANSWERED, request, record);
  if (stored != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "Answered state not stored: %d", stored);
  if (request->cardholder_receipt != 0 || one_of(record->type, kWidgetStateTypes)) {
    zel_widget_state_actions(record->response_code == ZEL_RESPONSE_APPROVED ? 2 : 1);
  }
  return result;
}

ResultCode zel_financial_set_final_info(TransactionRequest* request) {
  if (request == nullptr) return ZEL_NET_FAILURE_171;
  if (request->invoice_number[0] != '\0' &&
      !append_extra_info(request, "ID=%s;", request->invoice_number)) {
    ZEL_LOG(ZEL_LOG_WARNING, "Extra information full, request not sent");
    return ZEL_NET_FAILURE_171;
  }
  if (request->type != kUnnumberedType) zel_sys_get_datetime(&request->date_time);
  request->network_type = zel_network_get_type();
  if (request->sequence == 0 && request->type != kUnnumberedType) {
    const ResultCode result = number_request(request);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

void zel_financial_format_timing(uint32_t type, uint32_t sequence, uint32_t ticks, char* text,
                                 size_t size) {
  if (text == nullptr || size == 0) return;
  const char* format = one_of(type, kConfirmationTimingTypes) ? "%dC=%.2f;" : "%d=%.2f;";
  std::snprintf(text, size, format, static_cast<int>(sequence), ticks / 100.0);
}

void zel_financial_timing_text(const TransactionRecord* record, char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (record == nullptr) return;
  const uint32_t elapsed = zel_sys_get_tick() - state().send_start_tick.load();
  zel_financial_format_timing(record->type, record->sequence, elapsed, text, size);
}

ResultCode zel_financial_save_timing(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_FAILURE;
  char text[64] = {};
  zel_financial_timing_text(record, text, sizeof text);
  return zel_config_set_text("local", "lasttime", text);
}

ResultCode zel_financial_trim_journal_step() {
  int32_t mrc = 0;
  int32_t mrk = 0;
  zel_config_get_number("configuration", "mrc", &mrc);
  zel_config_get_number("configuration", "mrk", &mrk);
  if (static_cast<int64_t>(mrc) - mrk <= 0) return ZEL_OK;
  return zel_report_trim_step(mrc, mrk);
}

void zel_financial_set_send_start_tick(uint32_t tick) { state().send_start_tick = tick; }

void zel_financial_exchange_reset_state() {
  state().send_start_tick = 0;
  SentCopy& sent = sent_copy();
  sent.record = nullptr;
  sent.copy.reset();
}
