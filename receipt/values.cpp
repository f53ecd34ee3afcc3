// Receipt values: one table of value keys, each with how it matches and how
// it reads the record; the subsidy, account-payment, discount and balance
// rules; the amount line.
#include "receipt/values.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/amount.h"
#include "core/bill.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "devices/font.h"
#include "financial/transaction.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

// Contains and BeginsWith leave room for extra words in the asked key. That is how an amount key
// also carries "display": "real-remaining-display" still finds the "real-remaining" entry, while
// an Exact key has no room for such a word.
enum class Match { Exact, Contains, BeginsWith };

// Lives for one lookup. `out` is a zeroed value local to zel_receipt_get_value, so a field the
// reader leaves alone is an empty text or 0, and nothing reaches the caller unless `value` ends up
// filled.
struct Context {
  const TransactionRecord& record;
  const char* key;
  ReceiptValue& out;
  bool display;   // the key asks for the screen form of amounts
};

// Fills the outputs; an empty value means the entry has none for this record.
using Reader = void (*)(Context& c);

// `read` is a plain function pointer, so an entry takes either a named reader or a lambda without
// captures; all a reader knows about the request comes through its Context.
struct ValueEntry {
  const char* key;
  Match match;
  Reader read;
};

// Every mode other than 1 leaves out the "-", so amounts that carry no sign word of their own pass
// this one.
constexpr uint8_t kPlainSign = ZEL_AMOUNT_PLAIN;
constexpr size_t kCodeMax = 20;   // "mc" and "tc": 19 characters

// The buffer starts zeroed and the lookup's result is not looked at: if nothing is written, the
// text is empty. A caller that adds ":" or other words then still gets those.
std::string text_of(const char* key) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_i18n_gettext(key, text);
  return text;
}

void set(char* field, size_t size, const std::string& text) { zel_str_copy(field, size, text.c_str()); }
void label(Context& c, const std::string& text) { set(c.out.label, sizeof c.out.label, text); }
void value(Context& c, const std::string& text) { set(c.out.value, sizeof c.out.value, text); }
void label_key(Context& c, const char* key) { label(c, text_of(key)); }
// The labels whose texts have no colon of their own (they are prompts and
// report names too) take one here, like every other label of a receipt.
void label_key_colon(Context& c, const char* key) { label(c, text_of(key) + ":"); }

// A text member read only up to its size, also without its NUL.
template <size_t N>
std::string member(const char (&text)[N]) {
  // A 12-byte member holding 12 digits and no NUL gives all 12; with a NUL after the fifth it
  // gives 5. Reading it as an ordinary C string could run on into the next member.
  return std::string(text, strnlen(text, N));
}

// `size` bounds what the configuration may write, NUL included, and is itself held to the local
// buffer, so a caller asking for more cannot overrun it.
std::string config_text(const char* key, size_t size) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  zel_config_get_text("configuration", key, text, size < sizeof text ? size : sizeof text);
  return text;
}

// The amount form of a digit text with a sign word (1 puts "-" after it);
// empty when it cannot be formatted.
std::string amount_form(const std::string& digits, bool display, uint32_t sign) {
  // Must start empty: with the prefix off (the screen form) the formatter appends to what the
  // buffer already holds. At 512 bytes it takes up to 497 digits, since the formatter needs the
  // digit count + 15.
  char out[ZEL_VALUE_TEXT_SIZE] = {};
  if (zel_receipt_SetAmountValue_ex(digits.c_str(), out, sizeof out, display ? 0 : 1, sign) != ZEL_OK) {
    return "";
  }
  return out;
}

// A decimal text read as an unsigned 64-bit number and written back.
std::string as_number(const std::string& digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(std::strtoull(digits.c_str(), nullptr, 10)));
  return text;
}

// `slot` is not range-checked; the callers pass fixed slot numbers, and a new one must stay inside
// the record's array.
const AdditionalAmount& balance(const TransactionRecord& record, uint32_t slot) {
  return record.additional_amounts[slot];
}
std::string balance_text(const TransactionRecord& record, uint32_t slot) {
  return member(balance(record, slot).amount);
}

// Balance entries: the slot's text in amount form with its own sign word.
template <uint32_t Slot>
void read_balance(Context& c) {
  // Tested before as_number, which would turn a missing balance into "0". A missing balance thus
  // gives no value, while a stored "0" is shown as zero.
  const std::string digits = balance_text(c.record, Slot);
  if (digits.empty()) return;
  value(c, amount_form(as_number(digits), c.display, balance(c.record, Slot).sign));
}

// Answers an empty text when no mask was written; "bank-card" and "pan" rely on that to leave the
// whole entry out.
std::string card_mask(const char* card) {
  char mask[ZEL_CARD_MASK_SIZE] = {};
  zel_receipt_prepare_card_no(card, mask, sizeof mask);
  return mask;
}

// The result code can be ignored because an unknown bank still writes the text of "sayer". The
// name therefore does not tell whether a card was there at all, and callers check the card or its
// mask first.
std::string bank_of(const char* card) {
  char bank[ZEL_I18N_TEXT_SIZE] = {};
  zel_receipt_get_bank_name(card, bank, sizeof bank);
  return bank;
}

// Two lower-case digits per byte: 0xA0, 0x00 gives "a000". `capacity` is the size of the source
// array and stops the loop when the recorded length claims more than the array holds.
std::string hex_of(const uint8_t* bytes, uint16_t length, size_t capacity) {
  std::string hex;
  char pair[3];
  for (size_t i = 0; i < length && i < capacity; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

// Indexed by day_of_week, with yekshanbeh at 0 and shanbeh at 6; the order must not change.
const char* const kWeekdays[] = {
    ZEL_TEXT_KEY("yekshanbeh"),    ZEL_TEXT_KEY("doshanbeh"),   ZEL_TEXT_KEY("seshanbeh"),
    ZEL_TEXT_KEY("chaharshanbeh"), ZEL_TEXT_KEY("panjshanbeh"), ZEL_TEXT_KEY("jomeh"),
    ZEL_TEXT_KEY("shanbeh"),
};

struct ClubText {
  uint32_t code;
  const char* key;
};
// The codes have gaps (nothing for 4 to 7 or 9 to 13), so the "ozk" entry searches the table by
// code instead of indexing it.
constexpr ClubText kClubTexts[] = {
    {0, ZEL_TEXT_KEY("sabte kart movaffagh")},
    {1, ZEL_TEXT_KEY("payane namotabar")},
    {2, ZEL_TEXT_KEY("payane na faal")},
    {3, ZEL_TEXT_KEY("forushgah tarif nashode")},
    {8, ZEL_TEXT_KEY("forushgah namotabar")},
    {14, ZEL_TEXT_KEY("code sazman namojud")},
    {15, ZEL_TEXT_KEY("format code meli na motabar")},
    {16, ZEL_TEXT_KEY("shomare kart tekrari")},
    {17, ZEL_TEXT_KEY("shomare mobile namotabar")},
    {18, ZEL_TEXT_KEY("shomare shenasname namotabar")},
    {19, ZEL_TEXT_KEY("moshtari ghablan tarif shode")},
};

// Uses the label for the date and the value for the time, so that both stand on one line. The time
// comes from the record as it is; the conversion serves the date and the weekday. The value is
// never empty, so this entry always answers 0.
void read_datetime(Context& c) {
  DateTimeRecord jalali{};
  zel_datetime_ConvertGregorianToJalali(c.record.date_time, &jalali);
  char date[64];
  std::snprintf(date, sizeof date, "%d/%02d/%02d ", jalali.year, jalali.month, jalali.day);
  std::string text = date;
  // The whole key is compared here, although the table matched its beginning alone: "datetime" and
  // any other ending give the bare date. The blank that closes the date separates it from the
  // weekday.
  if (strcasecmp(c.key, "datetime-complete") == 0) {
    // An index above 6 would read past the table, so it takes the text of the key "null" instead.
    text += text_of(jalali.day_of_week < 7 ? kWeekdays[jalali.day_of_week] : "null");
  }
  label(c, text);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.record.date_time.hour,
                c.record.date_time.minute, c.record.date_time.second);
  value(c, time);
}

// Covers two kinds of record from different slots: a subsidy purchase shows the subsidy slot with
// its own sign, a goods-coupon record the discount slot without one. Any other record leaves the
// value empty, which the caller sees as 2.
void read_subsidy_deduction(Context& c) {
  const TransactionRecord& r = c.record;
  if (zel_receipt_is_subsidy(&r)) {
    label_key(c, r.type == 39321 ? ZEL_TEXT_KEY("kasr az etebar sayeh colon")
                                  : ZEL_TEXT_KEY("kasr az etebar kalabarg colon"));
    // zel_receipt_is_subsidy has already made sure that this slot is not empty, so as_number
    // cannot invent a zero here.
    const AdditionalAmount& subsidy = balance(r, ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE);
    value(c, amount_form(as_number(member(subsidy.amount)), c.display, subsidy.sign));
  } else if (zel_receipt_is_kalabarg(&r) &&
             !balance_text(r, ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE).empty()) {
    label_key(c, "mablagh etebar daryafti");
    value(c, amount_form(as_number(balance_text(r, ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE)), c.display,
                         kPlainSign));
  }
}

// The customer's own share. A subsidy purchase has to work it out from the amount and the subsidy;
// a goods-coupon record has it stored. Other records get no value.
void read_account_payment(Context& c) {
  const TransactionRecord& r = c.record;
  if (zel_receipt_is_subsidy(&r)) {
    label_key(c, "pardakht shoma");
    char difference[32] = {};
    int32_t sign = 0;
    const std::string amount = member(r.amount);
    const std::string subsidy = balance_text(r, ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE);
    // The subtraction works on the digit texts and reports the sign apart. A value is set only
    // when the call succeeds, the sign is 2 and the difference is not "0", so a purchase covered
    // in full by the subsidy has no such line.
    if (zel_str_subtract_number(amount.c_str(), subsidy.c_str(), difference, sizeof difference,
                                &sign) == ZEL_OK &&
        sign == 2 && std::strcmp(difference, "0") != 0) {
      value(c, amount_form(difference, c.display, kPlainSign));
    }
  } else if (zel_receipt_is_kalabarg(&r)) {
    label_key(c, "mablagh pardakhti");
    // The payable slot comes first and the paid amount stands in when it is empty. With both empty
    // there is no value; the test comes before as_number, which would make "0" of it.
    std::string paid = balance_text(r, ZEL_SLOT_COUPON_PAYABLE);
    if (paid.empty()) paid = member(r.real_amount);
    if (!paid.empty()) value(c, amount_form(as_number(paid), c.display, kPlainSign));
  }
}

// A discount stored in the record is shown as it is, with its own sign. Without one it is derived
// as amount minus paid amount, for club purchases alone: an amount of 100000 with 90000 paid gives
// 10000.
void read_discount(Context& c) {
  const TransactionRecord& r = c.record;
  const AdditionalAmount& discount = balance(r, ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE);
  if (member(discount.amount).empty()) {
    // Returning before a label is set makes no difference to the caller: the empty value alone
    // makes the lookup answer 2.
    if (!zel_receipt_is_ozk(&r, "", 0)) return;
    label_key(c, "takhfif colon");
    const uint64_t amount = std::strtoull(member(r.amount).c_str(), nullptr, 10);
    const uint64_t paid = std::strtoull(member(r.real_amount).c_str(), nullptr, 10);
    // A paid amount above the amount is no discount: no value rather than
    // a wrapped number.
    if (paid > amount) return;
    value(c, amount_form(std::to_string(amount - paid), c.display, kPlainSign));
  } else {
    label_key(c, "takhfif colon");
    value(c, amount_form(as_number(member(discount.amount)), c.display, discount.sign));
  }
}

void read_mobile(Context& c) {
  // An empty or non-numeric company id reads as 0 and so falls to the general "shomare mobile"
  // label.
  const long company = std::strtol(member(c.record.company_id).c_str(), nullptr, 10);
  const char* key = company == 9921   ? ZEL_TEXT_KEY("rightel")
                    : company == 9937 ? ZEL_TEXT_KEY("irancell")
                    : company == 9914 ? ZEL_TEXT_KEY("hamrahe avval")
                                      : ZEL_TEXT_KEY("shomare mobile");
  label(c, text_of(key) + ":");
  std::string number = member(c.record.mobile_number);
  // Puts back the leading zero of a number stored without it: "9120000000" becomes "09120000000".
  // The empty check keeps a missing number from turning into a lone "0".
  if (!number.empty() && number[0] != '0') number = "0" + number;
  value(c, number);
}

void read_tracking_code(Context& c) {
  // The top bit is not part of the byte count: 0x8005 means 5 bytes.
  const uint16_t length = c.record.service_request_length & 0x7FFF;
  // Held to the array's size, so that a length larger than the data reads no further than the
  // member.
  const uint16_t bytes = length < sizeof c.record.service_request_data
                             ? length
                             : static_cast<uint16_t>(sizeof c.record.service_request_data);
  // Each byte gives two digits, plus one place for the NUL: 5 bytes become 10 digits. Zeroed, so a
  // length of 0 leaves no value.
  char digits[2 * sizeof c.record.service_request_data + 1] = {};
  zel_str_BCD2ASCII(c.record.service_request_data, bytes, digits, static_cast<uint16_t>(2 * bytes), 0);
  value(c, digits);
}

// Shared by "ulmir" and "ulmir2", which differ in the name and count they pass; both show the
// record's amount. The title set here reaches the caller only if that amount can be formatted.
void read_credit_items(Context& c, const std::string& name, uint32_t count) {
  char text[ZEL_VALUE_LABEL_SIZE];
  // Builds "name/tedad:3" with the translated word. A long name is cut at 63 characters, and the
  // count at the end is what goes first.
  std::snprintf(text, sizeof text, "%s/%s:%u", name.c_str(), text_of("tedad").c_str(),
                static_cast<unsigned>(count));
  label(c, text);
  set(c.out.title, sizeof c.out.title, text_of("aghlam"));
  char amount[ZEL_VALUE_TEXT_SIZE] = {};
  if (zel_receipt_SetAmountValue(member(c.record.amount).c_str(), amount, sizeof amount) == ZEL_OK) {
    value(c, amount);
  }
}

// Print form without a sign. The digits go to the formatter as stored, with no as_number step, so
// leading zeros are not removed here. A formatting failure leaves the value empty.
void read_plain_amount(Context& c, const std::string& digits) {
  char amount[ZEL_VALUE_TEXT_SIZE] = {};
  if (zel_receipt_SetAmountValue(digits.c_str(), amount, sizeof amount) == ZEL_OK) value(c, amount);
}

// The value table: the first matching entry decides.
const ValueEntry kEntries[] = {
    {"terminal", Match::Exact,
     [](Context& c) { label_key_colon(c, "shenaseye terminal"); value(c, member(c.record.terminal_code)); }},
    {"terminal-unique-id", Match::Exact,
     [](Context& c) { label_key(c, "code kart khan"); value(c, config_text("tui", 64)); }},
    {"merchant", Match::Exact,
     [](Context& c) { label_key(c, "shenaseye foroshgah"); value(c, member(c.record.merchant_code)); }},
    {"terminal-merchant", Match::Exact,
     [](Context& c) {
       // Label and value each carry a caption and a code, to put merchant and terminal side by
       // side on one line. The ": " keeps the value from being empty, so the line appears even
       // when a code is not configured.
       label(c, text_of("foroshgah") + ": " + config_text("mc", kCodeMax));
       value(c, text_of("payane") + ": " + config_text("tc", kCodeMax));
     }},
    {"card", Match::Exact,
     [](Context& c) { label_key_colon(c, "shomareye card"); value(c, card_mask(c.record.masked_card)); }},
    {"bank", Match::Exact,
     [](Context& c) {
       label_key(c, "bank sader konande colon");
       // Without this test an empty card would be given the name that bank_of answers for unknown
       // banks.
       if (c.record.masked_card[0] != '\0') value(c, bank_of(c.record.masked_card));
     }},
    {"bank-card", Match::Exact,
     [](Context& c) {
       // The mask decides whether the line exists, since the bank's name is filled in even when no
       // bank is recognised.
       const std::string mask = card_mask(c.record.masked_card);
       if (mask.empty()) return;
       label(c, bank_of(c.record.masked_card));
       value(c, mask);
     }},
    {"sequence", Match::Exact,
     [](Context& c) {
       label_key_colon(c, "shomareye peygiri");
       // Read as signed, so that 0 and numbers that turn negative count as not set and give no
       // value.
       const auto sequence = static_cast<int32_t>(c.record.sequence);
       if (sequence > 0) value(c, std::to_string(sequence));
     }},
    {"reference", Match::Exact,
     [](Context& c) { label_key(c, "shomareye marja colon"); value(c, member(c.record.reference_number)); }},
    {"sequence-reference", Match::Exact,
     [](Context& c) {
       // The sequence is written even when it is 0 or negative, unlike in the "sequence" entry,
       // because this line is there for the reference number as well.
       label(c, text_of("peigiri") + ": " + std::to_string(static_cast<int32_t>(c.record.sequence)));
       value(c, text_of("marja") + ": " + member(c.record.reference_number));
     }},
    {"shift", Match::Exact,
     [](Context& c) {
       label_key(c, "shomare shift");
       const auto shift = static_cast<int32_t>(c.record.shift_number);
       if (shift > 0) value(c, std::to_string(shift));
     }},
    {"invoice", Match::Exact,
     [](Context& c) {
       // A goods-coupon record shows this number under another label and does not depend on the
       // "pie" setting below.
       if (zel_receipt_is_kalabarg(&c.record)) {
         label_key(c, "code rahgiri kalabarg");
         value(c, member(c.record.invoice_number));
         return;
       }
       label_key(c, "shenase yekta colon");
       // Starts at 0, so the number stays hidden if the setting cannot be read and nothing is
       // written.
       int32_t shown = 0;
       zel_config_get_number("configuration", "pie", &shown);
       // Only the low byte counts: 1 shows the number, 256 does not.
       if ((shown & 0xFF) != 0) value(c, member(c.record.invoice_number));
     }},
    {"response", Match::Exact,
     [](Context& c) {
       char text[ZEL_STATUS_TEXT_SIZE] = {};
       // Variant 0 is the receipt form, which adds the help-desk sentences to code 140. The result
       // needs no check, as this call always answers 0; the entry sets no label.
       zel_receipt_SetStatusValue(c.record.response_code, text, sizeof text, 0);
       value(c, text);
     }},
    {"ulmir-response", Match::Exact, [](Context& c) { value(c, member(c.record.chm_message)); }},
    {"datetime", Match::BeginsWith, read_datetime},
    {"kasr-az-yaraneh", Match::Contains, read_subsidy_deduction},
    {"kasr-az-hesab", Match::Contains, read_account_payment},
    {"mandeh-etebar", Match::Contains,
     [](Context& c) { label_key(c, "mande etebar colon"); read_balance<ZEL_SLOT_COUPON_PAYABLE>(c); }},
    {"real-remaining", Match::Contains,
     [](Context& c) { label_key(c, "mande vaghei"); read_balance<0>(c); }},
    {"available-remaining", Match::Contains,
     [](Context& c) { label_key(c, "mande dar dastres"); read_balance<1>(c); }},
    {"available-credit-remaining", Match::Contains,
     [](Context& c) { label_key(c, "mande etebar dar dastres"); read_balance<2>(c); }},
    {"credit-limit", Match::Contains,
     [](Context& c) { label_key(c, "saghfe etebar"); read_balance<3>(c); }},
    {"blocked-amount", Match::Contains,
     [](Context& c) { label_key(c, "mablaghe masdoodi"); read_balance<4>(c); }},
    {"takhfif", Match::Contains, read_discount},
    {"real-amount", Match::Exact,
     [](Context& c) { label_key(c, "mablagh pardakht shode colon"); read_plain_amount(c, member(c.record.real_amount)); }},
    {"bill-company", Match::Exact,
     [](Context& c) {
       label_key(c, "sazmane ghabz colon");
       const std::string name = member(c.record.company_name);
       // A name in the record wins and is marked as glyph codes, so that it is not encoded a
       // second time. The name looked up from the bill id is ordinary text and leaves `glyph` at
       // 0.
       if (!name.empty()) {
         value(c, name);
         c.out.glyph = 1;
         return;
       }
       char company[ZEL_VALUE_TEXT_SIZE] = {};
       if (zel_str_bill_get_company_name(member(c.record.bill_id).c_str(), company, sizeof company) == ZEL_OK) {
         value(c, company);
       }
     }},
    {"bill-id", Match::Exact,
     [](Context& c) { label_key(c, "shenase ghabz colon"); value(c, member(c.record.bill_id)); }},
    {"bill-payment", Match::Exact,
     [](Context& c) { label_key(c, "shenase pardakht colon"); value(c, member(c.record.bill_payment_id)); }},
    {"brief-bill-id", Match::Exact,
     [](Context& c) { label_key(c, "brief shenase ghabz colon"); value(c, member(c.record.bill_id)); }},
    {"brief-bill-payment", Match::Exact,
     [](Context& c) { label_key(c, "brief shenase pardakht colon"); value(c, member(c.record.bill_payment_id)); }},
    {"mobile", Match::Exact, read_mobile},
    {"evoucher-count", Match::Exact,
     [](Context& c) {
       label_key(c, "tedad colon");
       // A single voucher gives no value, so the count line appears from two upwards.
       if (c.record.serial_count > 1) value(c, std::to_string(c.record.serial_count));
     }},
    {"company-id", Match::Exact,
     [](Context& c) { label_key(c, "shenase sherkat kolon"); value(c, member(c.record.company_id)); }},
    {"third-party-id", Match::Exact,
     [](Context& c) { label_key(c, "shenase pardakht colon"); value(c, member(c.record.extra_id)); }},
    {"company-name", Match::Exact,
     [](Context& c) {
       label_key(c, "name sherkat kolon");
       value(c, member(c.record.company_name));
       c.out.glyph = 1;
     }},
    {"ozk", Match::Exact,
     [](Context& c) {
       // Kept when the code is not in the table. The loop runs to the end, which is harmless
       // because no code occurs twice.
       const char* key = ZEL_TEXT_KEY("khata dakheli");
       for (const ClubText& entry : kClubTexts) {
         if (entry.code == c.record.club_number) key = entry.key;
       }
       value(c, text_of(key));
     }},
    {"tracking-code", Match::Exact,
     [](Context& c) { label_key(c, "code rahgiri colon"); read_tracking_code(c); }},
    {"description", Match::Exact,
     [](Context& c) {
       value(c, member(c.record.description));
       c.out.glyph = 1;
     }},
    {"ulmir", Match::Exact,
     [](Context& c) { read_credit_items(c, member(c.record.cm_text), c.record.cm_number[0]); }},
    {"ulmir2", Match::Exact,
     [](Context& c) { read_credit_items(c, member(c.record.ulmir_text), c.record.ulmir_number); }},
    {"ulmir2-customer", Match::Contains,
     [](Context& c) {
       label_key(c, "hedieh kharid");
       const std::string gift = member(c.record.ulmir_discount_amount);
       // Compared as a number, so that "0", "000" and an empty text all mean no gift and leave the
       // line out.
       if (std::strtoull(gift.c_str(), nullptr, 10) != 0) {
         value(c, amount_form(as_number(gift), c.display, kPlainSign));
       }
     }},
    {"ulmir2-merchant", Match::Exact,
     [](Context& c) { label_key(c, "sahm pazirande"); read_plain_amount(c, member(c.record.ulmir_merchant_amount)); }},
    {"pan", Match::Exact,
     [](Context& c) {
       // The contactless number may be whole: it is printed masked like "card".
       const std::string mask = card_mask(c.record.card_number);
       if (mask.empty()) return;
       label(c, bank_of(c.record.card_number));
       value(c, mask);
     }},
    {"app-preferred-name", Match::Exact,
     [](Context& c) {
       label_key(c, "app preferred name");
       const QuenlorCardData& card = c.record.quenlor_card;
       // The recorded length is signed and comes with the card data: a negative one counts as 0,
       // one beyond the array as the array's size.
       const size_t length =
           card.preferred_name_length < 0 ? 0
           : size_t(card.preferred_name_length) < sizeof card.preferred_name
               ? size_t(card.preferred_name_length)
               : sizeof card.preferred_name;
       // Stops at the first NUL inside that length, so padding after a short name is not carried
       // into the text.
       value(c, std::string(reinterpret_cast<const char*>(card.preferred_name),
                            strnlen(reinterpret_cast<const char*>(card.preferred_name), length)));
     }},
    {"aid", Match::Exact,
     [](Context& c) {
       label_key(c, "aid");
       const QuenlorCardData& card = c.record.quenlor_card;
       value(c, hex_of(card.application_id, card.application_id_length, sizeof card.application_id));
     }},
    {"cryptogram", Match::Exact,
     [](Context& c) {
       label_key(c, "cryptogram");
       const QuenlorCardData& card = c.record.quenlor_card;
       value(c, hex_of(card.cryptogram, card.cryptogram_length, sizeof card.cryptogram));
     }},
    {"payment-instrument", Match::Exact,
     [](Context& c) {
       label_key(c, "payment instrument");
       // The member holds the characters '0' and '1', not the numbers. Any other character sets no
       // value, and the entry answers 2.
       if (c.record.payment_instrument == '0') value(c, text_of("contactless"));
       if (c.record.payment_instrument == '1') value(c, text_of("mobile"));
     }},
    {"cvm", Match::Exact,
     [](Context& c) {
       label_key(c, "cvm");
       // Every flag other than 1 counts as without PIN, so this entry does not depend on the flag
       // being set.
       value(c, text_of(c.record.quenlor_card.pin_entry_flag == 1 ? ZEL_TEXT_KEY("cvm with pin")
                                                                      : ZEL_TEXT_KEY("cvm without pin")));
     }},
    {"online-transaction-result", Match::Exact,
     [](Context& c) {
       label_key(c, "online transaction result");
       // A result of 0 is shown as "0" and is not taken for a missing one.
       value(c, std::to_string(c.record.online_result));
     }},
};

// `key` is what the caller asked for and entry.key the table's word; in Contains the asked key is
// the text searched. "kasr-az-hesab-display" matches "kasr-az-hesab", but "Kasr-az-hesab" does
// not, because strstr minds case.
bool matches(const ValueEntry& entry, const char* key) {
  switch (entry.match) {
    case Match::Exact:
      return strcasecmp(key, entry.key) == 0;
    case Match::Contains:
      return std::strstr(key, entry.key) != nullptr;
    case Match::BeginsWith:
      return strncasecmp(key, entry.key, std::strlen(entry.key)) == 0;
  }
  // Reached only by a value outside the enum; such an entry matches nothing.
  return false;
}

// Tries the word at each position. strncasecmp stops at the NUL, so a word longer than the rest of
// the text does not read beyond it. An empty text gives false.
bool contains_ignoring_case(const char* text, const char* word) {
  const size_t length = std::strlen(word);
  for (const char* p = text; *p != '\0'; ++p) {
    if (strncasecmp(p, word, length) == 0) return true;
  }
  return false;
}

}  // namespace

ResultCode zel_receipt_get_value(const TransactionRecord* record, const char* key,
                                 ReceiptValue* out) {
  if (record == nullptr || key == nullptr || out == nullptr) return ZEL_GENERIC_FAILURE;
  // Table order matters when a key holds the words of several entries: the earlier one is taken,
  // and if it has no value the search does not go on to the next.
  for (const ValueEntry& entry : kEntries) {
    if (!matches(entry, key)) continue;
    // Built apart, so that the caller's outputs change only with a value.
    ReceiptValue built{};
    Context context{*record, key, built, std::strstr(key, "display") != nullptr};
    entry.read(context);
    // An empty value is the one sign a reader has for "nothing for this record". A new reader must
    // leave it empty in that case; a label or title alone is dropped.
    if (built.value[0] == '\0') {
      ZEL_LOG(ZEL_LOG_INFO, "No value for %s", key);
      return ZEL_FAILURE;
    }
    *out = built;
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_WARNING, "Invalid parameter: %s", key);
  return ZEL_GENERIC_FAILURE;
}

// The outputs are written after the formatting has succeeded, so a failure leaves the caller's
// label, amount and flag as they were. The "success" option outranks the record's type in choosing
// the label.
ResultCode zel_receipt_prepare_amount(const TransactionRecord* record, const char* options,
                                      char label_out[ZEL_AMOUNT_LABEL_SIZE],
                                      char amount_out[ZEL_AMOUNT_TEXT_SIZE], uint8_t* reverse) {
  if (record == nullptr || label_out == nullptr || amount_out == nullptr || reverse == nullptr) {
    return ZEL_GENERIC_FAILURE;
  }
  // Null options behave like an empty text: print form, label by type, no reverse.
  const char* words = options != nullptr ? options : "";
  const std::string amount = member(record->amount);
  ZEL_LOG(ZEL_LOG_INFO, "amount: %s", amount.c_str());
  // A lasting effect: the printer's default font stays set after the call, also when the
  // formatting below fails.
  zel_font_set_default_font(ZEL_FONT_PRINTER);
  // Zeroed because the screen form appends. With 40 bytes and a need of digit count + 15, up to 25
  // digits fit; 26 give the formatter's 257.
  char formatted[ZEL_AMOUNT_TEXT_SIZE] = {};
  const ResultCode result =
      contains_ignoring_case(words, "display")
          ? zel_receipt_SetAmountValue_ex(amount.c_str(), formatted, sizeof formatted, 0, kPlainSign)
          : zel_receipt_SetAmountValue(amount.c_str(), formatted, sizeof formatted);
  if (result != ZEL_OK) return result;
  // Copies the whole array, so the caller's buffer must really have ZEL_AMOUNT_TEXT_SIZE bytes,
  // however short the text is.
  std::memcpy(amount_out, formatted, ZEL_AMOUNT_TEXT_SIZE);
  const char* key = ZEL_TEXT_KEY("mablagh colon");
  if (contains_ignoring_case(words, "success")) {
    key = ZEL_TEXT_KEY("tarakonesh movafagh");
  } else if (record->type == 39 || record->type == 8858) {
    key = ZEL_TEXT_KEY("mojoodi colon");
  } else if (record->type == 4156) {
    key = ZEL_TEXT_KEY("etebar ulmir colon");
  } else if (record->type == 37 || record->type == 61) {
    key = ZEL_TEXT_KEY("mablagh charge colon");
  }
  zel_str_copy(label_out, ZEL_AMOUNT_LABEL_SIZE, text_of(key).c_str());
  *reverse = contains_ignoring_case(words, "reverse") ? 1 : 0;
  return ZEL_OK;
}

// Requires both texts to be present, not merely the type. read_subsidy_deduction and
// read_account_payment build on this and use the two amounts without testing them again.
bool zel_receipt_is_subsidy(const TransactionRecord* record) {
  if (record == nullptr) return false;
  const uint32_t type = record->type;
  return (type == 39321 || type == 10649 || type == 12697) && record->amount[0] != '\0' &&
         !balance_text(*record, ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE).empty();
}

// Looks at the type alone and says nothing about the amounts, so the readers that use it test each
// slot for empty themselves.
bool zel_receipt_is_kalabarg(const TransactionRecord* record) {
  if (record == nullptr) return false;
  const uint32_t type = record->type;
  return type == 153 || type == 57 || type == 41 || type == 55;
}

// Type 33 with both amounts present and different. They are compared as texts, without turning
// them into numbers; the two unnamed parameters have no influence on the answer.
uint32_t zel_receipt_is_ozk(const TransactionRecord* record, const char*, uint32_t) {
  if (record == nullptr || record->type != 33) return 0;
  const std::string amount = member(record->amount);
  const std::string paid = member(record->real_amount);
  return !amount.empty() && !paid.empty() && amount != paid ? 1 : 0;
}
