// The report dialogs: what each report kind asks before its report (today,
// a date or time range, a tracking number, a subtype and range, an amount
// range, the last ten rows), the show-or-print question, and the general
// report's six-step dialog. The entry points the shell calls are in
// receipt/report.h; these are the per-kind dialogs behind them. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "receipt/report.h"
#include "ui/dialogs.h"

struct TransactionRecord;
struct HintBox;

// Bytes of each of the success report's six sums.
inline constexpr size_t ZEL_REPORT_SUM_SIZE = 100;
inline constexpr size_t ZEL_REPORT_SUMS = 6;
using ReportSums = char[ZEL_REPORT_SUMS][ZEL_REPORT_SUM_SIZE];

// Each dialog answers 0 when its report has rows, 257 when the user left it
// or nothing matched (the message then shown), or a failed journal call's
// code (after "khata dar chap e gozareh" where stated).
//
// Kinds 2 (today), 10 (dates), 14 (two times today), 15 (dates with times);
// all statuses and types, counted.
ResultCode zel_report_filter_time_range(ReportKind kind, ReportFilter* filter);
// Kind 3: the subtype, the dates, then the success summary into the sums
// (real amount, discount, amount, merchant share, subsidy discount, subsidy
// amount); the filter is left on the subtype's successful rows.
ResultCode zel_report_Prepare_SuccTransactions(ReportKind kind, ReportFilter* filter,
                                               ReportSums sums);
// Kinds 19 to 22: the family's successful rows in an amount range, counted.
ResultCode zel_report_filter_amount_range(ReportKind kind, ReportFilter* filter);
// Kind 25: the newest ten rows of any status; no message on a failed count.
ResultCode zel_report_filter_last_ten(ReportFilter* filter);
// The two amount entries into min_amount and max_amount.
ResultCode zel_report_SetFilter_minmax_amount(ReportFilter* filter);
// The success report's subtype list; *subtype is written even when the list
// was left, so look at the code first.
ResultCode zel_report_get_succ_report_subtype(ReportSubtype* subtype);

// Tests: stand-ins for the widgets, the message box (given its language
// key), the date-range dialog and the printers and browser; null members are
// the real calls.
struct ReportDialogCalls {
  void (*message)(const char* key, MessageKind kind);
  ResultCode (*show_or_print)(uint8_t* chosen, const char* title);
  ResultCode (*select)(const char* title, uint8_t* chosen, const char (*items)[64], uint32_t count,
                       uint8_t initial, uint8_t flag, uint32_t timeout_ms);
  ResultCode (*list_menu)(uint32_t* menu_id, uint8_t list_keys, uint32_t timeout_ms);
  ResultCode (*get_number)(const char* title, const char* text, char* buffer, size_t size,
                           uint16_t min_len, uint16_t max_len, uint8_t flag, uint32_t timeout_ms);
  ResultCode (*get_date)(const char* ignored, const char* text, DateTimeRecord* date,
                         uint8_t list_keys, uint8_t show_error, uint32_t timeout_ms);
  ResultCode (*get_time)(const char* ignored, const char* text, DateTimeRecord* time_out,
                         uint8_t list_keys, const DateTimeRecord* default_time,
                         uint32_t timeout_ms);
  ResultCode (*get_amount)(const char* title, const char* text, const char* text_below,
                           char* amount, size_t size, uint16_t max_digits, uint32_t timeout_ms);
  ResultCode (*date_range)(ReportFilter* filter);
  ResultCode (*print_daily)(ReportKind kind, ReportFilter filter);
  ResultCode (*print_successful)(ReportFilter filter, const char* real_sum,
                                 const char* discount_sum, const char* amount_sum,
                                 const char* merchant_sum);
  ResultCode (*print_general)(ReportFilter* filter);
  ResultCode (*reprint)(const TransactionRecord* record);
  ResultCode (*browse)(const ReportFilter* filter);
  ResultCode (*show_detail)(const TransactionRecord* record, const HintBox* hints);
};
void zel_report_set_dialog_calls(const ReportDialogCalls* calls);
