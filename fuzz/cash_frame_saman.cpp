// The cash-register frame reader in the saman framing: byte 0x02, a length
// byte N, then N - 4 body bytes. The input is the bytes the register sends,
// read frame after frame.
// max_len: 1024 (several frames of the largest body, 251 bytes)
#include <cstdint>

#include "cash_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::read_frames(ZEL_CASH_SAMAN, data, size);
  return 0;
}
