// The transaction reports once a dialog has chosen their rows: the date,
// success and general reports on paper, the reprint of one stored
// transaction, and the browser that pages through the rows on the screen.
// Main thread only; every cursor opened here is closed before returning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "receipt/report.h"
#include "ui/dialogs.h"

struct TransactionRecord;
struct HintBox;

// Rows the browser keeps for going back.
inline constexpr size_t ZEL_REPORT_HISTORY_ROWS = 100;

// The date report (kinds 2, 10, 14, 15, 19 to 22, 25): header, a detail per
// row, and the report-copy footer when every row printed. No message of its
// own: the first failing code is answered.
ResultCode zel_report_print_daily(ReportKind kind, ReportFilter filter);
// The success report: header with the four sums, then the rows under one
// Jalali date title per day, footer and print start. A failure other than
// 257 and 4 shows "khata dar chap e gozareh".
ResultCode zel_report_print_successful(ReportFilter filter, const char* real_sum,
                                       const char* discount_sum, const char* amount_sum,
                                       const char* merchant_sum);
// The general report over the filter's first type; the summaries leave the
// filter on successful rows of their types. 257 with "etelaat mojood nist"
// when no successful row of the families summed exists.
ResultCode zel_report_PrintReports_ByFilter(ReportFilter* filter);
// The stored record as a cardholder reprint: the receipt printer's code.
ResultCode zel_report_print_TransactionReport(const TransactionRecord* record);
// Pages through the filter's rows, down for the next and up for the
// previous, the newest 100 kept; "gozareshat payan yaft" past the last row.
// 0 after browsing; 2 when the cursor cannot be opened or the history
// cannot be had (then with the memory text, nothing browsed).
ResultCode zel_report_show_details(const ReportFilter* filter);

// The reports' message box: the key's text under an empty title, 3 s.
void zel_report_show_message(const char* key, MessageKind kind);

// Tests: stand-ins for the footer, the print start, the message box (given
// its language key), the row screen, the receipt printer and the history's
// allocation; null members are the real calls.
struct ReportPrinterCalls {
  ResultCode (*footer)(uint32_t logo_kind, uint8_t reprint, uint8_t cardholder);
  ResultCode (*start_print)();
  void (*message)(const char* key, MessageKind kind);
  ResultCode (*show_detail)(const TransactionRecord* record, const HintBox* hints);
  ResultCode (*reprint)(const TransactionRecord* record);
  TransactionRecord* (*allocate_history)(size_t count);
};
void zel_report_set_printer_calls(const ReportPrinterCalls* calls);
