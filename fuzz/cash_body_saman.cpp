// The body parser of saman requests: a tagged record carrying the amount
// twice. The input is the body.
// max_len: 1024 (the largest body, 251 bytes)
#include <cstdint>

#include "cash_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::parse_purchase_body(zel_cash_parse_protocol_saman, data, size);
}
