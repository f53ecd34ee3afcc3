// Host answer check and application: the fields an answer's type reads are
// checked first (the answer is outside input), then carried into the
// terminal's state and into the record.
#include "financial/answer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/amount.h"
#include "core/bill.h"
#include "core/debug.h"
#include "financial/subsidy.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "financial/financial.h"
#include "financial/multipay.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "storage/config.h"
#include "settings/identity.h"
#include "ui/dialogs.h"

namespace {

// Handles a host answer in two passes. zel_financial_check_response reads the record without
// changing it and names the first unfit field; zel_financial_use_response then changes
// configuration, keys, clock and record. The second pass relies on lengths the first has bounded,
// so it belongs after a check that passed. Applying means one step chosen by transaction type,
// then a tail shared by the types; the step hands back its own result and a separate status, and
// the tail runs when both are ZEL_OK. The request supplies what the answer does not bring back,
// such as the amount asked for or the card's data.
constexpr uint32_t kConfirmationTypes[] = {58,   281,  289,  291,   293,  301,
                                           4146, 4149, 4152, 12698, 39322};
constexpr uint32_t kLogonTypes[] = {114, 131, 4158};
constexpr uint32_t kMerchantLogon = 137;
constexpr uint32_t kPasswordResetTypes[] = {129, 4157};
constexpr uint32_t kPurchaseTypes[] = {33, 199, 201, 4144, 8857, 10649, 12697, 39321};
// Both types are also in kPurchaseTypes; this list adds the check and the parsing of the
// additional amounts, which balance types get through their own list.
constexpr uint32_t kAmountsParsedTypes[] = {39321, 10649};
constexpr uint32_t kBalanceTypes[] = {39, 8858};
constexpr uint32_t kContactlessTypes[] = {8857, 8858};
constexpr uint32_t kBillTypes[] = {35, 4147};
constexpr uint32_t kVoucherTypes[] = {37, 4150};
constexpr uint32_t kTopUpTypes[] = {61, 294, 4153};
constexpr uint32_t kFoodType = 47;
constexpr uint32_t kCouponPurchaseTypes[] = {57, 153};
constexpr uint32_t kFuelType = 14745;
constexpr uint32_t kPurchase = 33;
constexpr uint32_t kCoupon = 12697;
constexpr uint32_t kCmLogon = 4158;
constexpr uint32_t kSwitchLogon = 131;
constexpr uint32_t kSecondHostLogon = 114;

constexpr size_t kMaxAmountDigits = 15;
constexpr size_t kMaxBlock = 256;
constexpr size_t kMaxCompanyName = 128;
constexpr uint32_t kMaxSerial = 16;
constexpr uint32_t kMaxVoucherPin = 32;
constexpr size_t kMaxMaskedCard = 40;
// The size of the account table in bytes, not entries; the tail divides it by
// sizeof(MultipayAccount) to get the capacity.
constexpr uint32_t kAccountListSize = 12800;
// Indexes into working_keys. They have to agree with the slot order in key_record, where master is
// 0, icv 1, mac 2, pin 3 and data 4.
constexpr uint32_t kMacKey = 2;
constexpr uint32_t kPinKey = 3;
constexpr uint32_t kDataKey = 4;

template <size_t N>
bool one_of(uint32_t value, const uint32_t (&set)[N]) {
  for (uint32_t entry : set) {
    if (entry == value) return true;
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A terminated text of at most `max` characters within its buffer.
bool text_within(const char* text, size_t buffer, size_t max) {
  // strnlen gives the buffer size when no terminator is found, so a length below it proves the
  // text ends inside the buffer.
  const size_t length = strnlen(text, buffer);
  return length < buffer && length <= max;
}

// A code is digits with at least one other than zero: "0012" passes, while "", "000" and "12A"
// fail. The all-zero form is refused because "0" stands for a code not yet set.
template <size_t N>
bool code_ok(const char (&code)[N]) {
  if (!text_within(code, N, ZEL_CODE_MAX_LENGTH) || code[0] == '\0') return false;
  bool nonzero = false;
  for (const char* c = code; *c != '\0'; ++c) {
    if (!is_digit(*c)) return false;
    nonzero = nonzero || *c != '0';
  }
  return nonzero;
}

// Up to 15 digits. An empty amount passes, as the loop then has nothing to refuse.
template <size_t N>
bool amount_ok(const char (&amount)[N]) {
  if (!text_within(amount, N, kMaxAmountDigits)) return false;
  for (const char* c = amount; *c != '\0'; ++c) {
    if (!is_digit(*c)) return false;
  }
  return true;
}

template <size_t N>
bool printable_ok(const char (&text)[N], size_t max) {
  if (!text_within(text, N, max)) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    // Compared as unsigned because a plain char may be signed, which would turn bytes from 0x80 up
    // into negative numbers.
    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E) {
      return false;
    }
  }
  return true;
}

bool leap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool date_ok(const DateTimeRecord& t) {
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12) return false;
  // The leap day is added for February only: 29 February 2024 passes with 28 + 1 days, 29 February
  // 2023 fails. The month was checked just above, so the table index stays within 0 to 11.
  const uint32_t days = kDays[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
  return t.day >= 1 && t.day <= days && t.hour < 24 && t.minute < 60 && t.second < 60;
}

// Whole 20-byte entries: the 13 amount characters are digits after an
// optional sign letter.
bool additional_amounts_ok(const TransactionRecord& r) {
  if (r.additional_amounts_length < 0 ||
      static_cast<uint32_t>(r.additional_amounts_length) > sizeof r.additional_amounts_data) {
    return false;
  }
  // The division drops a partial entry at the end: a length of 50 gives two entries, and the last
  // 10 bytes are not looked at.
  const uint32_t entries =
      static_cast<uint32_t>(r.additional_amounts_length) / ZEL_ADDITIONAL_AMOUNT_ENTRY;
  for (uint32_t e = 0; e < entries; ++e) {
    // The amount starts at byte 7 of its entry and its 13 characters run to the end, as 7 + 13 =
    // 20.
    const uint8_t* amount = r.additional_amounts_data + e * ZEL_ADDITIONAL_AMOUNT_ENTRY + 7;
    // The comparison gives 1 when a sign letter is there and 0 when not, so the digit test starts
    // just after the letter: "C000000001500" is tested from its second character.
    size_t first = (amount[0] == 'C' || amount[0] == 'c' || amount[0] == 'D' || amount[0] == 'd');
    if (first == 13) return false;
    for (size_t i = first; i < 13; ++i) {
      if (!is_digit(static_cast<char>(amount[i]))) return false;
    }
  }
  return true;
}

// Sets an upper bound for the key lengths; the exact length a logon type needs is tested in
// apply_logon, before the keys are installed.
bool keys_ok(const TransactionRecord& r) {
  for (const WorkingKey& key : r.working_keys) {
    if (key.length > ZEL_KEY_SIZE) return false;
  }
  return true;
}

bool vouchers_ok(const TransactionRecord& r) {
  // The count is bounded before the loop because it is the index limit for both length arrays.
  if (r.serial_count > ZEL_EVOUCHERS) return false;
  for (uint32_t i = 0; i < r.serial_count; ++i) {
    if (r.evoucher_serial_lengths[i] > kMaxSerial || r.evoucher_pin_lengths[i] > kMaxVoucherPin) {
      return false;
    }
  }
  return true;
}

bool contactless_ok(const TransactionRecord& r) {
  const QuenlorCardData& card = r.quenlor_card;
  if (card.issuer_data_length < 0 ||
      static_cast<size_t>(card.issuer_data_length) > sizeof card.issuer_data) {
    return false;
  }
  // In an answer this field holds the masked card number as text. Without a zero byte strnlen
  // gives the full field size, which is above 40, so an unterminated text fails as well.
  return strnlen(reinterpret_cast<const char*>(card.issuer_data), sizeof card.issuer_data) <=
         kMaxMaskedCard;
}

// The result of the read is ignored: value starts as the fallback and keeps it unless the read
// writes another.
int32_t configuration_number(const char* key, int32_t fallback) {
  int32_t value = fallback;
  zel_config_get_number("configuration", key, &value);
  return value;
}

// Only the list's length is checked here: the split-settlement list is
// optional, and one that cannot be read is logged where it is applied, the
// rest of the answer (an approval) standing.
bool accounts_ok(const TransactionRecord& r) {
  // With "mae" at 0 the tail does not touch the list either, so its length does not matter then.
  if (r.account_list_length <= 0 || configuration_number("mae", 0) == 0) return true;
  return static_cast<uint32_t>(r.account_list_length) <= sizeof r.account_list;
}

// Whether the answer carries a code: empty or all zeros is none (the
// channel manager's logon sends none, the record keeping the request's "0").
bool host_sent(const char* answer_code, const char*) {
  for (const char* c = answer_code; *c != '\0'; ++c) {
    if (*c != '0') return true;
  }
  return false;
}

// The name of the first field that fails, or null.
const char* first_bad_field(const TransactionRequest& q, const TransactionRecord& r) {
  const uint32_t type = r.type;
  // These types pass unread because zel_financial_use_response returns for them before it applies
  // anything.
  if (one_of(type, kConfirmationTypes)) return nullptr;
  // Checked for the remaining types whether or not they are voucher types, and before the type's
  // own fields.
  if (!vouchers_ok(r)) return "evouchers";
  const bool approved = r.response_code == ZEL_RESPONSE_APPROVED;
  if (one_of(type, kLogonTypes)) {
    // Year 0 means the answer carried no date and passes here; apply_logon is where a logon
    // without a date fails.
    if (r.date_time.year != 0 && !date_ok(r.date_time)) return "date_time";
    if (approved) {
      // Working keys matter only when the request did not use DUKPT; the same test decides in
      // apply_logon whether keys are installed.
      if (q.dukpt == 0 && !keys_ok(r)) return "working_keys";
      // A host that sends no code (the channel manager's logon carries
      // none: the record keeps the request's own) leaves the stored one; a
      // code it sends must be one.
      if (host_sent(r.terminal_code, q.terminal_code) && !code_ok(r.terminal_code)) {
        return "terminal_code";
      }
      if (host_sent(r.merchant_code, q.merchant_code) && !code_ok(r.merchant_code)) {
        return "merchant_code";
      }
    }
  }
  if (type == kMerchantLogon && approved && !code_ok(r.merchant_code)) return "merchant_code";
  if (one_of(type, kPurchaseTypes) && !amount_ok(r.amount)) return "amount";
  if ((one_of(type, kAmountsParsedTypes) || one_of(type, kBalanceTypes)) &&
      !additional_amounts_ok(r)) {
    return "additional_amounts";
  }
  if (one_of(type, kContactlessTypes) && !contactless_ok(r)) return "quenlor_card";
  if (one_of(type, kBillTypes) &&
      !text_within(r.company_name, sizeof r.company_name, kMaxCompanyName)) {
    return "company_name";
  }
  // The limit equals the buffer size, so the test comes down to whether the number is terminated.
  if (type == kFuelType && !text_within(r.oil_number, sizeof r.oil_number, sizeof r.oil_number)) {
    return "oil_number";
  }
  // A date is demanded of any type that asks for a clock sync, since the tail hands it to the
  // system clock.
  if (r.clock_sync != 0 && !date_ok(r.date_time)) return "date_time";
  // The same condition under which the tail stores this id, so an id that is not going to be
  // stored cannot fail the answer.
  if (approved && zel_financial_is_financial_transaction(type) != 0 &&
      !printable_ok(r.terminal_unique_id, ZEL_CODE_MAX_LENGTH)) {
    return "terminal_unique_id";
  }
  // The length counts only when the block is flagged as present, which is also the tail's
  // condition for storing it. The merchant texts below follow the same rule.
  if (r.cardholder_footer_present != 0 && r.cardholder_footer_length > kMaxBlock) {
    return "cardholder_footer";
  }
  if (r.merchant_footer_present != 0 && r.merchant_footer_length > kMaxBlock) {
    return "merchant_footer";
  }
  if (r.merchant_info_present != 0) {
    if (r.merchant_name_length > kMaxBlock) return "merchant_name";
    if (r.merchant_phone_length > kMaxBlock) return "merchant_phone";
    if (r.terminal_message_length > kMaxBlock) return "terminal_message";
    if (!accounts_ok(r)) return "account_list";
  }
  if (r.chm_answer_length > 0 && static_cast<uint32_t>(r.chm_answer_length) > ZEL_MIDDLEWARE_SIZE) {
    return "chm_answer";
  }
  return nullptr;
}

// Copies at most the smaller array's size less one, so the cleared target keeps a terminator: from
// 20 bytes into 16, at most 15 characters go over. Source and target must be different arrays, as
// the target is cleared first.
template <size_t N, size_t M>
void copy_text(char (&target)[N], const char (&source)[M]) {
  constexpr size_t length = (N < M ? N : M) - 1;
  std::memset(target, 0, N);
  std::memcpy(target, source, strnlen(source, length));
}

KeyRecord key_record(const TransactionRecord& r) {
  KeyRecord keys{};
  // The slot order is the order of the keys in the record. The whole key buffer is copied whatever
  // its length, so the length has to travel with it.
  KeySlot* slots[] = {&keys.master, &keys.icv, &keys.mac, &keys.pin, &keys.data};
  for (uint32_t i = 0; i < ZEL_WORKING_KEYS; ++i) {
    std::memcpy(slots[i]->key, r.working_keys[i].key, ZEL_KEY_SIZE);
    slots[i]->length = static_cast<int32_t>(r.working_keys[i].length);
  }
  return keys;
}

// A stored code accepts an answer's code while it is "0" or the same.
bool stored_code_accepts(const char* key, const char* code, const char* request_code) {
  if (!host_sent(code, request_code)) return true;   // no code sent: nothing to compare
  char stored[ZEL_CODE_MAX_LENGTH + 2] = {};
  if (zel_config_get_text("configuration", key, stored, sizeof stored) != ZEL_OK) return true;
  return std::strcmp(stored, "0") == 0 || std::strcmp(stored, code) == 0;
}

// Logon types; 0 to go on with the tail, the status in *status.
ResultCode apply_logon(const TransactionRequest& q, TransactionRecord& r, ResultCode* status) {
  if (r.date_time.year == 0) return ZEL_FAILURE;
  // A declined logon returns ZEL_OK as its step result and puts the failure in *status, which
  // zel_financial_use_response returns without running the tail.
  if (r.response_code != ZEL_RESPONSE_APPROVED) {
    *status = ZEL_FAILURE;
    return ZEL_OK;
  }
  const bool cm = q.type == kCmLogon;
  // Type 131 uses one pair of stored codes and 4158 another. Type 114 gets null keys, so its codes
  // are neither compared with stored ones nor saved.
  const char* terminal_key = q.type == kSwitchLogon ? "tc" : cm ? "tculmir" : nullptr;
  const char* merchant_key = q.type == kSwitchLogon ? "mc" : cm ? "mculmir" : nullptr;
  // The keys of another identity must not be installed.
  if (terminal_key != nullptr &&
      (!stored_code_accepts(terminal_key, r.terminal_code, q.terminal_code) ||
       !stored_code_accepts(merchant_key, r.merchant_code, q.merchant_code))) {
    ZEL_LOG(ZEL_LOG_WARNING, "Logon answer for terminal %s merchant %s refused by stored codes",
            r.terminal_code, r.merchant_code);
    return ZEL_CODE_ALREADY_SET;
  }
  if (q.dukpt == 0) {
    const uint32_t mac = r.working_keys[kMacKey].length;
    const uint32_t pin = r.working_keys[kPinKey].length;
    const uint32_t data = r.working_keys[kDataKey].length;
    ZEL_LOG(ZEL_LOG_INFO, "Mac Key length: %u, PIN Key length: %u, terminal: %s, merchant: %s",
            static_cast<unsigned>(mac), static_cast<unsigned>(pin), r.terminal_code,
            r.merchant_code);
    // Types 131 and 114 need 8 bytes for the mac, pin and data keys; the other logon needs 16 for
    // mac and pin, and its data length is not tested. A pin key of 16 in an answer to 131 thus
    // installs nothing.
    const bool lengths_ok =
        q.type == kSwitchLogon || q.type == kSecondHostLogon
            ? mac == 8 && pin == 8 && data == 8
            : mac == 16 && pin == 16;
    if (!lengths_ok) return ZEL_FAILURE;
    const KeyRecord keys = key_record(r);
    // Keys go in before the codes are stored, so a failed key update leaves the stored codes as
    // they were.
    const ResultCode updated =
        zel_enc_UpdateKeys(&keys, cm ? ZEL_KEY_TYPE_CM_WORKING : ZEL_KEY_TYPE_WORKING);
    if (updated != ZEL_OK) {
      zel_widget_error_message(updated);
      return updated;
    }
  }
  if (host_sent(r.terminal_code, q.terminal_code)) {
    if (!code_ok(r.terminal_code)) return ZEL_FAILURE;
    if (terminal_key != nullptr) zel_config_set_terminal_code(terminal_key, r.terminal_code);
  }
  // The result of storing this code travels in *status, so a failed write keeps the tail from
  // running.
  if (host_sent(r.merchant_code, q.merchant_code)) {
    if (!code_ok(r.merchant_code)) return ZEL_FAILURE;
    if (merchant_key != nullptr) {
      *status = zel_config_set_merchant_code(merchant_key, r.merchant_code);
    }
  }
  return ZEL_OK;
}

// Brings the request's card data into the record field by field. A copy of the whole struct would
// overwrite issuer_data, which at this point holds the answer's masked card number, and that is
// needed at the end.
void copy_contactless(const TransactionRequest& q, TransactionRecord& r) {
  const QuenlorCardData& from = q.quenlor_card;
  QuenlorCardData& to = r.quenlor_card;
  to.pin_entry_flag = from.pin_entry_flag;
  to.merchant_copy_flag = from.merchant_copy_flag;
  std::memcpy(to.reserved_value, from.reserved_value, sizeof to.reserved_value);
  to.reserved_length = from.reserved_length;
  std::memcpy(to.tag_9f25, from.tag_9f25, sizeof to.tag_9f25);
  to.tag_9f25_length = from.tag_9f25_length;
  std::memcpy(to.preferred_name, from.preferred_name, sizeof to.preferred_name);
  to.preferred_name_length = from.preferred_name_length;
  std::memcpy(to.application_id, from.application_id, sizeof to.application_id);
  to.application_id_length = from.application_id_length;
  std::memcpy(to.cryptogram, from.cryptogram, sizeof to.cryptogram);
  to.cryptogram_length = from.cryptogram_length;
  std::memcpy(to.tag_9f6e, from.tag_9f6e, sizeof to.tag_9f6e);
  to.tag_9f6e_length = from.tag_9f6e_length;
  to.reserved_word = from.reserved_word;
  to.card_result = from.card_result;
  // The answer's field 38 carries the masked card number for these types.
  std::memset(r.masked_card, 0, sizeof r.masked_card);
  // Copies one byte less than the buffer holds; the clearing just before supplies the terminator.
  std::memcpy(r.masked_card, to.issuer_data,
              strnlen(reinterpret_cast<const char*>(to.issuer_data), sizeof r.masked_card - 1));
}

void parse_additional_amounts(TransactionRecord& r) {
  zel_parser_parse_amount_data(r.additional_amounts_data,
                               static_cast<int16_t>(r.additional_amounts_length), &r);
}

void format_time(const DateTimeRecord& t, char (&text)[16]) {
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
}

void apply_purchase(const TransactionRequest& q, TransactionRecord& r) {
  if (one_of(q.type, kAmountsParsedTypes)) parse_additional_amounts(r);
  if (q.type == kCoupon) {
    // Worked out before the amounts below are moved, while r.amount is still the host's figure. If
    // the subtraction fails, the sign is left as it was.
    AdditionalAmount& balance = r.additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE];
    int32_t sign = 0;
    if (zel_str_subtract_number(q.amount, r.amount, balance.amount, sizeof balance.amount,
                                &sign) == ZEL_OK) {
      balance.sign = static_cast<uint32_t>(sign);
    }
  }
  if (q.type == 8857) copy_contactless(q, r);
  // These two copies depend on their order: the host's amount moves to real_amount, then the
  // requested one takes its place. With 1000 requested and 800 answered, real_amount ends as 800
  // and amount as 1000; the other way round, the 800 would be lost.
  copy_text(r.real_amount, r.amount);
  copy_text(r.amount, q.amount);
  if (q.type == kPurchase) {
    // For this type the record takes the request's time of day. date_time keeps the answer's date,
    // while response_time is cleared first and so has no date.
    r.response_time = DateTimeRecord{};
    r.response_time.hour = r.date_time.hour = q.date_time.hour;
    r.response_time.minute = r.date_time.minute = q.date_time.minute;
    r.response_time.second = r.date_time.second = q.date_time.second;
    char request_time[16];
    char response_time[16];
    format_time(q.date_time, request_time);
    format_time(r.response_time, response_time);
    ZEL_LOG(ZEL_LOG_INFO, "request time: %s", request_time);
    ZEL_LOG(ZEL_LOG_INFO, "response time: %s", response_time);
  }
}

ResultCode apply_bill(TransactionRecord& r) {
  // Without a company name there is nothing to remember, and the bill number is not examined.
  if (r.company_name[0] == '\0') return ZEL_OK;
  char company[8] = {};
  const ResultCode result = zel_str_bill_get_company_id(r.bill_id, company, sizeof company);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "Saving company id: %s", company);
  char name[kMaxCompanyName + 1] = {};
  zel_str_kuvro_to_w1256(r.company_name, name, sizeof name);
  // Files the name under the company id taken from the bill number, so a later answer for the same
  // company replaces it. The result is not looked at: a failed write does not fail the payment.
  zel_config_set_text("bill", company, name);
  return ZEL_OK;
}

void apply_top_up(const TransactionRequest& q, TransactionRecord& r) {
  if (q.mobile_number[0] == '\0') return;
  copy_text(r.mobile_number, q.mobile_number);
  // Masks the characters at positions 4 to 6, so 09121234567 becomes 0912xxx4567. The test for the
  // end keeps a shorter number from being written past its terminator.
  for (size_t i = 4; i < 7 && r.mobile_number[i] != '\0'; ++i) r.mobile_number[i] = 'x';
}

// Fills the record from the request alone. The coupon amount goes to two places, real_amount and
// the subsidy balance slot.
void apply_coupon_purchase(const TransactionRequest& q, TransactionRecord& r) {
  copy_text(r.additional_amounts[ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE].amount, q.coupon_discount);
  copy_text(r.real_amount, q.coupon_amount);
  copy_text(r.additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE].amount, q.coupon_amount);
  std::memcpy(r.coupon_items, q.coupon_items, sizeof r.coupon_items);
}

// The per-type step: 0 to go on with the tail (with *status), else the
// operation's result.
ResultCode apply_type(TransactionRequest& q, TransactionRecord& r, ResultCode* status) {
  const uint32_t type = r.type;
  if (one_of(type, kLogonTypes)) return apply_logon(q, r, status);
  if (type == kMerchantLogon) {
    // The code is stored only from an approved answer, and a failure here skips the tail, so
    // nothing else in the answer is applied.
    if (r.response_code != ZEL_RESPONSE_APPROVED || !code_ok(r.merchant_code)) {
      return ZEL_FAILURE;
    }
    *status = zel_config_set_merchant_code("mc", r.merchant_code);
    return ZEL_OK;
  }
  if (one_of(type, kPurchaseTypes)) {
    apply_purchase(q, r);
  } else if (one_of(type, kBalanceTypes)) {
    if (type == 8858) copy_contactless(q, r);
    parse_additional_amounts(r);
  } else if (one_of(type, kBillTypes)) {
    return apply_bill(r);
  } else if (one_of(type, kVoucherTypes)) {
    // One serial takes the request's whole amount as the voucher's amount; two or more take the
    // unit amount and mark the record as a group.
    const bool group = r.serial_count > 1;
    copy_text(r.single_evoucher_amount, group ? q.unit_amount : q.amount);
    r.evoucher_group = group ? 1 : 0;
  } else if (one_of(type, kTopUpTypes)) {
    apply_top_up(q, r);
  } else if (type == kFoodType) {
    std::memcpy(r.food_items, q.food_items, sizeof r.food_items);
    r.food_item_count = q.food_item_count;
    if (q.food_amount_mode == 2) r.amount[0] = '\0';
  } else if (one_of(type, kCouponPurchaseTypes)) {
    apply_coupon_purchase(q, r);
  } else if (type == kFuelType) {
    ZEL_LOG(ZEL_LOG_INFO, "Response oil sequence: %s", r.oil_number);
    // The answer has to repeat the request's number; a different one fails the step, and neither
    // clock nor texts are applied.
    if (std::strncmp(r.oil_number, q.oil_number, sizeof r.oil_number) != 0) return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode store_block(const char* key, const uint8_t* bytes, uint32_t length) {
  return zel_config_set_binary("local", key, bytes, length);
}

// Steps run in a fixed order and most failures return at once. What was stored before stays
// stored: if the merchant footer cannot be written, the clock and the cardholder footer have
// already changed.
ResultCode apply_tail(TransactionRequest* request, TransactionRecord& r) {
  ResultCode status = ZEL_OK;
  if (r.clock_sync != 0) {
    const ResultCode set = zel_sys_set_datetime(r.date_time);
    if (set != ZEL_OK) return set;
  }
  // A declined answer, or a type that is not financial, leaves the last successful sequence number
  // alone.
  if (r.response_code == ZEL_RESPONSE_APPROVED && zel_financial_is_financial_transaction(r.type)) {
    zel_config_set_terminal_unique_id(r.terminal_unique_id);
    status = zel_config_set_number("financial", "lst succ seq num",
                                   static_cast<int32_t>(r.sequence));
    if (status != ZEL_OK) return status;
  }
  // Footers and merchant texts are byte blocks in the printer's encoding:
  // logged by length only.
  if (r.cardholder_footer_present != 0) {
    ZEL_LOG(ZEL_LOG_INFO, "Card holder footer: %u bytes",
            static_cast<unsigned>(r.cardholder_footer_length));
    status = store_block("chfooter", r.cardholder_footer, r.cardholder_footer_length);
    if (status != ZEL_OK) return status;
  }
  if (r.merchant_footer_present != 0) {
    ZEL_LOG(ZEL_LOG_INFO, "Merchant footer: %u bytes",
            static_cast<unsigned>(r.merchant_footer_length));
    status = store_block("mfooter", r.merchant_footer, r.merchant_footer_length);
    if (status != ZEL_OK) return status;
  }
  if (r.merchant_info_present != 0) {
    ZEL_LOG(ZEL_LOG_INFO, "Merchant Name: %u bytes", static_cast<unsigned>(r.merchant_name_length));
    // The merchant name is stored for logon types 131 and 114 only, whereas the phone number below
    // is stored for other types too, with a separate key for 4158.
    if (r.type == kSwitchLogon || r.type == kSecondHostLogon) {
      status = store_block("mn", r.merchant_name, r.merchant_name_length);
      if (status != ZEL_OK) return status;
    }
    ZEL_LOG(ZEL_LOG_INFO, "Merchant Phone Number: %u bytes",
            static_cast<unsigned>(r.merchant_phone_length));
    status = store_block(r.type == kCmLogon ? "mpulmir" : "mp", r.merchant_phone,
                         r.merchant_phone_length);
    if (status != ZEL_OK) return status;
    if (r.account_list_length > 0 && configuration_number("mae", 0) != 0) {
      // The table of 12800 bytes is put on the heap, and its unique_ptr releases it at the end of
      // this block.
      auto list = std::make_unique<MultipayAccount[]>(kAccountListSize / sizeof(MultipayAccount));
      uint32_t count = 0;
      status = zel_multipay_extract_sheba(reinterpret_cast<const char*>(r.account_list),
                                          static_cast<uint16_t>(r.account_list_length), list.get(),
                                          kAccountListSize / sizeof(MultipayAccount), &count, ',');
      if (status == ZEL_OK) {
        zel_multipay_save_data(list.get(), count, 1);
        ZEL_LOG(ZEL_LOG_INFO, "Number of Shabas: %u", static_cast<unsigned>(count));
      } else {
        // The failing code is still in status here, but storing the terminal message overwrites
        // it, so an unreadable list does not fail the answer.
        ZEL_LOG(ZEL_LOG_WARNING, "Split-settlement accounts of the answer not read: %d", status);
      }
    }
    ZEL_LOG(ZEL_LOG_INFO, "Terminal message: %u bytes",
            static_cast<unsigned>(r.terminal_message_length));
    status = store_block("tmsg", r.terminal_message, r.terminal_message_length);
    if (status != ZEL_OK) return status;
  }
  if (r.chm_answer_length > 0) {
    // The extraction runs first and its result is not looked at; the amount copied next replaces
    // the real_amount an earlier step may have set.
    zel_financial_extract_chm_info(&r, request);
    copy_text(r.real_amount, r.ulmir_merchant_amount);
  }
  return status;
}

}  // namespace

// A null request or record fails without touching field. Otherwise field receives the failing
// name, cut to size, or an empty text when the check passes.
ResultCode zel_financial_check_response(const TransactionRequest* request,
                                        const TransactionRecord* record, char* field,
                                        size_t size) {
  if (request == nullptr || record == nullptr) return ZEL_UNPACK_FAILED;
  const char* bad = first_bad_field(*request, *record);
  if (field != nullptr && size > 0) std::snprintf(field, size, "%s", bad != nullptr ? bad : "");
  return bad == nullptr ? ZEL_OK : ZEL_UNPACK_FAILED;
}

ResultCode zel_financial_use_response(TransactionRequest* request, TransactionRecord* record) {
  if (request == nullptr || record == nullptr) return ZEL_FAILURE;
  if (one_of(record->type, kConfirmationTypes)) return ZEL_OK;
  // An approved password reset applies nothing else; a declined one goes
  // on to the tail.
  if (one_of(record->type, kPasswordResetTypes) &&
      record->response_code == ZEL_RESPONSE_APPROVED) {
    return zel_config_reset_terminal_password();
  }
  ResultCode status = ZEL_OK;
  const ResultCode step = apply_type(*request, *record, &status);
  // The step's own result takes precedence over status, and either one ends the call before the
  // tail.
  if (step != ZEL_OK) return step;
  if (status != ZEL_OK) return status;
  return apply_tail(request, *record);
}
