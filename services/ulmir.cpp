// The credit-purchase service.
#include "services/ulmir.h"

#include "core/pending.h"

ResultCode zel_ulmir_create_purchase_extra_info(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_ulmir_handle_request(uint32_t, uint8_t, const void*, TransactionRecord*) {
  ZEL_PENDING();
}
