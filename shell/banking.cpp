// The banking entry of the shell: a card presented at the idle screen goes
// through the battery, permission, printer, key and logon checks to the
// services menu over a network handle; also the payment QR code.
#include "shell/banking.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "core/battery.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "shell/init.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

// The one answer for a failed card read, a critical battery, a missing permission and a failed
// logon check. The printer check is the exception: its own result is passed on unchanged.
constexpr ResultCode kRefused = 250;
constexpr uint32_t kDestinationSwitch = 0;
constexpr uint32_t kDestinationChannelManager = 3;
constexpr uint32_t kDestinationUlmir2 = 8;
constexpr uint32_t kServicesMenu = 1;
constexpr uint32_t kUlmirMenu = 80;
constexpr uint32_t kMenuTimeoutMs = 60000;
constexpr uint32_t kQrTimeoutMs = 60000;
constexpr uint32_t kBacklightMs = 30000;
constexpr uint32_t kTypeUlmirInquiry = 195;
constexpr uint8_t kStateBanking = 5;
constexpr size_t kQrSize = 256;
constexpr size_t kCodeSize = 20;

int32_t ulmir_mode() {
  int32_t mode = 0;
  zel_config_get_number("configuration", "ulmir", &mode);
  return mode;
}

void refuse(const char* key) { zel_taskmapper_show_phrase(0, key, ZEL_MESSAGE_ERROR); }

// Tells whether the inquiry of mode 2 left its handle in a state where the menu needs a new one.
bool network_failure(ResultCode result) {
  return result == ZEL_NET_FAILURE_171 || result == ZEL_SEND_FAILED ||
         result == ZEL_NOT_CONNECTED;
}

// The checks before the handle is taken; 0 to go on.
ResultCode check_terminal(const TaskmapperCalls& calls, uint8_t read_card, MagCardData* card) {
  // With read_card 0 the card is used as the caller gave it, which may be a null pointer, so later
  // code tests it before looking at the track.
  if (read_card && calls.read_card(card) != ZEL_OK) return kRefused;
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  if (zel_bat_is_critical()) {
    refuse(ZEL_TEXT_KEY("battery zaeef ast charger ra vasl konid"));
    return kRefused;
  }
  calls.indicate(kStateBanking);
  int32_t permitted = 0;
  // A failed read and a stored 0 refuse alike: the permission must be present and nonzero.
  if (zel_config_get_number("configuration", "tp", &permitted) != ZEL_OK || permitted == 0) {
    // The key is one phrase; it stays on one line so the language check finds it.
    refuse(ZEL_TEXT_KEY("mojavez tarakonesh na motabar ast baraye daryaft mojavez dastgah ra be rooz resani namaeid"));
    return kRefused;
  }
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_wait_message("", zel_i18n_gettext(ZEL_TEXT_KEY("dar hale bargharari ertebat"), text));
  zel_thread_manager_set_current_transaction(0);
  return zel_print_checkStatus_and_alarm(1);
}

}  // namespace

// The card is already read, so read_card is 0, and the null handle makes the banking entry take
// and close one of its own. With parted_type 0 the request and record are not used on the way to
// the menu; they live for this call.
ResultCode zel_action_swipe(MagCardData* card) {
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  return zel_action_do_banking_services(nullptr, 0, card, 0, 0, request.get(), record.get());
}

ResultCode zel_action_do_banking_services(NetworkHandle* handle, uint8_t read_card,
                                          MagCardData* card, uint32_t parted_type, uint32_t value,
                                          TransactionRequest* request, TransactionRecord* record) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  ZEL_LOG(ZEL_LOG_INFO, "%s", "");
  ResultCode result = check_terminal(calls, read_card, card);
  // Nothing has been taken at this point, so a refusal can return directly; after the handle is
  // taken, every path runs down to the close at the end.
  if (result != ZEL_OK) return result;

  const int32_t ulmir = ulmir_mode();
  uint32_t destination = kDestinationSwitch;
  // The test of the first character also guards track2 + 1, which skips that character: on an
  // empty track the pointer would start behind the terminator.
  if (ulmir == 1 && card != nullptr && card->track2[0] != '\0' &&
      zel_card_is_ulmir_card(card->track2 + 1)) {
    destination = kDestinationChannelManager;
  }
  ZEL_LOG(ZEL_LOG_INFO, "destination = %d", static_cast<int>(destination));

  // `own` is the handle this entry took and must give back; a caller's
  // handle is never closed here.
  NetworkHandle* own = handle == nullptr ? calls.get_handle(destination) : nullptr;
  NetworkHandle* use = handle != nullptr ? handle : own;

  result = zel_init_check_logon_and_do(destination, use);
  if (result != ZEL_OK) {
    // Result 221 has its own error text; any other logon failure tells the user to do the first
    // set-up. The caller sees 250 for both.
    if (result == ZEL_PINPAD_221) {
      zel_taskmapper_show_error(result);
    } else {
      refuse(ZEL_TEXT_KEY("lotfan rahandazi avalie ra anjam dahid"));
    }
    result = kRefused;
  } else {
    // With the mode switched on, work running at this handle's priority is waited for before owed
    // transactions are settled. If settling does not give ZEL_OK, neither the menu nor the
    // transaction is started and that result is returned.
    if (ulmir != 0) {
      zel_thread_manager_clear_error();
      ResultCode waited = ZEL_OK;
      zel_thread_manager_wait(zel_network_get_handle_priority(use), &waited, nullptr);
      result = calls.settle_owed(0, 0);
    }
    if (result == ZEL_OK) {
      if (ulmir == 2) {
        const ResultCode inquiry = zel_action_ulmir(card, use);
        // After a network failure or a cancel the connection is not used again: the menu gets a
        // new handle. If the old one was the caller's, it stays open and the new one becomes
        // `own`, so the close at the end covers it. Other inquiry failures go on to the menu with
        // the same handle.
        if (network_failure(inquiry) || inquiry == ZEL_CANCELLED) {
          if (own != nullptr) calls.close_handle(own, inquiry == ZEL_CANCELLED ? 1 : 0);
          own = calls.get_handle(destination);
          use = own;
        }
      }
      if (parted_type != 0) {
        uint8_t card_failed = 0;
        result = calls.parted(parted_type, value, request, card, use, record, &card_failed);
      } else {
        // The destination can be the channel manager only for a matching card in mode 1, so menu
        // 80 opens in that case and menu 1 in the others.
        const uint32_t menu = destination == kDestinationChannelManager ? kUlmirMenu : kServicesMenu;
        result = calls.menu_loop(menu, card, use, kMenuTimeoutMs);
      }
      ZEL_LOG(ZEL_LOG_INFO, "result: %d", result);
    }
  }
  if (own != nullptr) calls.close_handle(own, result == ZEL_CANCELLED ? 1 : 0);
  // Asked after the handle is closed, and also when the handle was the caller's.
  if (result == ZEL_SEND_FAILED || result == ZEL_NET_FAILURE_174 || result == ZEL_NOT_CONNECTED) {
    zel_network_check_error();
  }
  zel_thread_manager_set_current_transaction(0);
  return result;
}

ResultCode zel_action_ulmir(MagCardData* card, NetworkHandle* handle) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  NetworkHandle* own = handle == nullptr ? calls.get_handle(kDestinationUlmir2) : nullptr;
  NetworkHandle* use = handle != nullptr ? handle : own;
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  const ResultCode result =
      calls.financial(kTypeUlmirInquiry, 0, 0, card, use, request.get(), record.get());
  // The menu information is used only from an approved answer of this same type that carries data.
  // Whatever happens to it, the inquiry's own result is what the caller gets.
  if (result == ZEL_OK && record->type == kTypeUlmirInquiry &&
      record->response_code == ZEL_RESPONSE_APPROVED && record->chm_answer_length > 0) {
    // 2: the answer names a menu the terminal does not have yet.
    if (calls.extract_chm_info(record.get(), nullptr) == ZEL_FAILURE &&
        zel_taskmapper_get_ulmir_v2_menu(use) == ZEL_OK) {
      // The same answer is applied a second time now that the menu was fetched; there is no
      // further attempt.
      calls.extract_chm_info(record.get(), nullptr);
    }
  }
  if (own != nullptr) calls.close_handle(own, result == ZEL_CANCELLED ? 1 : 0);
  return result;
}

void zel_action_fill_qr_template(const char* pattern, const char* first, const char* second,
                                 char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  // One place is kept for the terminator: size 20 gives 19 characters, while size 256 and size
  // 1000 both give 255.
  const size_t limit = size - 1 < kQrSize - 1 ? size - 1 : kQrSize - 1;
  const char* values[] = {first != nullptr ? first : "", second != nullptr ? second : ""};
  size_t used = 0;
  size_t filled = 0;
  auto put = [&](char c) {
    if (used < limit) out[used++] = c;
  };
  for (const char* p = pattern != nullptr ? pattern : ""; *p != '\0' && used < limit; ++p) {
    // Pattern "a%sb%sc%s" with "1" and "2" gives "a1b2c%s": after two values the marker is copied
    // as plain text. The pattern is never handed to printf, so other percent signs in it do no
    // harm.
    if (p[0] == '%' && p[1] == 's' && filled < 2) {
      for (const char* v = values[filled]; *v != '\0'; ++v) put(*v);
      ++filled;
      // Steps over the 's'; the loop's own step then leaves the marker.
      ++p;
    } else {
      put(*p);
    }
  }
  out[used] = '\0';
}

ResultCode zel_action_show_payment_qr() {
  char qr[kQrSize] = {};
  if (ulmir_mode() == 0) {
    zel_config_get_text("configuration", "qrurl", qr, sizeof qr);
  } else {
    char pattern[kQrSize] = {};
    char terminal[kCodeSize] = {};
    char product[kCodeSize] = {};
    zel_config_get_text("configuration", "ulmirqrstr", pattern, sizeof pattern);
    zel_config_get_text("configuration", "tc", terminal, sizeof terminal);
    zel_config_get_text("configuration", "ulmirpid", product, sizeof product);
    zel_action_fill_qr_template(pattern, terminal, product, qr, sizeof qr);
  }
  // When a `shown` call is set, it receives the text in place of the dialog, and the result is
  // ZEL_OK at once.
  if (const TaskmapperCalls calls = zel_taskmapper_calls(); calls.shown != nullptr) {
    calls.shown(qr, ZEL_OK);
    return ZEL_OK;
  }
  return zel_widget_show_qrcode(qr, kQrTimeoutMs);
}

ResultCode zel_action_show_terminal_qr() {
  char terminal[kCodeSize] = {};
  char merchant[kCodeSize] = {};
  zel_config_get_text("configuration", "tc", terminal, sizeof terminal);
  zel_config_get_text("configuration", "mc", merchant, sizeof merchant);
  char qr[kQrSize];
  // The fixed text is 25 characters and each code at most 19, so the longest result of 63 fits
  // well inside the buffer.
  snprintf(qr, sizeof qr, "{\r\n\"TC\":\"%s\",\r\n\"MC\":\"%s\"\r\n}\r\n", terminal, merchant);
  return zel_widget_show_qrcode(qr, kQrTimeoutMs);
}
