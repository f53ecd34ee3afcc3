// The transaction reports over the journal: the date, success and general
// reports (a header once, a detail per journal row) and the screen view of
// one row. Every operation runs on the caller's thread, prints line by line
// and ends at the first line that fails, answering its code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"
#include "receipt/report.h"

struct TransactionRecord;
struct MultilineText;
struct HintBox;

// Purchases in the reports' sense (the credit and goods-coupon purchases
// among them).
bool zel_receipt_is_report_purchase(uint32_t type);

ResultCode zel_receipt_DateReport_printHeader(ReportKind kind, ReportFilter filter);
ResultCode zel_receipt_DailyReport_printDetail(const TransactionRecord* record);
// The sums are decimal digit texts ("0" when nothing was summed).
ResultCode zel_receipt_SuccessfullReport_printHeader(ReportFilter filter, const char* paid_sum,
                                                     const char* discount_sum,
                                                     const char* gross_sum,
                                                     const char* merchant_sum);
// A non-zero date_title prints the row's Jalali date as a title first.
ResultCode zel_receipt_SuccessfullReport_printDetail(const TransactionRecord* record,
                                                     uint8_t date_title);
// An empty sum text leaves its line out.
ResultCode zel_receipt_GeneralReport_printHeader(const char* purchase_paid_sum,
                                                 const char* purchase_discount_sum,
                                                 const char* evoucher_paid_sum,
                                                 const char* bill_paid_sum,
                                                 const char* purchase_gross_sum,
                                                 ReportFilter filter);
ResultCode zel_receipt_GeneralReport_printDetail(const TransactionRecord* record);
// The row on screen (hints: the browsing view's, or null) for 30 s: 5 for
// the down key, 6 for up, 0 for cancel, 10 on the time-out; other keys are
// ignored. The view's own failure is answered unchanged.
ResultCode zel_receipt_report_showDetail(const TransactionRecord* record, const HintBox* hints);

// The rows of the filter, one detail each in journal order, as the report
// dialogs print them: stops at the first detail that fails and answers its
// code, the cursor closed in every case. 0 when every row printed (also
// when there was none).
using ReportDetailPrinter = ResultCode (*)(const TransactionRecord* record, void* context);
ResultCode zel_receipt_print_report_rows(const ReportFilter* filter, ReportDetailPrinter detail,
                                         void* context);

// Tests: stand-ins for the print layer the layouts call, so that the lines
// can be recorded with their texts; null members are the real calls.
struct ReportPrintCalls {
  ResultCode (*title)(const char* text);
  ResultCode (*text)(const char* text, uint8_t alignment, uint16_t margin, uint8_t reverse,
                     uint8_t larger);
  ResultCode (*key_value)(const char* key, const char* value, uint8_t alignment, uint16_t margin,
                          uint8_t reverse);
  ResultCode (*line)(uint8_t style, uint16_t margin);
  ResultCode (*three_part)(const char* first, const char* second, const char* third,
                           uint16_t third_width, uint16_t second_width);
  ResultCode (*feed)(uint16_t bands);
  ResultCode (*gap)(uint8_t at_end);
  ResultCode (*date_time)(DateTimeRecord date_time);
  ResultCode (*date)(DateTimeRecord date, const char* label);
  ResultCode (*card_and_bank)(const char* masked_card);
  ResultCode (*value)(const TransactionRecord* record, const char* key);
  ResultCode (*amount)(const TransactionRecord* record, const char* option);
  ResultCode (*status)(const TransactionRecord* record, const char* option);
  ResultCode (*bill_details)(const TransactionRecord* record);
  ResultCode (*evoucher_details)(const TransactionRecord* record, uint8_t unused, uint8_t serials);
  // The view: 0 with *choice 0 (cancel), 'U' or 'D', or the wait's code.
  ResultCode (*show)(MultilineText* page, uint8_t* choice, uint32_t timeout_ms,
                     const HintBox* hints);
  // One table strip: its eight cell texts rendered into the gridded picture,
  // turned and its top width / 8 bands printed.
  ResultCode (*strip)(const char* const cells[8], uint8_t* picture, uint16_t width);
  // The clock the headers print.
  ResultCode (*clock)(DateTimeRecord* now);
};
void zel_receipt_set_report_print_calls(const ReportPrintCalls* calls);
// The calls in force, every member set; the per-type table prints through
// them too.
const ReportPrintCalls& zel_receipt_report_print_calls();
