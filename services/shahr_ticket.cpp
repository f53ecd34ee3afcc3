// Metro QR ticket purchase: prices the tickets, runs the card payment as a
// two-part type-51 transaction, reads the tickets the host sends back in its
// answer and prints them, completing the payment or reversing it when the
// tickets cannot be read or printed. Ticket contents are fare codes: nothing
// here logs them.
#include "services/shahr_ticket.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/json.h"
#include "core/secret.h"
#include "core/shaping.h"
#include "core/system.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "financial/financial.h"
#include "financial/settle.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/entry.h"

namespace {

// Transaction types handed to zel_financial_do_parted_transaction: 51 by the current purchase, 33
// by the older flow.
constexpr uint32_t kTicketType = 51;
constexpr uint32_t kPurchaseType = 33;
// City argument of the older flow's card payment, whichever city was asked for; the price and the
// printed title still follow other values.
constexpr uint32_t kOldFlowCity = 70;
// Sent as ticket_values[1]: 530000 when in_ticket_range accepts the card, 520000 for other cards
// and when there is no card data.
constexpr uint32_t kRangeServiceCode = 530000;
constexpr uint32_t kOtherServiceCode = 520000;
constexpr char kRangePrefix[] = "900137";
constexpr size_t kCardDigits = 16;
constexpr uint16_t kGapBands = 3;
// Token capacity for the ticket answer. A ticket takes nine tokens (its object plus four key and
// value pairs) and the outer array one, so two tickets need 19.
constexpr unsigned kAnswerTokens = 5000;
constexpr unsigned kTokenAnswerTokens = 2048;
constexpr size_t kUrlSize = 256;
constexpr size_t kAmountTextSize = 256;

// One row serves two lookups: pricing starts from the city the caller asks for, the receipt title
// from the QRType the host returned. price_key names a number in "configuration", name_key a
// translated text.
struct City {
  uint32_t code;
  const char* price_key;
  const char* name_key;
};

constexpr City kCities[] = {
    {70, "tehqramt", ZEL_TEXT_KEY("tehran")},
    {35, "krjqramt", ZEL_TEXT_KEY("karaj")},
    {36, "hshtgrdqramt", ZEL_TEXT_KEY("hashtgerd")},
    {33, "emamqramt", ZEL_TEXT_KEY("emam airport")},
};

// The wide signed parameter takes both the unsigned city argument and the signed type of an
// answer, so a negative type compares as negative and matches no row. Callers must handle the
// nullptr of an unknown code.
const City* city_of(int64_t code) {
  for (const City& city : kCities) {
    if (city.code == code) return &city;
  }
  return nullptr;
}

// The amount text of count tickets of the city; false when the city has no
// readable price.
bool price_tickets(uint32_t city_code, uint32_t count, char* amount, size_t size) {
  // Both purchase flows call this before they check the count, so a count of 0 passes here with
  // the amount "0" and is refused by the caller. With a price of 15000, three tickets give
  // "45000".
  const City* city = city_of(city_code);
  if (city == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "no ticket price for city %" PRIu32, city_code);
    return false;
  }
  int32_t price = 0;
  if (zel_config_get_number("configuration", city->price_key, &price) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "ticket price %s not configured", city->price_key);
    return false;
  }
  const uint32_t total = count * static_cast<uint32_t>(price);
  std::snprintf(amount, size, "%lu", static_cast<unsigned long>(total));
  return true;
}

// True for a card whose number (track 2 after its start sentinel, its first
// 16 characters) begins with the 900137 range.
bool in_ticket_range(const MagCardData* card) {
  // Missing card data or an empty track counts as outside the range, so such a purchase takes the
  // ordinary path. The test also guarantees that track2 + 1 still lies within the text.
  if (card == nullptr || card->track2[0] == '\0') return false;
  char number[kCardDigits + 1] = {};
  // strnlen stops at the terminator or at 16 characters, whichever comes first. The buffer has one
  // zeroed byte more, so number is terminated even for a short track.
  std::memcpy(number, card->track2 + 1, strnlen(card->track2 + 1, kCardDigits));
  SecretWipe wipe(number, sizeof number);
  // sizeof counts the terminator of the literal, hence the - 1: six characters are compared, and a
  // number shorter than the prefix cannot match.
  return std::strncmp(number, kRangePrefix, sizeof kRangePrefix - 1) == 0;
}

void show_confirmation_error() {
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message("", zel_i18n_gettext(ZEL_TEXT_KEY("confirmation error part 1"), text),
                     ZEL_MESSAGE_ERROR);
}

// The approved payment is called off: the reversal goes out at once, the
// journal's unprinted receipt prints and the error box says so.
void reverse_unprinted(NetworkHandle* handle, TransactionRequest* request,
                       TransactionRecord* record) {
  ZEL_LOG(ZEL_LOG_WARNING, "ticket payment reversed: tickets not read or not printed");
  // Needs the handle still open and the same request and record that the payment used. A failed
  // reversal is logged and not returned; the receipt and the error box follow either way.
  const ResultCode reversed = zel_financial_force_reverse(handle, request, record);
  if (reversed != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "ticket reversal not settled: %d", reversed);
  zel_receipt_print_unprinted();
  show_confirmation_error();
}

// ---- reading the answer ----

struct TicketMember {
  const char* key;
  uint32_t kind;
  const char* wrong_value;  // the warning of a value of another kind
};

// The order is part of the format: the parser expects these keys in this sequence in each ticket
// it reads, and store_member picks the destination by the index here. Moving a row means changing
// the out and room arrays and the test for index 2 as well.
constexpr TicketMember kMembers[] = {
    {"QRCardID", ZEL_JSON_STRING,
     "Invalid data in json. Only qrCardID value including string are acceptable."},
    {"QRContent", ZEL_JSON_STRING,
     "Invalid data in json. Only qrContent value including string are acceptable."},
    {"QRType", ZEL_JSON_PRIMITIVE,
     "Invalid data in json. Only qrType value including number are acceptable."},
    {"ExpireDate", ZEL_JSON_STRING,
     "Invalid data in json. Only expireDate value including string are acceptable."},
};

// An empty or inverted span counts as length 0, so the subtraction is never converted from a
// negative value to a huge size.
size_t token_length(const JsonToken& token) {
  return token.end > token.start ? static_cast<size_t>(token.end - token.start) : 0;
}

// The token is a span inside the JSON text without a terminator of its own, so the lengths are
// compared first. That way a key that merely starts with the word does not match.
bool token_is(const char* text, const JsonToken& token, const char* word) {
  const size_t length = token_length(token);
  return std::strlen(word) == length && std::memcmp(text + token.start, word, length) == 0;
}

// The value of member m of a ticket into its field of the answer.
bool store_member(const char* text, size_t length, const JsonToken& value, size_t m, uint32_t i,
                  QrTicketAnswer* answer) {
  char number[16] = {};
  // Destinations in the order of kMembers, with room giving the matching sizes. QRType is first
  // copied as text into number, because its field in the answer is an integer.
  char* out[] = {answer->serial[i], answer->content[i], number, answer->expiry[i]};
  const size_t room[] = {sizeof answer->serial[i], sizeof answer->content[i], sizeof number,
                         sizeof answer->expiry[i]};
  if (zel_shahr_ticket_copy_token_text(text, length, &value, out[m], room[m]) != ZEL_OK) {
    // A cut serial or code would print another ticket than the one sold.
    ZEL_LOG(ZEL_LOG_WARNING, "Invalid data in json. %s of ticket %" PRIu32 " is too long.",
            kMembers[m].key, i);
    return false;
  }
  // Index 2 is the QRType row of kMembers, the one member whose text still has to be converted.
  // The receipt later looks up the first ticket's type as a city code.
  if (m == 2) answer->type[i] = static_cast<int32_t>(zel_str_Atoi(number, 10));
  return true;
}

// ---- the ticket receipt ----

uint8_t alignment() { return zel_str_getDefaultAlignment(); }

// The translated label lives in the local buffer, which stays valid for the print call. A reverse
// of 1 is passed for the amount line; the other callers keep the default 0.
ResultCode key_value(const char* key, const char* value, uint8_t reverse = 0) {
  char text[ZEL_I18N_TEXT_SIZE];
  return zel_hprint_key_value(zel_i18n_gettext(key, text), value, alignment(), 0, reverse);
}

ResultCode print_expiry(const char* expiry) {
  DateTimeRecord gregorian{};
  DateTimeRecord jalali{};
  // A text of another form reads as no valid date, which converts to 0/00/00.
  zel_datetime_fmt_fromString(ZEL_DT_DATABASE, &gregorian, expiry);
  // The answer carries a Gregorian date and the receipt shows the Jalali one: 2024-03-20 is
  // printed as 1403/01/01.
  zel_datetime_ConvertGregorianToJalali(gregorian, &jalali);
  char date[32];
  std::snprintf(date, sizeof date, "%d/%02d/%02d", jalali.year, jalali.month, jalali.day);
  return key_value(ZEL_TEXT_KEY("tarikh engheza colon"), date);
}

ResultCode print_payment(const TransactionRecord* record) {
  char amount[kAmountTextSize] = {};
  // The amount is formatted before the type is looked at, so a formatting failure ends the receipt
  // even for a record of type 0, which does not print the amount.
  ResultCode result = zel_receipt_SetAmountValue(record->amount, amount, sizeof amount);
  if (result != ZEL_OK) return result;
  // A record of type 0 gets this single text line in place of the reference number and the amount.
  if (record->type == 0) {
    char text[ZEL_I18N_TEXT_SIZE];
    return zel_hprint_text(zel_i18n_gettext(ZEL_TEXT_KEY("foroosh naghdi motesadi"), text),
                           alignment(), 0, 0, 0);
  }
  // The 16 extra bytes hold the slash, a sign with up to ten digits and the terminator. The
  // precision from strnlen keeps the print inside reference_number even when that field is full
  // and has no terminator. Reference 123456 with sequence 7 prints as "123456/7".
  char trace[sizeof record->reference_number + 16];
  std::snprintf(trace, sizeof trace, "%.*s/%d",
                static_cast<int>(strnlen(record->reference_number, sizeof record->reference_number)),
                record->reference_number, static_cast<int>(record->sequence));
  result = key_value(ZEL_TEXT_KEY("shomare peygiri marja colon"), trace);
  if (result != ZEL_OK) return result;
  return key_value(ZEL_TEXT_KEY("mablagh"), amount, 1);
}

}  // namespace

// Copies a token's span as it stands, so JSON escapes are not decoded. Once out and size are
// accepted, out is emptied first, and every later failure leaves an empty string, not a shortened
// one.
ResultCode zel_shahr_ticket_copy_token_text(const char* json, size_t length,
                                            const JsonToken* token, char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  out[0] = '\0';
  // Offsets are checked against the text length before use; the sign test on start comes before
  // the conversion to size_t, where a negative number would turn large.
  if (json == nullptr || token == nullptr || token->start < 0 || token->end < token->start ||
      static_cast<size_t>(token->end) > length) {
    return ZEL_FAILURE;
  }
  const size_t count = token_length(*token);
  // Equality fails too, since the terminator needs a byte: a 16-byte buffer takes at most 15
  // characters.
  if (count >= size) return ZEL_FAILURE;
  std::memcpy(out, json + token->start, count);
  out[count] = '\0';
  return ZEL_OK;
}

// The caller sets answer->count beforehand; it decides how many tickets are read, and further ones
// in the text are ignored. The second parameter is unused and the length comes from strlen, so the
// text must be terminated. On failure the answer may already hold some members.
ResultCode zel_shahr_ticket_qr_parse_response(const char* text, uint32_t,
                                              QrTicketAnswer* answer) {
  if (text == nullptr || answer == nullptr) return ZEL_BAD_ARGUMENT;
  const uint32_t count = answer->count;
  if (count > ZEL_SHAHR_TICKET_MAX) return ZEL_FAILURE;
  const size_t length = std::strlen(text);
  // Filled by the parser; the code below reads only entries under the returned token count.
  std::array<JsonToken, kAnswerTokens> tokens;
  JsonParser parser;
  zel_json_parser_init(&parser);
  const int found = zel_json_parser_parse(&parser, text, length, tokens.data(), kAnswerTokens);
  if (found < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Can not parse the qr data. Parse Error: %d", found);
    return ZEL_FAILURE;
  }
  // The outer array must be token 0 and the first ticket token 1. Testing found first keeps both
  // reads within the parsed tokens, and an empty array fails here.
  if (found < 2 || tokens[0].kind != ZEL_JSON_ARRAY || tokens[1].kind != ZEL_JSON_OBJECT) {
    return ZEL_FAILURE;
  }
  const auto total = static_cast<size_t>(found);
  // Walks the flat token list by position. Key m of ticket i sits at 2 + 9 * i + 2 * m, its value
  // right after it: QRType (m = 2) of the second ticket (i = 1) has its key at 15 and its value at
  // 16.
  size_t at = 2;
  for (uint32_t i = 0; i < count; ++i) {
    for (size_t m = 0; m < std::size(kMembers); ++m) {
      const TicketMember& member = kMembers[m];
      // Key and value must both exist, so an answer with fewer tickets than were bought fails here
      // before anything is printed.
      if (at + 1 >= total) {
        ZEL_LOG(ZEL_LOG_WARNING, "Invalid data in json. Ticket %" PRIu32 " is missing.", i);
        return ZEL_FAILURE;
      }
      const JsonToken& key = tokens[at];
      const JsonToken& value = tokens[at + 1];
      if (key.kind != ZEL_JSON_STRING) {
        ZEL_LOG(ZEL_LOG_WARNING, "Invalid data in the json.");
        return ZEL_FAILURE;
      }
      if (!token_is(text, key, member.key)) {
        ZEL_LOG(ZEL_LOG_WARNING,
                "Invalid data in json. Only a JSON file with following key are acceptable: %s",
                member.key);
        return ZEL_FAILURE;
      }
      if (value.kind != member.kind) {
        ZEL_LOG(ZEL_LOG_WARNING, "%s", member.wrong_value);
        return ZEL_FAILURE;
      }
      if (!store_member(text, length, value, m, i, answer)) return ZEL_FAILURE;
      at += 2;
    }
    ++at;  // the next ticket's object
  }
  return ZEL_OK;
}

// Prints one receipt for the whole purchase and stops at the first failing step. Paper may already
// be out by then, so any result other than ZEL_OK means an incomplete receipt, which the current
// purchase answers with a reversal.
ResultCode zel_shahr_ticket_print_receipt(const QrTicketAnswer* answer,
                                          const TransactionRecord* record, uint8_t ordinary) {
  if (answer == nullptr || record == nullptr) return ZEL_BAD_ARGUMENT;
  // The first ticket's type names the city for the whole receipt, for example 35 for karaj. An
  // answer without tickets or with an unlisted type fails before the printer is used.
  const City* city = answer->count > 0 ? city_of(answer->type[0]) : nullptr;
  if (city == nullptr || answer->count > ZEL_SHAHR_TICKET_MAX) return ZEL_FAILURE;

  // Two separate text buffers, because both translations must be alive in the one snprintf. The
  // title has room for both, the colon and the terminator.
  char metro[ZEL_I18N_TEXT_SIZE];
  char name[ZEL_I18N_TEXT_SIZE];
  char title[2 * ZEL_I18N_TEXT_SIZE + 2];
  std::snprintf(title, sizeof title, "%s:%s",
                zel_i18n_gettext(ZEL_TEXT_KEY("metro ticket"), metro),
                zel_i18n_gettext(city->name_key, name));
  ResultCode result = zel_hprint_title(title);
  if (result != ZEL_OK) return result;
  DateTimeRecord now{};
  result = zel_sys_get_datetime(&now);
  if (result == ZEL_OK) result = zel_receipt_printDateTime(now);
  if (result != ZEL_OK) return result;

  // The code and serial are printed per ticket, with feeds around the code; title, expiry, device
  // serial and payment lines appear once.
  for (uint32_t i = 0; i < answer->count; ++i) {
    result = zel_print_feed(kGapBands);
    if (result == ZEL_OK) result = zel_hprint_aztec(answer->content[i]);
    if (result == ZEL_OK) result = zel_print_feed(kGapBands);
    if (result == ZEL_OK) result = key_value(ZEL_TEXT_KEY("serial"), answer->serial[i]);
    if (result != ZEL_OK) return result;
  }
  // One expiry line stands for the whole purchase, taken from the first ticket.
  result = print_expiry(answer->expiry[0]);
  if (result != ZEL_OK) return result;
  // The result of the serial lookup is not checked. The zeroed buffer makes the line print with an
  // empty value if nothing is written to it.
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  result = key_value(ZEL_TEXT_KEY("device serial"), serial);
  if (result == ZEL_OK) result = print_payment(record);
  // ordinary is 0 for a card of the 900137 range, whose receipt gets an extra feed before the
  // logo.
  if (result == ZEL_OK && ordinary == 0) result = zel_print_feed(kGapBands);
  if (result != ZEL_OK) return result;
  return zel_receipt_printLogo_SHAPARAK(1);
}

// Order matters: pay in parts, read the tickets, print them, and only then finalize. Until that
// last step the approved payment can still be taken back, so a customer is not charged for tickets
// that never reached paper.
ResultCode zel_shahr_ticket_buy_qr(NetworkHandle* handle, uint32_t city, uint32_t count,
                                   MagCardData* card) {
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  if (!price_tickets(city, count, request->amount, sizeof request->amount)) return ZEL_FAILURE;
  if (count == 0 || count > ZEL_SHAHR_TICKET_MAX) {
    // A menu item of the database may carry any count; the answer holds four.
    ZEL_LOG(ZEL_LOG_WARNING, "ticket count %" PRIu32 " refused: 1 to %" PRIu32, count,
            ZEL_SHAHR_TICKET_MAX);
    return ZEL_FAILURE;
  }
  // Both values must be in the request before the transaction starts. Two tickets on a card of the
  // 900137 range give {2, 530000}.
  request->ticket_values[0] = count;
  const bool range = in_ticket_range(card);
  request->ticket_values[1] = range ? kRangeServiceCode : kOtherServiceCode;
  const uint8_t ordinary = range ? 0 : 1;

  // A handle is obtained here only if the caller passed none, and just that one is closed below.
  // The argument checks come earlier, so their returns have nothing to close.
  NetworkHandle* own = handle == nullptr ? zel_network_get_handle(ZEL_DEST_FINANCIAL) : nullptr;
  NetworkHandle* use = handle != nullptr ? handle : own;
  uint8_t stopped = 0;
  ResultCode result = zel_financial_do_parted_transaction(kTicketType, city, request.get(), card,
                                                          use, record.get(), &stopped);
  if (result != ZEL_OK || record->response_code != ZEL_RESPONSE_APPROVED) {
    // Also reached when the exchange succeeded but the host declined. A nonzero stopped skips the
    // finalizing step.
    if (stopped == 0) zel_financial_finalize(use, request.get(), record.get());
    if (own != nullptr) zel_network_close(own, 0);
    return ZEL_FAILURE;
  }

  auto answer = std::make_unique<QrTicketAnswer>();
  // Must be set before parsing, since the parser and the receipt both loop up to this count.
  answer->count = count;
  if (range) {
    // The ticket receipt is the only print of the purchase.
    request->cardholder_receipt = 0;
    request->merchant_receipt = 0;
  }
  result = zel_shahr_ticket_qr_parse_response(record->ticket_text,
                                              static_cast<uint32_t>(sizeof record->ticket_text),
                                              answer.get());
  if (result == ZEL_OK) {
    zel_config_beep();
    result = zel_shahr_ticket_print_receipt(answer.get(), record.get(), ordinary);
    if (result != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "ticket receipt failed: %d", result);
  }
  if (result == ZEL_OK) {
    // Both branches talk through the handle, so it is closed after them and not before.
    zel_financial_finalize(use, request.get(), record.get());
  } else {
    // The approved payment is taken back and the error box has told the
    // user; the purchase itself went through, so the result stays 0.
    reverse_unprinted(use, request.get(), record.get());
    result = ZEL_OK;
  }
  if (own != nullptr) zel_network_close(own, 0);
  return result;
}

// ---- the older flow and the token service ----

ResultCode zel_shahr_ticket_get_qr_url(uint32_t, uint32_t, const char*, const char*, const char*,
                                       QrTicketAnswer*) {
  char url[kUrlSize] = {};
  return zel_config_get_text("configuration", "shqrurl", url, sizeof url);
}

ResultCode zel_shahr_ticket_get_token_url() {
  char url[kUrlSize] = {};
  return zel_config_get_text("configuration", "shtkurl", url, sizeof url);
}

// The older flow gets its tickets from a separate service. Cards outside the 900137 range pay
// first; cards in the range are asked for a password and no payment runs here. The caller's handle
// is used as given and not closed.
ResultCode zel_shahr_ticket_buy_qr_old(NetworkHandle* handle, uint32_t city, uint32_t count,
                                       MagCardData* card) {
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  if (!price_tickets(city, count, request->amount, sizeof request->amount)) return ZEL_FAILURE;
  if (count == 0 || count > ZEL_SHAHR_TICKET_MAX) return ZEL_FAILURE;
  auto answer = std::make_unique<QrTicketAnswer>();
  answer->count = count;
  const bool range = in_ticket_range(card);
  char password[8] = {};
  SecretWipe wipe(password, sizeof password);
  ResultCode result = ZEL_OK;
  if (range) {
    char prompt[ZEL_I18N_TEXT_SIZE];
    result = zel_widget_get_password(
        "", zel_i18n_gettext(ZEL_TEXT_KEY("ramz elzaman tavasot moshtari"), prompt), password,
        sizeof password, 4, 4, 10000);
    // Nothing has been charged at this point, so a cancelled or failed entry simply returns its
    // result.
    if (result != ZEL_OK) return result;
  } else {
    uint8_t stopped = 0;
    result = zel_financial_do_parted_transaction(kPurchaseType, kOldFlowCity, request.get(), card,
                                                 handle, record.get(), &stopped);
    if (result != ZEL_OK || record->response_code != ZEL_RESPONSE_APPROVED) {
      if (stopped == 0) zel_financial_finalize(handle, request.get(), record.get());
      return ZEL_FAILURE;
    }
  }
  char terminal[21] = {};
  zel_config_get_text("configuration", "tc", terminal, sizeof terminal);
  char number[kCardDigits + 1] = {};
  SecretWipe wipe_number(number, sizeof number);
  // Same cut as in in_ticket_range: up to 16 characters after the first one of track 2. Without
  // card data the number stays an empty string.
  if (card != nullptr && card->track2[0] != '\0') {
    std::memcpy(number, card->track2 + 1, strnlen(card->track2 + 1, kCardDigits));
  }
  result = zel_shahr_ticket_get_qr_url(city, count, terminal, number, password, answer.get());
  if (result == ZEL_OK) {
    zel_config_beep();
    result = zel_shahr_ticket_print_receipt(answer.get(), record.get(), range ? 0 : 1);
    if (result == ZEL_OK && !range) zel_financial_finalize(handle, request.get(), record.get());
    return ZEL_OK;
  }
  // No payment was made for a card of the range, so a message is enough; the other cards have an
  // approved payment that must be reversed.
  if (range) {
    char text[ZEL_I18N_TEXT_SIZE];
    zel_widget_message("", zel_i18n_gettext(ZEL_TEXT_KEY("tarakonesh na movafagh"), text),
                       ZEL_MESSAGE_ERROR);
  } else {
    reverse_unprinted(handle, request.get(), record.get());
  }
  return ZEL_OK;
}

// Expects the token text first and its lifetime second. For
// {"access_token":"abc","expires_in":3600} the object is token 0, the group read starts at 1, and
// lifetime_ms becomes 3600000. The text must be terminated; the size parameter is unused.
ResultCode zel_shahr_ticket_token_parse_response(const char* text, uint32_t,
                                                 TicketServiceToken* token) {
  if (text == nullptr || token == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = std::strlen(text);
  std::array<JsonToken, kTokenAnswerTokens> tokens;
  JsonParser parser;
  zel_json_parser_init(&parser);
  const int found = zel_json_parser_parse(&parser, text, length, tokens.data(), kTokenAnswerTokens);
  if (found < 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Can not parse the token. Parse Error: %d", found);
    return ZEL_FAILURE;
  }
  const auto total = static_cast<size_t>(found);
  // Stays a failure until one complete group has been stored, so an answer without any usable key
  // is not reported as success.
  ResultCode result = ZEL_FAILURE;
  size_t at = 0;
  for (;;) {
    while (at < total && tokens[at].kind != ZEL_JSON_STRING) ++at;
    // A group spans four tokens: key, token text, key, number. This is also the normal end of the
    // loop; after a stored group, leftovers shorter than a group are ignored and the result is
    // ZEL_OK.
    if (at + 3 >= total) return result;
    if (!token_is(text, tokens[at], "access_token") && !token_is(text, tokens[at], "expires_in")) {
      ZEL_LOG(ZEL_LOG_WARNING, "Invalid token answer: unexpected key");
      return result;
    }
    // Kinds are checked before anything is copied, so an answer with the lifetime ahead of the
    // token is refused: its number would stand where a string is required.
    if (tokens[at + 1].kind != ZEL_JSON_STRING || tokens[at + 2].kind != ZEL_JSON_STRING ||
        tokens[at + 3].kind != ZEL_JSON_PRIMITIVE) {
      ZEL_LOG(ZEL_LOG_WARNING, "Invalid token answer: unexpected value");
      return result;
    }
    if (zel_shahr_ticket_copy_token_text(text, length, &tokens[at + 1], token->access_token,
                                         sizeof token->access_token) != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "Invalid token answer: token too long");
      return result;
    }
    char number[16] = {};
    zel_shahr_ticket_copy_token_text(text, length, &tokens[at + 3], number, sizeof number);
    // The service gives seconds, the field holds milliseconds.
    const int64_t lifetime = int64_t{static_cast<int32_t>(zel_str_Atoi(number, 10))} * 1000;
    token->lifetime_ms = static_cast<int32_t>(lifetime);
    ZEL_LOG(ZEL_LOG_INFO, "expires_in = %d", static_cast<int>(token->lifetime_ms));
    result = ZEL_OK;
    // Moves past the stored group and searches on; a further complete group would overwrite the
    // values stored before.
    at += 4;
  }
}
