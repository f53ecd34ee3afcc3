// The goods-coupon services.
#include "services/kalabarg.h"

#include "core/pending.h"

ResultCode zel_kalabarg_handle_menu(void*, int32_t*, char*) { ZEL_PENDING(); }

ResultCode zel_kalabarg_inquiry_create_request(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_kalabarg_inquiry_parse_response(const subsidy::SubsidyOrderItemsResponse*,
                                               TransactionRecord*, TransactionRequest*) {
  ZEL_PENDING();
}
