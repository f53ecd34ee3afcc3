// Amount, bank-name and response-code texts shared by receipts, reports and
// result screens.
#include "receipt/value_texts.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/amount.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/titles.h"
#include "security/encrypt.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

// Builds the amounts, bank names, dates and status texts that receipts and screens show, and
// prints the label and value lines made from them. Codes are looked up in constant tables that
// give translation keys, which text_of resolves at the time of use. The getters fill a caller's
// buffer, and the printers call them with a zeroed local buffer and pass the result to print_line.
// Bill and e-voucher details instead go back through zel_receipt_print_value by element name. The
// voucher PIN is the one value deciphered here, and its plain text is wiped from the local buffer
// after printing.
struct StatusText {
  uint32_t code;
  const char* key;
};

// Codes missing here, and every code from 502 up, read "khata dar anjam tarakonesh".
constexpr StatusText kStatusTexts[] = {
    {0, ZEL_TEXT_KEY("tarakonesh movafagh")},
    {2, ZEL_TEXT_KEY("tarakonesh ghablan bargash khorde ast")},
    {3, ZEL_TEXT_KEY("pazirandeye kart namotabar ast")},
    {9, ZEL_TEXT_KEY("system mashghool ast")},
    {12, ZEL_TEXT_KEY("tarakonesh namotabar ast")},
    {13, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast")},
    {14, ZEL_TEXT_KEY("shomare kart na motabar")},
    {19, ZEL_TEXT_KEY("voroode mojadade tarakonesh")},
    {25, ZEL_TEXT_KEY("record yaft nashod")},
    {30, ZEL_TEXT_KEY("ghalebe payam nadorost ast")},
    {31, ZEL_TEXT_KEY("pazirande namotabar")},
    {33, ZEL_TEXT_KEY("tarikh engheza kart na motabar")},
    {34, ZEL_TEXT_KEY("darande cart maznoon be taghalob")},
    {36, ZEL_TEXT_KEY("kart mahdood shode ast")},
    {38, ZEL_TEXT_KEY("voroode ramz ghalat az hade mojaz gozashte ast")},
    {39, ZEL_TEXT_KEY("hesab kart na motabar ast")},
    {41, ZEL_TEXT_KEY("kart mafghud ya masdud movaghat ast")},
    {43, ZEL_TEXT_KEY("stolen card")},
    {51, ZEL_TEXT_KEY("mojoodi kafi nist")},
    {54, ZEL_TEXT_KEY("kart na motabar ast")},
    {55, ZEL_TEXT_KEY("ramz na motabar ast")},
    {56, ZEL_TEXT_KEY("kart na motabar ast")},
    {57, ZEL_TEXT_KEY("tarakonesh gheir mojaze kart")},
    {58, ZEL_TEXT_KEY("tarakonesh gheir mojaze terminal")},
    {61, ZEL_TEXT_KEY("mablagh bish az saghfe mojaz ast")},
    {62, ZEL_TEXT_KEY("kart mahdood shode ast")},
    {63, ZEL_TEXT_KEY("naghs tamhidate amniati")},
    {65, ZEL_TEXT_KEY("mahdoodiat dar tedad bardasht az hesab")},
    {66, ZEL_TEXT_KEY("shomare hesab gheire faal ast")},
    {67, ZEL_TEXT_KEY("kart zabt shod")},
    {68, ZEL_TEXT_KEY("javabe daryafti ba takhir amade ast")},
    {75, ZEL_TEXT_KEY("voroode ramz ghalat az hade mojaz gozashte ast")},
    {76, ZEL_TEXT_KEY("mablagh namotabar ast")},
    {77, ZEL_TEXT_KEY("rooz kari eshtebah")},
    {78, ZEL_TEXT_KEY("kart gheire faal ast")},
    {79, ZEL_TEXT_KEY("hesab tarif nashode ast")},
    {80, ZEL_TEXT_KEY("eshkal dar pardazeshe tarakonesh")},
    {84, ZEL_TEXT_KEY("switche saderkonande gheire faal ast")},
    {89, ZEL_TEXT_KEY("dadeha namotabar ast")},
    {90, ZEL_TEXT_KEY("dar hale pardazeshe payane ruz")},
    {91, ZEL_TEXT_KEY("adame daryafte pasokh")},
    {92, ZEL_TEXT_KEY("saderkonandeye kart namotabar ast")},
    {93, ZEL_TEXT_KEY("tarakonesh kamel nashode ast")},
    {94, ZEL_TEXT_KEY("tarakonesh tekrari ast")},
    {95, ZEL_TEXT_KEY("ramze ghabli eshtebah ast")},
    {97, ZEL_TEXT_KEY("sharj forookhte shode")},
    {98, ZEL_TEXT_KEY("sharj mojood nist")},
    {99, ZEL_TEXT_KEY("shenase ghabz ya pardakht namotabar ast")},
    {100, ZEL_TEXT_KEY("payane forush namotabar ast")},
    {101, ZEL_TEXT_KEY("payane dar system gheire faal ast")},
    {102, ZEL_TEXT_KEY("forushgah dar system tarif nashode ast")},
    {103, ZEL_TEXT_KEY("forushgah namotabar")},
    {105, ZEL_TEXT_KEY("code sazman namojud")},
    {106, ZEL_TEXT_KEY("format code meli na motabar")},
    {107, ZEL_TEXT_KEY("shomare kart tekrari")},
    {108, ZEL_TEXT_KEY("shomare mobile namotabar")},
    {109, ZEL_TEXT_KEY("shomare shenasname namotabar")},
    {110, ZEL_TEXT_KEY("moshtari ghablan tarif shode")},
    {120, ZEL_TEXT_KEY("mablagh tarakonesh na motabar ast")},
    {121, ZEL_TEXT_KEY("ramz na motabar ast")},
    {122, ZEL_TEXT_KEY("shenase ghabz na motabar ast")},
    {123, ZEL_TEXT_KEY("shenase pardakht na motabar ast")},
    {124, ZEL_TEXT_KEY("etelaate tarakonesh nakafi ast")},
    {125, ZEL_TEXT_KEY("ramze sharj namotabar ast")},
    {126, ZEL_TEXT_KEY("tarakoneshi yaft nashod")},
    {127, ZEL_TEXT_KEY("khata timeout")},
    {130, ZEL_TEXT_KEY("kaghaz chapgar tamam shode ast")},
    {161, ZEL_TEXT_KEY("kamtar az had mojaz")},
    {501, ZEL_TEXT_KEY("khata peykarbandi")},
};
// Start value of the status lookup, so it stands for any code without a row.
constexpr const char* kFailedText = ZEL_TEXT_KEY("khata dar anjam tarakonesh");
// Has no row in kStatusTexts, so its text begins with kFailedText and then gains the help-desk
// lines.
constexpr uint32_t kTopupConfirmationError = 140;
constexpr size_t kHelpDeskPhoneMax = 29;

std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

}  // namespace

ResultCode zel_receipt_SetAmountValue_ex(const char* digits, char* out, uint32_t size,
                                         uint8_t prefix, uint32_t mode) {
  // Both refusals return before out is written. The size test asks for 15 bytes beyond the digits,
  // so "150000" needs a buffer of at least 21.
  if (digits == nullptr || out == nullptr) return ZEL_GENERIC_FAILURE;
  if (size < std::strlen(digits) + 15) return ZEL_GENERIC_FAILURE;
  // "-/" closes a right-to-left amount against additions; a left-to-right
  // reader takes it for part of the unit ("150,000 Rials/-").
  const bool closed = prefix && zel_str_getDefaultAlignment() != ZEL_ALIGN_LEFT;
  // Without a prefix the text already in out is kept and the amount is appended to it, so out must
  // then hold initialised text. strnlen keeps the read within size even if no NUL is found.
  std::string text = prefix ? (closed ? "-/" : "") : std::string(out, strnlen(out, size));
  char grouped[ZEL_I18N_TEXT_SIZE * 2] = {};
  // Grouping in threes turns "150000" into "150,000". With the prefix, a right-to-left language
  // and debit mode, the result is "-/150,000-" followed by a space and the translated unit.
  const ResultCode result =
      zel_str_AddSplitterToNumberString(grouped, sizeof grouped, digits, ',', 3);
  text += grouped;
  if (mode == ZEL_AMOUNT_DEBIT) text += '-';
  // If grouping failed, the unit is left out, but out is still rewritten below and the failure
  // returned. A caller that ignores the result therefore shows an amount without its unit.
  if (result == ZEL_OK) text += " " + text_of("rial");
  zel_str_copy(out, size, text.c_str());
  return result;
}

ResultCode zel_receipt_SetAmountValue(const char* digits, char* out, uint32_t size) {
  return zel_receipt_SetAmountValue_ex(digits, out, size, 1, ZEL_AMOUNT_PLAIN);
}

ResultCode zel_receipt_get_bank_name(const char* card_number, char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  char bank[ZEL_I18N_TEXT_SIZE] = {};
  bool found = false;
  // The longer prefix is tried first, so a six-digit issuer entry overrides a five-digit one: for
  // a card starting 123456, "123456" is looked up before "12345". A null or too short number skips
  // the lookup.
  for (size_t prefix : {6u, 5u}) {
    if (card_number == nullptr || std::strlen(card_number) < prefix) continue;
    const std::string key(card_number, prefix);
    // An entry that exists but is empty counts as absent, and the search goes on to the shorter
    // prefix.
    if (zel_config_get_text("issuer", key.c_str(), bank, sizeof bank) == ZEL_OK && bank[0] != '\0') {
      found = true;
      break;
    }
  }
  // The configured value is itself a translation key. When no issuer matches, out still receives
  // the translated "sayer" text although the result is a failure, so callers may print it without
  // checking.
  zel_str_copy(out, size, text_of(found ? bank : "sayer").c_str());
  return found ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_receipt_SetStatusValue(uint32_t code, char* out, size_t size, uint8_t variant) {
  ZEL_LOG(ZEL_LOG_INFO, "ResponseCode IS= %d", static_cast<int>(code));
  const char* key = kFailedText;
  for (const StatusText& entry : kStatusTexts) {
    // The scan does not stop at a match; the codes are unique, so a duplicate added later would
    // override the earlier row.
    if (entry.code == code) key = entry.key;
  }
  std::string text = text_of(key);
  // Only variant 0 adds the telephone and its surrounding text; another variant shows the plain
  // failure text for 140.
  if (code == kTopupConfirmationError && variant == 0) {
    char phone[kHelpDeskPhoneMax + 1] = {};
    zel_config_get_text("configuration", "hdpn", phone, sizeof phone);
    text += "\n" + text_of("topup confirmation error part 1") + phone + " " +
            text_of("topup confirmation error part 2");
  }
  // Keeps the text and its NUL within ZEL_STATUS_TEXT_SIZE bytes. A smaller out is still limited
  // by its own size in the copy below.
  if (text.size() >= ZEL_STATUS_TEXT_SIZE) text.resize(ZEL_STATUS_TEXT_SIZE - 1);
  if (out != nullptr && size > 0) zel_str_copy(out, size, text.c_str());
  return ZEL_OK;
}

namespace {

// Common end of the printers here: the alignment follows the current language, so label and value
// are laid out alike across these lines.
ResultCode print_line(const std::string& label, const std::string& value) {
  return zel_hprint_key_value(label.c_str(), value.c_str(), zel_str_getDefaultAlignment(), 0, 0);
}

struct NamedCode {
  int32_t code;
  const char* key;
};

constexpr NamedCode kMediumNames[] = {
    {1, ZEL_TEXT_KEY("shabake")},        {2, ZEL_TEXT_KEY("modem hdlc")},
    {3, ZEL_TEXT_KEY("modem hdlc")},     {4, ZEL_TEXT_KEY("gprs")},
    {6, ZEL_TEXT_KEY("lan and hdlc")},   {7, ZEL_TEXT_KEY("wifi")},
    {8, ZEL_TEXT_KEY("ussd")},           {10, ZEL_TEXT_KEY("lan and wifi")},
    {11, ZEL_TEXT_KEY("wifi and hdlc")}, {12, ZEL_TEXT_KEY("wifi and gprs")},
    {50, ZEL_TEXT_KEY("com1")},          {51, ZEL_TEXT_KEY("com2")},
    {52, ZEL_TEXT_KEY("usb")},
};

constexpr NamedCode kOperatorCommands[] = {
    {9935, ZEL_TEXT_KEY("mtn command")},
    {9920, ZEL_TEXT_KEY("rightel command")},
    {9912, ZEL_TEXT_KEY("mci command")},
};

// Returns null for an unlisted code and leaves the reaction to the caller:
// zel_receipt_get_comm_type_name fails, while zel_receipt_print_operator_command prints an empty
// value.
const char* key_of(const NamedCode* table, size_t count, int32_t code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].key;
  }
  return nullptr;
}

// DES works on blocks of 8 bytes; the PIN loop advances by this step.
constexpr size_t kDesBlock = 8;

}  // namespace

ResultCode zel_receipt_get_card_and_bank_id(const char* card_number, char* masked,
                                            size_t masked_size, char* bank, size_t bank_size) {
  // An absent card number leaves both outputs untouched, so callers have to initialise them.
  if (card_number == nullptr || card_number[0] == '\0') return ZEL_FAILURE;
  // The results of both helpers are dropped on purpose of filling what can be filled: a number
  // under 10 characters gives an empty mask, an unknown issuer the fallback name, and the answer
  // is still ZEL_OK.
  if (masked != nullptr) zel_receipt_prepare_card_no(card_number, masked, masked_size);
  if (bank != nullptr) zel_receipt_get_bank_name(card_number, bank, bank_size);
  return ZEL_OK;
}

ResultCode zel_receipt_print_card_and_bank_id(const char* card_number) {
  char masked[ZEL_RECEIPT_LINE_SIZE] = {};
  char bank[ZEL_RECEIPT_LINE_SIZE] = {};
  // The result is ignored; with no card number the zeroed buffers make a line with empty label and
  // value.
  zel_receipt_get_card_and_bank_id(card_number, masked, sizeof masked, bank, sizeof bank);
  return print_line(bank, masked);
}

ResultCode zel_receipt_getDateTime(DateTimeRecord date_time, char* date, size_t date_size,
                                   char* time, size_t time_size) {
  DateTimeRecord jalali{};
  // Only the date is converted; the time below is taken from the original record. 20 March 2024 at
  // 9:05 gives "1403/01/01 ", with its trailing space, and "09:05".
  zel_datetime_ConvertGregorianToJalali(date_time, &jalali);
  if (date != nullptr && date_size > 0) {
    std::snprintf(date, date_size, "%d/%02d/%02d ", jalali.year, jalali.month, jalali.day);
  }
  if (time != nullptr && time_size > 0) {
    std::snprintf(time, time_size, "%02d:%02d", date_time.hour, date_time.minute);
  }
  return ZEL_OK;
}

ResultCode zel_receipt_printDateTime(DateTimeRecord date_time) {
  char date[ZEL_RECEIPT_LINE_SIZE] = {};
  char time[ZEL_RECEIPT_LINE_SIZE] = {};
  zel_receipt_getDateTime(date_time, date, sizeof date, time, sizeof time);
  return print_line(date, time);
}

ResultCode zel_receipt_printDate(DateTimeRecord date, const char* label) {
  char text[ZEL_RECEIPT_LINE_SIZE] = {};
  // The null time buffer makes zel_receipt_getDateTime skip the time.
  zel_receipt_getDateTime(date, text, sizeof text, nullptr, 0);
  return print_line(label != nullptr ? label : "", text);
}

ResultCode zel_receipt_printEvoucherSerialNumber(const uint8_t* serial, uint16_t length) {
  if (serial == nullptr || length > ZEL_EVOUCHER_SERIAL_MAX) return ZEL_FAILURE;
  // Each BCD byte holds two digits, so 5 bytes print as 10. The size passed below is one less than
  // the buffer, which keeps the last zero as terminator.
  char digits[2 * ZEL_EVOUCHER_SERIAL_MAX + 1] = {};
  zel_str_BCD2ASCII(serial, length, digits, sizeof digits - 1, 1);
  return print_line(text_of("serial charge colon"), digits);
}

ResultCode zel_receipt_printEvoucherPin(const uint8_t* pin, uint16_t length) {
  if (pin == nullptr || length > ZEL_EVOUCHER_PIN_MAX) return ZEL_FAILURE;
  // The zeroed copy pads a PIN that does not end on a block boundary. A length of 12 is handled as
  // blocks at offsets 0 and 8, the second made of 4 PIN bytes and 4 zeros.
  uint8_t enciphered[ZEL_EVOUCHER_PIN_MAX] = {};
  std::memcpy(enciphered, pin, length);
  uint8_t text[ZEL_EVOUCHER_PIN_MAX + 1] = {};
  int32_t whole = 0;
  zel_config_get_number("configuration", "kmsdukpte", &whole);
  ResultCode result = ZEL_OK;
  // With the setting at 0, the value it also starts from, the blocks are deciphered by separate
  // calls, so none depends on the one before, and the first failure ends the loop. Otherwise the
  // whole PIN goes through one call with its true length. The two ways must match how the PIN was
  // enciphered.
  if (whole == 0) {
    for (size_t offset = 0; offset < length && result == ZEL_OK; offset += kDesBlock) {
      result = zel_enc_data_crypt(0, enciphered + offset, kDesBlock, text + offset, kDesBlock);
    }
  } else {
    result = zel_enc_data_crypt(0, enciphered, length, text, ZEL_EVOUCHER_PIN_MAX);
  }
  // Terminates the text after deciphering, which may have filled all the bytes before this one.
  text[ZEL_EVOUCHER_PIN_MAX] = 0;
  if (result == ZEL_OK) {
    result = print_line(text_of("ramz charge colon"), reinterpret_cast<const char*>(text));
  }
  // Reached after success and failure alike, so the plain PIN does not stay on the stack in this
  // buffer. An early return added above would skip it.
  OPENSSL_cleanse(text, sizeof text);
  return result;
}

ResultCode zel_receipt_printEvoucherValue(const char* digits) {
  char amount[ZEL_RECEIPT_LINE_SIZE] = {};
  const ResultCode result = zel_receipt_SetAmountValue(digits, amount, sizeof amount);
  // Nothing is printed for an amount that could not be formed. This also catches null digits
  // before the log line below reads them.
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "Print Sharj Value: %s", digits);
  return print_line(text_of("mablagh charge colon"), amount);
}

ResultCode zel_receipt_print_operator_command(uint32_t operator_code) {
  // The codes are the same ones the voucher titles use. An unlisted operator still prints the
  // label, with nothing after it.
  const char* key = key_of(kOperatorCommands, std::size(kOperatorCommands),
                           static_cast<int32_t>(operator_code));
  return print_line(text_of("dastoor colon"), key != nullptr ? text_of(key) : "");
}

ResultCode zel_receipt_print_bill_details(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  ResultCode result = ZEL_OK;
  // The company is printed only along with a bill id, and ahead of it. The payment id is tested on
  // its own, so a record holding just that prints one line; a failed line stops the rest.
  if (record->bill_id[0] != '\0') {
    result = zel_receipt_print_value(record, "bill-company");
    if (result == ZEL_OK) result = zel_receipt_print_value(record, "bill-id");
  }
  if (result == ZEL_OK && record->bill_payment_id[0] != '\0') {
    result = zel_receipt_print_value(record, "bill-payment");
  }
  return result;
}

ResultCode zel_receipt_print_evoucher_details(const TransactionRecord* record, uint8_t,
                                              uint8_t serials) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  // The count appears only for more than one voucher. The unnamed parameter has no effect, and the
  // last one chooses between serials and PINs.
  if (record->serial_count > 1) {
    const ResultCode result = zel_receipt_print_value(record, "evoucher-count");
    if (result != ZEL_OK) return result;
  }
  return zel_receipt_print_value(record, serials != 0 ? "evoucher-serials" : "evoucher-pins");
}

ResultCode zel_receipt_get_comm_type_name(int32_t code, char* out, size_t size) {
  const char* key = key_of(kMediumNames, std::size(kMediumNames), code);
  // An unlisted medium code fails with out unchanged, so the caller has to supply its own fallback
  // text.
  if (key == nullptr || out == nullptr || size == 0) return ZEL_FAILURE;
  zel_str_copy(out, size, text_of(key).c_str());
  return ZEL_OK;
}

ResultCode zel_receipt_get_enable_text(uint8_t value, char* out, size_t size) {
  // Only 0 and 1 have a text; another value is refused and out keeps its contents.
  if (value > 1 || out == nullptr || size == 0) return ZEL_FAILURE;
  zel_str_copy(out, size, text_of(value == 1 ? "faal" : "gheire faal").c_str());
  return ZEL_OK;
}

ResultCode zel_receipt_printHelpDesk_Phone(uint8_t kind) {
  const char* key = kind == 2   ? ZEL_TEXT_KEY("poshtibani kuvro pardakht colon")
                    : kind == 1 ? ZEL_TEXT_KEY("shomare tamas poshtiban colon")
                                : nullptr;
  // A kind other than 1 or 2 prints nothing and counts as success, so a caller's sequence of lines
  // goes on.
  if (key == nullptr) return ZEL_OK;
  char phone[kHelpDeskPhoneMax + 1] = {};
  zel_config_get_text("configuration", "hdpn", phone, sizeof phone);
  return print_line(text_of(key), phone);
}

ResultCode zel_receipt_printMerchantInfo() {
  ZEL_LOG(ZEL_LOG_INFO, "Printing Merchant Info ...");
  char name[ZEL_I18N_TEXT_SIZE] = {};
  char phone[ZEL_I18N_TEXT_SIZE] = {};
  zel_config_get_text("local", "mn", name, sizeof name);
  zel_config_get_text("local", "mp", phone, sizeof phone);
  // The name decides: without one nothing is printed, even if a telephone is configured.
  if (name[0] == '\0') return ZEL_OK;
  // Name and telephone travel as one text with byte 7 between them, so zel_hprint_farsi_message
  // receives both in a single call.
  const std::string line = std::string(name) + '\x07' + phone;
  return zel_hprint_farsi_message(line.c_str(), ZEL_ALIGN_CENTRE, 0, 0);
}
