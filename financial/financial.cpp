// The transaction driver: one transaction from the caller's request to its
// result, receipts and settle, and the follow-up transactions that continue
// a finished one in a nested call.
#include "financial/financial.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "comm/network.h"
#include "core/amount.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "financial/balance.h"
#include "financial/card_pin.h"
#include "financial/data_entry.h"
#include "financial/exchange.h"
#include "financial/result_screen.h"
#include "financial/settle.h"
#include "financial/shift.h"
#include "financial/transaction_type.h"
#include "receipt/receipt.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "security/kms.h"
#include "services/muro.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "storage/profiling.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

constexpr uint32_t kPurchase = 33;
constexpr uint32_t kContactlessPurchase = 8857;
constexpr uint32_t kContactlessBalance = 8858;
constexpr uint32_t kFuel = 14745;
constexpr uint32_t kFuelFollowUpMode = 8;
constexpr uint8_t kContactlessRetryReason = 0x10;
constexpr uint32_t kPinpadWaitMs = 1000;

// The mobile top-ups take the address of a text, the number to top up (the
// SIM card's own top-up passes it), when their option is not 0; every other
// type's option is a number and is never read as a text.
constexpr uint32_t kTextOptionTypes[] = {61, 294, 4153};

// A zero option is passed on as the number 0 even for the listed types, so no null text pointer is
// built. For example, type 61 with a non-zero option is read as an address, while type 33 with
// option 5 becomes the number 5. The caller must therefore keep the text alive for as long as the
// parameter is in use.
AskParam ask_param_of(uint32_t type, uintptr_t option) {
  if (option != 0 && std::find(std::begin(kTextOptionTypes), std::end(kTextOptionTypes), type) !=
                         std::end(kTextOptionTypes)) {
    return zel_ask_param_text(reinterpret_cast<const char*>(option));
  }
  return zel_ask_param_number(static_cast<uint32_t>(option));
}

// A key that cannot be read gives the fallback, so a missing setting does not stop a transaction.
int32_t number_or(const char* key, int32_t fallback) {
  int32_t value = 0;
  return zel_config_get_number("configuration", key, &value) == ZEL_OK ? value : fallback;
}

template <size_t N>
ResultCode read_code(const char* key, char (&out)[N]) {
  // N comes from the member's own array type, so the limit follows the member if its size changes.
  // A pointer would not compile here.
  return zel_config_get_text("configuration", key, out, N);
}

// Appends as much of the text as the member holds.
template <size_t N>
void append_text(char (&member)[N], const char* text) {
  // The scan stops at N - 1, so at least one byte is left for the copy even when the member is
  // full or has no terminator. With N = 8 and "abc" stored, used is 3 and the copy is given 5
  // bytes, terminator included.
  const size_t used = strnlen(member, N - 1);
  zel_str_copy(member + used, N - used, text);
}

// The channel manager is tested first, so it wins for a type that both checks accept.
// zel_financial calls this after the follow-up has changed the type, because the next transaction
// may belong to another host than the one just finished.
uint32_t destination_for(uint32_t type) {
  if (zel_transaction_use_channel_manager(type)) return ZEL_DEST_CHANNEL_MANAGER;
  if (zel_transaction_use_ulmir2(type)) return ZEL_DEST_ULMIR2;
  return ZEL_DEST_FINANCIAL;
}

// These answers are kept off the outcome screens: show_outcome and zel_financial_finalize both
// skip their message for them. The only other effect here is a different mode for the merchant
// copy question.
bool is_alarm_code(HostResponseCode code) {
  return code == ZEL_RESPONSE_ALARM_34 || code == ZEL_RESPONSE_ALARM_43 ||
         code == ZEL_RESPONSE_ALARM_63;
}

// The comparison reports "smaller" as ZEL_FAILURE, so that value is an ordering here and not an
// error. Equal amounts are not below the limit.
bool below(const char* amount, const char* limit) {
  return zel_str_NumberStrCmp(amount, limit) == ZEL_FAILURE;
}

void type_title(uint32_t type, char (&title)[ZEL_I18N_TEXT_SIZE]) {
  zel_i18n_gettext(zel_financial_get_type_phrase(type), title);
}

void print_error(uint32_t type) {
  char title[ZEL_I18N_TEXT_SIZE];
  char text[ZEL_I18N_TEXT_SIZE];
  type_title(type, title);
  zel_widget_message(title, zel_i18n_gettext("khata dar chap e gozareh", text), ZEL_MESSAGE_ERROR);
}

// The receipt stage's settings, read once per transaction.
struct ReceiptSettings {
  bool result_screen;  // "frcd": the result screen instead of the header during the receive
  uint32_t result_timeout_ms;
  char small_limit[32];  // "prnrl"
};

// This has to run before the exchange, because result_screen decides how the answer is received. A
// purchase under "prnrl" turns the result screen on even when "frcd" is 0, which keeps the header
// from printing before the answer is known. Without "frct" the screen gets 30 * 1000 = 30000 ms.
ReceiptSettings read_receipt_settings(const TransactionRequest& request) {
  ReceiptSettings s{};
  s.result_screen = number_or("frcd", 0) != 0;
  s.result_timeout_ms = static_cast<uint32_t>(number_or("frct", 30)) * 1000u;
  if (read_code("prnrl", s.small_limit) != ZEL_OK) s.small_limit[0] = '\0';
  if (request.type == kPurchase && below(request.amount, s.small_limit)) s.result_screen = true;
  return s;
}

// The flag is read from the record, not the request: type_screens sets the request's flag for the
// retry while later steps still have to recognise this answer as the first one.
bool first_cardholder_verification(const TransactionRecord& record) {
  return record.type == kContactlessPurchase &&
         record.response_code == ZEL_RESPONSE_CARDHOLDER_VERIFICATION &&
         record.quenlor_card.pin_entry_flag == 0;
}

// The question over the lines of the record's values, for the types whose
// approved details the cardholder confirms; 4 when refused.
ResultCode confirm_details(const TransactionRecord& record,
                           std::initializer_list<const char*> keys) {
  std::string lines;
  for (const char* key : keys) {
    ReceiptValue value{};
    // A value the record does not have is left out, and the question is still asked with the
    // remaining lines.
    if (zel_receipt_get_value(&record, key, &value) != ZEL_OK) continue;
    // Both sizes already count a terminator, so label, space, value and newline fit without being
    // cut.
    char line[sizeof value.label + sizeof value.value + 3];
    std::snprintf(line, sizeof line, "%s %s\n", value.label, value.value);
    lines += line;
  }
  char question[ZEL_I18N_TEXT_SIZE];
  lines += zel_i18n_gettext("aya etelaat ra taeed mikonid qmark", question);
  char title[ZEL_I18N_TEXT_SIZE];
  type_title(record.type, title);
  uint8_t answer = 0;
  const ResultCode asked = zel_widget_confirm(title, lines.c_str(), &answer, 10000);
  // Only an explicit yes within 10 seconds confirms. A timeout or a failed dialog counts as a
  // refusal, just like a no.
  return asked == ZEL_OK && answer == 1 ? ZEL_OK : ZEL_CANCELLED;
}

// Receipt outcome of the type screens and the cardholder copy.
struct PrintOutcome {
  ResultCode failure = ZEL_OK;  // the first print that failed
  // Later results do not replace the first failure, and a later success does not clear it. Callers
  // rely on this when they test failure before printing a further part or marking the transaction
  // printed.
  void note(ResultCode result) {
    if (failure == ZEL_OK && result != ZEL_OK) failure = result;
  }
};

// The three flags after the record select the parts: the header step passes 1, 0, 0, the body step
// passes 0, 1, 1, and this prints both in one go. The cardholder argument is 0 for the merchant
// copy. The result goes both to the caller and into the shared outcome.
ResultCode print_whole(const TransactionRecord& record, uint8_t cardholder, PrintOutcome* out) {
  uint8_t body_not_printed = 0;
  const ResultCode printed =
      zel_receipt_print_receipt(&record, 1, 1, 1, cardholder, 0, &body_not_printed);
  out->note(printed);
  return printed;
}

// The type screens of a transaction without a cardholder copy (or of the
// first contactless answer asking for verification).
ResultCode type_screens(TransactionRequest* request, TransactionRecord* record, ResultCode status,
                        PrintOutcome* prints) {
  // The incoming status is what show_outcome left, and it is returned unchanged unless a case
  // below replaces it. Print failures travel separately in prints, so a paper problem does not
  // turn an approved transaction into a failed one.
  const bool approved = record->response_code == ZEL_RESPONSE_APPROVED;
  switch (record->type) {
    case 39:
    case kContactlessBalance:
    case 4156:
      if (approved) {
        uint8_t print = 0;
        // The balance screen reports through print whether a paper copy is wanted, so the receipt
        // can only come after it.
        status = zel_financial_show_balance(record, &print);
        if (print != 0) print_whole(*record, 1, prints);
      }
      break;
    case 10649:
      if (approved) {
        if (confirm_details(*record, {"kasr-az-yaraneh-display", "kasr-az-hesab-display",
                                      "mablagh-takhfif-display"}) != ZEL_OK) {
          status = ZEL_CANCELLED;
        }
      }
      break;
    case 25:
      if (approved) print_whole(*record, 1, prints);
      break;
    case 41:
    case 55:
      if (approved &&
          confirm_details(*record, {"kasr-az-yaraneh-display", "kasr-az-hesab-display"}) !=
              ZEL_OK) {
        status = ZEL_CANCELLED;
        zel_financial_save_state(ZEL_SETTLE_STATE_REVERSE, request, record);
      }
      break;
    case 17:
      if (approved) {
        if (zel_config_soundIsOn() == 1) {
          zel_sys_beep();
          zel_sys_delay(400);
          zel_sys_beep();
        }
        char title[ZEL_I18N_TEXT_SIZE];
        char text[ZEL_I18N_TEXT_SIZE];
        type_title(record->type, title);
        zel_receipt_SetStatusValue(record->response_code, text, sizeof text, 1);
        zel_widget_message(title, text, ZEL_MESSAGE_SUCCESS);
      }
      break;
    case 19:
      if (approved) {
        char title[ZEL_I18N_TEXT_SIZE];
        type_title(record->type, title);
        uint8_t chosen = 0;
        // When the choice itself fails, nothing is printed or shown and the status stays as it
        // was.
        if (zel_widget_select_show_or_print_info(&chosen, title) == ZEL_OK) {
          if (chosen == 1) {
            print_whole(*record, 1, prints);
          } else {
            status = zel_financial_show_recent_transactions_response(record);
          }
        }
      }
      break;
    case kContactlessPurchase:
      if (record->response_code == ZEL_RESPONSE_CARDHOLDER_VERIFICATION) {
        if (request->quenlor_card.pin_entry_flag == 0) {
          // The follow-up retries once, now with the cardholder's PIN.
          request->quenlor_card.pin_entry_flag = 1;
          std::snprintf(request->quenlor_card.entry_code, sizeof request->quenlor_card.entry_code,
                        "%02x", kContactlessRetryReason);
        } else {
          request->follow_up = nullptr;
        }
      }
      break;
    default:
      break;
  }
  return status;
}

// The outcome text (step after the result screen); may change the status.
ResultCode show_outcome(const TransactionRequest& request, const TransactionRecord& record,
                        bool below_limit, bool shown, ResultCode status) {
  const HostResponseCode code = record.response_code;
  // Nothing is said when the result screen has already given the answer. An approval with neither
  // copy due is silent too, since type_screens then presents the result itself for the types that
  // have a screen.
  if (shown || is_alarm_code(code)) return status;
  if (code == ZEL_RESPONSE_APPROVED && request.cardholder_receipt == 0 &&
      request.merchant_receipt == 0) {
    return status;
  }
  char text[ZEL_I18N_TEXT_SIZE];
  if (first_cardholder_verification(record)) {
    zel_i18n_gettext("cvm", text);
  } else {
    zel_receipt_SetStatusValue(code, text, sizeof text, 1);
  }
  char title[ZEL_I18N_TEXT_SIZE];
  type_title(request.type, title);
  const FinancialPinpadCalls& pinpad = zel_financial_pinpad_calls();
  // The pin pad functions are optional pointers, so each one is tested before it is called. A
  // build or device without them simply skips the second display.
  const bool pinpad_active = pinpad.is_active != nullptr && pinpad.is_active() != 0;
  if (pinpad_active && request.cardholder_receipt != 0) {
    zel_widget_wait_message(title, text);
    if (pinpad.show_message != nullptr) pinpad.show_message(title, text, kPinpadWaitMs);
  } else if (request.cardholder_receipt == 0) {
    if (request.type != ZEL_TYPE_CREDIT_MENU) {
      const char* shown_text = text;
      // For these two types a message sent with the answer takes the place of the local status
      // text. An empty one falls back to the local text.
      if ((request.type == 209 || request.type == 217) && record.chm_message[0] != '\0') {
        shown_text = record.chm_message;
      }
      char message[sizeof record.chm_message];
      zel_str_copy(message, sizeof message, shown_text);
      zel_widget_message(title, message, ZEL_MESSAGE_ERROR);
    }
    // Without a cardholder copy the status turns to a failure even when the message was skipped.
    // zel_financial starts a follow-up only on ZEL_OK, so this also stops the chain unless
    // type_screens sets another status afterwards.
    status = ZEL_FAILURE;
  } else if (below_limit) {
    zel_widget_show_message_ex(title, text, nullptr, nullptr, 0, 10000, 0);
  } else {
    zel_widget_wait_message(title, text);
  }
  return status;
}

// The merchant copy question: "rct" seconds (0 times out at once), then
// "rcdp" decides.
void offer_merchant_copy(const TransactionRecord& record, PrintOutcome* prints) {
  char text[ZEL_I18N_TEXT_SIZE];
  uint8_t answer = 0;
  // The timeout comes from "rct" in seconds, so 5 waits 5000 ms. On a timeout "rcdp" supplies the
  // answer: non-zero prints the copy and 0 or a missing key skips it. An explicit no is not
  // overridden.
  const uint8_t mode = is_alarm_code(record.response_code) ? 3 : 2;
  const uint32_t timeout_ms = static_cast<uint32_t>(number_or("rct", 0)) * 1000u;
  const ResultCode asked = zel_widget_confirm_ex(
      "", zel_i18n_gettext("receive merchant receipt", text), &answer, mode, timeout_ms);
  if (asked == ZEL_TIMEOUT) answer = number_or("rcdp", 0) != 0 ? 1 : 0;
  if (answer != 1) return;
  // The merchant copy gets its own outcome, so the error message below concerns this print alone.
  // A cancelled print is not reported as an error, but it is still noted for the caller.
  PrintOutcome merchant;
  print_whole(record, 0, &merchant);
  if (merchant.failure != ZEL_OK && merchant.failure != ZEL_CANCELLED) print_error(record.type);
  prints->note(merchant.failure);
}

// After the receipts: the exchange's timing, the printed state (or the
// print failure shown), the settle of what is owed on the worker, and the
// membership offer after an approval.
void hand_over(NetworkHandle* handle, TransactionRequest* request, TransactionRecord* record,
               const PrintOutcome& prints) {
  // The order matters: the printed state is saved before the settle is started, so the settle can
  // take account of it. A failed print leaves the state unmarked and shows an error, while a
  // cancelled one leaves it unmarked without a message. The settle is started in either case.
  zel_financial_save_timing(record);
  if (prints.failure == ZEL_OK) {
    zel_financial_save_state(ZEL_SETTLE_STATE_PRINTED, request, record);
  } else if (prints.failure != ZEL_CANCELLED) {
    print_error(request->type);
  }
  zel_financial_settle_async(handle, record);
  if (record->response_code == ZEL_RESPONSE_APPROVED) zel_muro_end(handle);
}

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be removed by
// the optimiser.
void wipe(void* block, size_t size) { OPENSSL_cleanse(block, size); }

// A heap request and record, wiped when the level ends: they hold track 2
// and the PIN block.
struct Level {
  std::unique_ptr<TransactionRequest> request = std::make_unique<TransactionRequest>();
  std::unique_ptr<TransactionRecord> record = std::make_unique<TransactionRecord>();
  // The destructor body runs before the two members are destroyed, so the blocks are still owned
  // while they are overwritten. Because this is a destructor, every return path of the owning
  // function is covered. Only the structures' own bytes are cleared, not anything they point to.
  ~Level() {
    wipe(request.get(), sizeof *request);
    wipe(record.get(), sizeof *record);
  }
};

}  // namespace

// Fills a request in stages: type policy, terminal and merchant codes, date and serial data, then
// connection settings and pin pad. zel_transaction_init_end tells how far a type goes, so some
// types return early with the later fields untouched. A failed policy or code read returns at
// once.
ResultCode zel_financial_init_transaction(uint32_t type, uint32_t amount,
                                          TransactionRequest* request) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  ResultCode status = zel_financial_set_type_policy(request, type, amount);
  if (status != ZEL_OK) return status;
  // Channel manager types use their own terminal and merchant codes under separate keys. The
  // unique id under "tui" is shared by both kinds.
  const bool channel_manager = zel_transaction_use_channel_manager(type) != 0;
  status = read_code(channel_manager ? "tculmir" : "tc", request->terminal_code);
  if (status != ZEL_OK) return status;
  status = read_code("tui", request->terminal_unique_id);
  if (status != ZEL_OK) return status;
  status = read_code(channel_manager ? "mculmir" : "mc", request->merchant_code);
  if (status != ZEL_OK) return status;
  const TransactionInitEnd end = zel_transaction_init_end(type);
  // Types that end here get no date, serial number or key serial from this function, and the pin
  // pad is not reset for them.
  if (end == TransactionInitEnd::kAfterCodes) return ZEL_OK;

  status = zel_sys_get_datetime(&request->date_time);
  // The key serial number is generated only when the clock was read and "kmsdukpte" is non-zero.
  // Otherwise this step leaves the dukpt flag as it was.
  if (status == ZEL_OK && number_or("kmsdukpte", 0) != 0) {
    request->dukpt = 1;
    zel_kms_dukpt_generate_ksn(request->ksn);
  }
  std::memset(request->serial_number, 0, sizeof request->serial_number);
  status = zel_sys_getSN(request->serial_number, sizeof request->serial_number);
  if (status == ZEL_OK) {
    int32_t last = 0;
    status = zel_config_get_number("financial", "lst succ seq num", &last);
    if (status == ZEL_OK) {
      request->last_success_sequence = static_cast<uint32_t>(last);
      status = zel_sys_getAPVersion(&request->app_version);
    }
  }
  if (end == TransactionInitEnd::kAfterAppVersion) return status;

  int32_t ssl = 0;
  const ResultCode ssl_read = zel_config_get_number("configuration", "ssl", &ssl);
  if (ssl_read != ZEL_OK) {
    status = ssl_read;
  } else {
    request->ssl = static_cast<uint8_t>(ssl);
  }
  // The last time is optional: if it cannot be read, extra_info keeps its content and the status
  // is not affected. It is appended and not copied, so text already in the member is kept.
  char lasttime[sizeof request->extra_info] = {};
  if (zel_config_get_text("local", "lasttime", lasttime, sizeof lasttime) == ZEL_OK) {
    append_text(request->extra_info, lasttime);
  }
  if (status != ZEL_OK) return status;
  request->shift_number = zel_shift_get_currentshift_number();
  if (type == kFuel) {
    // The number is the two-digit year, month and day followed by the unpadded sequence. For 7
    // March 2024 and sequence 12 this gives "24030712". It depends on the date read above and on
    // the sequence already being in the request.
    std::snprintf(request->oil_number, sizeof request->oil_number, "%02u%02u%02u%u",
                  static_cast<unsigned>(request->date_time.year % 100),
                  static_cast<unsigned>(request->date_time.month),
                  static_cast<unsigned>(request->date_time.day),
                  static_cast<unsigned>(request->sequence));
  }
  // The reset comes last, and its result becomes the result of the whole set-up: a pin pad that
  // fails here stops the transaction before anything is asked or sent.
  return zel_financial_reset_pinpad();
}

// This matters when zel_financial is given a ready request, as in a follow-up, where the data
// entry is otherwise skipped. Type 35 still needs it when a bill id is present, and type 55 needs
// it regardless.
uint32_t zel_financial_ask_info_needed(const TransactionRequest* request) {
  if (request == nullptr) return 0;
  if (request->type == 35 && request->bill_id[0] != '\0') return 1;
  return request->type == 55 ? 1 : 0;
}

// Runs the exchange and everything after it: settle older debts, send, receive, close what got no
// answer, show the outcome, print, hand over, and offer the merchant copy. The request is changed
// on the way: the receipt flag, follow_up and the contactless retry fields all steer what
// zel_financial does next. previous is the record of the transaction this one continues, and may
// be null.
ResultCode zel_financial_send_receive_finalize(NetworkHandle* handle, TransactionRequest* request,
                                               TransactionRecord* record,
                                               const TransactionRecord* previous) {
  if (request == nullptr || record == nullptr) return ZEL_BAD_ARGUMENT;
  const ReceiptSettings settings = read_receipt_settings(*request);

  // What older transactions still owe this host goes before the new request.
  // A handle it leaves unconnected fails the send below as not connected.
  zel_financial_settle_before_request(handle, request);
  ResultCode status = zel_profiling_timed(
      "zel_financial_send", [&] { return zel_financial_send(handle, request, record); });
  // A failed send leaves before the receipt stage, so there is no outcome screen, print or
  // hand-over. The callers show the message for network failures.
  if (status != ZEL_OK) return status;
  const FinancialPinpadCalls& pinpad = zel_financial_pinpad_calls();
  const bool pinpad_active = pinpad.is_active != nullptr && pinpad.is_active() != 0;
  if (pinpad_active && pinpad.show_message != nullptr) {
    char text[ZEL_I18N_TEXT_SIZE];
    pinpad.show_message("", zel_i18n_gettext("dar hale pardazesh", text), kPinpadWaitMs);
  }
  // Without the result screen the header prints while the answer is awaited.
  const bool header_during_receive = !settings.result_screen && request->cardholder_receipt != 0;
  ResultCode header_result = ZEL_OK;
  // A failed receive does not return here. Its result goes on to the post-receive step and to the
  // closing of unanswered transactions, and the outcome and hand-over below still run.
  const ResultCode received =
      settings.result_screen
          ? zel_financial_receive_direct(handle, request, record)
          : zel_financial_receive_background(handle, request, record, &header_result);
  status = zel_profiling_timed("zel_financial_post_receive", [&] {
    return zel_financial_post_receive(request, record, previous, received);
  });
  zel_financial_close_unanswered(handle, record, received, status);

  // Below the limit only an approval skips the paper; a declined small purchase still prints. With
  // a limit of 500000, an approved 200000 gets the result screen and no header, body or merchant
  // question. Since no print failed, hand_over still saves the printed state.
  const bool below_limit = request->type == kPurchase &&
                           record->response_code == ZEL_RESPONSE_APPROVED &&
                           below(request->amount, settings.small_limit);
  const bool first_verification = first_cardholder_verification(*record);
  bool shown = false;
  bool header_printed = header_during_receive;
  PrintOutcome prints;
  // A header that failed is no printed copy: no body after it, and the row
  // is not marked printed.
  if (header_during_receive) prints.note(header_result);
  if (request->cardholder_receipt != 0 && settings.result_screen) {
    if (record->response_code == ZEL_RESPONSE_APPROVED) {
      // The result screen receives the address of the receipt flag and can change it, so the flag
      // is tested again below and not remembered from before.
      zel_financial_show_result(record, settings.result_timeout_ms, below_limit ? 1 : 0,
                                &request->cardholder_receipt);
      shown = true;
      // An approved contactless purchase has nothing to retry, so its follow-up is dropped before
      // zel_financial looks at it.
      if (request->type == kContactlessPurchase) request->follow_up = nullptr;
    }
    if (request->cardholder_receipt != 0 && !below_limit && !first_verification) {
      uint8_t body_not_printed = 0;
      prints.note(zel_profiling_timed("zel_receipt_print_header", [&] {
        return zel_receipt_print_receipt(record, 1, 0, 0, 1, 0, &body_not_printed);
      }));
      // This is set even if the header failed. The body is still held back, because it also
      // requires that no print failure was noted.
      header_printed = true;
      if (request->type == kContactlessPurchase) request->follow_up = nullptr;
    }
  }
  status = zel_profiling_timed("zel_receipt_SetStatusValue",
                 [&] { return show_outcome(*request, *record, below_limit, shown, status); });

  zel_profiling_timed("zel_receipt_print_receipt", [&] {
    // A first verification request goes to the type screens even when a cardholder copy is due:
    // that transaction is not finished, and its screen step prepares the retry instead of printing
    // a receipt.
    if (request->cardholder_receipt == 0 || first_verification) {
      status = type_screens(request, record, status, &prints);
    } else {
      // Only the body is printed, since the header is already on the paper from the receive or
      // from the step before the outcome text.
      if (header_printed && prints.failure == ZEL_OK && !below_limit) {
        uint8_t body_not_printed = 0;
        prints.note(zel_receipt_print_receipt(record, 0, 1, 1, 1, 0, &body_not_printed));
      }
      if (request->type == kContactlessPurchase) request->follow_up = nullptr;
    }
    hand_over(handle, request, record, prints);
    if (pinpad_active && pinpad.show_message != nullptr) {
      pinpad.show_message("", "", kPinpadWaitMs);
    }
    const bool contactless_without_copy =
        record->type == kContactlessPurchase &&
        record->response_code == ZEL_RESPONSE_CARDHOLDER_VERIFICATION &&
        record->quenlor_card.merchant_copy_flag == 0;
    // The question comes after hand_over, so waiting for an answer does not delay the settle, and
    // a failed merchant copy cannot undo the printed mark. It is not asked when the cardholder
    // copy failed.
    if (request->merchant_receipt != 0 && prints.failure == ZEL_OK && !below_limit &&
        !contactless_without_copy) {
      offer_merchant_copy(*record, &prints);
    }
    // The timing wrapper needs a result, but the real outcome is carried in status, which the
    // lambda changes by reference.
    return ZEL_OK;
  });
  return status;
}

// Works on its own copy of the request, so the caller's request is not altered, and copies the
// record out at the end. Each step runs only if the ones before it succeeded, while the clean-up
// runs in every case. A follow-up calls this function again with the changed copy as its request,
// so each transaction in the chain has its own level.
ResultCode zel_financial(uint32_t type, uint32_t amount, uintptr_t option, MagCardData* card,
                         NetworkHandle* handle, TransactionRequest* request,
                         TransactionRecord* record) {
  Level level;
  TransactionRequest* req = level.request.get();
  TransactionRecord* rec = level.record.get();
  if (request != nullptr) std::memcpy(static_cast<void*>(req), request, sizeof *req);

  NetworkHandle* used = zel_network_update_handle_by_type(handle, type);
  ResultCode status = zel_financial_init_transaction(type, amount, req);
  zel_thread_manager_set_current_transaction(req->type);
  const AskParam param = ask_param_of(req->type, option);
  // A caller's request is taken as already filled in, so the questions are asked only for a new
  // transaction or for the types that still need them.
  if (status == ZEL_OK && (request == nullptr || zel_financial_ask_info_needed(req) != 0)) {
    status = zel_profiling_timed("zel_financial_ask_info",
                   [&] { return zel_financial_ask_info(amount, param, req, card, used); });
    // The entry's cancel ends the transaction: said before the caller's
    // screen comes back.
    if (status == ZEL_CANCELLED) zel_widget_cancelled_message();
  }
  // A body that could not be built must not leave as an empty request.
  if (status == ZEL_OK &&
      (zel_transaction_use_ulmir2(req->type) != 0 || req->type == 41 || req->type == 55)) {
    status = zel_financial_prepare_chm_info(req);
  }
  if (status == ZEL_OK && (zel_transaction_needs_card(req->type) != 0 ||
                           req->type == kContactlessPurchase || req->type == kContactlessBalance)) {
    status = zel_profiling_timed("zel_financial_set_card_info",
                   [&] { return zel_financial_set_card_info(req, card); });
  }
  if (status == ZEL_OK && card != nullptr) zel_muro_start(req, card);
  if (status == ZEL_OK) {
    // At this point record still holds the preceding transaction when this is a nested call, which
    // is why it can be passed as the previous one. It is overwritten only after the exchange.
    status = zel_profiling_timed("zel_financial_send_receive_finalize",
                   [&] { return zel_financial_send_receive_finalize(used, req, rec, record); });
    if (status == ZEL_NET_FAILURE_171 || status == ZEL_SEND_FAILED ||
        status == ZEL_NOT_CONNECTED || status == ZEL_CANCELLED) {
      zel_widget_error_message(status);
    }
    // The record is copied out even when the exchange failed, so the caller can read how far it
    // got. If an earlier step failed, the caller's record stays untouched.
    if (record != nullptr) std::memcpy(static_cast<void*>(record), rec, sizeof *record);
  }
  zel_thread_manager_set_current_transaction(0);
  // Only a handle that was swapped in for this type is closed; the caller's own handle stays open.
  // This happens before the follow-up, so the two connections do not overlap.
  if (used != nullptr && used != handle) zel_network_close(used, 1);

  if (status == ZEL_OK && req->follow_up != nullptr) {
    // The follow-up edits the request in place from the finished record, often changing its type,
    // so the destination must be worked out after this call. The nested call then copies the
    // request and writes the caller's record, which ends up holding the last exchange of the
    // chain.
    req->follow_up(req, rec);
    NetworkHandle* next = zel_network_get_handle(destination_for(req->type));
    status = zel_financial(req->type, amount, option, card, next, req, record);
    if (next != nullptr) zel_network_close(next, status == ZEL_CANCELLED ? 1 : 0);
  }
  return status;
}

void zel_financial_follow_bill_payment(TransactionRequest* request, const TransactionRecord*) {
  if (request == nullptr) return;
  request->type = 35;
  request->sequence = 0;
}

void zel_financial_follow_coupon_purchase(TransactionRequest* request,
                                          const TransactionRecord* record) {
  if (request == nullptr || record == nullptr) return;
  // The current type is read before it is replaced: 41 continues as 153 and any other type as 57.
  // The sequence is cleared so that the finished transaction's number is not carried over.
  request->type = request->type == 41 ? 153 : 57;
  request->sequence = 0;
  // The copy takes the size of the destination, and the last byte is then forced to zero, so the
  // text is terminated even if the source filled the field. The two coupon amounts below follow
  // the same pattern.
  std::memcpy(request->previous_reference, record->reference_number,
              sizeof request->previous_reference);
  request->previous_reference[sizeof request->previous_reference - 1] = '\0';
  const AdditionalAmount& payable = record->additional_amounts[ZEL_SLOT_COUPON_PAYABLE];
  const AdditionalAmount& discount = record->additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE];
  std::memcpy(request->coupon_amount, payable.amount, sizeof request->coupon_amount);
  request->coupon_amount[sizeof request->coupon_amount - 1] = '\0';
  std::memcpy(request->coupon_discount, discount.amount, sizeof request->coupon_discount);
  request->coupon_discount[sizeof request->coupon_discount - 1] = '\0';
  std::memcpy(request->coupon_items, record->coupon_items, sizeof request->coupon_items);
}

void zel_financial_follow_subsidy_purchase(TransactionRequest* request,
                                           const TransactionRecord* record) {
  if (request == nullptr || record == nullptr) return;
  request->type = 12697;
  request->sequence = 0;
  std::memcpy(request->previous_reference, record->reference_number,
              sizeof request->previous_reference);
  request->previous_reference[sizeof request->previous_reference - 1] = '\0';
}

// The type is left alone, so the same purchase is sent again, tied to the first attempt by its
// reference. The PIN flag and entry code were already set by type_screens.
void zel_financial_follow_contactless_retry(TransactionRequest* request,
                                            const TransactionRecord* record) {
  if (request == nullptr || record == nullptr) return;
  request->sequence = 0;
  std::memcpy(request->previous_reference, record->reference_number,
              sizeof request->previous_reference);
  request->previous_reference[sizeof request->previous_reference - 1] = '\0';
}

// Works directly on the caller's request and record: there is no private copy, no wipe at the end
// and no follow-up. The type must be set in the request beforehand, since it drives every step.
ResultCode zel_financial_special(NetworkHandle* handle, TransactionRequest* request,
                                 TransactionRecord* record, MagCardData* card,
                                 uint8_t second_receipt, FinancialAskFunction ask,
                                 const char* account, uint32_t) {
  if (request == nullptr || record == nullptr) return ZEL_BAD_ARGUMENT;
  ResultCode status = zel_financial_init_transaction(request->type, 0, request);
  // Set after the set-up, so the caller's choice stands whatever the type policy put there.
  request->merchant_receipt = second_receipt;
  zel_thread_manager_set_current_transaction(request->type);
  if (ask != nullptr && status == ZEL_OK) status = ask(request);
  NetworkHandle* used = zel_network_update_handle_by_type(handle, request->type);
  if (status == ZEL_OK) {
    // The amount is read only after ask has run, because ask may fill it in; the set-up above was
    // given 0. Text without leading digits gives 0.
    const uint64_t amount = std::strtoull(request->amount, nullptr, 10);
    const AskParam param = zel_ask_param_text(account);
    status = zel_profiling_timed("zel_financial_ask_info",
                   [&] { return zel_financial_ask_info(amount, param, request, card, used); });
    if (status == ZEL_CANCELLED) zel_widget_cancelled_message();
  }
  if (status == ZEL_OK && zel_transaction_use_ulmir2(request->type) != 0) {
    status = zel_financial_prepare_chm_info(request);
  }
  if (status == ZEL_OK && zel_transaction_needs_card(request->type) != 0) {
    status = zel_profiling_timed("zel_financial_set_card_info",
                   [&] { return zel_financial_set_card_info(request, card); });
  }
  if (status == ZEL_OK) {
    status = zel_profiling_timed("zel_financial_send_receive_finalize", [&] {
      return zel_financial_send_receive_finalize(used, request, record, nullptr);
    });
    if (status == ZEL_NET_FAILURE_171 || status == ZEL_SEND_FAILED ||
        status == ZEL_NOT_CONNECTED) {
      zel_widget_error_message(status);
    }
  }
  zel_thread_manager_set_current_transaction(0);
  if (used != nullptr && used != handle) zel_network_close(used, 1);
  return status;
}

// Does only the set-up, card step and exchange, without data entry, screens or receipts;
// zel_financial_finalize can do the receipt part for the same request and record. The caller
// learns through not_sent whether the host may have received something.
ResultCode zel_financial_do_parted_transaction(uint32_t type, uint32_t value,
                                               TransactionRequest* request, MagCardData* card,
                                               NetworkHandle* handle, TransactionRecord* record,
                                               uint8_t* not_sent) {
  if (request == nullptr || record == nullptr) return ZEL_BAD_ARGUMENT;
  uint8_t ignored = 0;
  uint8_t& unsent = not_sent != nullptr ? *not_sent : ignored;
  // Clears the code before the first step that can fail, so an early return does not leave an
  // older transaction's answer in a reused record.
  record->response_code = ZEL_RESPONSE_CLEARED;
  // Nothing reached the host until the exchange says it did: a failed
  // set-up or card step owes no reversal.
  unsent = 1;
  ResultCode status = zel_financial_init_transaction(type, value, request);
  zel_thread_manager_set_current_transaction(type);
  if (status == ZEL_OK && zel_transaction_needs_card(type) != 0) {
    status = zel_profiling_timed("zel_financial_set_card_info",
                   [&] { return zel_financial_set_card_info(request, card); });
  }
  if (status == ZEL_OK) {
    zel_muro_start(request, card);
    uint8_t sent = 0;
    status = zel_financial_send_receive(handle, request, record, &sent);
    // The flag follows what the exchange reports and not its status, since a request can be sent
    // and still fail while waiting for the answer.
    unsent = sent == 0 ? 1 : 0;
  }
  zel_thread_manager_set_current_transaction(0);
  return status;
}

// The receipt stage for an exchange that has already taken place, so nothing is received here. The
// receipt is printed in one piece, because there is no waiting time in which to print the header
// first.
ResultCode zel_financial_finalize(NetworkHandle* handle, TransactionRequest* request,
                                  TransactionRecord* record) {
  if (request == nullptr || record == nullptr) return ZEL_BAD_ARGUMENT;
  zel_financial_set_packet_functions(request);
  ZEL_LOG(ZEL_LOG_INFO, "one_part_printing = %d", 1);
  const ReceiptSettings settings = read_receipt_settings(*request);
  const bool below_limit = request->type == kPurchase &&
                           record->response_code == ZEL_RESPONSE_APPROVED &&
                           below(request->amount, settings.small_limit);
  ResultCode status = ZEL_OK;
  bool shown = false;
  // The result screen can change the receipt flag here as well, and the tests below use the
  // changed value.
  if (request->cardholder_receipt != 0 && settings.result_screen &&
      record->response_code == ZEL_RESPONSE_APPROVED) {
    zel_financial_show_result(record, settings.result_timeout_ms, below_limit ? 1 : 0,
                              &request->cardholder_receipt);
    shown = true;
  }
  const HostResponseCode code = record->response_code;
  if (!shown && !is_alarm_code(code) &&
      (code != ZEL_RESPONSE_APPROVED || request->cardholder_receipt != 0 ||
       request->merchant_receipt != 0)) {
    char title[ZEL_I18N_TEXT_SIZE] = {};
    char text[ZEL_I18N_TEXT_SIZE] = {};
    if (request->type != ZEL_TYPE_CREDIT_MENU) {
      type_title(request->type, title);
      zel_receipt_SetStatusValue(code, text, sizeof text, 1);
    }
    if (request->cardholder_receipt == 0) {
      zel_widget_message(title, text, ZEL_MESSAGE_ERROR);
    } else {
      zel_widget_wait_message(title, text);
    }
  }
  PrintOutcome prints;
  zel_profiling_timed("zel_receipt_print_receipt", [&] {
    // An approved purchase below the limit is treated like one without a cardholder copy. Only the
    // balance types and type 25 print in this branch, so it ends without paper.
    if (request->cardholder_receipt == 0 || below_limit) {
      const bool approved = code == ZEL_RESPONSE_APPROVED;
      if (approved && (record->type == 39 || record->type == kContactlessBalance)) {
        uint8_t print = 0;
        status = zel_financial_show_balance(record, &print);
        if (print != 0) print_whole(*record, 1, &prints);
      } else if (approved && record->type == 25) {
        print_whole(*record, 1, &prints);
      }
    } else {
      print_whole(*record, 1, &prints);
    }
    hand_over(handle, request, record, prints);
    // The pin pad would keep the last text of the transaction.
    const FinancialPinpadCalls& pinpad = zel_financial_pinpad_calls();
    if (pinpad.is_active != nullptr && pinpad.is_active() != 0 && pinpad.show_message != nullptr) {
      pinpad.show_message("", "", kPinpadWaitMs);
    }
    if (request->merchant_receipt != 0 && prints.failure == ZEL_OK && !below_limit) {
      offer_merchant_copy(*record, &prints);
    }
    return ZEL_OK;
  });
  return status;
}

// Sends the confirm or reverse left pending in the "oil company" settings. A missing or zero type
// means nothing is owed and counts as success, so the call can be made at any time without opening
// a connection needlessly.
ResultCode zel_financial_do_oil_company_confirm_reverse() {
  int32_t pending = 0;
  if (zel_config_get_number("oil company", "type", &pending) != ZEL_OK || pending == 0) {
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Sending oil company confirm/reverse: %d", pending);
  NetworkHandle* handle = zel_network_get_handle(ZEL_DEST_FINANCIAL);
  Level level;
  // The follow-up mode travels in the amount parameter, which goes to the type policy.
  ResultCode result = zel_financial_init_transaction(kFuel, kFuelFollowUpMode, level.request.get());
  zel_thread_manager_set_current_transaction(level.request->type);
  if (result == ZEL_OK) {
    uint8_t sent = 0;
    result = zel_financial_send_receive(handle, level.request.get(), level.record.get(), &sent);
  }
  zel_thread_manager_set_current_transaction(0);
  if (handle != nullptr) zel_network_close(handle, 0);
  // The pending entries are removed only after a successful exchange. After a failure they stay
  // stored, and the next call tries again.
  if (result == ZEL_OK) {
    for (const char* key : {"type", "sequence", "number", "datetime"}) {
      zel_config_remove_config("oil company", key);
    }
  }
  return result;
}

