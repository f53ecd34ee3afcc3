// Decimal text arithmetic, digit grouping and entry masks. Additions split
// the texts in halves until each part fits 32-bit arithmetic; subtraction and
// comparison work digit by digit, so no amount is ever cut to a word size.
#include "core/amount.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "storage/i18n.h"

namespace {

// Computes on amounts held as digit strings, and formats them for display. The functions that
// produce text build the whole result in a std::string first and then hand it to deliver, the one
// place where a caller's buffer is written. Subtraction and comparison first pass their texts
// through without_leading_zeros, because compare_magnitudes and subtract_magnitudes give right
// answers only on stripped digits. Addition strips nothing and works recursively through
// add_texts. The functions share no state, so calls can come in any order.
constexpr size_t kLanguageTextSize = 256;
// Texts of at most this many characters are added as one 32-bit number.
constexpr size_t kWordHalf = 4;

// The copy supplies the NUL that a slice of a longer text lacks; without it the conversion would
// read on into the digits that follow.
uint32_t read_u32(std::string_view text) {
  char work[16] = {};
  std::memcpy(work, text.data(), std::min(text.size(), sizeof work - 1));
  return zel_str_Atoi(work, 10);
}

std::string add_texts(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  const size_t half = std::max(a.size(), b.size()) / 2;
  // A half of at most 4 means the longer text has at most 9 characters, and 999999999 + 999999999
  // = 1999999998 still fits in 32 bits.
  if (half <= kWordHalf) return std::to_string(read_u32(a) + read_u32(b));

  // A text no longer than half has an empty high part, and the empty-operand returns above then
  // copy the other high part unchanged.
  const auto high = [half](std::string_view t) {
    return t.size() > half ? t.substr(0, t.size() - half) : t.substr(0, 0);
  };
  const auto low = [half](std::string_view t) {
    return t.size() > half ? t.substr(t.size() - half) : t;
  };
  const std::string low_sum = add_texts(low(a), low(b));
  std::string sum = add_texts(high(a), high(b));
  // One character more than half is a carry into the high part. "9999999999" + "1" has half 5: the
  // low sum "100000" gives its leading 1 to "99999", making "100000", and the remaining "00000" is
  // appended for "10000000000".
  if (low_sum.size() > half) {
    sum = add_texts(sum, std::string_view(low_sum).substr(0, 1));
    sum.append(low_sum, 1, std::string::npos);
  } else {
    // The low sum may have lost its leading zeros and must be padded back to half digits. In
    // "1234500001" + "1" it is "2", padded to "00002"; without the padding the result would be
    // "123452".
    sum.append(half - low_sum.size(), '0');
    sum.append(low_sum);
  }
  return sum;
}

std::string_view without_leading_zeros(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  // Empty and all-zero texts both become "0", so zero has a single form and later steps never meet
  // an empty text.
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Order of two digit texts without leading zeros: <0, 0 or >0.
int compare_magnitudes(std::string_view a, std::string_view b) {
  // Without leading zeros the longer text is the larger number; comparing characters first would
  // put "9" above "10".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// larger - smaller, both digit texts without leading zeros, larger >= smaller.
std::string subtract_magnitudes(std::string_view larger, std::string_view smaller) {
  std::string difference(larger);
  int borrow = 0;
  for (size_t i = 0; i < difference.size(); ++i) {
    const size_t at = difference.size() - 1 - i;
    int digit = difference[at] - '0' - borrow;
    if (i < smaller.size()) digit -= smaller[smaller.size() - 1 - i] - '0';
    // A negative digit takes ten from the next place. In 1000 - 1 the three zeros become 9 and the
    // 1 becomes 0, giving "0999", which is stripped to "999". Since larger >= smaller, no borrow
    // is left at the end.
    borrow = digit < 0 ? 1 : 0;
    difference[at] = static_cast<char>('0' + digit + 10 * borrow);
  }
  return std::string(without_leading_zeros(difference));
}

// The number a comparison reads from a text: its digit run without leading
// zeros, or nothing when the text carries a minus sign.
bool unsigned_digits(const char* text, std::string_view* digits) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '-') return false;
  if (*text == '+') ++text;
  size_t length = 0;
  while (text[length] >= '0' && text[length] <= '9') ++length;
  *digits = without_leading_zeros(std::string_view(text, length));
  return true;
}

ResultCode deliver(const std::string& text, char* out, size_t size) {
  // The NUL counts towards size, so a text of exactly size characters is refused, not cut.
  if (text.size() + 1 > size) {
    if (size > 0) out[0] = '\0';
    return ZEL_FAILURE;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return ZEL_OK;
}

std::string group_digits(std::string_view digits, char separator, size_t group) {
  const size_t n = digits.size();
  std::string grouped;
  if (n == 0) return grouped;
  grouped.reserve(n + n / group);
  // The leftover digits form the first group: 7 digits in threes give 1, then 3 and 3, as in
  // "1,234,567". An even split starts with a full group, so no separator leads the text. The group
  // must not be 0.
  const size_t first = n % group == 0 ? group : n % group;
  grouped.append(digits.substr(0, first));
  for (size_t at = first; at < n; at += group) {
    grouped.push_back(separator);
    grouped.append(digits.substr(at, group));
  }
  return grouped;
}

}  // namespace

ResultCode zel_str_add_number(const char* a, const char* b, char* out, size_t size) {
  if (a == nullptr || b == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  return deliver(add_texts(a, b), out, size);
}

ResultCode zel_str_subtract_number(const char* a, const char* b, char* out, size_t size,
                                   int32_t* sign) {
  if (a == nullptr || b == nullptr || out == nullptr || sign == nullptr) return ZEL_BAD_ARGUMENT;
  if (!all_digits(a) || !all_digits(b)) return ZEL_BAD_ARGUMENT;
  const std::string_view left = without_leading_zeros(a);
  // Handled apart from "0" because of the sign: with a = "0", an empty b gives sign 2, while b =
  // "0" gives sign 1.
  if (*b == '\0') {
    *sign = 2;
    return deliver(std::string(left), out, size);
  }
  const std::string_view right = without_leading_zeros(b);
  // The sign is stored before delivery, so it is set even when the result does not fit.
  const bool a_larger = compare_magnitudes(left, right) > 0;
  *sign = a_larger ? 2 : 1;
  return deliver(a_larger ? subtract_magnitudes(left, right) : subtract_magnitudes(right, left),
                 out, size);
}

ResultCode zel_str_NumberStrCmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return ZEL_GENERIC_FAILURE;
  std::string_view left;
  std::string_view right;
  int order = 0;
  if (unsigned_digits(a, &left) && unsigned_digits(b, &right)) {
    order = compare_magnitudes(left, right);
  } else {
    const uint32_t x = zel_str_Atoi(a, 10);
    const uint32_t y = zel_str_Atoi(b, 10);
    order = x < y ? -1 : (x > y ? 1 : 0);
  }
  if (order == 0) return 0;
  return order < 0 ? 2 : 1;
}

ResultCode zel_str_AddSplitterToNumberString(char* out, size_t size, const char* digits,
                                             uint8_t separator, uint8_t group_size) {
  if (out == nullptr || digits == nullptr || group_size == 0) return ZEL_FAILURE;
  return deliver(group_digits(digits, static_cast<char>(separator), group_size), out, size);
}

ResultCode zel_str_amount_add_comma(int64_t amount, char* out, size_t size, uint8_t unit) {
  if (out == nullptr) return ZEL_BAD_ARGUMENT;
  // Negating in unsigned arithmetic keeps the lowest int64_t defined, with magnitude
  // 9223372036854775808. The minus sign stays out of the grouping, or -123456 would become
  // "-,123,456".
  const uint64_t magnitude =
      amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  std::string text = amount < 0 ? "-" : "";
  text += group_digits(std::to_string(magnitude), ',', 3);
  if (unit != 0) {
    char rial[kLanguageTextSize] = {};
    zel_i18n_gettext("rial", rial, sizeof rial);
    text.push_back(' ');
    text.append(rial);
  }
  return deliver(text, out, size);
}

ResultCode zel_str_MaskNumberString(char* out, size_t size, const char* digits, const char* mask,
                                    uint8_t mask_char, uint8_t fill, uint8_t keep_literals) {
  if (out == nullptr || digits == nullptr || mask == nullptr) return ZEL_FAILURE;
  const size_t count = std::strlen(digits);
  size_t used = 0;
  std::string filled;
  for (const char* m = mask; *m != '\0'; ++m) {
    if (static_cast<uint8_t>(*m) == mask_char) {
      filled.push_back(used < count ? digits[used++] : static_cast<char>(fill));
      continue;
    }
    // With mask "##/##", mask_char '#' and fill '_', the digits "12" stop here and give "12", or
    // "12/__" with keep_literals set. "123" gives "12/3_" either way, since the stop happens only
    // at a literal. Surplus digits are dropped.
    if (keep_literals == 0 && used >= count) break;
    filled.push_back(*m);
  }
  return deliver(filled, out, size);
}
