// Settle sending: the reversal or confirmation a record still owes, built
// from the stored record, sent at once or as a worker task with its own heap
// copy, and the settle of the newest journal row at start-up, from the idle
// loop and on demand.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "comm/network.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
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
  if ((record->settle_flags & (ZEL_SETTLE_REVERSAL | ZEL_SETTLE_CONFIRMATION)) == 0) {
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
  if ((result == ZEL_NOT_CONNECTED || result == ZEL_SEND_FAILED ||
       result == ZEL_RECEIVE_FAILED) &&
      used != nullptr && zel_network_reconnect(used) == ZEL_OK) {
    result = exchange(used, *record, request.get(), answer.get(), timing, sizeof timing);
  }
  // A validated answer ends the settle whatever its code: a host that
  // declines a reversal or confirmation (one it never saw, a duplicate)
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

uint32_t zel_financial_settle_sync(void* block) {
  auto* settle = static_cast<SettleBlock*>(block);
  if (settle != nullptr) zel_financial_settle(settle->handle, &settle->record);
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
  zel_thread_manager_set_state(kStateConnecting);
  auto* block = new (std::nothrow) SettleBlock;
  if (block == nullptr) return ZEL_FAILURE;
  std::memcpy(static_cast<void*>(&block->record), record, sizeof block->record);
  block->handle = handle;
  ZEL_LOG(ZEL_LOG_INFO, "SETTLE ASYNC");
  const ResultCode queued =
      zel_thread_manager_add_task_ex(kSettleQueue, "zel_financial_settle_sync",
                                     zel_financial_settle_sync, zel_financial_settle_sync_free,
                                     block, ZEL_TM_ONE_SHOT);
  if (queued != ZEL_OK) zel_financial_settle_sync_free(block);
  return queued;
}

ResultCode zel_financial_force_reverse(NetworkHandle* handle, const TransactionRequest* request,
                                       TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  record->response_code = ZEL_RESPONSE_CALLED_OFF;
  zel_financial_save_state(ZEL_SETTLE_STATE_REVERSE, request, record);
  return zel_financial_settle(handle, record);
}

ResultCode zel_financial_settle_last_transaction(uint8_t show_when_none, uint8_t asynchronous) {
  ZEL_LOG(ZEL_LOG_INFO, "start...");
  auto record = std::make_unique<TransactionRecord>();
  const ResultCode found = zel_report_get_final_transaction(record.get());
  if (found != ZEL_OK ||
      (record->settle_flags & (ZEL_SETTLE_REVERSAL | ZEL_SETTLE_CONFIRMATION)) == 0) {
    zel_config_remove_config("local", "settle-time");
    zel_config_remove_config("local", "settle-show");
    if (show_when_none != 0) {
      zel_config_beep();
      zel_widget_show_financial_phrase(kTypeSettle, "no transaction", ZEL_MESSAGE_ERROR);
    }
    wipe(record.get(), sizeof *record);
    return ZEL_OK;
  }
  zel_config_set_datetime("local", "settle-time", now());
  // The handle's connect, this settle and the handle's destroy queue on the
  // same queue in this order, which keeps the handle alive for the settle.
  NetworkHandle* handle = zel_network_get_handle(destination_for(record->type));
  ResultCode result;
  if (asynchronous != 0) {
    result = zel_financial_settle_async(handle, record.get());
  } else {
    zel_thread_manager_set_current_transaction(kTypeSettle);
    zel_thread_manager_clear_error();
    result = zel_financial_settle(handle, record.get());
    zel_thread_manager_set_current_transaction(0);
  }
  if (handle != nullptr) zel_network_close(handle, 0);
  wipe(record.get(), sizeof *record);
  return result;
}
