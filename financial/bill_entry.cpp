// The bill entries of the data entry: the bill and payment ids with their
// checks, the amount they carry, and the cardholder's confirmation.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/bill.h"
#include "core/convert.h"
#include "core/debug.h"
#include "devices/cash.h"
#include "financial/card_pin.h"
#include "financial/data_entry.h"
#include "receipt/value_texts.h"
#include "security/pinpad.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/multiline.h"
#include "ui/scroll_view.h"
#include "ui/widget.h"

namespace {

// Three separate limits that share one value: typing an id, answering the confirmation on the
// terminal, and answering it on the pin pad. Changing one leaves the others as they are.
constexpr uint32_t kEntryMs = 30000;
constexpr uint32_t kConfirmMs = 30000;
constexpr uint32_t kBillPinpadMs = 30000;
constexpr int32_t kDefaultMinimum = 1000;
// The one bill type that can yield 507, and the one type zel_financial_ask_electricity_bill_info
// lets through.
constexpr int32_t kElectricity = 1;
// The id fields hold 15 bytes: 14 digits and their NUL.
constexpr uint16_t kIdDigits = sizeof(TransactionRequest::bill_id) - 1;
constexpr size_t kMessageSize = 1024;
constexpr uint8_t kCentred = 3;

// strnlen stops at N, so a field without a NUL in its own bytes gives N and is refused. Run this
// before handing a field to code that takes a bare pointer and reads to the NUL.
template <size_t N>
bool terminated(const char (&field)[N]) {
  return strnlen(field, N) < N;
}

template <size_t N>
void clear(char (&field)[N]) {
  std::memset(field, 0, N);
}

// The old id is wiped before the prompt, so callers can ask again without clearing the field.
// `size` is passed along because the array's length is lost in the pointer.
ResultCode ask_id(const char* prompt_key, char* field, size_t size) {
  std::memset(field, 0, size);
  return zel_widget_get_number("", zel_i18n_text(prompt_key).c_str(), field, size, 1, kIdDigits, 0,
                               kEntryMs);
}

// 0 for a well-formed bill id of a known kind, its kind in *type.
bool bill_id_valid(const TransactionRequest& request, int32_t* type) {
  if (!terminated(request.bill_id)) return false;
  if (zel_str_bill_id_validate(request.bill_id) != ZEL_OK) return false;
  return zel_str_bill_get_type(request.bill_id, type) == ZEL_OK;
}

// Appends at line_count, so the page must have been zeroed first. On a full page the line is
// dropped without a sign to the caller.
void add_line(MultilineText* page, const char* value, uint8_t highlight = 0) {
  if (page->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return;
  MultilineLine& line = page->lines[page->line_count++];
  zel_str_copy(line.quantity, sizeof line.quantity, value);
  line.alignment = kCentred;
  line.highlight = highlight;
}

}  // namespace

// With a minimum of 1000, "1000" gives ZEL_OK and "999" gives 120. "0" gives 507 when the ids came
// with the request (`filled` is 1) and the bill is electricity, otherwise 120.
ResultCode zel_financial_check_bill_amount(const char* amount, int32_t bill_type, uint8_t filled) {
  int32_t minimum = kDefaultMinimum;
  if (zel_config_get_number("bill", "bma", &minimum) != ZEL_OK) minimum = kDefaultMinimum;
  // A null amount counts as 0, and so does text without leading digits, because strtoull then
  // returns 0.
  const unsigned long long value = std::strtoull(amount != nullptr ? amount : "0", nullptr, 10);
  // The sign is tested before the cast, which would turn a negative minimum into a huge one. A
  // negative setting therefore switches the check off.
  if (minimum < 0 || value >= static_cast<unsigned long long>(minimum)) return ZEL_OK;
  if (filled == 1 && value == 0 && bill_type == kElectricity) return 507;
  return 120;
}

// Ids already in the request are used without a prompt. Typed ids that fail are asked for again
// until they pass or a prompt fails; ids that were supplied and fail end the call with 122, 123,
// 120 or 507.
ResultCode zel_financial_ask_bill_info(TransactionRequest* request, NetworkHandle*) {
  ResultCode result = ZEL_OK;
  for (;;) {
    // Starts at 1 on each pass and drops to 0 as soon as either id is typed, so a supplied bill id
    // with a typed payment id counts as typed and may be retried.
    uint8_t filled = 1;
    if (request->bill_id[0] == '\0') {
      filled = 0;
      result = ask_id(ZEL_TEXT_KEY("shenase ghabz colon"), request->bill_id, sizeof request->bill_id);
      if (result != ZEL_OK) return result;
    }
    int32_t bill_type = -1;
    if (!bill_id_valid(*request, &bill_type)) {
      if (terminated(request->bill_id)) ZEL_LOG(ZEL_LOG_INFO, "Invalid bill id: %s", request->bill_id);
      // Both ids go, since a payment id is checked against its bill id. The empty first byte is
      // also what makes the next pass prompt.
      clear(request->bill_id);
      clear(request->bill_payment_id);
      zel_widget_show_financial_phrase(request->type, ZEL_TEXT_KEY("shenase ghabz na motabar ast"),
                                       ZEL_MESSAGE_ERROR);
      if (filled == 0) continue;
      return 122;
    }
    if (request->bill_payment_id[0] == '\0') {
      filled = 0;
      result = ask_id(ZEL_TEXT_KEY("shenase pardakht colon"), request->bill_payment_id,
                      sizeof request->bill_payment_id);
      if (result != ZEL_OK) return result;
    }
    // 123 stands unless the payment id is terminated, matches the bill id and yields an amount.
    // Below, it also tells that the amount may not have been filled in, so the log prints an empty
    // text instead.
    result = 123;
    if (terminated(request->bill_payment_id) &&
        zel_str_bill_payment_id_validate(request->bill_id, request->bill_payment_id) == ZEL_OK &&
        zel_str_bill_get_amount(request->bill_payment_id, request->amount, sizeof request->amount) ==
            ZEL_OK) {
      result = zel_financial_check_bill_amount(request->amount, bill_type, filled);
    }
    if (result != ZEL_OK) {
      if (terminated(request->bill_payment_id)) {
        ZEL_LOG(ZEL_LOG_INFO, "Invalid bill payment id: %s", request->bill_payment_id);
      }
      ZEL_LOG(ZEL_LOG_INFO, "Invalid bill amount: %s", result == 123 ? "" : request->amount);
      clear(request->bill_id);
      clear(request->bill_payment_id);
      clear(request->amount);
      zel_widget_show_financial_phrase(request->type,
                                       result == 507 ? ZEL_TEXT_KEY("ghabz ghablan pardakh shode")
                                                     : ZEL_TEXT_KEY("shenase pardakht na motabar ast"),
                                       ZEL_MESSAGE_ERROR);
    }
    if (filled == 1 || result == ZEL_OK) break;
  }
  if (result != ZEL_OK) return result;
  return zel_financial_confirm_payment_info(request, kBillPinpadMs);
}

// Leaves with ZEL_OK or with a failed prompt's code; a bad id, or a valid one of another type, is
// asked for again without a limit. No payment id or amount is taken here.
ResultCode zel_financial_ask_electricity_bill_info(TransactionRequest* request) {
  clear(request->mobile_number);
  ResultCode result = zel_financial_ask_mobile_number(request->type, request->mobile_number,
                                                      sizeof request->mobile_number);
  if (result != ZEL_OK) return result;
  for (;;) {
    result = ask_id(ZEL_TEXT_KEY("shenase ghabz colon"), request->bill_id, sizeof request->bill_id);
    if (result != ZEL_OK) return result;
    int32_t bill_type = -1;
    if (bill_id_valid(*request, &bill_type) && bill_type == kElectricity) return ZEL_OK;
    zel_widget_show_financial_phrase(request->type, ZEL_TEXT_KEY("shenase ghabz na motabar ast"),
                                     ZEL_MESSAGE_ERROR);
  }
}

// Row order matters: row 0 is blank and row 1 is the amount, which
// zel_financial_confirm_payment_info reads by index for the pin pad. When the amount cannot be
// formatted, its code is returned and the page stays half built.
ResultCode zel_financial_build_confirm_page(const TransactionRequest* request, MultilineText* page) {
  std::memset(page, 0, sizeof *page);
  page->page_option = 6;
  zel_str_bill_get_company_name(request->bill_id, page->title, sizeof page->title);
  add_line(page, "");
  char amount_line[kMessageSize] = {};
  zel_str_copy(amount_line, sizeof amount_line,
               (zel_i18n_text(ZEL_TEXT_KEY("mablagh colon")) + " ").c_str());
  const ResultCode formatted = zel_receipt_SetAmountValue_ex(request->amount, amount_line,
                                                             sizeof amount_line, 0, ZEL_AMOUNT_PLAIN);
  if (formatted != ZEL_OK) return formatted;
  add_line(page, amount_line, 1);
  if (request->mobile_number[0] != '\0' && terminated(request->mobile_number)) {
    add_line(page, zel_i18n_text(ZEL_TEXT_KEY("shomare telephone hamrah colon")).c_str());
    add_line(page, request->mobile_number);
  }
  add_line(page, zel_i18n_text(ZEL_TEXT_KEY("mablagh fogh ra taeid mikonid question")).c_str());
  // The count is clamped at both ends because it bounds the index into bill_additional_info.
  int32_t pairs = request->bill_additional_info_count;
  if (pairs < 0) pairs = 0;
  if (pairs > static_cast<int32_t>(ZEL_INFO_PAIRS)) pairs = ZEL_INFO_PAIRS;
  for (int32_t i = 0; i < pairs; ++i) {
    const BillInfoPair& pair = request->bill_additional_info[i];
    // strnlen bounds the read, so a key or value that fills its whole array still reaches add_line
    // with a NUL.
    add_line(page, std::string(pair.key, strnlen(pair.key, sizeof pair.key)).c_str());
    add_line(page, std::string(pair.value, strnlen(pair.value, sizeof pair.value)).c_str());
  }
  return ZEL_OK;
}

// Types other than 35 return ZEL_OK unasked, but the cash status is set for them too. For 35,
// Enter gives ZEL_OK and a refusal gives 4, on the terminal or on an active pin pad.
ResultCode zel_financial_confirm_payment_info(const TransactionRequest* request,
                                              uint32_t pinpad_timeout_ms) {
  zel_cash_set_status(2);
  if (request->type != 35) return ZEL_OK;
  auto page = std::make_unique<MultilineText>();
  ResultCode result = zel_financial_build_confirm_page(request, page.get());
  if (result != ZEL_OK) return result;

  if (zel_financial_pinpad_calls().is_active() != 1) {
    uint8_t choice = 1;
    if (request->bill_additional_info_count > 0) {
      result = zel_widget_show_multiline_scrollable(page.get(), &choice, 0, 'E', kConfirmMs,
                                                    zel_widget_show_multiline);
    } else {
      // Only Enter and cancel answer the single page.
      do {
        // Set again on each turn, so that a rejected answer from the last showing is not carried
        // into the next.
        choice = 1;
        result = zel_widget_show_multiline(page.get(), &choice, 0, 'E', nullptr, 0, 0, kConfirmMs,
                                           nullptr, 0);
      } while (result == ZEL_OK && choice != 0 && choice != 1);
    }
    if (result != ZEL_OK) return result;
    return choice == 1 ? ZEL_OK : 4;
  }

  zel_widget_wait_message("", zel_i18n_text(ZEL_TEXT_KEY("lotfan montazer bemanid")).c_str());
  // The pin pad gets the title, the amount row and the question; the mobile number and the info
  // pairs appear on the terminal's page alone.
  std::string message = page->title;
  message += "\n";
  message += page->lines[1].quantity;
  message += "\n";
  message += zel_i18n_text(ZEL_TEXT_KEY("mablagh fogh ra taeid mikonid question"));
  // Cut to 1023 bytes, which with the NUL makes kMessageSize.
  if (message.size() >= kMessageSize) message.resize(kMessageSize - 1);
  uint8_t key = 0;
  result = zel_pinpad_GetData(message.c_str(), &key, pinpad_timeout_ms, 0);
  // Any key but 'E' becomes 4, and is then shown through the same error message as a failed link.
  if (result == ZEL_OK && key != 'E') result = 4;
  if (result != ZEL_OK) zel_widget_error_message(result);
  return result;
}
