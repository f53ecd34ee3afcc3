// The body parser of parsian requests: a text with the amount behind "AM".
// The input is the body.
// max_len: 12000 (the largest body, 9,999 bytes)
#include <cstdint>

#include "cash_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::parse_purchase_body(zel_cash_parse_protocol_parsian, data, size);
}
