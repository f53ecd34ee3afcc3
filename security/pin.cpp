// The cardholder's PIN: the path of each call, the software PIN blocks and
// the cancel poll of the device entry.
#include "security/pin.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "devices/cash.h"
#include "security/encrypt.h"
#include "security/hw_encrypt.h"
#include "security/keys.h"
#include "security/pinpad.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/entry.h"
#include "ui/widget.h"

namespace {

// Turns a cardholder's PIN into an enciphered 8-byte block. zel_enc_GetPin fixes the length and
// time-out and calls zel_enc_GetPinEx, which clears the block and tries an active pin pad first,
// then the key device, then the terminal's own keypad. In the first two cases the block comes back
// ready made; on the keypad path the digits are read into a local buffer and
// zel_enc_GenCipherBlock forms the block under a stored key, in one of two layouts chosen by the
// key type in force. zel_enc_pin_cancel_poll is handed to the device entry so that other links can
// end it.
constexpr size_t kPromptSize = 512;
constexpr size_t kPinTextSize = 16;
constexpr int32_t kDefaultTimeoutSeconds = 30;
constexpr uint8_t kTransactionPinLength = 4;
constexpr size_t kMinPin = 4;
constexpr size_t kMaxPin = 12;
constexpr size_t kMaxCmPin = 8;
constexpr uint32_t kPinpadKeyWaitMs = 30000;
constexpr uint32_t kCashRequestWaitMs = 30000;
constexpr uint32_t kCashAnswerWaitMs = 3000;
constexpr uint8_t kCashStatus = 128;
constexpr uint8_t kCashNotification = 129;

// Empty text passes: limits on the length are the caller's check.
bool digits_only(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The PIN key of the software store: "keymanagement", its length (0 when
// missing).
uint32_t pin_key(const char* name, uint8_t key[ZEL_KEY_SIZE]) {
  uint32_t length = 0;
  std::memset(key, 0, ZEL_KEY_SIZE);
  if (zel_config_get_binary("keymanagement", name, key, ZEL_KEY_SIZE, &length) != ZEL_OK) {
    length = 0;
  }
  return length;
}

ResultCode pinpad_path(const char* title, const char* text, const char* pan,
                       uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint8_t min_len, uint8_t max_len,
                       uint32_t timeout_seconds) {
  // The PIN is typed on the pin pad: the terminal says so under its wait.
  char wait[ZEL_I18N_TEXT_SIZE];
  char where[ZEL_I18N_TEXT_SIZE];
  zel_widget_wait_message(zel_i18n_gettext("lotfan montazer bemanid", wait),
                          zel_i18n_gettext("ramz ra dar pinpad vared konid", where));
  // Title and text travel as one prompt with a line break between them; snprintf cuts what passes
  // the buffer.
  char prompt[kPromptSize] = {};
  std::snprintf(prompt, sizeof prompt, "%s\n%s", title != nullptr ? title : "",
                text != nullptr ? text : "");
  const ResultCode result =
      zel_pinpad_GetPinBlock(min_len, max_len, pan, prompt, pin_block, timeout_seconds * 1000);
  // The wait goes before the error is shown, so that clearing it cannot take the error message
  // away.
  zel_widget_clear_wait_message();
  if (result != ZEL_OK) {
    std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
    zel_widget_error_message(result);
  }
  return result;
}

ResultCode keypad_path(const char* title, const char* text, const char* pan,
                       uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint8_t min_len, uint8_t max_len,
                       uint32_t timeout_seconds) {
  // The digits live in this buffer alone in this function and are wiped whether the entry, the
  // block or both succeeded.
  char pin[kPinTextSize] = {};
  ResultCode result = zel_widget_get_password(title, text, pin, sizeof pin, min_len, max_len,
                                              timeout_seconds * 1000);
  if (result == ZEL_OK) result = zel_enc_GenCipherBlock(pin, pan, pin_block);
  OPENSSL_cleanse(pin, sizeof pin);
  return result;
}

}  // namespace

ResultCode zel_enc_GetPin(const char* title, const char* text, const char* pan,
                          uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint32_t unused) {
  // The default of 30 seconds stands unless "kmst" gives another value, which is why the answer of
  // the read is not looked at.
  int32_t seconds = kDefaultTimeoutSeconds;
  zel_config_get_number("configuration", "kmst", &seconds);
  return zel_enc_GetPinEx(title, text, pan, pin_block, unused, kTransactionPinLength,
                          kTransactionPinLength, 0, 1, static_cast<uint32_t>(seconds));
}

ResultCode zel_enc_GetPinEx(const char* title, const char* text, const char* pan,
                            uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint32_t, uint8_t min_len,
                            uint8_t max_len, uint8_t, uint8_t widget_byte,
                            uint32_t timeout_seconds) {
  if (pin_block == nullptr) return ZEL_FAILURE;
  std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  if (zel_pinpad_is_active()) {
    return pinpad_path(title, text, pan, pin_block, min_len, max_len, timeout_seconds);
  }
  // Either device mode takes this path. The DUKPT flag goes along so that the entry knows which of
  // the two key schemes to use, and the cancel poll lets a peer stop the wait.
  const bool dukpt = zel_enc_dukpt_enabled();
  if (zel_enc_kms_enabled() || dukpt) {
    return zel_widget_get_pin(title, text, "", widget_byte, dukpt ? 1 : 0, pan, min_len, max_len,
                              static_cast<uint16_t>(g_enc_current_key_type.load()),
                              zel_enc_pin_cancel_poll, pin_block, timeout_seconds);
  }
  return keypad_path(title, text, pan, pin_block, min_len, max_len, timeout_seconds);
}

ResultCode zel_enc_GenCipherBlock(const char* pin, const char* pan,
                                  uint8_t pin_block[ZEL_PIN_BLOCK_SIZE]) {
  if (pin_block == nullptr) return ZEL_FAILURE;
  std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  const int32_t key_type = g_enc_current_key_type;
  // The channel manager's types leave before the PIN and card number checks below, since their
  // block has its own length rule and uses no card number.
  if (key_type == ZEL_KEY_TYPE_CM_DEFAULT || key_type == ZEL_KEY_TYPE_CM_WORKING) {
    return zel_enc_GenCipherBlock_CM(pin, pin_block);
  }
  const size_t length = pin == nullptr ? 0 : std::strlen(pin);
  char field[ZEL_PAN_FIELD_DIGITS + 1] = {};
  if (length < kMinPin || length > kMaxPin || !digits_only(pin, length) ||
      !zel_kms_pan_field(pan, field)) {
    ZEL_LOG(ZEL_LOG_WARNING, "No PIN block: the PIN or the card number is out of its form");
    return ZEL_FAILURE;
  }
  uint8_t key[ZEL_KEY_SIZE];
  const uint32_t key_length = pin_key("pin key", key);
  // Under a zero key the block would only look enciphered.
  if (key_length == 0 && !zel_enc_kms_enabled()) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No PIN key in the key store");
    return ZEL_FAILURE;
  }

  uint8_t block[ZEL_PIN_BLOCK_SIZE];
  // Filler nibbles are F, so the loop below has to write just the digits. PIN 1234 gives 04 12 34
  // FF FF FF FF FF.
  std::memset(block, 0xFF, sizeof block);
  block[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; i += 2) {
    const uint8_t high = static_cast<uint8_t>(pin[i] - '0');
    // An odd last digit is paired with F: 12345 ends in the byte 5F.
    const uint8_t low = i + 1 < length ? static_cast<uint8_t>(pin[i + 1] - '0') : 0x0F;
    block[1 + i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  // Binds the block to the card. With the field 0000123456789012, the block of PIN 1234 becomes 04
  // 12 26 CB A9 87 6F ED before it is enciphered.
  for (size_t i = 0; i < ZEL_PIN_BLOCK_SIZE; ++i) {
    block[i] ^= static_cast<uint8_t>((field[2 * i] - '0') << 4 | (field[2 * i + 1] - '0'));
  }
  const ResultCode result = zel_enc_DES(ZEL_DES_ENCIPHER, key, static_cast<uint8_t>(key_length),
                                        block, ZEL_DES_BLOCK, pin_block);
  if (result != ZEL_OK) {
    std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
    ZEL_LOG(ZEL_LOG_WARNING, "zel_enc_GenCipherBlock: zel_enc_DES 0x");
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(field, sizeof field);
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

ResultCode zel_enc_GenCipherBlock_CM(const char* pin, uint8_t pin_block[ZEL_PIN_BLOCK_SIZE]) {
  if (pin_block == nullptr) return ZEL_FAILURE;
  std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  const size_t length = pin == nullptr ? 0 : std::strlen(pin);
  if (length > kMaxCmPin || !digits_only(pin, length)) {
    ZEL_LOG(ZEL_LOG_WARNING, "No PIN block: the PIN is out of its form");
    return ZEL_FAILURE;
  }
  uint8_t key[ZEL_KEY_SIZE];
  const uint32_t key_length = pin_key("pin key cm", key);
  if (key_length == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No PIN key in the key store");
    return ZEL_FAILURE;
  }
  // The digits stay ASCII and the rest stays zero: "1234" gives 31 32 33 34 00 00 00 00. An
  // eight-digit PIN fills the block and leaves no terminator, which is why the block is handled by
  // size.
  uint8_t block[ZEL_PIN_BLOCK_SIZE] = {};
  if (length > 0) std::memcpy(block, pin, length);
  // With a single block, a zero vector makes CBC equal to plain enciphering of that block.
  const uint8_t vector[ZEL_DES_BLOCK] = {};
  const ResultCode result =
      zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, key, static_cast<uint8_t>(key_length), vector,
                             block, sizeof block, pin_block, ZEL_PIN_BLOCK_SIZE);
  if (result != ZEL_OK) {
    std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
    ZEL_LOG(ZEL_LOG_WARNING, "zel_enc_DES_CBC %x", static_cast<unsigned>(result));
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

// The pin-pad link is looked at first and the cash register after it, unless the first already
// asked to cancel. Register requests other than 'C' are answered or passed over and the entry goes
// on.
uint8_t zel_enc_pin_cancel_poll() {
  uint8_t key = 0;
  if (zel_pinpad_is_ready() && zel_pinpad_handle_key(&key, kPinpadKeyWaitMs) == ZEL_OK &&
      key == 'C') {
    return 1;
  }
  // A frame already begun counts as well as a waiting one, so that a request arriving in pieces
  // across several polls is still finished.
  if ((zel_cash_is_ready() || zel_cash_frame_in_progress()) &&
      zel_cash_poll_request(&key, kCashRequestWaitMs) == ZEL_OK) {
    if (key == kCashStatus) {
      zel_cash_answer_status(kCashAnswerWaitMs);
    } else if (key == kCashNotification) {
      zel_cash_answer_notification(kCashAnswerWaitMs);
    } else if (key == ZEL_CASH_KEY_ACTION) {
      zel_cash_answer_busy(kCashAnswerWaitMs);
    } else if (key == 'C') {
      return 1;
    }
  }
  return 0;
}
