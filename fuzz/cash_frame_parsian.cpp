// The cash-register frame reader in the parsian framing: four decimal
// digits of body length, then the body. The input is the bytes the register
// sends, read frame after frame.
// max_len: 24000 (two frames of the largest body, 9,999 bytes)
#include <cstdint>

#include "cash_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::read_frames(ZEL_CASH_PARSIAN, data, size);
  return 0;
}
