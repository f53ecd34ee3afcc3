// The Iran System decoder. Byte 0 picks the output size (see
// fuzz::output_size), bit 0 of byte 1 the blank flag, the rest is the host
// text. The output, a heap block of exactly that size, must be the start of
// the text's whole conversion, cut only where a character no longer fits.
// max_len: 8192 (a host text of several screens)
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text_encoding.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t out_size = fuzz::output_size(data[0]);
  const uint8_t blank = data[1] & 1u;
  const fuzz::Block<char> source(reinterpret_cast<const char*>(data + 2), size - 2);

  std::string whole;
  for (const char code : source) {
    char character[2];
    uint8_t is_digit = 2;
    const size_t bytes =
        zel_str_iransystem_char_to_w1256(static_cast<uint8_t>(code), character, &is_digit);
    FUZZ_CHECK(bytes == 1 || bytes == 2);
    FUZZ_CHECK(is_digit <= 1);
    if (blank && static_cast<uint8_t>(code) == 0xFF) character[0] = ' ';
    whole.append(character, bytes);
  }

  fuzz::Block<char> out(out_size);
  auto length = static_cast<uint32_t>(source.size());
  FUZZ_CHECK(zel_str_encode_iransystem_to_w1256(out.data(), out.size(), source.data(), &length,
                                                blank) == ZEL_OK);
  FUZZ_CHECK(length <= out.size() && length <= whole.size());
  FUZZ_CHECK(std::memcmp(out.data(), whole.data(), length) == 0);
  // Cut only where the next character would not fit.
  if (length < whole.size()) FUZZ_CHECK(length + 1 >= out.size());
  return 0;
}
