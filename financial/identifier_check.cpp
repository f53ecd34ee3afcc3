// Check digits of the purchase identifier and of the bank invoice identifier.
#include "financial/identifier_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bill.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"

namespace {

// Checks payment identifiers by weighted digit sums modulo 99. A purchase identifier is
// right-aligned to 17 characters, its 15th character selects one of four checks, and these share
// check_kind, which adds the amount's sum or tests the date as the kind demands before the last
// two digits are compared. The bank invoice identifier is instead rebuilt with computed check
// digits and compared as text. No state is kept between calls; the reason for a refused purchase
// identifier travels in `status`.
constexpr uint32_t kBodyWeights[15] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
// These are the invoice weights from the third one on, so an amount right-aligned in 15 places
// ends at weight 61 in both schemes.
constexpr uint32_t kAmountWeights[15] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};
constexpr uint32_t kInvoiceWeights[17] = {3,  5,  7,  11, 13, 17, 19, 23, 29,
                                          31, 37, 41, 43, 47, 53, 59, 61};
constexpr uint32_t kAddend = 809;
constexpr size_t kAmountLength = 15;
constexpr size_t kInvoiceMax = 30;
constexpr size_t kInvoiceFirstMax = 10;
constexpr size_t kInvoiceSecond = 15;

// Characters other than digits count as 0 and raise no error, so callers that must refuse them
// test the text separately.
uint32_t digit_value(char c) { return c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') : 0; }

bool digits_only(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// The identifier right-aligned in 17 characters: 0, or the status.
uint32_t align(const char* identifier, char (&aligned)[ZEL_PURCHASE_ID_LENGTH + 1]) {
  std::memset(aligned, 0, sizeof aligned);
  const size_t length = std::strlen(identifier);
  // Empty and overlong texts get their own status before anything is aligned. Shorter identifiers
  // are accepted and moved to the right, which keeps the check digits at positions 16 and 17.
  if (length == 0) return ZEL_PURCHASE_ID_MISSING;
  if (length > ZEL_PURCHASE_ID_LENGTH) return ZEL_PURCHASE_ID_TOO_LONG;
  if (zel_str_prepare_invoice(identifier, aligned, ZEL_PURCHASE_ID_LENGTH) != ZEL_OK) {
    return ZEL_PURCHASE_ID_MISSING;
  }
  return 0;
}

// S modulo 99 against positions 16-17; check digits that are not two digits
// never match.
ResultCode compare(const char* aligned, uint32_t sum, uint32_t* status) {
  const std::string digits(aligned + 15, 2);
  // std::stoi throws on text that is not a number, so the digit test must stay first. Example:
  // fourteen zeros, then 1 and 70 pass as kind 1, because 1 * 53 + 809 = 862 and 862 % 99 = 70.
  const bool match = digits_only(digits) && static_cast<uint32_t>(std::stoi(digits)) == sum % 99;
  *status = match ? ZEL_PURCHASE_ID_VALID : ZEL_PURCHASE_ID_WRONG_DIGITS;
  return match ? ZEL_OK : ZEL_FAILURE;
}

// Sets *sum afresh and then adds the constant, so it has to run before add_amount, which only adds
// to it.
ResultCode body_sum(const char* aligned, uint32_t* status, uint32_t* sum) {
  uint32_t addend = 0;
  if (zel_financial_purchase_id_sum(aligned, sum) != ZEL_OK ||
      zel_financial_purchase_id_addend(aligned, &addend) != ZEL_OK) {
    *status = ZEL_PURCHASE_ID_MISSING;
    return ZEL_FAILURE;
  }
  *sum += addend;
  return ZEL_OK;
}

// Needed for kinds 2 and 4 only, so an empty amount is an error here but not for the other kinds.
// Amount 1000 puts its 1 at index 11 of the 15 places and adds 47.
ResultCode add_amount(const char* amount, uint32_t* status, uint32_t* sum) {
  char aligned[kAmountLength + 1] = {};
  uint32_t amount_sum = 0;
  if (amount == nullptr || amount[0] == '\0' ||
      zel_str_prepare_invoice(amount, aligned, kAmountLength) != ZEL_OK ||
      zel_financial_purchase_amount_sum(aligned, &amount_sum) != ZEL_OK) {
    *status = ZEL_PURCHASE_ID_MISSING;
    return ZEL_FAILURE;
  }
  *sum += amount_sum;
  return ZEL_OK;
}

ResultCode check_today(const char* aligned, uint32_t* status) {
  DateTimeRecord today{};
  const ResultCode read = zel_datetime_GetJalaliDateTime(&today);
  // A clock that cannot be read keeps its own result code, so direct callers of the kind checks
  // can tell it from a bad date.
  if (read != ZEL_OK) {
    *status = ZEL_PURCHASE_ID_MISSING;
    return read;
  }
  // Positions 11 to 14 hold the last day of validity as a day of the year.
  const std::string code(aligned + 10, 4);
  if (zel_financial_purchase_id_check_date(aligned, code.c_str(), &today) != ZEL_OK) {
    *status = ZEL_PURCHASE_ID_BAD_DATE;
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// The first step that fails sets the status and ends the check. The date comes before the
// comparison, so a passed date is reported even when the check digits are wrong as well.
ResultCode check_kind(const char* identifier, const char* amount, uint32_t* status, bool with_amount,
                      bool with_date) {
  char aligned[ZEL_PURCHASE_ID_LENGTH + 1];
  if (const uint32_t failed = align(identifier, aligned); failed != 0) {
    *status = failed;
    return ZEL_FAILURE;
  }
  uint32_t sum = 0;
  if (body_sum(aligned, status, &sum) != ZEL_OK) return ZEL_FAILURE;
  if (with_amount && add_amount(amount, status, &sum) != ZEL_OK) return ZEL_FAILURE;
  if (with_date) {
    const ResultCode dated = check_today(aligned, status);
    if (dated != ZEL_OK) return dated == ZEL_FAILURE ? ZEL_FAILURE : dated;
  }
  return compare(aligned, sum, status);
}

}  // namespace

ResultCode zel_financial_purchase_id_sum(const char* identifier, uint32_t* sum) {
  // Only the first 15 characters are summed. The kind digit at position 15 is among them, so
  // changing the kind also changes the check digits.
  if (identifier == nullptr || sum == nullptr || std::strlen(identifier) < 15) return ZEL_FAILURE;
  *sum = 0;
  for (size_t i = 0; i < 15; ++i) *sum += digit_value(identifier[i]) * kBodyWeights[i];
  return ZEL_OK;
}

ResultCode zel_financial_purchase_id_addend(const char*, uint32_t* addend) {
  if (addend == nullptr) return ZEL_FAILURE;
  *addend = kAddend;
  return ZEL_OK;
}

ResultCode zel_financial_purchase_amount_sum(const char* amount15, uint32_t* sum) {
  if (amount15 == nullptr || sum == nullptr || std::strlen(amount15) < kAmountLength) {
    return ZEL_FAILURE;
  }
  *sum = 0;
  for (size_t i = 0; i < kAmountLength; ++i) *sum += digit_value(amount15[i]) * kAmountWeights[i];
  return ZEL_OK;
}

ResultCode zel_financial_purchase_id_kind(const char* identifier, uint8_t* kind) {
  // The kind has a fixed place only in the aligned form, so other lengths are refused.
  if (identifier == nullptr || kind == nullptr || std::strlen(identifier) != ZEL_PURCHASE_ID_LENGTH) {
    return ZEL_FAILURE;
  }
  const char c = identifier[14];
  if (c < '1' || c > '4') return ZEL_FAILURE;
  *kind = static_cast<uint8_t>(c - '0');
  return ZEL_OK;
}

ResultCode zel_financial_purchase_id_check_date(const char*, const char* date_code,
                                                const DateTimeRecord* today) {
  if (date_code == nullptr || today == nullptr) return ZEL_FAILURE;
  if (today->month < 1 || today->month > 12) return ZEL_FAILURE;
  // The first six Jalali months have 31 days and the later ones are counted as 30. Month 3 day 10
  // gives 2 * 31 + 10 = 72, and month 7 day 1 gives 186 + 0 + 1 = 187.
  const uint32_t day_of_year = today->month <= 6
                                   ? (today->month - 1u) * 31u + today->day
                                   : 186u + (today->month - 7u) * 30u + today->day;
  uint32_t code = 0;
  for (size_t i = 0; i < 4 && date_code[i] != '\0'; ++i) code = code * 10 + digit_value(date_code[i]);
  // The coded day itself still passes: on day 187 the code 0187 is accepted and 0186 refused. The
  // year takes no part.
  return day_of_year > code ? ZEL_FAILURE : ZEL_OK;
}

// Kind 1 ignores the amount and the date. Kind 2 adds the amount, kind 3 tests the date, and kind
// 4 does both.
ResultCode zel_financial_purchase_id_check_kind1(const char* identifier, const char* amount,
                                                 uint32_t* status) {
  return check_kind(identifier, amount, status, false, false);
}

ResultCode zel_financial_purchase_id_check_kind2(const char* identifier, const char* amount,
                                                 uint32_t* status) {
  return check_kind(identifier, amount, status, true, false);
}

ResultCode zel_financial_purchase_id_check_kind3(const char* identifier, const char* amount,
                                                 uint32_t* status) {
  return check_kind(identifier, amount, status, false, true);
}

ResultCode zel_financial_purchase_id_check_kind4(const char* identifier, const char* amount,
                                                 uint32_t* status) {
  return check_kind(identifier, amount, status, true, true);
}

ResultCode zel_financial_validate_purchase_id(const char* identifier, const char* amount,
                                              uint32_t* status) {
  if (status == nullptr) return ZEL_FAILURE;
  // A null amount is refused for all kinds, while an empty one is left to the kind's own check.
  if (identifier == nullptr || amount == nullptr) {
    *status = ZEL_PURCHASE_ID_MISSING;
    return ZEL_FAILURE;
  }
  char aligned[ZEL_PURCHASE_ID_LENGTH + 1];
  if (const uint32_t failed = align(identifier, aligned); failed != 0) {
    *status = failed;
    return ZEL_FAILURE;
  }
  uint8_t kind = 0;
  if (zel_financial_purchase_id_kind(aligned, &kind) != ZEL_OK) {
    *status = ZEL_PURCHASE_ID_BAD_KIND;
    return ZEL_FAILURE;
  }
  using Check = ResultCode (*)(const char*, const char*, uint32_t*);
  // The order is the kind number less 1, and the kind step has already limited that number to 1 to
  // 4.
  constexpr Check kChecks[] = {zel_financial_purchase_id_check_kind1,
                               zel_financial_purchase_id_check_kind2,
                               zel_financial_purchase_id_check_kind3,
                               zel_financial_purchase_id_check_kind4};
  return kChecks[kind - 1](aligned, amount, status) == ZEL_OK ? ZEL_OK : ZEL_FAILURE;
}

// Accepts up to ten digits, a dash, fifteen digits and two check digits. The amount may be empty;
// its sum is then 0 and both candidates below are equal.
ResultCode zel_validation_mellat_id(const char* identifier, const char* amount) {
  if (identifier == nullptr || amount == nullptr) return ZEL_FAILURE;
  const std::string id = identifier;
  const std::string digits = amount;
  if (id.size() > kInvoiceMax || digits.size() > kAmountLength) return ZEL_FAILURE;
  for (char c : id) {
    if ((c < '0' || c > '9') && c != '-') return ZEL_FAILURE;
  }
  if (!digits.empty() && !digits_only(digits)) return ZEL_FAILURE;
  const size_t dash = id.find('-');
  if (dash == std::string::npos || dash == 0 || dash > kInvoiceFirstMax) return ZEL_FAILURE;
  // Only one "-", and only digits after it.
  const std::string tail = id.substr(dash + 1);
  if (!digits_only(tail) || tail.size() <= 2) return ZEL_FAILURE;
  const std::string second = tail.substr(0, tail.size() - 2);
  if (second.size() != kInvoiceSecond) return ZEL_FAILURE;
  char first[kInvoiceFirstMax + 1] = {};
  if (zel_str_leftpadtzero(id.substr(0, dash).c_str(), first, sizeof first, kInvoiceFirstMax) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  uint32_t s1 = 0, s2 = 0, s3 = 0;
  for (size_t i = 0; i < kInvoiceSecond; ++i) s2 += digit_value(second[i]) * kInvoiceWeights[i];
  for (size_t i = 0; i < kInvoiceFirstMax; ++i) s1 += digit_value(first[i]) * kInvoiceWeights[i + 1];
  // The amount is aligned to the end of the weights: for "250" they are 53, 59 and 61, giving 2 *
  // 53 + 5 * 59 + 0 = 401.
  for (size_t i = 0; i < digits.size(); ++i) {
    s3 += digit_value(digits[i]) * kInvoiceWeights[17 - digits.size() + i];
  }
  // The identifier may have been made without or with the amount, so both check values are tried.
  // Two places are printed, so 7 becomes "07".
  for (uint32_t check : {(s1 + s2) % 99, (s1 + s2 + s3) % 99}) {
    char rebuilt[64];
    std::snprintf(rebuilt, sizeof rebuilt, "%s-%s%02u", first, second.c_str(), check);
    if (id == rebuilt) return ZEL_OK;
  }
  return ZEL_FAILURE;
}
