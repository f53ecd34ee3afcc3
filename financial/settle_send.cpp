// Settle sending: the reversal or confirmation a record still owes, built
// from the stored record, sent at once or as a worker task with its own heap
// copy, and the settle of the newest journal row at start-up, from the idle
// loop and on demand.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "comm/network.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
#include "financial/financial.h"
#include "financial/settle.h"
#include "financial/transaction_type.h"
#include "receipt/report.h"
#include "security/keys.h"
#include "security/kms.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "ui/dialogs.h"

namespace {

constexpr uint32_t kSettleQueue = 1;
constexpr uint32_t kStateConnecting = 5;
constexpr uint32_t kTypeSettle = 254;
// The response code of a host that could not verify the request's MAC.
constexpr uint32_t kKeysRefused = 63;
constexpr uint32_t kLogon = 131;
constexpr uint32_t kChannelManagerLogon = 4158;
// Owed rows one pass looks at: more would be a journal gone wrong.
constexpr size_t kPassRows = 200;

// A record with its handle, owned by one settle task. The handle is a
// pointer: it must survive the copy whole on a 64-bit build too.
struct SettleBlock {
  TransactionRecord record;
  NetworkHandle* handle;
};

template <size_t N>
void config_text(const char* section, const char* key, char (&out)[N], const char* fallback) {
  if (zel_config_get_text(section, key, out, N) != ZEL_OK) {
    std::snprintf(out, N, "%s", fallback);
  }
}

template <size_t N, size_t M>
void copy_text(char (&target)[N], const char (&source)[M]) {
  const size_t length = strnlen(source, (N < M ? N : M) - 1);
  std::memset(target, 0, N);
  std::memcpy(target, source, length);
}

DateTimeRecord now() {
  DateTimeRecord time{};
  zel_sys_get_datetime(&time);
  return time;
}

uint32_t destination_for(uint32_t type) {
  if (zel_transaction_use_channel_manager(type)) return ZEL_DEST_CHANNEL_MANAGER;
  if (zel_transaction_use_ulmir2(type)) return ZEL_DEST_ULMIR2;
  return ZEL_DEST_FINANCIAL;
}

void wipe(void* block, size_t size) { OPENSSL_cleanse(block, size); }

bool owes(const TransactionRecord& record) {
  return (record.settle_flags & (ZEL_SETTLE_REVERSAL | ZEL_SETTLE_CONFIRMATION)) != 0;
}

int32_t config_number(const char* section, const char* key, int32_t fallback) {
  int32_t value = 0;
  return zel_config_get_number(section, key, &value) == ZEL_OK ? value : fallback;
}

bool is_logon(uint32_t type) { return type == 131 || type == 4158 || type == 114; }

bool logon_needed() {
  int32_t needed = 0;
  return zel_config_get_number("financial", "logon needed", &needed) == ZEL_OK && needed == 1;
}

// One settle exchange into a cleared answer, its timing text taken for the
// settle's own commit. A connection whose answer failed is closed by the
// exchange itself, so a late answer of an earlier request is never read here.
ResultCode exchange(NetworkHandle* handle, const TransactionRecord& record,
                    TransactionRequest* request, TransactionRecord* answer, char* timing,
                    size_t timing_size) {
  std::memset(static_cast<void*>(request), 0, sizeof *request);
  uint8_t due = 0;
  zel_financial_prepare_settle_packet(&record, request, &due);
  zel_financial_set_packet_functions(request);
  // Signed under the working keys of its own destination, whatever a
  // transaction on the main thread has in force meanwhile.
  request->key_type = zel_transaction_use_channel_manager(request->type) != 0
                          ? ZEL_KEY_TYPE_CM_WORKING
                          : ZEL_KEY_TYPE_WORKING;
  if (handle == nullptr) return ZEL_NOT_CONNECTED;
  uint8_t sent = 0;
  const ResultCode result = zel_financial_send_receive(handle, request, answer, &sent);
  zel_financial_timing_text(answer, timing, timing_size);
  return result;
}

}  // namespace

void zel_financial_prepare_settle_packet(const TransactionRecord* record,
                                         TransactionRequest* request, uint8_t* has_settle) {
  if (record == nullptr || request == nullptr || has_settle == nullptr) return;
  *has_settle = 1;
  if ((record->settle_flags & ZEL_SETTLE_REVERSAL) != 0) {
    uint8_t carries_amount = 0;
    request->type = zel_transaction_reversal_type(record->type, &carries_amount);
    if (carries_amount != 0) copy_text(request->amount, record->amount);
    if (record->type == 8857) {
      std::snprintf(request->quenlor_card.entry_code, sizeof request->quenlor_card.entry_code,
                    "%02x", record->quenlor_card.pin_entry_flag != 0 ? 0x10 : 0x31);
    }
    int32_t last = 0;
    if (zel_config_get_number("financial", "lst succ seq num", &last) == ZEL_OK) {
      request->last_success_sequence = static_cast<uint32_t>(last);
    }
    request->date_time = now();
    request->reversed_date_time = record->conf_rev_date_time;
    request->reversed_sequence = record->sequence;
    std::snprintf(request->reversal_marker, sizeof request->reversal_marker, "0");
  } else if ((record->settle_flags & ZEL_SETTLE_CONFIRMATION) != 0) {
    request->type = zel_transaction_confirmation_type(record->type);
    request->date_time = now();
    request->sequence = record->sequence;
  } else {
    *has_settle = 0;
    return;
  }
  const bool channel_manager = zel_transaction_use_channel_manager(request->type) != 0;
  config_text("configuration", channel_manager ? "mculmir" : "mc", request->merchant_code, "0");
  zel_sys_getAPVersion(&request->app_version);
  request->network_type = zel_network_get_type();
  config_text("local", "lasttime", request->extra_info, "");
  config_text("configuration", channel_manager ? "tculmir" : "tc", request->terminal_code, "0");
  config_text("configuration", "tui", request->terminal_unique_id, "0");
  zel_sys_getSN(request->serial_number, sizeof request->serial_number);
  int32_t dukpt = 0;
  if (zel_config_get_number("configuration", "kmsdukpte", &dukpt) == ZEL_OK && dukpt != 0) {
    request->dukpt = 1;
    zel_kms_dukpt_generate_ksn(request->ksn);
  }
}

ResultCode zel_financial_settle(NetworkHandle* handle, TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  if (!owes(*record)) {
    zel_thread_manager_set_state(0);
    return ZEL_OK;
  }
  auto request = std::make_unique<TransactionRequest>();
  auto answer = std::make_unique<TransactionRecord>();
  {
    uint8_t due = 0;
    zel_financial_prepare_settle_packet(record, request.get(), &due);
  }
  NetworkHandle* used = zel_network_update_handle_by_type(handle, record->type);
  char timing[64] = {};
  ResultCode result = exchange(used, *record, request.get(), answer.get(), timing, sizeof timing);
  // Nothing went out: the connection was dropped after an earlier exchange
  // (the transaction's own, whose answer never came) or never came up. A
  // connection of its own is not the retry, so a reversal gets the same
  // two sends on two connections as a confirmation on a live one.
  if (result == ZEL_NOT_CONNECTED && used != nullptr &&
      zel_network_connect_again(used) == ZEL_OK) {
    result = exchange(used, *record, request.get(), answer.get(), timing, sizeof timing);
  }
  if ((result == ZEL_NOT_CONNECTED || result == ZEL_SEND_FAILED ||
       result == ZEL_RECEIVE_FAILED) &&
      used != nullptr && zel_network_reconnect(used) == ZEL_OK) {
    result = exchange(used, *record, request.get(), answer.get(), timing, sizeof timing);
  }
  // Wrong keys (the host refused the MAC, or its answer failed ours): the
  // host has not taken the follow-up. It waits for the logon.
  if (result == ZEL_MAC_CHECK_FAILED ||
      (result == ZEL_OK && answer->response_code == kKeysRefused)) {
    zel_config_set_number("financial", "logon needed", 1);
    result = ZEL_MAC_CHECK_FAILED;
  }
  // Any other validated answer ends the settle whatever its code: a host
  // that declines a reversal or confirmation (one it never saw, a duplicate)
  // declines it again on every retry. Only a failed exchange or a refused
  // answer leaves it owed.
  const bool settled = result == ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "settle of %u (type %u): result %d, answer code %u",
          static_cast<unsigned>(record->sequence), static_cast<unsigned>(request->type), result,
          static_cast<unsigned>(answer->response_code));
  zel_financial_save_settle_state(settled ? ZEL_SETTLE_STATE_SETTLED : ZEL_SETTLE_STATE_FAILED,
                                  record, timing);
  if (used != nullptr && used != handle) zel_network_close(used, 1);
  wipe(request.get(), sizeof *request);
  wipe(answer.get(), sizeof *answer);
  if (settled) return ZEL_OK;
  return result != ZEL_OK ? result : ZEL_FAILURE;
}

namespace {

// One settle at a time, whichever thread: two passes over the same owed row
// would send its follow-up twice. A pass that finds another running leaves
// the rows to it.
std::mutex& settle_lock() {
  static std::mutex lock;
  return lock;
}

// The owed rows, oldest first; none when the journal cannot say.
std::vector<uint32_t> owed_rows() {
  std::vector<uint32_t> sequences(kPassRows);
  size_t count = 0;
  if (zel_report_owed_sequences(sequences.data(), sequences.size(), &count) != ZEL_OK) count = 0;
  sequences.resize(count);
  return sequences;
}

bool load_row(uint32_t sequence, TransactionRecord* record) {
  const std::string text = std::to_string(sequence);
  return zel_report_transaction_get(text.c_str(), record) == ZEL_OK && record->sequence == sequence;
}

// The schedule after a pass: the next automatic pass "tto" minutes on while
// a row may still be tried, the reminder while any is owed.
void reschedule() {
  const std::vector<uint32_t> left = owed_rows();
  if (left.empty()) {
    zel_config_remove_config("local", "settle-time");
    zel_config_remove_config("local", "settle-show");
    return;
  }
  bool triable = false;
  for (uint32_t sequence : left) {
    if (static_cast<int64_t>(zel_financial_settle_tries(sequence)) <= config_number("configuration", "trc", 10)) {
      triable = true;
      break;
    }
  }
  const bool batched = zel_config_start() == ZEL_OK;
  DateTimeRecord shown{};
  if (zel_config_get_datetime("local", "settle-show", &shown) != ZEL_OK) {
    zel_config_set_datetime("local", "settle-show", now());
  }
  if (triable) {
    zel_config_set_datetime("local", "settle-time", now());
  } else {
    zel_config_remove_config("local", "settle-time");
  }
  if (batched) zel_config_end(1);
}

// The logon the owed rows wait for, on the pass's handle (connected again
// when an earlier exchange dropped it): true once its answer was applied.
bool log_on(NetworkHandle* handle, uint32_t destination) {
  if (handle == nullptr || destination == ZEL_DEST_ULMIR2) return false;
  auto request = std::make_unique<TransactionRequest>();
  auto answer = std::make_unique<TransactionRecord>();
  const uint32_t type = destination == ZEL_DEST_CHANNEL_MANAGER ? kChannelManagerLogon : kLogon;
  if (zel_financial_init_transaction(type, 0, request.get()) != ZEL_OK) return false;
  uint8_t sent = 0;
  ResultCode result = zel_financial_send_receive(handle, request.get(), answer.get(), &sent);
  if (result == ZEL_NOT_CONNECTED && zel_network_connect_again(handle) == ZEL_OK) {
    std::memset(static_cast<void*>(answer.get()), 0, sizeof *answer);
    result = zel_financial_send_receive(handle, request.get(), answer.get(), &sent);
  }
  ZEL_LOG(ZEL_LOG_INFO, "logon before the owed rows: result %d, answer code %u", result,
          static_cast<unsigned>(answer->response_code));
  wipe(request.get(), sizeof *request);
  wipe(answer.get(), sizeof *answer);
  return result == ZEL_OK && !logon_needed();
}

// The owed rows of one destination on the handle, oldest first; with
// `scheduled` only those whose own schedule is due. Stops at the first row
// that stays owed. With "logon needed" set the logon goes first, and
// nothing more when it fails. The caller holds the settle lock.
ResultCode settle_rows(NetworkHandle* handle, uint32_t destination, bool scheduled) {
  if (logon_needed() && !log_on(handle, destination)) {
    ZEL_LOG(ZEL_LOG_INFO, "owed rows wait for the logon");
    return ZEL_OK;
  }
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = ZEL_OK;
  for (uint32_t sequence : owed_rows()) {
    if (logon_needed()) break;
    if (!load_row(sequence, record.get()) || !owes(*record) ||
        destination_for(record->type) != destination) {
      continue;
    }
    if (scheduled && zel_financial_settle_row_due(sequence) == 0) continue;
    ZEL_LOG(ZEL_LOG_INFO, "settling owed row %u (flags %u, tries %u)",
            static_cast<unsigned>(sequence), static_cast<unsigned>(record->settle_flags),
            static_cast<unsigned>(zel_financial_settle_tries(sequence)));
    result = zel_financial_settle(handle, record.get());
    if (result != ZEL_OK) break;
  }
  wipe(record.get(), sizeof *record);
  return result;
}

// A pass, or nothing when another one runs.
ResultCode settle_pass(NetworkHandle* handle, uint32_t destination, bool scheduled) {
  std::unique_lock<std::mutex> lock(settle_lock(), std::try_to_lock);
  if (!lock.owns_lock()) {
    ZEL_LOG(ZEL_LOG_INFO, "a settle pass runs already");
    return ZEL_OK;
  }
  const ResultCode result = settle_rows(handle, destination, scheduled);
  reschedule();
  return result;
}

// A pass queued on the worker: its handle and destination, and the record a
// transaction handed over when its row is not in the journal.
struct PassBlock {
  NetworkHandle* handle = nullptr;
  uint32_t destination = ZEL_DEST_FINANCIAL;
  bool with_record = false;
  TransactionRecord record;
};

uint32_t run_pass(void* block) {
  auto* pass = static_cast<PassBlock*>(block);
  if (pass == nullptr) return 1;
  settle_pass(pass->handle, pass->destination, true);
  // A journalled record's row is the truth, and the pass above has taken
  // it: the copy's flags are those of before. Only a record never
  // journalled has nothing but this copy to say what it owes.
  if (pass->with_record && pass->record.save_to_journal == 0 && owes(pass->record)) {
    std::lock_guard<std::mutex> lock(settle_lock());
    zel_financial_settle(pass->handle, &pass->record);
  }
  return 1;
}

void free_pass(void* block) {
  auto* pass = static_cast<PassBlock*>(block);
  if (pass == nullptr) return;
  wipe(&pass->record, sizeof pass->record);
  delete pass;
}

ResultCode queue_pass(NetworkHandle* handle, uint32_t destination, const TransactionRecord* record) {
  zel_thread_manager_set_state(kStateConnecting);
  auto* block = new (std::nothrow) PassBlock;
  if (block == nullptr) return ZEL_FAILURE;
  block->handle = handle;
  block->destination = destination;
  if (record != nullptr) {
    block->with_record = true;
    std::memcpy(static_cast<void*>(&block->record), record, sizeof block->record);
  } else {
    std::memset(static_cast<void*>(&block->record), 0, sizeof block->record);
  }
  ZEL_LOG(ZEL_LOG_INFO, "SETTLE ASYNC");
  const ResultCode queued = zel_thread_manager_add_task_ex(
      kSettleQueue, "zel_financial_settle_sync", run_pass, free_pass, block, ZEL_TM_ONE_SHOT);
  if (queued != ZEL_OK) free_pass(block);
  return queued;
}

}  // namespace

uint32_t zel_financial_settle_sync(void* block) {
  auto* settle = static_cast<SettleBlock*>(block);
  if (settle != nullptr) {
    std::lock_guard<std::mutex> lock(settle_lock());
    zel_financial_settle(settle->handle, &settle->record);
  }
  return 1;
}

void zel_financial_settle_sync_free(void* block) {
  auto* settle = static_cast<SettleBlock*>(block);
  if (settle == nullptr) return;
  wipe(settle, sizeof *settle);
  delete settle;
}

ResultCode zel_financial_settle_async(NetworkHandle* handle, const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const uint32_t destination =
      handle != nullptr ? handle->destination : destination_for(record->type);
  return queue_pass(handle, destination, record);
}

ResultCode zel_financial_force_reverse(NetworkHandle* handle, const TransactionRequest* request,
                                       TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  // A pass on the worker may be settling this very row: it ends first.
  std::lock_guard<std::mutex> lock(settle_lock());
  record->response_code = ZEL_RESPONSE_CALLED_OFF;
  zel_financial_save_state(ZEL_SETTLE_STATE_REVERSE, request, record);
  return zel_financial_settle(handle, record);
}

ResultCode zel_financial_settle_owed(uint8_t show_when_none, uint8_t asynchronous) {
  ZEL_LOG(ZEL_LOG_INFO, "start...");
  const std::vector<uint32_t> owed = owed_rows();
  // The destinations the owed rows go to, each settled on a handle of its own.
  std::vector<uint32_t> destinations;
  {
    auto record = std::make_unique<TransactionRecord>();
    for (uint32_t sequence : owed) {
      if (!load_row(sequence, record.get())) continue;
      const uint32_t destination = destination_for(record->type);
      if (std::find(destinations.begin(), destinations.end(), destination) == destinations.end()) {
        destinations.push_back(destination);
      }
    }
    wipe(record.get(), sizeof *record);
  }
  if (destinations.empty()) {
    zel_config_remove_config("local", "settle-time");
    zel_config_remove_config("local", "settle-show");
    if (show_when_none != 0) {
      zel_config_beep();
      zel_widget_show_financial_phrase(kTypeSettle, "no transaction", ZEL_MESSAGE_ERROR);
    }
    return ZEL_OK;
  }
  zel_config_set_datetime("local", "settle-time", now());
  ResultCode first = ZEL_OK;
  for (uint32_t destination : destinations) {
    // The handle's connect, the pass and the handle's destroy queue on the
    // same queue in this order, which keeps the handle alive for the pass.
    NetworkHandle* handle = zel_network_get_handle(destination);
    ResultCode result;
    if (asynchronous != 0) {
      result = queue_pass(handle, destination, nullptr);
    } else {
      zel_thread_manager_set_current_transaction(kTypeSettle);
      zel_thread_manager_clear_error();
      result = settle_pass(handle, destination, false);
      zel_thread_manager_set_current_transaction(0);
    }
    if (handle != nullptr) zel_network_close(handle, 0);
    if (first == ZEL_OK) first = result;
  }
  return first;
}

ResultCode zel_financial_settle_owed_at_start() {
  for (uint32_t sequence : owed_rows()) zel_financial_settle_restart_count(sequence);
  return zel_financial_settle_owed(0, 1);
}

ResultCode zel_financial_settle_before_request(NetworkHandle* handle,
                                               const TransactionRequest* request) {
  if (handle == nullptr || request == nullptr || request->save_to_journal == 0 ||
      zel_financial_is_financial_transaction(request->type) == 0 ||
      is_logon(request->type)) {
    return ZEL_OK;
  }
  return zel_financial_settle_on_handle(handle, destination_for(request->type));
}

ResultCode zel_financial_settle_on_handle(NetworkHandle* handle, uint32_t destination) {
  if (handle == nullptr || owed_rows().empty()) return ZEL_OK;
  const ResultCode settled = settle_pass(handle, destination, false);
  // A settle whose exchange failed closed the connection behind it.
  if (settled != ZEL_OK && handle->state != ZEL_CONNECT_CONNECTED &&
      zel_network_connect_again(handle) != ZEL_OK) {
    return ZEL_NOT_CONNECTED;
  }
  return ZEL_OK;
}
