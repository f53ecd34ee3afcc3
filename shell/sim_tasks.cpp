// The merchant's SIM-card items (credit, number, top-up, identity), asked of
// the network or the modem through the network manager's USSD runner, and the
// key-injection task that loads the master and MAC keys from the key server.
#include <openssl/crypto.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/network.h"
#include "core/debug.h"
#include "core/convert.h"
#include "core/parser.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "receipt/value_texts.h"
#include "security/hw_encrypt.h"
#include "security/keys.h"
#include "security/kms.h"
#include "shell/taskmapper.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/multiline.h"
#include "ui/widget.h"

namespace {

// Four menu operations put questions to the network or modem through the replaceable ussd call and
// show the answer or one shared operator error; the fifth fetches two keys and stores them.
// Replaceable calls come from zel_taskmapper_calls(), and when its shown member is set, the answer
// goes there instead of to the screen. Key injection has a fixed order: send the serial number,
// read a four-digit length, read exactly that many bytes, check all five fields, then write the
// master key and after it the MAC key. The operations that set the current transaction put it back
// to 0 before they return.
constexpr uint32_t kTxCredit = 253;
constexpr uint32_t kTxNumber = 4143;
constexpr uint32_t kTxTopUpQuestion = 4142;
constexpr uint32_t kTxTopUp = 61;
constexpr uint32_t kDestinationSwitch = 0;
constexpr uint32_t kDestinationKeyServer = 7;

constexpr size_t kShortAnswer = 20;    // credit and number
constexpr size_t kLongAnswer = 128;    // serial, IMEI, IMSI
constexpr uint32_t kShownMs = 10000;
constexpr uint32_t kQuestionMs = 30000;
constexpr uint32_t kIdentityMs = 30000;
constexpr uint8_t kKindError = 1;
constexpr uint8_t kKindSuccess = 3;
constexpr uint8_t kIdentityAlignment = 3;
constexpr uint16_t kIdentityBackground = 6;

constexpr size_t kSerialSize = 64;
constexpr size_t kTextSize = 1024;     // request and answer
constexpr size_t kFieldSize = 128;     // one answer field
// Two hexadecimal digits make one byte, so these 48 digits fill the 24 bytes of kKeyBytes; the two
// constants must change together.
constexpr size_t kKeyHexLength = 48;
constexpr size_t kKeyBytes = 24;
constexpr uint32_t kLengthField = 4;
constexpr KmsKeySet kKeySet = ZEL_KEY_SET_SWITCH;
// Eight hexadecimal digits are the most a uint32_t can hold, so read_hex cannot overflow within
// this limit.
constexpr size_t kNumberDigits = 8;   // version and result fields

const char* text_of(const char* key, char (&buffer)[ZEL_I18N_TEXT_SIZE]) {
  return zel_i18n_gettext(key, buffer);
}

// The call table is read again for each query, so a replacement set between two queries already
// counts for the second.
ResultCode ussd(NetworkUssdQuery query, char* out, size_t size) {
  return zel_taskmapper_calls().ussd(query, out, size);
}

void show_operator_error(const char* title_key) {
  char title[ZEL_I18N_TEXT_SIZE];
  zel_taskmapper_show_key(text_of(title_key, title), ZEL_TEXT_KEY("khata operator"), kKindError);
}

// A text composed here (no key of its own) under a title, kind 3, 10 s.
void show_answer(const char* title_key, const char* text) {
  const TaskmapperCalls calls = zel_taskmapper_calls();
  if (calls.shown != nullptr) {
    calls.shown(text, ZEL_OK);
    return;
  }
  char title[ZEL_I18N_TEXT_SIZE];
  zel_widget_message_timeout(text_of(title_key, title), text, kKindSuccess, kShownMs);
}

// The number or credit query of the two plain views.
ResultCode show_query(uint32_t transaction, NetworkUssdQuery query, const char* title_key,
                      bool as_amount) {
  // The transaction number stays set while the query runs and its outcome is shown; both branches
  // then meet at the reset to 0 below.
  zel_thread_manager_set_current_transaction(transaction);
  char answer[kShortAnswer] = {};
  const ResultCode result = ussd(query, answer, sizeof answer);
  if (result == ZEL_OK) {
    char shown[256] = {};
    // The balance arrives as plain text and is formatted as an amount; a SIM number must stay as
    // it came, so it is only copied.
    if (as_amount) {
      zel_receipt_SetAmountValue(answer, shown, sizeof shown);
    } else {
      zel_str_copy(shown, sizeof shown, answer);
    }
    show_answer(title_key, shown);
  } else {
    show_operator_error(title_key);
  }
  zel_thread_manager_set_current_transaction(0);
  return result;
}

void add_identity_line(MultilineText* view, const char* text) {
  // Lines past the limit are dropped silently, which keeps line_count a valid bound for the loop
  // that reads the lines back.
  if (view->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return;
  MultilineLine& line = view->lines[view->line_count++];
  // The text is copied into the view, so the caller may reuse its buffer for the next line.
  zel_str_copy(line.quantity, sizeof line.quantity, text);
  line.alignment = kIdentityAlignment;
}

// ---- Key injection ---------------------------------------------------------

// Exactly count bytes, however the stream hands them over.
ResultCode receive_exactly(NetworkHandle* handle, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    // got goes in as the room left and comes back as the bytes received. With a count of 10 and a
    // first delivery of 4, done becomes 4 and the next round asks for 6.
    uint32_t got = count - done;
    const ResultCode result = zel_network_receive(handle, buffer + done, &got, 0);
    if (result != ZEL_OK) return result;
    // Zero bytes would keep this loop running for ever, and more than was asked would carry done
    // past count, so both count as a failed receive.
    if (got == 0 || got > count - done) return ZEL_RECEIVE_FAILED;
    done += got;
  }
  return ZEL_OK;
}

// A field of hexadecimal digits only (any case), at least one: its value.
bool read_hex(const char* text, size_t digits_allowed, uint32_t* value) {
  const size_t length = strlen(text);
  // An empty or overlong field is refused before any digit is read, and *value is left untouched
  // on every refusal.
  if (length == 0 || length > digits_allowed) return false;
  uint32_t number = 0;
  for (size_t i = 0; i < length; ++i) {
    if (isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    // Each digit shifts the earlier ones up by four bits: "00c8" gives 0, 0, 12 and then 12 * 16 +
    // 8 = 200.
    number = number * 16 + zel_str_byte2num(text[i]);
  }
  *value = number;
  return true;
}

// A 48-digit key into 24 bytes. The device slot holds 16 bytes, so only the
// K1 K2 K1 form can be written whole: any other would be cut to another key.
ResultCode parse_key(const char* field, uint32_t length, const char* name, uint8_t* key) {
  if (length != kKeyHexLength) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected %s key length: %d", name, static_cast<int>(length));
    return ZEL_FAILURE;
  }
  for (size_t i = 0; i < kKeyHexLength; ++i) {
    if (isxdigit(static_cast<unsigned char>(field[i])) == 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "%s key is not hexadecimal", name);
      return ZEL_FAILURE;
    }
  }
  // Length and digits were both checked above, so the conversion gets exactly 48 valid digits. The
  // destination has one byte more than the 24 of the key.
  zel_str_HEX2BIN(field, key, kKeyBytes + 1);
  // Compares bytes 0 to 7 with bytes 16 to 23, that is the first K1 with the third part of the
  // key.
  if (memcmp(key, key + 2 * ZEL_DES_BLOCK, ZEL_DES_BLOCK) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s key is not a two-key triple DES key", name);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// The five fields of the answer body, both keys checked before either is
// written: a half-injected pair would leave a master key beside a MAC key
// enciphered under another.
struct KeyAnswer {
  uint8_t master[kKeyBytes + 1];
  uint8_t mac[kKeyBytes + 1];
  // Wipes both keys whenever the owner goes out of scope, so the early returns after a failed
  // parse or key write need no wipe of their own.
  ~KeyAnswer() { OPENSSL_cleanse(this, sizeof *this); }
};

// offset carries the reading position from one field to the next, so the order of the reads is the
// layout of the body: version;serial;result;master;MAC. A new field must be read at its own place
// in this chain. The keys in *keys may be used only when the result is ZEL_OK.
ResultCode parse_answer(const uint8_t* body, uint32_t total, const char* serial, KeyAnswer* keys) {
  uint32_t offset = 0;
  char field[kFieldSize] = {};
  uint32_t length = 0;
  uint32_t number = 0;
  ResultCode read = zel_parser_read_seperated(body, &offset, total, ';', field, sizeof field, &length);
  if (read != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse version: %d", read);
    return read;
  }
  // The comparison is by value, so "0" and "00000000" both pass as version 0.
  if (!read_hex(field, kNumberDigits, &number) || number != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected version number: %s != %d", field, 0);
    return ZEL_FAILURE;
  }
  read = zel_parser_read_seperated(body, &offset, total, ';', field, sizeof field, &length);
  if (read != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse serial number: %d", read);
    return read;
  }
  // An answer made out to another terminal is refused here, before its key fields are read.
  if (strcmp(field, serial) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected serial number: %s != %s", field, serial);
    return ZEL_FAILURE;
  }
  read = zel_parser_read_seperated(body, &offset, total, ';', field, sizeof field, &length);
  if (read != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse result: %d", read);
    return read;
  }
  if (!read_hex(field, kNumberDigits, &number) || number != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "unexpected result: %s", field);
    return ZEL_FAILURE;
  }
  // From here on field can hold key digits. Errors are therefore kept in result rather than
  // returned at once, so that the wipe at the end runs on each path.
  ResultCode result = ZEL_OK;
  read = zel_parser_read_seperated(body, &offset, total, ';', field, sizeof field, &length);
  if (read != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse master key: %d", read);
    result = read;
  } else {
    result = parse_key(field, length, "master", keys->master);
  }
  if (result == ZEL_OK) {
    read = zel_parser_read_seperated(body, &offset, total, ';', field, sizeof field, &length);
    if (read != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot parse MAC key: %d", read);
      result = read;
    } else {
      result = parse_key(field, length, "MAC", keys->mac);
    }
  }
  OPENSSL_cleanse(field, sizeof field);
  return result;
}

}  // namespace

ResultCode zel_taskmapper_simcard_balance() {
  return show_query(kTxCredit, zel_network_ussd_get_balance, ZEL_TEXT_KEY("etebar simcard"), true);
}

ResultCode zel_taskmapper_simcard_number() {
  return show_query(kTxNumber, zel_network_ussd_get_sim_number, ZEL_TEXT_KEY("shomare simcard"),
                    false);
}

ResultCode zel_taskmapper_simcard_charge() {
  zel_thread_manager_set_current_transaction(kTxTopUpQuestion);
  char number[kShortAnswer] = {};
  const ResultCode result = ussd(zel_network_ussd_get_sim_number, number, sizeof number);
  if (result != ZEL_OK) {
    show_operator_error(ZEL_TEXT_KEY("charge simcard"));
  } else {
    char question[2 * ZEL_I18N_TEXT_SIZE] = {};
    char text[ZEL_I18N_TEXT_SIZE];
    char title[ZEL_I18N_TEXT_SIZE];
    snprintf(question, sizeof question, "%s\n%s", number,
             text_of(ZEL_TEXT_KEY("taeed mikonid qs"), text));
    uint8_t yes = 0;
    zel_taskmapper_calls().confirm(text_of(ZEL_TEXT_KEY("shomare simcard"), title), question, &yes,
                                   kQuestionMs);
    // yes starts at 0 and only the value 1 goes on, so a confirm that writes nothing starts no
    // top-up.
    if (yes == 1) {
      zel_thread_manager_set_current_transaction(kTxTopUp);
      // The number travels as a pointer inside the integer option, so the buffer must stay alive
      // until this call returns.
      zel_taskmapper_transaction(kTxTopUp, reinterpret_cast<uintptr_t>(number), kDestinationSwitch,
                                 nullptr);
    }
  }
  zel_thread_manager_set_current_transaction(0);
  // This is the result of the number query: a declined question or a failed top-up does not change
  // it.
  return result;
}

ResultCode zel_taskmapper_simcard_informations() {
  MultilineText view{};
  char text[ZEL_I18N_TEXT_SIZE];
  view.page_option = kIdentityBackground;
  zel_str_copy(view.title, sizeof view.title, text_of(ZEL_TEXT_KEY("etelaat simcard"), text));
  char serial[kLongAnswer] = {};
  char imei[kLongAnswer] = {};
  char imsi[kLongAnswer] = {};
  // The three queries form a chain in which the first failure skips the rest, so the view is never
  // shown with only some of the values.
  ResultCode result = ussd(zel_network_ussd_get_serial_number, serial, sizeof serial);
  if (result == ZEL_OK) result = ussd(zel_network_ussd_get_imei, imei, sizeof imei);
  if (result == ZEL_OK) result = ussd(zel_network_ussd_get_imsi, imsi, sizeof imsi);
  if (result != ZEL_OK) {
    show_operator_error(ZEL_TEXT_KEY("etelaat simcard"));
    // The failure has already been shown to the user, so the menu gets ZEL_OK.
    return ZEL_OK;
  }
  // Labels and values alternate, two lines for each of the three values. text can be used again
  // here because the title was copied into the view above.
  add_identity_line(&view, text_of(ZEL_TEXT_KEY("simcard serial"), text));
  add_identity_line(&view, serial);
  add_identity_line(&view, "IMEI");
  add_identity_line(&view, imei);
  add_identity_line(&view, "IMSI");
  add_identity_line(&view, imsi);
  const TaskmapperCalls calls = zel_taskmapper_calls();
  if (calls.shown != nullptr) {
    std::string joined;
    for (int32_t i = 0; i < view.line_count; ++i) {
      if (i != 0) joined += '\n';
      joined += view.lines[i].quantity;
    }
    calls.shown(joined.c_str(), ZEL_OK);
    return ZEL_OK;
  }
  uint8_t choice = 0;
  return zel_widget_show_multiline(&view, &choice, 0, 'E', nullptr, 0, 0, kIdentityMs, nullptr, 0);
}

ResultCode zel_taskmapper_inject_keys() {
  char title[ZEL_I18N_TEXT_SIZE];
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_wait_message(text_of(ZEL_TEXT_KEY("rahandazi kelidha"), title),
                          text_of(ZEL_TEXT_KEY("dar hale bargharari ertebat"), text));
  const TaskmapperCalls calls = zel_taskmapper_calls();
  NetworkHandle* handle = calls.get_handle(kDestinationKeyServer);
  // Without a handle the exchange is skipped and the result is ZEL_FAILURE, but control still
  // reaches the line that clears the wait message.
  const ResultCode result =
      handle != nullptr ? zel_taskmapper_inject_keys_send_receive(handle) : ZEL_FAILURE;
  if (handle != nullptr) calls.close_handle(handle, 0);
  zel_widget_clear_wait_message();
  return result;
}

ResultCode zel_taskmapper_inject_keys_send_receive(NetworkHandle* handle) {
  char serial[kSerialSize] = {};
  ResultCode result = zel_sys_getSN(serial, sizeof serial);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot get serial: %d", result);
    return result;
  }
  char request[kTextSize] = {};
  // The first four digits count what follows them: four digits of zero, the semicolon and the
  // serial number, hence the 5. A serial number of 8 characters gives 13, so the text starts with
  // "000d0000;".
  const int written = snprintf(request, sizeof request, "%04x%04x;%s",
                               static_cast<unsigned>(strlen(serial) + 5), 0u, serial);
  if (written <= 0 || static_cast<size_t>(written) >= sizeof request) return ZEL_FAILURE;

  ResultCode connected = ZEL_OK;
  // The link is awaited before anything is sent; its outcome arrives in connected, not in a return
  // value.
  zel_thread_manager_wait(zel_network_get_handle_priority(handle), &connected, nullptr);
  if (connected != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot connect: %d", connected);
    return connected;
  }
  // One byte more than the text is sent, its closing zero, which the length field does not count.
  result = zel_network_send(handle, reinterpret_cast<const uint8_t*>(request),
                            static_cast<uint32_t>(written) + 1, 0);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot send: %d", result);
    return result;
  }
  uint8_t answer[kTextSize] = {};
  result = receive_exactly(handle, answer, kLengthField);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive header: %d", result);
    return result;
  }
  char length_text[kLengthField + 1] = {};
  memcpy(length_text, answer, kLengthField);
  uint32_t body = 0;
  // A body may have at most 1023 bytes, which leaves at least one zero byte behind it in the
  // cleared buffer.
  if (!read_hex(length_text, kLengthField, &body) || body == 0 || body >= sizeof answer) {
    ZEL_LOG(ZEL_LOG_WARNING, "Answer length refused: \"%s\"", length_text);
    return ZEL_FAILURE;
  }
  // The body is received from the start of the same buffer, so the four length digits are cleared
  // first.
  memset(answer, 0, sizeof answer);
  result = receive_exactly(handle, answer, body);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot receive (%d): %d", static_cast<int>(body), result);
    OPENSSL_cleanse(answer, sizeof answer);
    return result;
  }
  KeyAnswer keys{};
  result = parse_answer(answer, body, serial, &keys);
  // The raw body holds both keys as digits, so it is wiped before the parse result is even looked
  // at.
  OPENSSL_cleanse(answer, sizeof answer);
  if (result != ZEL_OK) return result;

  // Nothing is written until both keys have passed parse_answer, and a refused master key returns
  // before the MAC key is tried.
  result = zel_kms_Write_Key(kKeySet, 0, ZEL_KMS_KIND_MASTER, 255, 0, kKeySet, 0, keys.master,
                             kKeyBytes);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot inject master key: %d", result);
    return result;
  }
  result = zel_kms_Write_Key(kKeySet, 2, ZEL_KMS_KIND_MAC, 255, 2, kKeySet, 0, keys.mac, kKeyBytes);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot inject MAC key: %d", result);
    return result;
  }
  return ZEL_OK;
}
