// The glyph-text decoders of host texts. Byte 0 picks the output size (see
// fuzz::output_size), the rest up to its first zero byte is the text: as
// glyph codes for the decoders, and as Windows-1256 for the right-to-left
// reordering they end in. Outputs are heap blocks of exactly that size.
// max_len: 8192 (a host text of several screens)
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text_encoding.h"
#include "fuzz_support.h"

namespace {

// A text the function says it wrote into `out` ends inside it.
void check_terminated(const fuzz::Block<char>& out) {
  if (out.empty()) return;
  FUZZ_CHECK(strnlen(out.data(), out.size()) < out.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t out_size = fuzz::output_size(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* glyphs = text.c_str();
  const size_t length = std::strlen(glyphs);

  fuzz::Block<char> out(out_size);
  const size_t decoded = zel_str_convert_posencoding_to_w1256(glyphs, out.data(), out.size());
  if (!out.empty()) {
    FUZZ_CHECK(decoded < out.size() && decoded <= length);
    FUZZ_CHECK(out[decoded] == '\0');
  }

  out = fuzz::Block<char>(out_size, 'x');
  if (zel_str_kuvro_to_w1256(glyphs, out.data(), out.size()) == ZEL_OK) check_terminated(out);

  out = fuzz::Block<char>(out_size, 'x');
  if (zel_str_convert_posencoding_to_ascii(glyphs, out.data(), out.size()) == ZEL_OK) {
    check_terminated(out);
    if (!out.empty()) FUZZ_CHECK(std::strlen(out.data()) <= length);
  }

  out = fuzz::Block<char>(out_size, 'x');
  if (zel_str_KuvroEncoder_reverseW1256(out.data(), out.size(), glyphs) == ZEL_OK) {
    check_terminated(out);
  }

  zel_str_is_empty_kuvro_string(glyphs);
  zel_str_is_ascci_string(glyphs);
  return 0;
}
