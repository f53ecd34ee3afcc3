// Bill, payment and national identifiers.
#include "core/bill.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

// Checks bill, payment and national identifiers and derives the amount, kind and company from
// their digits. Fields are found by their distance from the end of the text, so the length may
// vary. The functions that extract a value do not verify check digits, so a caller that needs a
// verified identifier must run the validators itself. The company name comes from the
// configuration first and is otherwise composed from language texts.
constexpr size_t kJoinedMax = 127;
constexpr uint16_t kInvoiceMax = 19;

struct BillKind {
  char digit;
  int32_t number;
  const char* key;
};

// The number is not simply the digit less one: '7' has no entry, so '8' maps to 6. '0' and '7'
// find no kind.
constexpr BillKind kBillKinds[] = {
    {'1', 0, ZEL_TEXT_KEY("ab")},
    {'2', 1, ZEL_TEXT_KEY("bargh")},
    {'3', 2, ZEL_TEXT_KEY("gaz")},
    {'4', 3, ZEL_TEXT_KEY("telephone")},
    {'5', 4, ZEL_TEXT_KEY("telephone hamrah")},
    {'6', 5, ZEL_TEXT_KEY("avarez shahrdari")},
    {'8', 6, ZEL_TEXT_KEY("sazman maliat")},
    {'9', 7, ZEL_TEXT_KEY("rahnamaee ranandegi")},
};

const BillKind* kind_of(const char* bill_id) {
  const size_t length = bill_id != nullptr ? std::strlen(bill_id) : 0;
  if (length < 2) return nullptr;
  for (const BillKind& kind : kBillKinds) {
    if (kind.digit == bill_id[length - 2]) return &kind;
  }
  return nullptr;
}

const char* without_leading_zeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}

}  // namespace

// Only the first n characters are checked, the last of them being the check digit, so a caller can
// test a prefix. Weights run from the right starting at 2, and with wrap return to 2 after 7. For
// "12343" the sum is 4*2 + 3*3 + 2*4 + 1*5 = 30, the remainder is 8 and the expected digit is 11 -
// 8 = 3.
bool zel_str_check_digit_mod11(const char* text, size_t n, bool wrap) {
  if (text == nullptr || n < 2 || std::strlen(text) < n) return false;
  int sum = 0;
  int weight = 2;
  for (size_t i = n - 1; i-- > 0;) {
    sum += (text[i] - '0') * weight;
    weight = (wrap && weight == 7) ? 2 : weight + 1;
  }
  const int remainder = sum % 11;
  const int expected = remainder < 2 ? 0 : 11 - remainder;
  return text[n - 1] - '0' == expected;
}

ResultCode zel_str_bill_id_validate(const char* bill_id) {
  if (bill_id == nullptr) return ZEL_BAD_BILL_ID;
  return zel_str_check_digit_mod11(bill_id, std::strlen(bill_id), true) ? ZEL_OK : ZEL_BAD_BILL_ID;
}

ResultCode zel_str_bill_payment_id_validate(const char* bill_id, const char* payment_id) {
  if (bill_id == nullptr || payment_id == nullptr) return ZEL_BAD_PAYMENT_ID;
  const size_t length = std::strlen(payment_id);
  // The next-to-last character checks the payment identifier alone; the last one checks it joined
  // to the bill identifier below. The bill identifier's own check digit is not tested here.
  if (length < 2 || !zel_str_check_digit_mod11(payment_id, length - 1, true)) {
    return ZEL_BAD_PAYMENT_ID;
  }
  // Zeros left between the two parts would shift the weights of the bill digits and change the
  // sum.
  const char* stripped = without_leading_zeros(payment_id);
  if (std::strlen(stripped) < 5) return ZEL_BAD_PAYMENT_ID;
  const std::string joined = std::string(bill_id) + stripped;
  if (joined.size() > kJoinedMax) return ZEL_BAD_PAYMENT_ID;
  return zel_str_check_digit_mod11(joined.c_str(), joined.size(), true) ? ZEL_OK
                                                                        : ZEL_BAD_PAYMENT_ID;
}

ResultCode zel_str_bill_get_amount(const char* payment_id, char* amount, size_t size) {
  if (payment_id == nullptr || amount == nullptr) return ZEL_FAILURE;
  std::string digits = without_leading_zeros(payment_id);
  // Five digits leave three after the cut, just enough for the replacement below to start at index
  // 0.
  if (digits.size() < 5) return ZEL_FAILURE;
  // The last five digits are the year, the period and the two check digits:
  // thousands of rials remain.
  digits.resize(digits.size() - 2);
  // "0012345678" is stripped to "12345678", cut to "123456" and becomes "123000".
  digits.replace(digits.size() - 3, 3, "000");
  if (digits.size() >= size) return ZEL_FAILURE;
  std::memcpy(amount, digits.c_str(), digits.size() + 1);
  return ZEL_OK;
}

ResultCode zel_str_bill_get_type(const char* bill_id, int32_t* type) {
  const BillKind* kind = kind_of(bill_id);
  if (kind == nullptr) return ZEL_FAILURE;
  *type = kind->number;
  return ZEL_OK;
}

ResultCode zel_str_bill_get_company_id(const char* bill_id, char* company, size_t size) {
  const size_t length = bill_id != nullptr ? std::strlen(bill_id) : 0;
  if (length < 5 || company == nullptr || size < 5) return ZEL_GENERIC_FAILURE;
  // Takes the four characters before the last one: "1234567890" gives "6789". The fourth is also
  // the digit kind_of reads.
  std::memcpy(company, bill_id + length - 5, 4);
  company[4] = '\0';
  return ZEL_OK;
}

ResultCode zel_str_bill_get_company_name(const char* bill_id, char* name, size_t size) {
  char company[5] = {};
  const ResultCode found = zel_str_bill_get_company_id(bill_id, company, sizeof company);
  if (found != ZEL_OK) return found;
  if (zel_config_get_text("bill", company, name, size) == ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Found company id: %s", company);
    return ZEL_OK;
  }
  // The identifier has at least five characters here, so a missing kind means an unlisted digit,
  // and "sayer" stands in. A name too long for size is cut and still answers 0.
  const BillKind* kind = kind_of(bill_id);
  char bill[ZEL_I18N_TEXT_SIZE];
  char kind_text[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("ghabz", bill);
  if (kind != nullptr) {
    zel_i18n_gettext(kind->key, kind_text);
  } else {
    zel_i18n_gettext("sayer", kind_text);
  }
  snprintf(name, size, "%s %s", bill, kind_text);
  return ZEL_OK;
}

bool zel_str_is_valid_code_melli(const char* national_id) {
  if (national_id == nullptr) return false;
  const size_t length = std::strlen(national_id);
  if (length < 8 || length > 10) return false;
  bool all_same = true;
  int sum = 0;
  for (size_t i = 0; i < length; ++i) {
    if (national_id[i] < '0' || national_id[i] > '9') return false;
    if (national_id[i] != national_id[0]) all_same = false;
  }
  // Ten equal digits would pass the sum below: ten ones give 54, remainder 10 and expected digit
  // 1.
  if (all_same) return false;
  for (size_t i = 0; i + 1 < length; ++i) {
    // Weights count from the right, so an 8-digit number gives the same sum as when padded with
    // zeros to 10.
    sum += (national_id[i] - '0') * static_cast<int>(length - i);
  }
  const int remainder = sum % 11;
  // Unlike in zel_str_check_digit_mod11, a remainder of 1 expects 1, not 0: a sum of 210 needs
  // check digit 1.
  const int expected = remainder < 2 ? remainder : 11 - remainder;
  return national_id[length - 1] - '0' == expected;
}

ResultCode zel_str_prepare_invoice(const char* number, char* out, uint16_t length) {
  if (number == nullptr || out == nullptr || number[0] == '\0') return ZEL_FAILURE;
  const size_t digits = std::strlen(number);
  if (length > kInvoiceMax || digits > length) return ZEL_FAILURE;
  // Fills exactly length bytes and adds no NUL: "42" at length 6 gives "000042". The zeros go in
  // first, so out must not overlap number.
  std::memset(out, '0', length - digits);
  std::memcpy(out + (length - digits), number, digits);
  return ZEL_OK;
}
