// The body parser of saman requests: a tagged record carrying the amount
// twice. The input is the body.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cash_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > ZEL_CASH_DATA_SIZE) return 0;
  auto request = std::make_unique<CashMessage>();
  request->type = ZEL_CASH_TRANSACTION;
  request->sub_type = ZEL_CASH_PURCHASE;
  request->length = static_cast<uint32_t>(size);
  if (size > 0) std::memcpy(request->data, data, size);
  fuzz::parse_body(zel_cash_parse_protocol_saman, *request);
  return 0;
}
