// The card step of a transaction and the pin pad's preparation.
#include "financial/card_pin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "devices/cash.h"
#include "devices/magstripe.h"
#include "financial/transaction_type.h"
#include "receipt/value_texts.h"
#include "security/keys.h"
#include "security/kms.h"
#include "security/pin.h"
#include "security/pinpad.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr size_t kPanMin = 13;
constexpr size_t kPanMax = sizeof(TransactionRequest::card_number) - 1;  // 20
constexpr size_t kContactlessPanMax = 19;
constexpr size_t kTextSize = 256;
constexpr uint32_t kPinpadWaitMs = 1000;
constexpr uint8_t kPinpadEncoding = 1;
constexpr uint32_t kCashCardTaken = 3;

constexpr uint32_t kAmountTypes[] = {33,   35,   37,   45,   47,   61,   199,   201,  294,
                                     4144, 4147, 4150, 4153, 8857, 12697, 39321};
constexpr uint32_t kMobileTypes[] = {294, 61, 4153};
constexpr uint32_t kCouponTypes[] = {153, 57};
constexpr uint32_t kNoPinAfterAmount[] = {195, 10649, 41};

template <size_t N>
bool one_of(uint32_t type, const uint32_t (&types)[N]) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

ResultCode status_of_link(uint8_t* status, uint32_t wait_ms) {
  return zel_pinpad_Status(status, nullptr, 0, nullptr, 0, wait_ms);
}

constexpr FinancialPinpadCalls kLinkCalls{zel_pinpad_is_active, status_of_link, zel_pinpad_Cancel,
                                          zel_pinpad_SetEncoding, zel_pinpad_show_message};
FinancialPinpadCalls g_pinpad = kLinkCalls;

// The track-2-equivalent data of a contactless card as digits: leading zero
// nibbles dropped, up to the separator (0xD) or a pad nibble (0xF), so that
// the number is the card number alone.
std::string contactless_pan(const QuenlorCardData& card) {
  std::string pan;
  const int16_t stated = card.track2_equivalent_length;
  const size_t length =
      stated <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(stated), sizeof card.track2_equivalent);
  for (size_t i = 0; i < length * 2 && pan.size() < kContactlessPanMax; ++i) {
    const uint8_t byte = card.track2_equivalent[i / 2];
    const uint8_t nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (nibble >= 0x0A) break;
    if (pan.empty() && nibble == 0) continue;
    pan += static_cast<char>('0' + nibble);
  }
  return pan;
}

// The card number of a magnetic track-2 text (leading byte, number, '=',
// the rest); "" with a log line when the text is refused.
bool magnetic_card(TransactionRequest* request, const MagCardData* card, std::string* pan) {
  const size_t held = strnlen(card->track2, sizeof card->track2);
  const size_t stated = card->track2_length;
  if (stated > held || stated >= sizeof request->track2) {
    ZEL_LOG(ZEL_LOG_WARNING, "zel_financial_set_card_info: track 2 length %u beyond its text",
            static_cast<unsigned>(stated));
    return false;
  }
  std::memcpy(request->track2, card->track2, stated);
  request->track2[stated] = '\0';
  const std::string text(request->track2, stated);
  const size_t separator = text.find('=');
  const size_t end = separator == std::string::npos ? stated : separator;
  *pan = end > 1 ? text.substr(1, end - 1) : std::string();
  if (pan->size() < kPanMin) {
    ZEL_LOG(ZEL_LOG_WARNING, "zel_financial_set_card_info: Card Number is too short");
    return false;
  }
  if (pan->size() > kPanMax) {
    ZEL_LOG(ZEL_LOG_WARNING, "zel_financial_set_card_info: Card Number is too long");
    return false;
  }
  return true;
}

// "Amount: 50,000 Rial" and, for the top-ups, the mobile number below it.
std::string pin_amount_text(const TransactionRequest& request) {
  const uint32_t type = request.type;
  const char* digits = nullptr;
  if (type == 47 && request.food_amount_mode == 2) return "";
  if (one_of(type, kAmountTypes)) digits = request.amount;
  if (one_of(type, kCouponTypes)) digits = request.coupon_amount;
  if (digits == nullptr) return "";
  char text[kTextSize] = {};
  zel_str_copy(text, sizeof text, (zel_i18n_text("mablagh colon") + " ").c_str());
  const std::string amount(digits, strnlen(digits, sizeof request.amount));
  zel_receipt_SetAmountValue_ex(amount.c_str(), text, sizeof text, 0, ZEL_AMOUNT_PLAIN);
  std::string out = text;
  if (one_of(type, kMobileTypes)) {
    out += "\n" + zel_i18n_text("mobile colon") + " " +
           std::string(request.mobile_number, strnlen(request.mobile_number,
                                                      sizeof request.mobile_number));
  }
  if (out.size() >= kTextSize) out.resize(kTextSize - 1);
  return out;
}

// Key sounds for the PIN entry when the terminal's sound is off, switched off
// again on every way out.
class PinKeySounds {
 public:
  PinKeySounds() : switched_(zel_config_soundIsOn() != 1) {
    if (switched_) zel_sys_sound_on();
  }
  ~PinKeySounds() {
    if (switched_) zel_sys_sound_off();
  }
  PinKeySounds(const PinKeySounds&) = delete;
  PinKeySounds& operator=(const PinKeySounds&) = delete;

 private:
  bool switched_;
};

// A PIN step on the PED or the keypad that ended without a PIN says so
// before the transaction goes back to the idle screen: a cancel as a
// cancelled transaction, anything else (a time-out, a PED that took no PIN)
// as "The PIN was not entered". The pin pad's failures have their link's
// texts (shown by the PIN entry), and the PED's "not now" (206) the widget's.
void say_no_pin(ResultCode result) {
  if (result == ZEL_OK || result == ZEL_KMS_PIN_NOT_READY || zel_pinpad_is_active() != 0) return;
  if (result == ZEL_CANCELLED) {
    ZEL_LOG(ZEL_LOG_INFO, "PIN step ended (%d): cancelled", result);
    zel_widget_cancelled_message();
    return;
  }
  ZEL_LOG(ZEL_LOG_INFO, "PIN step ended (%d): ramz vared nashod", result);
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message("", zel_i18n_gettext(ZEL_TEXT_KEY("ramz vared nashod"), text),
                     ZEL_MESSAGE_ERROR);
}

}  // namespace

void zel_financial_set_pinpad_calls(const FinancialPinpadCalls* calls) {
  g_pinpad = calls != nullptr ? *calls : kLinkCalls;
}

const FinancialPinpadCalls& zel_financial_pinpad_calls() { return g_pinpad; }

void zel_financial_pin_amount_text(const TransactionRequest* request, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  zel_str_copy(out, size, request != nullptr ? pin_amount_text(*request).c_str() : "");
}

ResultCode zel_financial_set_card_info(TransactionRequest* request, const MagCardData* card) {
  if (request == nullptr) return ZEL_BAD_ARGUMENT;
  if (request->card_mode == 3) return ZEL_OK;
  const uint32_t type = request->type;
  const bool contactless = type == 8857 || type == 8858;
  if (contactless) {
    const std::string pan = contactless_pan(request->quenlor_card);
    std::memset(request->card_number, 0, sizeof request->card_number);
    zel_str_copy(request->card_number, sizeof request->card_number, pan.c_str());
  } else {
    if (card == nullptr) return ZEL_BAD_ARGUMENT;
    std::string pan;
    if (!magnetic_card(request, card, &pan)) return ZEL_FAILURE;
    zel_str_copy(request->card_number, sizeof request->card_number, pan.c_str());
    std::string masked = pan;
    std::fill(masked.begin() + 6, masked.end() - 4, '0');
    zel_str_copy(request->masked_card, sizeof request->masked_card, masked.c_str());
    if (request->card_mode == 1 || type == 25 || type == 209) return ZEL_OK;
    if (type == 47) request->card_number[0] = '9';
    zel_cash_set_status(kCashCardTaken);
  }
  if (request->skip_pin_entry != 0) return ZEL_OK;

  const std::string amount_text = pin_amount_text(*request);
  if (one_of(type, kNoPinAfterAmount)) return ZEL_OK;
  const std::string prompt = zel_i18n_text(type == 47 ? ZEL_TEXT_KEY("chahar ragham akhar shomare melli")
                                                : ZEL_TEXT_KEY("ramz elzaman tavasot moshtari"));
  zel_enc_set_key_type(zel_transaction_use_channel_manager(type) == 1 ? 3 : 1);
  if (contactless && request->quenlor_card.pin_entry_flag == 0) return ZEL_OK;
  if (type == 91) return ZEL_OK;

  uint8_t block[ZEL_PIN_BLOCK_SIZE] = {};
  ResultCode result = ZEL_OK;
  {
    const PinKeySounds sounds;
    result = zel_enc_GetPin(prompt.c_str(), amount_text.c_str(), request->card_number, block, 0);
  }
  if (result != ZEL_OK) {
    say_no_pin(result);
    return result;
  }
  for (size_t i = 0; i < ZEL_PIN_BLOCK_SIZE; ++i) {
    std::snprintf(request->pin_block + 2 * i, 3, "%02X", block[i]);
  }
  std::memset(block, 0, sizeof block);
  return ZEL_OK;
}

ResultCode zel_financial_reset_pinpad() {
  if (g_pinpad.is_active() == 0) return ZEL_OK;
  uint8_t status = 0;
  const ResultCode result = g_pinpad.status(&status, kPinpadWaitMs);
  if (result != ZEL_OK) {
    zel_widget_error_message(result);
    return result;
  }
  if (status != 0) g_pinpad.cancel(kPinpadWaitMs);
  g_pinpad.set_encoding(kPinpadEncoding, kPinpadWaitMs);
  return ZEL_OK;
}
