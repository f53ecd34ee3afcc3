// The receipt vocabulary: the conditions and elements a receipt template's
// rows name, the list values the value element hands on, the e-voucher PINs,
// the cardholder footer with its QR code, the invoice items and the
// recent-transactions list of a type-19 answer.
#include "receipt/receipt.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "devices/font.h"
#include "devices/logo.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "financial/transaction_type.h"
#include "receipt/hprint.h"
#include "receipt/report.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "services/muro.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"

namespace {

// Width of the paper line in dots. The bitmaps here hold one byte per dot column for each band of
// eight dots, so a picture of h bands across the full line takes h * kLine bytes.
constexpr size_t kLine = ZEL_HPRINT_WIDTH;
constexpr size_t kMessageSize = 256;       // footers, messages, QR and text parts
constexpr size_t kAsciiSize = 512;
constexpr size_t kTitleSize = 128;
// Room for the options in front of a phrase's colon, the NUL included: a longer prefix is cut at
// 31 characters, and a word past the cut has no effect.
constexpr size_t kPhraseOptionsSize = 32;
constexpr size_t kPartSize = 128;          // one part of the date line
constexpr size_t kHelpDeskMax = 29;
constexpr size_t kDigitsMax = 512;
constexpr uint16_t kTitleMarginDots = 130;
// A glyph code, not the ASCII hyphen: it is joined to a name and telephone already stored as
// glyphs.
constexpr uint8_t kGlyphHyphen = 7;
constexpr uint32_t kFoodItemsMax = 24;
constexpr uint16_t kCouponItemsMax = 50;
// One coupon record is a name field of kCouponNameSize bytes followed by a digits field of the
// same size, 128 + 128.
constexpr size_t kCouponItemSize = 256;
constexpr size_t kCouponNameSize = 128;
constexpr uint32_t kPspLogoKind = 3;   // the PSP's own logo kind
constexpr uint8_t kFoodKinds = 5;
// Lies outside the kinds 0 to 4 that index the key table, so it is matched on its own.
constexpr uint8_t kSpecialMeatKind = 153;
constexpr size_t kRecentDescriptionMax = 33;

bool is_one_of(uint32_t value, std::initializer_list<uint32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Returns a copy, so a c_str() taken straight from a call lasts only to the end of that statement.
// Keep the string in a variable when its text is needed longer.
std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

// Any failure to read gives the fallback, so each call states what an unset key means: "lockge"
// falls to 0, "qcpe" and "pdmnen" to 1.
int32_t config_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  if (zel_config_get_number("configuration", key, &value) != ZEL_OK) return fallback;
  return value;
}

// The size counts the NUL and is capped at kMessageSize. A failed read is not reported: callers
// test for empty text and take it as nothing stored.
std::string config_text(const char* section, const char* key, size_t size) {
  char text[kMessageSize] = {};
  zel_config_get_text(section, key, text, std::min(size, sizeof text));
  return text;
}

// Finds the word anywhere and in any case, so a word that is part of another matches both:
// "reverse" is also found in "reverse-line", and the longer one has to be tested first.
bool contains(const char* text, const char* word) { return strcasestr(text, word) != nullptr; }

// A text member that may lack its NUL, read only within its size.
template <size_t N>
std::string member(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// The digits are parsed from a bounded copy because strtol needs a NUL that the member may lack.
// An identifier with no leading number gives 0.
int32_t company_code(const TransactionRecord& record) {
  return static_cast<int32_t>(std::strtol(member(record.company_id).c_str(), nullptr, 10));
}

// Record counts come from the host or a journal file: never past the arrays.
uint32_t voucher_count(const TransactionRecord& record) {
  return std::min<uint32_t>(record.serial_count, ZEL_EVOUCHERS);
}

// Caps a stored length at the size of one serial row. The PIN lengths go through the same cap, so
// a PIN row must not be made shorter than a serial row.
uint16_t voucher_bytes(uint32_t length) {
  return static_cast<uint16_t>(std::min<uint32_t>(length, sizeof(TransactionRecord::evoucher_serials[0])));
}

// The one list behind both the alarm and the alarm_inverse conditions, so a code added here
// changes the two together.
bool is_alarm_code(uint32_t code) { return is_one_of(code, {34, 43, 63}); }

// Conditions. The record is null in the gap section: those that read it are
// false there.

uint32_t zel_receipt_is_success(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && r->response_code == 0;
}

// Asks for no flags at all: a cardholder copy, a reprint or a group voucher copy never counts as
// an alarm, whatever its response code.
uint32_t zel_receipt_is_alarm(const TransactionRecord* r, const char*, ReceiptCopyFlags flags) {
  return r != nullptr && flags == 0 && is_alarm_code(r->response_code);
}

// Every code after which the engine reverses a reversible transaction, the
// 501 of an answer whose MAC failed (garbage, keys out of step) among them:
// the money may have been taken.
uint32_t zel_receipt_is_72saat(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && is_one_of(r->response_code, {506, 30, 93, 501}) &&
         zel_financial_is_financial_transaction(r->type) != 0;
}

// The type lists point to arrays that live as long as kTypeNames because they are written in place
// in it. A TypeName assigned later from a temporary list would be left pointing at nothing.
struct TypeName {
  const char* name;
  std::initializer_list<uint32_t> types;
};

const TypeName kTypeNames[] = {
    {"purchase", {33, 8857}},
    {"subsidy", {39321, 10649, 12697}},
    {"balance", {39, 8858}},
    {"bill", {35}},
    {"evoucher", {37}},
    {"topup", {61}},
    {"topup-baste", {294}},
    {"roll", {133}},
    {"support", {135}},
    {"third-party", {45}},
    {"register", {25}},
    {"yaraneh", {47}},
    {"ulmir", {4144}},
    {"dalvet", {217}},
    {"ulmir2", {199, 201}},
    {"kalabarg", {153, 57}},
    {"ticket", {51}},
    {"recent-transactions-report", {19}},
};

// The first row with the name decides, so all types of a name belong in a single row: a second row
// of the same name would never be reached. An unknown name is logged and counts as false, but with
// a null record it returns before the lookup and nothing is logged.
uint32_t zel_receipt_type_is(const TransactionRecord* r, const char* value, ReceiptCopyFlags) {
  if (r == nullptr) return 0;
  for (const TypeName& name : kTypeNames) {
    if (strcasecmp(value, name.name) == 0) return is_one_of(r->type, name.types);
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid type: %s", value);
  return 0;
}

uint32_t zel_receipt_is_cardholder(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  return (flags & ZEL_RECEIPT_CARDHOLDER) != 0;
}

// The "report" condition of the templates: it tests the reprint flag.
uint32_t zel_receipt_is_report(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  return (flags & ZEL_RECEIPT_REPRINT) != 0;
}

uint32_t zel_receipt_config_is(const TransactionRecord*, const char* value, ReceiptCopyFlags) {
  // Only the low byte of "pie" counts: 1 turns the invoice on, while 256 has a zero low byte and
  // reads as off.
  if (strcasecmp(value, "invoice") == 0) return (config_number("pie", 0) & 0xFF) != 0;
  if (strcasecmp(value, "shift") == 0) return config_number("shst", 0) != 0;
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid value: %s", value);
  return 0;
}

// Only the first cardholder copy shows PINs, and a group purchase only when
// its PINs are not kept back.
uint32_t zel_receipt_is_print_pins(const TransactionRecord* r, const char*, ReceiptCopyFlags flags) {
  if ((flags & ZEL_RECEIPT_REPRINT) != 0 || (flags & ZEL_RECEIPT_CARDHOLDER) == 0) return 0;
  if (r == nullptr) return 0;
  // A record with several serials is a group even without the flag, and the flag makes a group of
  // a record with one. "lockge" matters to groups only: a single voucher shows its PIN whatever it
  // says, and unset it holds nothing back.
  const bool group = r->serial_count > 1 || (flags & ZEL_RECEIPT_GROUP_VOUCHER) != 0;
  return !group || config_number("lockge", 0) == 0;
}

// True when the printer's height is at least the number in the row: with a height of 40, "32"
// passes and "48" does not. Text that is no number reads as 0 and passes.
uint32_t zel_receipt_is_printer_height(const TransactionRecord*, const char* value,
                                       ReceiptCopyFlags) {
  const auto wanted = static_cast<uint32_t>(std::strtol(value, nullptr, 10));
  const auto height = static_cast<uint32_t>(static_cast<int32_t>(pos_config.printer_height));
  return wanted <= height;
}

// Type 47 is the only one whose amount member is looked at, as its answer may come without an
// amount. The listed types count as having one by type alone, once the response code is 0.
uint32_t zel_receipt_has_amount(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  if (r == nullptr || r->response_code != 0) return 0;
  if (r->type == 47) return r->amount[0] != '\0';
  return is_one_of(r->type, {33, 35, 37, 39, 45, 57, 61, 153, 199, 201, 217, 294, 4144, 4156, 8857,
                             8858, 12697, 39321});
}

// Decided by the type alone; the response code plays no part in it.
uint32_t zel_receipt_is_success_reverse(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr &&
         is_one_of(r->type, {33, 8857, 39321, 12697, 217, 4144, 199, 201, 153, 57, 51});
}

}  // namespace

// The reports ask it too.
uint32_t zel_receipt_has_reference(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  // Code 93 hides the reference even when the record holds one. It stands outside the unnamed
  // namespace so that other files can link to it.
  return r != nullptr && r->reference_number[0] != '\0' && r->response_code != 93;
}

namespace {

uint32_t zel_receipt_is_tax_enable(const TransactionRecord*, const char*, ReceiptCopyFlags) {
  return config_number("tax", 0) != 0;
}

uint32_t zel_receipt_is_dalvet(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && r->type == 217;
}

uint32_t zel_receipt_is_v5(const TransactionRecord*, const char*, ReceiptCopyFlags) {
  const uint8_t model = zel_sys_deviceModelGet();
  return model == 3 || model == 4;
}

uint32_t zel_receipt_is_afc(const TransactionRecord*, const char*, ReceiptCopyFlags) { return 0; }

uint32_t zel_receipt_is_kalabarg_otp(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && (r->type == 57 || r->type == 55);
}

// The row's value is searched for this device's name, not the other way round, so one value can
// list several models. The match is case-sensitive, unlike the other conditions that compare text.
uint32_t zel_receipt_is_specific_device(const TransactionRecord*, const char* value,
                                        ReceiptCopyFlags) {
  char name[20] = {};
  zel_sys_device_model_name(name, sizeof name);   // the generic name also when the device is silent
  // strstr finds an empty word in any text, so without this test a device with no name would match
  // every row.
  if (name[0] == '\0') return 0;
  return std::strstr(value, name) != nullptr;
}

// Not the plain opposite of the alarm condition: the flags are not read and a null record is false
// in both. Code 34 on a reprint is therefore false here and false as an alarm too.
uint32_t zel_receipt_is_alarm_inverse(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && !is_alarm_code(r->response_code);
}

uint32_t zel_receipt_is_quenlor(const TransactionRecord* r, const char*, ReceiptCopyFlags) {
  return r != nullptr && (r->type == 8857 || r->type == 8858);
}

uint32_t ozk(const TransactionRecord* r, const char* value, ReceiptCopyFlags flags) {
  return zel_receipt_is_ozk(r, value, flags);
}

// Elements.

ResultCode no_value(const char* parameter) {
  ZEL_LOG(ZEL_LOG_INFO, "No value for %s", parameter);
  return ZEL_OK;
}

ResultCode invalid_parameter(const char* parameter) {
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid parameter: %s", parameter);
  return ZEL_GENERIC_FAILURE;
}

// The font height is read from whichever font is current, so this has to run before
// zel_font_get_height and before drawing; otherwise the measure could belong to another font.
void select_receipt_font() {
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
}

// For text already in the printer's glyph codes, as the stored names and footers are. Texts from
// text_of are not and go through zel_hprint_text or are encoded first.
ResultCode print_glyph_text(const std::string& glyphs) {
  return zel_hprint_farsi_message(glyphs.c_str(), ZEL_ALIGN_CENTRE, 0, 0);
}

// The copy's logo kind: the footer's override, else "logo".
int32_t company_logo_kind() {
  if (g_receipt_logo_override != ZEL_RECEIPT_NO_LOGO_OVERRIDE) {
    return static_cast<int32_t>(g_receipt_logo_override);
  }
  return config_number("logo", static_cast<int32_t>(kPspLogoKind));
}

// Prints the greeting, then the note in one piece with the help desk number between its parts. A
// top-up, type 61, has its own wording for parts 1 and 2 and no part 3.
ResultCode print_72saat_note(const TransactionRecord& record) {
  const ResultCode result =
      zel_hprint_text(text_of("moshtari gerami colon").c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
  if (result != ZEL_OK) return result;
  const std::string phone = config_text("configuration", "hdpn", kHelpDeskMax + 1);
  const bool topup = record.type == 61;
  const std::string part1 = text_of(topup ? ZEL_TEXT_KEY("topup confirmation error part 1")
                                          : ZEL_TEXT_KEY("confirmation error part 1"));
  const std::string part2 = text_of(topup ? ZEL_TEXT_KEY("topup confirmation error part 2")
                                          : ZEL_TEXT_KEY("confirmation error part 2"));
  const std::string part3 = topup ? "" : text_of("confirmation error part 3");
  const std::string note = part1 + part2 + " " + phone + " " + part3;
  return zel_hprint_text(note.c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
}

}  // namespace

// Only "72saat" reads the record; the other names work from the configuration and so also print in
// the gap section, where the record is null. Names are compared whole, and an unknown one fails.
ResultCode zel_receipt_print_data(const TransactionRecord* record, const char* parameter) {
  if (strcasecmp(parameter, "muro") == 0) {
    char message[kMessageSize] = {};
    if (zel_muro_get_message(message, sizeof message) != ZEL_OK || message[0] == '\0') {
      return no_value(parameter);
    }
    return zel_hprint_text(message, ZEL_ALIGN_CENTRE, 0, 0, 0);
  }
  if (strcasecmp(parameter, "footer-cardholder") == 0) {
    return zel_receipt_print_card_holder_message(config_text("local", "chfooter", kMessageSize).c_str());
  }
  if (strcasecmp(parameter, "footer-merchant") == 0 || strcasecmp(parameter, "footer-terminal") == 0) {
    const bool merchant = strcasecmp(parameter, "footer-merchant") == 0;
    const std::string footer = config_text("local", merchant ? "mfooter" : "tmsg", kMessageSize);
    // An empty text counts as missing for both footers; the merchant's is also passed over when
    // zel_str_is_empty_kuvro_string finds nothing in it.
    if (footer.empty() || (merchant && zel_str_is_empty_kuvro_string(footer.c_str()))) {
      return no_value(parameter);
    }
    return print_glyph_text(footer);
  }
  if (strcasecmp(parameter, "company-logo") == 0 || strcasecmp(parameter, "psp-logo") == 0) {
    const int32_t kind = company_logo_kind();
    const bool psp = strcasecmp(parameter, "psp-logo") == 0;
    // Of the two logo rows exactly one prints, so a template can carry both. With kind 3 the
    // "psp-logo" row prints and "company-logo" reports no value; with any other kind it is the
    // reverse.
    if (psp != (kind == static_cast<int32_t>(kPspLogoKind))) return no_value(parameter);
    return zel_receipt_print_company_logo(kind);
  }
  if (strcasecmp(parameter, "website") == 0) {
    const std::string site = config_text("configuration", "website", kMessageSize);
    if (site.empty()) return no_value(parameter);
    return zel_hprint_text(site.c_str(), ZEL_ALIGN_CENTRE, 0, 0, 0);
  }
  if (strcasecmp(parameter, "signature") == 0) {
    return zel_hprint_text(text_of("emza moshtari").c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
  }
  if (strcasecmp(parameter, "72saat") == 0) {
    if (record == nullptr) return no_value(parameter);
    return print_72saat_note(*record);
  }
  return invalid_parameter(parameter);
}

// With no parameter the title prints large on its own line. Otherwise the parameter must contain
// "compact", and "merchant" and "date" are then looked for inside it: "compact-merchant-date"
// gives one line with the date, the title with the merchant's word, and the time. The parameter is
// checked before the record, so a wrong one fails even when the record is null.
ResultCode zel_receipt_print_type(const TransactionRecord* record, const char* parameter) {
  const bool compact = contains(parameter, "compact");
  if (parameter[0] != '\0' && !compact) return invalid_parameter(parameter);
  if (record == nullptr) return ZEL_OK;
  // The text sent along with the answer goes above the title. Its print result is not kept, so a
  // failure there does not stop the title.
  if (config_number("pdmnen", 1) != 0 && record->general_text[0] != '\0') {
    zel_hprint_text(member(record->general_text).c_str(), ZEL_ALIGN_CENTRE, 0, 0, 0);
  }
  char title[kTitleSize] = {};
  zel_receipt_MapType(record->type, company_code(*record), record->evoucher_group, title,
                      sizeof title);
  if (!compact) return zel_hprint_text(title, ZEL_ALIGN_CENTRE, 0, 0, 1);
  std::string line = title;
  // Type 25 puts the copy's name on a second line. This line feed is what makes
  // zel_reciept_print_date_type_time draw a band two lines high.
  line += record->type == 25 ? "\n" : "-";
  line += text_of(contains(parameter, "merchant") ? ZEL_TEXT_KEY("foroshande")
                                                  : ZEL_TEXT_KEY("moshtari"));
  zel_str_copy(title, sizeof title, line.c_str());
  if (!contains(parameter, "date")) return zel_hprint_text(title, ZEL_ALIGN_CENTRE, 0, 0, 0);
  DateTimeRecord jalali{};
  // Only the date changes calendar; the clock fields below are taken from the record itself. A
  // Jalali date of 1403, month 5, day 7 prints as 03/05/07.
  zel_datetime_ConvertGregorianToJalali(record->date_time, &jalali);
  char date[32];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", jalali.year % 100, jalali.month, jalali.day);
  char time[32];
  std::snprintf(time, sizeof time, " %02d:%02d:%02d", record->date_time.hour,
                record->date_time.minute, record->date_time.second);
  return zel_reciept_print_date_type_time(date, title, time);
}

// The preparation supplies the label, the amount and whether it prints reversed; any failure of it
// is returned as ZEL_FAILURE, whatever its own code was.
ResultCode zel_receipt_print_amount(const TransactionRecord* record, const char* parameter) {
  if (record == nullptr) return ZEL_OK;
  char label[ZEL_AMOUNT_LABEL_SIZE] = {};
  char amount[ZEL_AMOUNT_TEXT_SIZE] = {};
  uint8_t reverse = 0;
  if (zel_receipt_prepare_amount(record, parameter, label, amount, &reverse) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  const uint8_t alignment = zel_str_getDefaultAlignment();
  // The default is a key and value row. A balance, type 39, never takes that form: it prints as
  // joined text at the default alignment and without reversing, even when the parameter says
  // "combined".
  if (!contains(parameter, "combined") && record->type != 39) {
    return zel_hprint_key_value_ex(label, amount, alignment, 0, reverse, 1, 1, 1);
  }
  // "Balance: 1,234,567 Rials": the label's colon and the amount apart.
  const std::string joined = std::string(label) + " " + amount;
  if (record->type == 39) return zel_hprint_text(joined.c_str(), alignment, 0, 0, 0);
  // A reversed combined amount uses mode 2, the one that "reverse" selects in the status element,
  // not the whole-line mode 1.
  return zel_hprint_text(joined.c_str(), ZEL_ALIGN_CENTRE, 0, reverse != 0 ? 2 : 0, 0);
}

// The parameter is compared whole and before the record is looked at, so an unknown one fails even
// in the gap section. An empty parameter prints the status without reversing.
ResultCode zel_receipt_print_status(const TransactionRecord* record, const char* parameter) {
  uint8_t reverse = 0;
  if (parameter[0] == '\0') {
    reverse = 0;
  } else if (strcasecmp(parameter, "reverse") == 0) {
    reverse = 2;
  } else if (strcasecmp(parameter, "reverse-line") == 0) {
    reverse = 1;
  } else {
    return ZEL_GENERIC_FAILURE;
  }
  if (record == nullptr) return ZEL_OK;
  char text[kAsciiSize] = {};
  const ResultCode result = zel_receipt_SetStatusValue(record->response_code, text, sizeof text, 0);
  if (result != ZEL_OK) return result;
  return zel_hprint_text(text, ZEL_ALIGN_CENTRE, 0, reverse, 0);
}

// Name and telephone are stored as glyphs and print without conversion. Any change to which lines
// appear has to be repeated in zel_receipt_merchant_height, which counts the same lines without
// printing them.
ResultCode zel_receipt_print_merchant(const TransactionRecord*, const char* parameter) {
  const std::string name = config_text("local", "mn", kMessageSize);
  const std::string phone = config_text("local", "mp", kMessageSize);
  if (parameter[0] == '\0' || strcasecmp(parameter, "oneline") == 0) {
    // The hyphen only stands between a name and a telephone.
    const std::string hyphen =
        !name.empty() && !phone.empty() ? std::string(1, static_cast<char>(kGlyphHyphen)) : "";
    return print_glyph_text(name + hyphen + phone);
  }
  if (strcasecmp(parameter, "twoline") == 0) {
    ResultCode result = print_glyph_text(name);
    if (result != ZEL_OK || phone.empty()) return result;
    char label[kMessageSize] = {};
    // The label is ordinary text while the telephone is glyphs, so the label is encoded before the
    // two are joined; one string cannot carry both encodings.
    result = zel_str_StringToPOSEncoding(text_of("telephone colon").c_str(), label, sizeof label);
    if (result != ZEL_OK) return result;
    return print_glyph_text(std::string(label) + static_cast<char>(ZEL_GLYPH_SPACE) + phone);
  }
  return invalid_parameter(parameter);
}


uint16_t zel_receipt_merchant_height(const char* parameter) {
  select_receipt_font();
  // The lines the merchant element prints: none for what is not stored.
  const bool name = !config_text("local", "mn", kMessageSize).empty();
  const bool phone = !config_text("local", "mp", kMessageSize).empty();
  if (parameter[0] == '\0' || strcasecmp(parameter, "oneline") == 0) {
    return name || phone ? zel_font_get_height() : 0;
  }
  if (strcasecmp(parameter, "twoline") == 0) {
    // The two flags add up as numbers: name and telephone give 2 font heights, one of them gives
    // 1, neither gives 0.
    return static_cast<uint16_t>((name + phone) * zel_font_get_height());
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid parameter: %s", parameter);
  return 0;
}

// The parameter is "options:key", split at the first colon: "right big:emza moshtari" prints that
// text large at the right. Without a colon the whole parameter is the key and the text is centred
// at normal size. A key that holds a colon itself needs a colon in front of it, even with no
// options.
ResultCode zel_receipt_print_phrase(const TransactionRecord*, const char* parameter) {
  char options[kPhraseOptionsSize] = {};
  const char* key = parameter;
  if (const char* colon = std::strchr(parameter, ':'); colon != nullptr) {
    const size_t length = std::min<size_t>(static_cast<size_t>(colon - parameter), sizeof options - 1);
    std::memcpy(options, parameter, length);
    key = colon + 1;
  }
  ZEL_LOG(ZEL_LOG_INFO, "options: %s", options);
  uint8_t alignment = ZEL_ALIGN_CENTRE;
  // The first match wins: "default" comes before "right", and "right" before "left".
  if (contains(options, "default")) {
    alignment = zel_str_getDefaultAlignment();
  } else if (contains(options, "right")) {
    alignment = ZEL_ALIGN_RIGHT;
  } else if (contains(options, "left")) {
    alignment = ZEL_ALIGN_LEFT;
  }
  const uint8_t larger = contains(options, "big") ? 1 : 0;
  // "reverse-line" is tested first because it contains "reverse"; in the other order the
  // whole-line mode 1 could never be chosen.
  const uint8_t reverse = contains(options, "reverse-line") ? 1 : contains(options, "reverse") ? 2 : 0;
  char text[kTitleSize] = {};
  zel_str_copy(text, sizeof text, text_of(key).c_str());
  return zel_hprint_text(text, alignment, 0, reverse, larger);
}

namespace {

struct LogoPicture {
  const uint8_t* image = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A failed lookup returns a fresh, empty picture instead of whatever the call may have filled in,
// so the callers need only look at the members.
LogoPicture logo_of(const char* name) {
  LogoPicture logo;
  if (zel_logo_get_logo(zel_receipt_get_logo(name), &logo.image, &logo.width, &logo.height) != ZEL_OK) {
    return {};
  }
  return logo;
}

}  // namespace

ResultCode zel_receipt_print_logo(const TransactionRecord*, const char* parameter) {
  const LogoPicture logo = logo_of(parameter);
  // A logo that is missing or does not fit is skipped without failing the receipt. The width test
  // also protects the centring below: the subtraction is unsigned, and a wider logo would wrap to
  // a huge margin.
  if (logo.image == nullptr || logo.width == 0 || logo.width > kLine) return ZEL_OK;
  // Half of the free width goes to the left: a logo 100 dots narrower than the line starts 50 dots
  // in. The height is passed in bands of eight dots, so 64 dots become 8.
  return zel_receipt_print_bitmap(logo.image, static_cast<uint16_t>((kLine - logo.width) / 2),
                                  static_cast<uint16_t>(logo.width),
                                  static_cast<uint16_t>(logo.height / 8));
}

// Given in bands of eight dots, the unit the print call takes; a logo that is not found measures
// 0.
uint16_t zel_receipt_logo_height(const char* parameter) {
  return static_cast<uint16_t>(logo_of(parameter).height / 8);
}

ResultCode zel_receipt_print_feed(const TransactionRecord*, const char* parameter) {
  // Text that is not a number reads as 0.
  return zel_print_feed(static_cast<uint16_t>(std::strtoul(parameter, nullptr, 10)));
}

ResultCode zel_receipt_print_line(const TransactionRecord*, const char*) {
  return zel_hprint_line(3, 0);
}

// List values.

namespace {

ResultCode print_evoucher_serials(const TransactionRecord& record) {
  ResultCode result = ZEL_OK;
  const std::string label = text_of("serial charge colon");
  for (uint32_t i = 0; i < voucher_count(record) && result == ZEL_OK; ++i) {
    const uint16_t length = voucher_bytes(record.evoucher_serial_lengths[i]);
    // An entry without a serial is passed over and the loop goes on; only a failed print ends it.
    if (length == 0) continue;
    char digits[kDigitsMax + 1] = {};
    // Packed decimal holds two digits in a byte, so 8 bytes give up to 16 digits. kDigitsMax
    // leaves the last place of the zeroed buffer for the NUL.
    zel_str_BCD2ASCII(record.evoucher_serials[i], length, digits, kDigitsMax, 1);
    result = zel_hprint_key_value(label.c_str(), digits, zel_str_getDefaultAlignment(), 0, 0);
  }
  return result;
}

ResultCode print_food_items(const TransactionRecord& record) {
  static const char* const kKindKeys[kFoodKinds] = {
      ZEL_TEXT_KEY("kala noe 1"), ZEL_TEXT_KEY("kala noe 2"), ZEL_TEXT_KEY("kala noe 3"),
      ZEL_TEXT_KEY("kala noe 4"), ZEL_TEXT_KEY("kala noe 5")};
  // The record's count is held to both the print limit and the size of the array, so raising one
  // of them alone cannot make the loop read past the items.
  const uint32_t count = std::min<uint32_t>({record.food_item_count, kFoodItemsMax, ZEL_SUBSIDY_ITEMS});
  ResultCode result = ZEL_OK;
  for (uint32_t i = 0; i < count && result == ZEL_OK; ++i) {
    const uint8_t kind = record.food_items[i].code;
    // Kinds 0 to 4 index the table, so kind 0 prints "kala noe 1". Kind 153 has its own text, and
    // any other kind is left out without an error.
    const char* key = kind < kFoodKinds            ? kKindKeys[kind]
                      : kind == kSpecialMeatKind ? ZEL_TEXT_KEY("sabade vije gusht")
                                                 : nullptr;
    if (key != nullptr) result = zel_hprint_text(text_of(key).c_str(), ZEL_ALIGN_RIGHT, 0, 0, 0);
  }
  return result;
}

// The items come as raw bytes: a two-byte count in the machine's own byte order, then records of
// kCouponItemSize bytes. Record i starts at 2 + 256 * i, so the second one is at 258.
ResultCode print_coupon_items(const TransactionRecord& record) {
  uint16_t count = 0;
  // Copied out instead of read through a cast pointer, since the byte array need not be aligned
  // for a 16-bit number.
  std::memcpy(&count, record.coupon_items, sizeof count);
  // With 50 items the loop reads up to byte 2 + 50 * 256 = 12802, which is the least coupon_items
  // must hold if this limit is kept.
  count = std::min(count, kCouponItemsMax);
  ResultCode result = ZEL_OK;
  for (uint16_t i = 0; i < count && result == ZEL_OK; ++i) {
    const uint8_t* item = record.coupon_items + sizeof count + i * kCouponItemSize;
    // One byte longer than the field and zeroed, because a name or number that fills all 128 bytes
    // brings no NUL of its own.
    char name[kCouponNameSize + 1] = {};
    char digits[kCouponNameSize + 1] = {};
    std::memcpy(name, item, kCouponNameSize);
    std::memcpy(digits, item + kCouponNameSize, kCouponNameSize);
    char number[32];
    // Reading the digits as a number and writing them back drops leading zeros and whatever
    // follows the digits: "0001500" becomes "1500", and an empty field becomes "0".
    std::snprintf(number, sizeof number, "%" PRIu64,
                  static_cast<uint64_t>(std::strtoull(digits, nullptr, 10)));
    char amount[kAsciiSize] = {};
    zel_receipt_SetAmountValue_ex(number, amount, sizeof amount, 1, ZEL_AMOUNT_PLAIN);
    char converted[kAsciiSize + 1] = {};
    // Item names arrive as UTF-8 while the print call takes Windows-1256, so they are converted
    // first; the size given leaves the last byte as the NUL.
    zel_str_convert_utf8_to_w1256(name, converted, sizeof converted - 1);
    result = zel_hprint_key_value(converted, amount, zel_str_getDefaultAlignment(), 0, 0);
  }
  return result;
}

}  // namespace

// A key without a branch here prints nothing and succeeds, as "evoucher-count" does.
ResultCode zel_receipt_print_list_value(const TransactionRecord* record, const char* key) {
  if (record == nullptr) return ZEL_OK;
  if (strcasecmp(key, "evoucher-serials") == 0) return print_evoucher_serials(*record);
  if (strcasecmp(key, "evoucher-pins") == 0) return zel_receipt_print_evoucher_pins(record);
  if (strcasecmp(key, "amniat-ghazai") == 0) return print_food_items(*record);
  if (strcasecmp(key, "kalabarg-items") == 0) return print_coupon_items(*record);
  if (strcasecmp(key, "recent-transactions-report-print") == 0) {
    return zel_receipt_print_recent_transactions_report(record);
  }
  return ZEL_OK;
}

ResultCode zel_receipt_print_value(const TransactionRecord* record, const char* key) {
  // Keys in this table go to zel_receipt_print_list_value and never reach zel_receipt_get_value. A
  // new list value needs its name here and a branch there.
  static const char* const kListKeys[] = {"amniat-ghazai", "evoucher-serials", "evoucher-pins",
                                          "kalabarg-items", "evoucher-count",
                                          "recent-transactions-report-print"};
  for (const char* list : kListKeys) {
    if (strcasecmp(key, list) == 0) return zel_receipt_print_list_value(record, key);
  }
  if (record == nullptr) return ZEL_OK;
  auto value = std::make_unique<ReceiptValue>();
  const ResultCode found = zel_receipt_get_value(record, key, value.get());
  // Only ZEL_GENERIC_FAILURE is passed on as an error. Any other failure means that this record
  // has nothing to show for the key, and the receipt goes on.
  if (found == ZEL_GENERIC_FAILURE) return found;
  if (found != ZEL_OK) return ZEL_OK;
  const uint8_t alignment = zel_str_getDefaultAlignment();
  if (value->title[0] != '\0') {
    zel_hprint_line(alignment, 0);
    zel_hprint_text(value->title, ZEL_ALIGN_CENTRE, 0, 0, 0);
  }
  if (value->label[0] != '\0') {
    // A value already in glyph codes clears the next to last argument, so that it is not handled
    // as ordinary text; without a label it goes to zel_hprint_farsi_message for the same reason.
    return zel_hprint_key_value_ex(value->label, value->value, alignment, 0, 0, 1,
                                   value->glyph != 0 ? 0 : 1, 0);
  }
  if (value->glyph != 0) return zel_hprint_farsi_message(value->value, ZEL_ALIGN_CENTRE, 0, 0);
  return zel_hprint_text(value->value, ZEL_ALIGN_CENTRE, 0, 0, 0);
}

// For each voucher it prints the serial, then the PIN, and only then takes the serial off the
// report's list. The first failed print ends the run, and the operator's command comes last, once
// all vouchers are done and the response code is 0.
ResultCode zel_receipt_print_evoucher_pins(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_OK;
  char title[64] = {};
  zel_receipt_MapType(record->type, company_code(*record), 0, title, sizeof title);
  const uint32_t count = voucher_count(*record);
  ResultCode result = ZEL_OK;
  for (uint32_t i = 0; i < count && result == ZEL_OK; ++i) {
    const uint16_t serial_length = voucher_bytes(record->evoucher_serial_lengths[i]);
    const uint16_t pin_length = voucher_bytes(record->evoucher_pin_lengths[i]);
    // Neither a PIN without its serial nor a serial without its PIN is printed, and such a voucher
    // is not taken off the list either.
    if (serial_length == 0 || pin_length == 0) continue;
    // Depends on the record's count, not on how many vouchers are printable: with two entries of
    // which one lacks a PIN, the other still gets its line, title and amount.
    if (count > 1) {
      result = zel_print_feed(1);
      if (result == ZEL_OK) result = zel_hprint_line(3, 0);
      if (result == ZEL_OK) result = zel_print_feed(1);
      if (result == ZEL_OK) result = zel_hprint_title(title);
      if (result == ZEL_OK && record->single_evoucher_amount[0] != '\0') {
        result = zel_receipt_printEvoucherValue(member(record->single_evoucher_amount).c_str());
      }
      if (result != ZEL_OK) break;
    }
    result = zel_receipt_printEvoucherSerialNumber(record->evoucher_serials[i], serial_length);
    if (result == ZEL_OK) result = zel_receipt_printEvoucherPin(record->evoucher_pins[i], pin_length);
    if (result != ZEL_OK) break;
    // Must stay after both prints: a voucher whose serial or PIN failed to print left the loop
    // above and so remains listed. A failed removal is only logged, because the PIN is already on
    // paper and the remaining vouchers still have to be printed.
    const ResultCode removed = zel_report_remove_serial(record->evoucher_serials[i], serial_length,
                                                        static_cast<int32_t>(record->sequence));
    if (removed != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "printed voucher %u of sequence %u stays owed: %d", i + 1,
              record->sequence, removed);
    }
  }
  if (result != ZEL_OK) return result;
  if (record->response_code != 0) return ZEL_OK;
  result = zel_hprint_line(3, 0);
  if (result != ZEL_OK) return result;
  return zel_receipt_print_operator_command(static_cast<uint32_t>(company_code(*record)));
}

// Prints the footer as text or, when it holds "qrc,", as a QR code with an optional text below. A
// footer "qrc,AB;txt,HELLO" gives a code of "AB" and the line "HELLO"; without "txt," everything
// after "qrc," goes into the code. With "qcpe" at 0 the footer is not searched and prints as
// ordinary text.
ResultCode zel_receipt_print_card_holder_message(const char* message) {
  if (message == nullptr) return ZEL_OK;
  char glyphs[kMessageSize] = {};
  zel_str_copy(glyphs, sizeof glyphs, message);
  if (config_number("qcpe", 1) != 0) {
    char ascii[kAsciiSize] = {};
    // The markers can only be searched in the ASCII copy, but the text is printed from the glyphs,
    // so both forms are kept.
    zel_str_convert_posencoding_to_ascii(glyphs, ascii, sizeof ascii);
    const char* qrc = std::strstr(ascii, "qrc,");
    const char* semicolon = std::strchr(ascii, ';');
    const char* txt = std::strstr(ascii, "txt,");
    if (qrc != nullptr) {
      char qr[kMessageSize] = {};
      char text[kMessageSize] = {};
      const char* content = qrc + 4;
      if (txt == nullptr) {
        zel_str_copy(qr, sizeof qr, content);
      } else {
        // The first semicolon must lie between the two markers. This keeps the length computed
        // below from going negative; a footer in any other order is logged and left out without
        // failing the receipt.
        if (semicolon == nullptr || semicolon < qrc || txt < semicolon) {
          ZEL_LOG(ZEL_LOG_CRITICAL, "BAD FORMAT DATA !!");
          return ZEL_OK;
        }
        std::memcpy(qr, content, std::min<size_t>(static_cast<size_t>(semicolon - content), sizeof qr - 1));
        // The copy runs backwards: what follows "txt," in it is the
        // message's first glyphs.
        const size_t after = std::strlen(txt + 4);
        // The length comes from the ASCII copy and is applied to the glyphs, which relies on one
        // glyph for each character. For "txt,HELLO" it is 5, so the first five glyphs are taken.
        std::memcpy(text, glyphs, std::min(after, sizeof text - 1));
      }
      ZEL_LOG(ZEL_LOG_INFO, "QRC pointer = %s", qr);
      ResultCode result = zel_hprint_qrcode(qr);
      if (result == ZEL_OK) result = zel_print_feed(1);
      if (result == ZEL_OK && txt != nullptr) {
        result = zel_hprint_farsi_message(text, ZEL_ALIGN_CENTRE, 0, 0);
      }
      return result;
    }
  }
  if (zel_str_is_empty_kuvro_string(glyphs)) return ZEL_OK;
  return zel_hprint_farsi_message(glyphs, ZEL_ALIGN_CENTRE, 0, 0);
}

// Draws three texts into one bitmap and prints it once, because separate prints would land on
// separate lines. The date stands at the right, the title beside it and the time at the left.
ResultCode zel_reciept_print_date_type_time(const char* date, const char* title, const char* time) {
  select_receipt_font();
  const uint16_t font_height = zel_font_get_height();
  char parts[3][kPartSize] = {};
  const char* texts[3] = {date, title, time};
  for (int i = 0; i < 3; ++i) {
    const ResultCode encoded = zel_str_StringToPOSEncoding(texts[i], parts[i], sizeof parts[i]);
    if (encoded != ZEL_OK) return encoded;
  }
  // A title broken in two (the club registration) takes its second line
  // below the first instead of losing it.
  const auto title_lines = static_cast<uint16_t>(
      1 + std::count(parts[1], parts[1] + std::strlen(parts[1]), static_cast<char>(ZEL_GLYPH_LINE_FEED)));
  const auto height = static_cast<uint16_t>(font_height * std::min<uint16_t>(title_lines, 2));
  // make_unique clears the array, and the blank ground is needed because each of the three parts
  // is drawn over the same bitmap.
  auto bitmap = std::make_unique<uint8_t[]>(static_cast<size_t>(height) * kLine);
  struct Placement {
    uint8_t alignment;
    uint16_t margin;
    const char* problem;
  };
  const Placement placements[3] = {{ZEL_ALIGN_RIGHT, 0, "problem in printing Part1"},
                                   {ZEL_ALIGN_RIGHT, kTitleMarginDots, "problem in printing Part2"},
                                   {ZEL_ALIGN_LEFT, 0, "problem in printing Part3"}};
  for (int i = 0; i < 3; ++i) {
    const ResultCode drawn =
        zel_font_POSencodingToPixmap(parts[i], placements[i].alignment, placements[i].margin,
                                     kLine, i == 1 ? height : font_height, bitmap.get());
    if (drawn != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "%s", placements[i].problem);
      return drawn;
    }
  }
  return zel_receipt_print_bitmap(bitmap.get(), 0, kLine, height);
}

ResultCode zel_receipt_print_dalvet_items(const TransactionRecord* record) {
  if (record == nullptr || record->type != 217) return ZEL_OK;
  // The count is signed: a negative one becomes 0 and prints nothing, and one too large stops at
  // the end of the array.
  const auto count = static_cast<uint32_t>(
      std::clamp<int32_t>(record->invoice_info_count, 0, static_cast<int32_t>(ZEL_INFO_PAIRS)));
  ResultCode result = ZEL_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const InvoiceInfoPair& item = record->invoice_info[i];
    result = zel_hprint_key_value(member(item.key).c_str(), member(item.value).c_str(),
                                  zel_str_getDefaultAlignment(), 0, 0);
  }
  return result;
}

// Prints a block for each entry: date and time, amount, remaining balance, reference, description
// and a closing line. A failed step skips the rest of its block and ends the report. An empty list
// leaves just the opening line.
ResultCode zel_receipt_print_recent_transactions_report(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_FAILURE;
  const uint8_t alignment = zel_str_getDefaultAlignment();
  ResultCode result = zel_hprint_line(alignment, 0);
  if (result != ZEL_OK) return result;
  const RecentTransactions& list = record->recent_transactions;
  const uint32_t count = std::min<uint32_t>(list.count, ZEL_RECENT_TRANSACTIONS);
  // The amounts are numbers here, while the formatter takes digits as text, so they are written
  // out first.
  auto amount_text = [](uint32_t amount) {
    char digits[64] = {};
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(amount));
    char value[64] = {};
    zel_receipt_SetAmountValue_ex(digits, value, sizeof value, 0, ZEL_AMOUNT_PLAIN);
    return std::string(value);
  };
  auto line = [alignment](const std::string& key, const std::string& value) {
    return zel_hprint_key_value_ex(key.c_str(), value.c_str(), alignment, 0, 0, 1, 1, 0);
  };
  for (uint32_t i = 0; i < count; ++i) {
    const RecentTransactionEntry& entry = list.entries[i];
    const DateTimeRecord& at = entry.date_time;
    char date[32];
    // The date is printed as it stands in the entry, with a full year and no change of calendar,
    // unlike the compact title line.
    std::snprintf(date, sizeof date, "%d/%02d/%02d ", at.year, at.month, at.day);
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", at.hour, at.minute, at.second);
    result = line(date, time);
    if (result == ZEL_OK) result = line(text_of("mablagh colon"), amount_text(entry.amount));
    if (result == ZEL_OK) result = line(text_of("baghi mandeh"), amount_text(entry.remaining));
    if (result == ZEL_OK) result = line(text_of("issuer peygiri"), member(entry.reference));
    if (result == ZEL_OK) {
      char heading[256] = {};
      zel_str_StringToPOSEncoding(text_of("sharhe tarakonesh").c_str(), heading, sizeof heading);
      result = zel_hprint_farsi_message(heading, ZEL_ALIGN_CENTRE, 0, 0);
    }
    if (result == ZEL_OK) {
      ZEL_LOG(ZEL_LOG_INFO, "transaction report data len = %d", entry.description_length);
      // The description goes by its length and not by a NUL, so the length is held between 0 and
      // 33 before anything is read. It is a variable because the converter takes its address.
      auto length = static_cast<uint32_t>(
          std::clamp<int32_t>(entry.description_length, 0, static_cast<int32_t>(kRecentDescriptionMax)));
      char converted[256] = {};
      // The description needs two conversions: from Iran System to Windows-1256, then to the glyph
      // codes that the message print takes.
      zel_str_encode_iransystem_to_w1256(converted, sizeof converted - 1, entry.description, &length, 1);
      char glyphs[256] = {};
      zel_str_StringToPOSEncoding(converted, glyphs, sizeof glyphs);
      result = zel_hprint_farsi_message(glyphs, ZEL_ALIGN_CENTRE, 0, 0);
    }
    if (result == ZEL_OK) result = zel_hprint_line(alignment, 0);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// The names are the words used in the templates, so renaming one breaks the rows that use it.
// "type", "config", "printer-height" and "is-specific-device" read the row's value, and "ozk"
// passes it on; the others ignore it. The row of nulls marks the end and has to stay last.
const ReceiptConditionEntry g_receipt_conditions[] = {
    {"success", zel_receipt_is_success},
    {"alarm", zel_receipt_is_alarm},
    {"72saat", zel_receipt_is_72saat},
    {"type", zel_receipt_type_is},
    {"cardholder", zel_receipt_is_cardholder},
    {"report", zel_receipt_is_report},
    {"config", zel_receipt_config_is},
    {"ozk", ozk},
    {"print-pins", zel_receipt_is_print_pins},
    {"printer-height", zel_receipt_is_printer_height},
    {"has-amount", zel_receipt_has_amount},
    {"is-success-reverse", zel_receipt_is_success_reverse},
    {"has-reference", zel_receipt_has_reference},
    {"tax-enable", zel_receipt_is_tax_enable},
    {"is-dalvet", zel_receipt_is_dalvet},
    {"is-v5", zel_receipt_is_v5},
    {"is-afc", zel_receipt_is_afc},
    {"is-kalabarg-otp", zel_receipt_is_kalabarg_otp},
    {"is-specific-device", zel_receipt_is_specific_device},
    {"alarm_inverse", zel_receipt_is_alarm_inverse},
    {"is-quenlor", zel_receipt_is_quenlor},
    {nullptr, nullptr},
};

// The third member measures an element without printing it. Only the merchant and the logo have
// one, so a change to what either of them prints has to be made in its height function too. New
// rows go before the closing nulls.
const ReceiptElementEntry g_receipt_elements[] = {
    {"value", zel_receipt_print_value, nullptr},
    {"data", zel_receipt_print_data, nullptr},
    {"type", zel_receipt_print_type, nullptr},
    {"amount", zel_receipt_print_amount, nullptr},
    {"status", zel_receipt_print_status, nullptr},
    {"merchant", zel_receipt_print_merchant, zel_receipt_merchant_height},
    {"phrase", zel_receipt_print_phrase, nullptr},
    {"logo", zel_receipt_print_logo, zel_receipt_logo_height},
    {"feed", zel_receipt_print_feed, nullptr},
    {"line", zel_receipt_print_line, nullptr},
    {nullptr, nullptr, nullptr},
};
