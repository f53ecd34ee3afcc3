// The per-type table's strips.
#include "receipt/report_table.h"

#include "core/pending.h"

ResultCode zel_receipt_print_report_table_titles(const ReportFilter*, int32_t*, uint16_t,
                                                 uint8_t) {
  ZEL_PENDING();
}

ResultCode zel_receipt_print_report_table_structure(const char*, size_t, int32_t, const char*,
                                                    uint16_t) {
  ZEL_PENDING();
}

ResultCode zel_receipt_TableReport_printHeader(ReportFilter, uint8_t) { ZEL_PENDING(); }
