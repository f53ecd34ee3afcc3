// The BCD, hexadecimal and dotted-IP converters. Byte 0 picks an output size
// (see fuzz::output_size), bytes 1-4 are a number and an address, the rest
// is the text. Every output is a heap block of exactly the size the
// converter is documented to fill, and what goes one way comes back the
// other: digits through BCD, hexadecimal through bytes, a number through
// BCD, an address through its dotted text.
// max_len: 4096 (texts far longer than any field converted)
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/convert.h"
#include "fuzz_support.h"

namespace {

bool all_of(const std::string& text, int (*test)(int)) {
  for (char c : text) {
    if (test(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

void digits_through_bcd(const std::string& text) {
  const auto count = static_cast<uint16_t>(text.size());
  fuzz::Block<uint8_t> packed((count + 1u) / 2);
  uint16_t bytes = 0;
  zel_str_ASCII2BCD(text.data(), count, packed.data(), &bytes);
  FUZZ_CHECK(bytes == packed.size());
  fuzz::Block<char> back(static_cast<size_t>(bytes) * 2);
  const uint16_t written =
      zel_str_BCD2ASCII(packed.data(), bytes, back.data(), static_cast<uint16_t>(back.size()), 0);
  FUZZ_CHECK(written == back.size());
  if (!all_of(text, isdigit)) return;
  // An odd count gets a leading zero nibble.
  const std::string expected = (count % 2 != 0 ? "0" : "") + text;
  FUZZ_CHECK(std::memcmp(back.data(), expected.data(), written) == 0);
}

void hex_through_bytes(const std::string& text) {
  const auto count = static_cast<uint16_t>(text.size());
  fuzz::Block<uint8_t> packed((count + 1u) / 2);
  uint16_t bytes = 0;
  zel_str_ASCII2HEX(text.data(), count, packed.data(), &bytes);
  FUZZ_CHECK(bytes == count / 2);
  fuzz::Block<char> back(static_cast<size_t>(bytes) * 2 + 1);
  zel_str_BIN2HEX(packed.data(), bytes, back.data());
  FUZZ_CHECK(back[back.size() - 1] == '\0');
  if (!all_of(text, isxdigit)) return;
  for (size_t i = 0; i < static_cast<size_t>(bytes) * 2; ++i) {
    FUZZ_CHECK(back[i] == std::toupper(static_cast<unsigned char>(text[i])));
  }
  // The same pairs through the NUL-ended form.
  fuzz::Block<uint8_t> again(bytes > 0 ? bytes : 1);
  const uint16_t packed_again = zel_str_HEX2BIN(text.c_str(), again.data(), again.size());
  FUZZ_CHECK(packed_again <= again.size());
  FUZZ_CHECK(std::memcmp(again.data(), packed.data(), packed_again) == 0);
}

void number_through_bcd(uint32_t value, size_t size) {
  const auto length = static_cast<uint16_t>(size);
  fuzz::Block<uint8_t> packed(size > 0 ? size : 1, 0xEE);
  uint16_t empty = 0;
  const ResultCode result = zel_str_number_to_bcd(value, packed.data(), length, &empty);
  FUZZ_CHECK(empty <= length);
  const bool fits = std::to_string(value).size() <= 2u * length;
  FUZZ_CHECK((result == ZEL_OK) == fits || (value == 0 && result == ZEL_OK));
  if (result != ZEL_OK || length == 0) return;
  uint32_t back = 0;
  FUZZ_CHECK(zel_str_bcd_to_number(packed.data(), length, &back) == ZEL_OK);
  FUZZ_CHECK(back == value);
}

void address_through_text(const uint8_t address[4], const std::string& text) {
  fuzz::Block<char> dotted(16);
  FUZZ_CHECK(zel_str_byte2IPstr(address, dotted.data()) == ZEL_OK);
  FUZZ_CHECK(strnlen(dotted.data(), dotted.size()) < dotted.size());
  uint8_t back[4] = {};
  FUZZ_CHECK(zel_str_IPstr2byte(dotted.data(), back) == ZEL_OK);
  FUZZ_CHECK(std::memcmp(back, address, 4) == 0);

  uint8_t read[4] = {};
  const ResultCode result = zel_str_IPstr2byte(text.c_str(), read);
  FUZZ_CHECK(result == ZEL_OK || result == ZEL_BAD_ARGUMENT);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t out_size = fuzz::output_size(data[0]);
  uint32_t value = 0;
  std::memcpy(&value, data + 1, 4);
  std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  if (text.size() > 65535) text.resize(65535);

  digits_through_bcd(text);
  hex_through_bytes(text);
  number_through_bcd(value, out_size % 12);
  address_through_text(data + 1, text);
  return 0;
}
