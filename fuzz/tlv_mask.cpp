// The masking of card data in the contactless log. The input is a card's
// answer without its status word. Masking changes bytes only to the mask
// character, and a card number that opens the answer is masked.
// max_len: 65536 (the largest answer of the reader)
#include <cstdint>
#include <cstring>

#include "devices/contactless.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Block<uint8_t> masked(data, size);
  zel_contactless_mask_tlv(masked.data(), masked.size());
  for (size_t i = 0; i < size; ++i) FUZZ_CHECK(masked[i] == data[i] || masked[i] == '*');
  if (size >= 2 && data[0] == 0x5A && data[1] < 0x80 && data[1] + 2u <= size) {
    for (size_t i = 2; i < data[1] + 2u; ++i) FUZZ_CHECK(masked[i] == '*');
  }
  return 0;
}
