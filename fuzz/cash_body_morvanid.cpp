// The body parser of morvanid requests: fields separated by 0x1C, some only
// for certain sub_types. Byte 0 picks the request's sub_type, the rest is
// the body.
// max_len: 70000 (the largest body, 66,560 bytes)
#include <cstdint>
#include <cstring>
#include <memory>

#include "cash_support.h"

namespace {

// A sub_type without fields of its own, then each one with them.
constexpr uint32_t kSubTypes[] = {
    ZEL_CASH_PURCHASE,
    ZEL_CASH_SUB_EXTRA_TEXT,
    ZEL_CASH_SUB_CREDIT_ITEM,
    ZEL_CASH_SUB_NOTIFICATION_FIRST,
    ZEL_CASH_SUB_NOTIFICATION_FIRST + 1,
    ZEL_CASH_SUB_NOTIFICATION_LAST,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size - 1 > ZEL_CASH_DATA_SIZE) return 0;
  auto request = std::make_unique<CashMessage>();
  request->type = ZEL_CASH_TRANSACTION;
  request->sub_type = kSubTypes[data[0] % (sizeof kSubTypes / sizeof kSubTypes[0])];
  request->length = static_cast<uint32_t>(size - 1);
  std::memcpy(request->data, data + 1, size - 1);
  fuzz::parse_body(zel_cash_parse_protocol_morvanid, *request);
  return 0;
}
