// Helpers for tests of text encodings.
#include "support/text_support.h"

#include <gtest/gtest.h>
#include <iconv.h>


#include "core/debug.h"

std::string zel_test_w1256(const std::string& utf8) {
  iconv_t descriptor = iconv_open("CP1256", "UTF-8");
  // iconv_open reports failure as -1 cast to its handle type, not as a null pointer.
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no UTF-8 to CP1256 converter";
    return {};
  }
  // CP1256 takes one byte for a character and UTF-8 at least one, so the result cannot outgrow the
  // input.
  std::string out(utf8.size(), '\0');
  char* input = const_cast<char*>(utf8.data());
  size_t input_left = utf8.size();
  char* output = out.data();
  size_t output_left = out.size();
  const size_t result = iconv(descriptor, &input, &input_left, &output, &output_left);
  iconv_close(descriptor);
  if (result == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "not convertible to CP1256: " << utf8;
    return {};
  }
  // output_left counts the unused tail: a two-byte UTF-8 letter leaves 1 of 2 bytes over, and the
  // text shrinks to 1.
  out.resize(out.size() - output_left);
  return out;
}

std::vector<int> zel_test_codes(const char* text) {
  std::vector<int> codes;
  // The cast keeps bytes from 0x80 up positive where char is signed: 0xC7 becomes 199, not -57.
  for (size_t i = 0; text[i] != '\0'; ++i) codes.push_back(static_cast<unsigned char>(text[i]));
  return codes;
}

std::string zel_test_text(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text.push_back(static_cast<char>(code));
  return text;
}

std::string zel_test_logged(const std::function<void()>& action) {
  const uint32_t output = zel_debug_get_output();
  // An earlier test of the same process may have applied a lower "logl".
  const int16_t level = zel_debug_get_level();
  zel_debug_set_level(ZEL_LOG_INFO);
  zel_debug_set_output(ZEL_LOG_STDOUT);
  // GoogleTest allows one capture of standard output at a time, so the action must not start its
  // own.
  testing::internal::CaptureStdout();
  action();
  std::string written = testing::internal::GetCapturedStdout();
  zel_debug_set_output(output);
  zel_debug_set_level(level);
  return written;
}
