// The UTF-8 converters of texts for the host and the screen. Byte 0 picks
// the output size (see fuzz::output_size), the rest up to its first zero
// byte is the UTF-8 text. Outputs are cleared heap blocks of exactly that
// size, as callers pass them.
// max_len: 8192 (a text of several screens)
#include <cstdint>
#include <string>

#include "core/text_encoding.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kUtf8Room = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t out_size = fuzz::output_size(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  fuzz::Block<char> out(out_size);
  zel_str_convert_utf8_to_w1256(text.c_str(), out.data(), out.size());
  // Never more than the 512 bytes of room, however large the output.
  for (size_t i = kUtf8Room; i < out.size(); ++i) FUZZ_CHECK(out[i] == '\0');

  out = fuzz::Block<char>(out_size);
  FUZZ_CHECK(zel_str_convert_utf_number_to_persian(text.c_str(), out.data(), out.size()) == ZEL_OK);
  return 0;
}
