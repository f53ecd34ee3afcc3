// Number, BCD, hexadecimal and IPv4 conversions and the small text routines
// of the string module. Packed BCD keeps the more significant digit in the
// high nibble and the most significant byte first.
#include "core/convert.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/general.h"

namespace {

constexpr size_t kIpTextLimit = 20;
constexpr size_t kIpPartLimit = 3;
constexpr uint8_t kGlyphBlank = 1;

// The cast is needed because isspace is undefined for negative values, which bytes above 127 can
// be where char is signed.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Copies length characters of text (or what fits) and a NUL into out.
ResultCode copy_bounded(char* out, size_t size, const char* text, size_t length) {
  // Returns before size - 1 could wrap around.
  if (size == 0) return ZEL_FAILURE;
  const size_t take = length < size ? length : size - 1;
  // memmove allows out and text to overlap, which lets zel_str_remove_leading_zeros work in place.
  std::memmove(out, text, take);
  out[take] = '\0';
  // A cut copy is still terminated and left in out: 5 characters into a size of 4 store 3 and
  // report ZEL_FAILURE.
  return take == length ? ZEL_OK : ZEL_FAILURE;
}

// Does not validate: a character outside the hex digits yields its distance from '0', so ':' gives
// 10. zel_str_byte2num gives 0 for such characters instead.
uint8_t hex_pair_value(char c) {
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - '0');
}

// Expects both values in 0 to 15; a larger low value would carry into the high digit.
uint8_t pack_nibbles(uint8_t high, uint8_t low) { return static_cast<uint8_t>(high * 16 + low); }

// An odd count puts the pad in front of the first digit, so the remaining digits pair up evenly:
// "123" becomes 01 23 with pad 0 and F1 23 with pad 15. The digits are not checked, and out needs
// (count + 1) / 2 bytes.
void pack_bcd(const char* digits, uint16_t count, uint8_t* out, uint16_t* byte_count, uint8_t pad) {
  uint16_t next = 0;
  uint16_t written = 0;
  if (count % 2 != 0) {
    out[written++] = pack_nibbles(pad & 0x0F, static_cast<uint8_t>(digits[0] - '0'));
    next = 1;
  }
  for (; next < count; next += 2) {
    out[written++] = pack_nibbles(static_cast<uint8_t>(digits[next] - '0'),
                                  static_cast<uint8_t>(digits[next + 1] - '0'));
  }
  if (byte_count != nullptr) *byte_count = written;
}

}  // namespace

uint32_t zel_str_Atoi(const char* text, uint16_t base) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (is_blank(*p)) ++p;
  // The sign is taken off by hand because strtoull would negate in 64 bits, and even "-5" would
  // then exceed the 32-bit limit below.
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // strtoull would accept a second sign or blanks here; strtoul does not.
  if (is_blank(*p) || *p == '+' || *p == '-') return 0;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, base);
  // Too large a magnitude saturates, with or without a minus sign.
  if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
  const uint32_t value = static_cast<uint32_t>(magnitude);
  // Negative numbers come back modulo 2^32: "-5" gives 4294967291, which a cast to int32_t turns
  // into -5 again.
  return negative ? 0u - value : value;
}

uint64_t zel_str_Atoull(const char* text, uint16_t base) {
  if (text == nullptr) return 0;
  // Here strtoull handles the sign itself, so "-1" gives the largest 64-bit value, as does an
  // overflow.
  return std::strtoull(text, nullptr, base);
}

double zel_str_atod(const char* text) {
  if (text == nullptr) return 0.0;
  return std::strtod(text, nullptr);
}

ResultCode zel_str_Itoa(uint32_t value, char* out, size_t size, uint16_t base, uint16_t width) {
  const char* format = nullptr;
  // The base is checked before out, so an unsupported base reports ZEL_GENERIC_FAILURE even with a
  // null out.
  switch (base) {
    case 10:
      format = "%0*u";
      break;
    case 16:
      format = "%0*X";
      break;
    case 8:
      format = "%0*o";
      break;
    default:
      return ZEL_GENERIC_FAILURE;
  }
  if (out == nullptr) return ZEL_BAD_ARGUMENT;
  // A dry run measures the text, so out stays untouched when it does not fit. 255 in base 16 at
  // width 4 is "00FF" and needs a size of 5. The width is a minimum: longer numbers are not cut.
  const int length =
      snprintf(nullptr, 0, format, static_cast<int>(width), static_cast<unsigned>(value));
  if (length < 0 || static_cast<size_t>(length) >= size) return ZEL_FAILURE;
  snprintf(out, size, format, static_cast<int>(width), static_cast<unsigned>(value));
  return ZEL_OK;
}

ResultCode zel_str_double_to_ascii(double value, uint16_t precision, char* out,
                                   uint16_t max_length) {
  if (out == nullptr) return ZEL_FAILURE;
  const int length = snprintf(nullptr, 0, "%.*g", static_cast<int>(precision), value);
  // max_length does not count the NUL, so out must hold max_length + 1 characters. The precision
  // is in significant digits: 1234.5 at 3 becomes "1.23e+03".
  if (length < 0 || length > max_length) return ZEL_FAILURE;
  snprintf(out, static_cast<size_t>(length) + 1, "%.*g", static_cast<int>(precision), value);
  return ZEL_OK;
}

int32_t zel_str_zpad_string_to_int(const char* chars, uint32_t count) {
  if (chars == nullptr) return 0;
  // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed value.
  uint32_t value = 0;
  bool negative = false;
  for (uint32_t i = 0; i < count; ++i) {
    const char c = chars[i];
    if (is_digit(c)) {
      value = value * 10 + static_cast<uint32_t>(c - '0');
    } else if (c == '-') {
      // A minus may follow zeros, because zel_str_int_to_zpad_string writes -12 at width 5 as
      // "00-12". A second minus, or one after a nonzero digit as in "5-2", makes the result 0.
      // Other non-digits are skipped.
      if (negative || value != 0) return 0;
      negative = true;
    }
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void zel_str_int_to_zpad_string(int32_t value, char* out, uint32_t width) {
  if (out == nullptr || width == 0) return;
  const bool negative = value < 0;
  // Negated as unsigned, since the magnitude of INT32_MIN does not fit in an int32_t.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  std::memset(out, '0', width);
  uint32_t place = width;
  // Fills from the right and runs at least once. Digits that do not fit are dropped from the left,
  // so 12345 at width 3 leaves "345". Exactly width characters are written, with no NUL.
  do {
    out[--place] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && place > 0);
  // The minus replaces the padding zero next to the number, and needs a free position there.
  if (negative && place > 0) out[place - 1] = '-';
}

ResultCode zel_str_number_to_bcd(uint32_t value, uint8_t* out, uint16_t length, uint16_t* count) {
  if (out == nullptr && length > 0) return ZEL_BAD_ARGUMENT;
  if (length > 0) std::memset(out, 0, length);
  uint16_t next = length;
  // Takes two decimal digits a round from the right: 1234 into 4 bytes gives 00 00 12 34.
  while (value != 0 && next > 0) {
    const uint8_t low = static_cast<uint8_t>(value % 10);
    value /= 10;
    const uint8_t high = static_cast<uint8_t>(value % 10);
    value /= 10;
    out[--next] = pack_nibbles(high, low);
  }
  // Reports the number of unused leading bytes, which is also the index of the first significant
  // one: 2 for 1234 in 4 bytes.
  if (count != nullptr) *count = next;
  // A remainder means the number was too long; out then holds its lowest digits, as 12345 into 2
  // bytes leaves 23 45.
  return value == 0 ? ZEL_OK : ZEL_FAILURE;
}

// Nibbles are not checked, so 0x1F counts as 1 x 10 + 15 = 25, and a number beyond 32 bits wraps.
ResultCode zel_str_bcd_to_number(const uint8_t* bytes, uint16_t length, uint32_t* value) {
  if (value == nullptr || (bytes == nullptr && length > 0)) return ZEL_BAD_ARGUMENT;
  uint32_t number = 0;
  for (uint16_t i = 0; i < length; ++i) {
    number = number * 10 + static_cast<uint32_t>(bytes[i] >> 4);
    number = number * 10 + static_cast<uint32_t>(bytes[i] & 0x0F);
  }
  *value = number;
  return ZEL_OK;
}

void zel_str_ASCII2BCD(const char* digits, uint16_t count, uint8_t* out, uint16_t* byte_count) {
  pack_bcd(digits, count, out, byte_count, 0);
}

void zel_str_ASCII2BCD_withSpecefiedPaddingHexNibble(const char* digits, uint16_t count,
                                                     uint8_t* out, uint16_t* byte_count,
                                                     uint8_t pad) {
  pack_bcd(digits, count, out, byte_count, pad);
}

// Goes by nibbles, so max_chars may stop it in the middle of a byte. No NUL is written: the caller
// has to use the returned count. With skipping on, 00 12 gives "12" and bytes that are all zero
// give no characters.
uint16_t zel_str_BCD2ASCII(const uint8_t* bytes, uint16_t byte_count, char* out, uint16_t max_chars,
                           uint8_t skip_leading_zeros) {
  uint16_t written = 0;
  bool skipping = skip_leading_zeros != 0;
  // The counter is 32 bits wide because twice byte_count can pass 16 bits.
  for (uint32_t nibble = 0; nibble < 2u * byte_count && written < max_chars; ++nibble) {
    const uint8_t byte = bytes[nibble / 2];
    const uint8_t digit = static_cast<uint8_t>(nibble % 2 == 0 ? byte >> 4 : byte & 0x0F);
    if (skipping && digit == 0) continue;
    skipping = false;
    out[written++] = static_cast<char>(digit + '0');
  }
  return written;
}

void zel_str_ASCII2HEX(const char* hex, uint16_t count, uint8_t* out, uint16_t* byte_count) {
  uint16_t written = 0;
  for (uint16_t i = 0; i + 1 < count; i += 2) {
    out[written++] = pack_nibbles(hex_pair_value(hex[i]), hex_pair_value(hex[i + 1]));
  }
  // A last single digit is stored as the high nibble, but byte_count covers whole pairs only:
  // "ABC" gives AB C0 and a count of 1. out therefore needs (count + 1) / 2 bytes.
  if (count % 2 != 0) out[written] = pack_nibbles(hex_pair_value(hex[count - 1]), 0);
  if (byte_count != nullptr) *byte_count = written;
}

uint16_t zel_str_HEX2BIN(const char* hex, uint8_t* out, size_t size) {
  if (hex == nullptr || out == nullptr || size == 0) return 0;
  size_t pairs = std::strlen(hex) / 2;
  // One byte of size is reserved for the closing zero. An odd last digit is ignored, so "ABC"
  // gives AB 00 and returns 1.
  if (pairs > size - 1) pairs = size - 1;
  for (size_t i = 0; i < pairs; ++i) {
    out[i] = pack_nibbles(zel_str_byte2num(hex[2 * i]), zel_str_byte2num(hex[2 * i + 1]));
  }
  out[pairs] = 0;
  return static_cast<uint16_t>(pairs);
}

uint8_t zel_str_byte2num(char c) {
  if (is_digit(c)) return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  // A character that is no hex digit cannot be told from '0' by the result.
  return 0;
}

void zel_str_BIN2HEX(const uint8_t* bytes, uint32_t count, char* out) {
  zel_general_bin_array_to_ascii(bytes, out, count);
  // out needs 2 x count + 1 characters.
  out[2 * count] = '\0';
}

ResultCode zel_str_pkcs5_padding(const char* text, uint8_t* out, size_t size) {
  if (text == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = std::strlen(text);
  // Ranges from 1 to 16: 5 characters get 11 bytes of value 11, and a length that is already a
  // multiple of 16 gets a whole extra block, so the last byte always tells how much to strip.
  const uint8_t pad = static_cast<uint8_t>(16 - length % 16);
  // The 1 is for the zero byte after the padded data, so 5 characters need a size of 17. The
  // padded length is not returned; it is (length / 16 + 1) x 16.
  if (length + pad + 1 > size) return ZEL_FAILURE;
  std::memcpy(out, text, length);
  std::memset(out + length, pad, pad);
  out[length + pad] = 0;
  return ZEL_OK;
}

ResultCode zel_str_IPstr2byte(const char* text, uint8_t out[4]) {
  if (text == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  // A zeroed copy one larger than the limit stays terminated after strncpy, and lets the dots be
  // overwritten while text is untouched.
  char work[kIpTextLimit + 1] = {};
  std::strncpy(work, text, kIpTextLimit);
  // Every '.' ends a part, so an empty part between two dots is a 0 byte.
  size_t parts = 0;
  for (char* part = work;; ++parts) {
    char* dot = std::strchr(part, '.');
    if (dot != nullptr) *dot = '\0';
    // Testing parts here stops a fifth part before it is written past out. Parts are stored as
    // they are read, so a failure can leave the earlier ones in out.
    if (std::strlen(part) > kIpPartLimit || parts == 4) return ZEL_BAD_ARGUMENT;
    out[parts] = static_cast<uint8_t>(zel_str_Atoi(part, 10));
    if (dot == nullptr) break;
    part = dot + 1;
  }
  return ZEL_OK;
}

ResultCode zel_str_byte2IPstr(const uint8_t bytes[4], char out[16]) {
  if (bytes == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  snprintf(out, 16, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return ZEL_OK;
}

void zel_str_copy(char* out, size_t size, const char* text) {
  if (out == nullptr || size == 0) return;
  // Reads at most size - 1 characters, so text needs no NUL within that range. A longer text is
  // cut without notice, and a null one gives an empty string.
  const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
  if (length > 0) std::memcpy(out, text, length);
  out[length] = '\0';
}

uint16_t zel_str_split(const char* text, char separator, char* out, size_t size) {
  if (text == nullptr || out == nullptr || size == 0) return 0;
  const char* end = std::strchr(text, separator);
  // Without a separator the whole text is the first part.
  const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
  copy_bounded(out, size, text, length);
  // Counts what was stored, so a part cut to fit reports its shortened length. "12;34" split at
  // ';' gives "12" and 2.
  return static_cast<uint16_t>(std::strlen(out));
}

bool zel_str_starts_with(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return false;
  // An empty prefix matches any text.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool zel_str_ends_with(const char* text, const char* suffix) {
  if (text == nullptr || suffix == nullptr) return false;
  const size_t length = std::strlen(text);
  const size_t tail = std::strlen(suffix);
  // The length test has to come first, or the comparison would start before text.
  return length >= tail && std::memcmp(text + length - tail, suffix, tail) == 0;
}

void zel_str_remove_none_number_chars(char* text) {
  if (text == nullptr) return;
  // Compacts in place: kept never gets ahead of the reading pointer, so no character is
  // overwritten before it has been read.
  char* kept = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (is_digit(*p)) *kept++ = *p;
  }
  *kept = '\0';
}

void zel_str_removeChar(char* text, char c) {
  if (text == nullptr) return;
  char* kept = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != c) *kept++ = *p;
  }
  *kept = '\0';
}

ResultCode zel_str_remove_leading_zeros(char* out, size_t size, const char* digits) {
  if (out == nullptr || digits == nullptr) return ZEL_BAD_ARGUMENT;
  while (*digits == '0') ++digits;
  // Zeros alone, or an empty text, give "0" rather than nothing.
  if (*digits == '\0') return copy_bounded(out, size, "0", 1);
  return copy_bounded(out, size, digits, std::strlen(digits));
}

ResultCode zel_str_addChar(char* text, size_t size, char c) {
  if (text == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = strnlen(text, size);
  // Counts the new character and the NUL. A text with no NUL within size has length equal to size
  // and fails here too.
  if (length + 2 > size) return ZEL_FAILURE;
  text[length] = c;
  text[length + 1] = '\0';
  return ZEL_OK;
}

ResultCode zel_str_putSpace(char* text, size_t size, uint32_t count) {
  if (text == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = strnlen(text, size);
  // No NUL was found within size; going on would make the room computed below wrap around.
  if (length >= size) return ZEL_FAILURE;
  const size_t room = size - 1 - length;
  const size_t blanks = count < room ? count : room;
  std::memset(text + length, ' ', blanks);
  text[length + blanks] = '\0';
  // When not all blanks fit, those that do are kept and terminated: "AB" in a size of 5 takes 2 of
  // 4 blanks and reports ZEL_FAILURE.
  return blanks == count ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_str_leftpadtzero(const char* text, char* out, size_t size, uint32_t width) {
  if (text == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  const size_t length = std::strlen(text);
  // A text longer than width is copied whole, not cut. "42" at width 5 gives "00042"; no NUL is
  // added, so size need only cover the characters.
  const size_t zeros = width > length ? width - length : 0;
  if (zeros + length > size) return ZEL_FAILURE;
  std::memset(out, '0', zeros);
  std::memcpy(out + zeros, text, length);
  return ZEL_OK;
}

void zel_str_toUpperCase(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

void zel_str_toLowerCase(const char* text, char* out, uint16_t maximum) {
  if (text == nullptr || out == nullptr || maximum == 0) return;
  uint16_t i = 0;
  for (; i < maximum && text[i] != '\0'; ++i) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  // i can equal maximum here, so out needs maximum + 1 bytes.
  out[i] = '\0';
}

ResultCode zel_str_get_space_separated(const char* text, const char* key, char* out, size_t size) {
  if (text == nullptr || key == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  // Takes the first occurrence anywhere, even inside a longer word, so the key should be
  // distinctive.
  const char* found = std::strstr(text, key);
  if (found == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot find %s in %s", key, text);
    return ZEL_GENERIC_FAILURE;
  }
  const char* value = found + std::strlen(key);
  while (is_blank(*value)) ++value;
  size_t length = 0;
  while (value[length] != '\0' && !is_blank(value[length])) ++length;
  // With the key "host:" the text "host: 10 port" gives "10". A key with nothing after it gives an
  // empty value, which is still a success.
  return copy_bounded(out, size, value, length);
}

ResultCode zel_str_replace_separator(char* text) {
  if (text == nullptr) return ZEL_BAD_ARGUMENT;
  // Only the first "-x-" is shortened, while the loop below replaces every '*': "5-x-3*2" becomes
  // "5x3x2".
  char* separator = std::strstr(text, "-x-");
  if (separator != nullptr) {
    separator[0] = 'x';
    // The ranges overlap, hence memmove; the + 1 brings the NUL along.
    std::memmove(separator + 1, separator + 3, std::strlen(separator + 3) + 1);
  }
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '*') *p = 'x';
  }
  return ZEL_OK;
}

ResultCode zel_str_ConcatMessage(const char* first, const char* second, uint8_t space, char* out,
                                 size_t size) {
  if (first == nullptr || second == nullptr || out == nullptr) return ZEL_BAD_ARGUMENT;
  // Joined in a separate string first, so out may be the same buffer as either input.
  std::string joined(first);
  if (space != 0) joined.push_back(static_cast<char>(kGlyphBlank));
  joined.append(second);
  if (joined.size() + 1 > size) {
    // Nothing partial is left: a message that does not fit leaves out empty. "AB" and "CD" with
    // the space need a size of 6.
    if (size > 0) out[0] = '\0';
    return ZEL_FAILURE;
  }
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return ZEL_OK;
}
