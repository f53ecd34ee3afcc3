// Receipt printing.
#include "receipt/receipt.h"

#include "core/pending.h"

ResultCode zel_receipt_init() { ZEL_PENDING(); }

ResultCode zel_receipt_print_remaining_evouchers() { ZEL_PENDING(); }

ResultCode zel_receipt_print_unprinted() { ZEL_PENDING(); }

ResultCode zel_receipt_show_config() { ZEL_PENDING(); }

ResultCode zel_receipt_show_or_print_config() { ZEL_PENDING(); }

ResultCode zel_receipt_printFooter(uint8_t, uint8_t, uint8_t) { ZEL_PENDING(); }
