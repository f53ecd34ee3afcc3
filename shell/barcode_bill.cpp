// A scanned bill paid from the idle page. Main thread only.
#include "shell/barcode_bill.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "core/battery.h"
#include "core/bill.h"
#include "core/system.h"
#include "devices/barcode.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "financial/financial.h"
#include "financial/transaction.h"
#include "receipt/value_texts.h"
#include "shell/init.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr size_t kIdLength = 13;
constexpr uint32_t kBillType = 35;
constexpr uint16_t kToneHz = 1500;
constexpr uint16_t kTone10ms = 10;

void show(uint32_t type, const char* key) {
  zel_widget_show_financial_phrase(type, key, ZEL_MESSAGE_ERROR);
}

}  // namespace

// ZEL_FAILURE means that no scan arrived. Once there is a scan the result is ZEL_OK, also when the
// payment itself was refused or failed, so a caller cannot learn the payment's outcome from here.
ResultCode zel_barcode_handle_bill(uint32_t timeout_ms, uint16_t min_len, uint16_t max_len) {
  if (zel_barcode_handle_request(timeout_ms, min_len, max_len) != ZEL_OK) return ZEL_FAILURE;
  zel_sys_sound(kToneHz, kTone10ms);
  uint32_t length = 0;
  const uint8_t* scan = zel_barcode_buffer(&length);
  char bill_id[kIdLength + 1] = {};
  char payment_id[kIdLength + 1] = {};
  // The scan is two fields of 13 characters back to back: bytes 0 to 12 are the bill id, bytes 13
  // to 25 the payment id. The zeroed last byte of each array ends the text.
  std::memcpy(bill_id, scan, kIdLength);
  std::memcpy(payment_id, scan + kIdLength, kIdLength);
  zel_barcode_do_transaction(bill_id, payment_id);
  // Comes after the payment, so that what the scanner sent in the meantime is dropped too.
  zel_barcode_flush_rx();
  return ZEL_OK;
}

ResultCode zel_barcode_do_transaction(const char* bill_id, const char* payment_id) {
  auto request = std::make_unique<TransactionRequest>();
  request->type = kBillType;
  std::snprintf(request->bill_id, sizeof request->bill_id, "%s", bill_id);
  std::snprintf(request->bill_payment_id, sizeof request->bill_payment_id, "%s", payment_id);
  if (zel_str_bill_id_validate(bill_id) == 122) show(kBillType, "shenase ghabz na motabar ast");
  const ResultCode payment = zel_str_bill_payment_id_validate(bill_id, payment_id);
  if (payment == 123) show(kBillType, "shenase pardakht na motabar ast");
  zel_str_bill_get_amount(payment_id, request->amount, sizeof request->amount);
  if (payment != ZEL_OK) return payment;

  char prompt[1024] = {};
  // The amount comes out of the payment id. When none is found, the bill lines are left out and
  // the prompt is just the request for the card.
  if (request->amount[0] != '\0') {
    char company[128] = {};
    zel_str_bill_get_company_name(bill_id, company, sizeof company);
    char label[256];
    zel_i18n_gettext("mablagh colon", label);
    char shown[256] = {};
    zel_receipt_SetAmountValue_ex(request->amount, shown, sizeof shown, 0, 2);
    std::snprintf(prompt, sizeof prompt, "%s\n%s %s\n", company, label, shown);
  }
  // What the terminal waits for, on its own line under the bill.
  char swipe[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("kart ra bekeshid", swipe);
  const size_t used = std::strlen(prompt);
  // Written at the end of the text so far; with no bill lines `used` is 0 and it becomes the whole
  // prompt.
  std::snprintf(prompt + used, sizeof prompt - used, "%s", swipe);
  MagCardData card{};
  const ResultCode read = zel_card_manager_read(&card, nullptr, nullptr, prompt);
  if (read == ZEL_CANCELLED) zel_widget_cancelled_message();
  if (read != ZEL_OK) return read;
  zel_widget_state_actions(5);
  if (zel_bat_is_critical()) {
    show(0, "battery zaeef ast charger ra vasl konid");
    return -1;
  }
  int32_t permitted = 0;
  // Both a failed read and a stored 0 refuse the payment.
  if (zel_config_get_number("configuration", "tp", &permitted) != ZEL_OK || permitted == 0) {
    show(0, "mojavez tarakonesh na motabar ast baraye daryaft mojavez dastgah ra be rooz resani "
            "namaeid");
    return ZEL_FAILURE;
  }
  const ResultCode printer = zel_print_checkStatus_and_alarm(1);
  // The battery, permission and printer checks all come before the network handle is taken, so
  // their returns have nothing to close.
  if (printer != ZEL_OK) return printer;
  NetworkHandle* handle = zel_network_get_handle(0);
  ResultCode result = zel_init_check_logon_and_do(0, handle);
  // The engine runs only after a good logon check; otherwise the check's result is returned. Both
  // ways meet at the close below.
  if (result == ZEL_OK) {
    auto response = std::make_unique<TransactionRecord>();
    result = zel_financial(kBillType, 0, 0, &card, handle, request.get(), response.get());
  }
  // The second argument is 1 only for result 4, the cancelled one.
  if (handle != nullptr) zel_network_close(handle, result == 4 ? 1 : 0);
  return result;
}
