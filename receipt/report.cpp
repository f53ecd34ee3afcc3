// The transaction journal "report.db".
#include "receipt/report.h"

#include "core/pending.h"

ResultCode zel_report_open() { ZEL_PENDING(); }

ResultCode zel_report_close() { ZEL_PENDING(); }

ResultCode zel_report_get_final_transaction(TransactionRecord*) { ZEL_PENDING(); }

ResultCode zel_report_get_subtype_title(uint32_t, char*, size_t) { ZEL_PENDING(); }

ResultCode zel_report_print_or_show(uint32_t, const char*) { ZEL_PENDING(); }

ResultCode zel_report_get_general_report() { ZEL_PENDING(); }
