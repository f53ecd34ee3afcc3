// The bill entries of the data entry.
#include "core/pending.h"
#include "financial/data_entry.h"

ResultCode zel_financial_ask_bill_info(TransactionRequest*, NetworkHandle*) { ZEL_PENDING(); }

ResultCode zel_financial_ask_electricity_bill_info(TransactionRequest*) { ZEL_PENDING(); }
