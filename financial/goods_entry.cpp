// The goods-coupon and food-package entries of the data entry.
#include "core/pending.h"
#include "financial/data_entry.h"

ResultCode zel_financial_ask_kalabarg_info(uint64_t, TransactionRequest*, MagCardData*) {
  ZEL_PENDING();
}

ResultCode zel_financial_ask_food_info(AskParam, TransactionRequest*) { ZEL_PENDING(); }
