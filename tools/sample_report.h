// A fixed day of transactions in a fresh journal and the transaction reports
// printed over it through the very report printers the report dialogs call,
// with the filters and sums the dialogs hand them. Used by the sample-report
// program and the report picture tests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "core/system.h"
#include "financial/transaction.h"
#include "platform/printer.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/report_dialogs.h"
#include "receipt/report_layout.h"
#include "receipt/report_print.h"
#include "storage/config.h"
#include "tools/sample_receipt.h"

namespace sample_report {

// Every row is of 26 December 2026; the reports are printed at noon that day.
inline constexpr const char* kCard = "6037991234567890";

inline DateTimeRecord at(uint8_t hour, uint8_t minute) {
  DateTimeRecord when{};
  when.year = 2026;
  when.month = 12;
  when.day = 26;
  when.hour = hour;
  when.minute = minute;
  return when;
}

inline std::unique_ptr<TransactionRecord> row(uint32_t type, uint32_t sequence, const char* amount,
                                              uint32_t response, uint8_t hour, uint8_t minute) {
  auto record = std::make_unique<TransactionRecord>();
  record->type = type;
  record->sequence = sequence;
  std::strcpy(record->terminal_code, "12345678");
  std::strcpy(record->merchant_code, "000000000123456");
  std::strcpy(record->amount, amount);
  std::strcpy(record->real_amount, amount);
  record->response_code = response;
  std::snprintf(record->reference_number, sizeof record->reference_number, "1405%08u", sequence);
  // The journal keeps the card masked, as a purchase stores it.
  std::strcpy(record->masked_card, zel_report_masked_card_number(kCard).c_str());
  record->date_time = at(hour, minute);
  return record;
}

// The day's rows, in the order they were made.
inline std::vector<std::unique_ptr<TransactionRecord>> rows() {
  std::vector<std::unique_ptr<TransactionRecord>> all;
  all.push_back(row(33, 1001, "150000", 0, 9, 5));
  all.push_back(row(33, 1002, "80000", 51, 9, 20));
  auto discounted = row(33, 1003, "200000", 0, 9, 41);
  std::strcpy(discounted->real_amount, "180000");
  all.push_back(std::move(discounted));
  all.push_back(row(39321, 1004, "300000", 0, 10, 2));
  auto bill = row(35, 1005, "45000", 0, 10, 15);
  std::strcpy(bill->bill_id, "1234567890123");
  std::strcpy(bill->bill_payment_id, "4500012");
  all.push_back(std::move(bill));
  auto unanswered = row(35, 1006, "62000", 506, 10, 30);
  std::strcpy(unanswered->bill_id, "9876543210987");
  std::strcpy(unanswered->bill_payment_id, "6200034");
  unanswered->reference_number[0] = '\0';
  // A reversal still owed keeps the track for the settle.
  std::strcpy(unanswered->track2_data, "6037991234567890=29121010000012345678");
  unanswered->settle_flags = 1;
  all.push_back(std::move(unanswered));
  auto vouchers = row(37, 1007, "20000", 0, 11, 0);
  std::strcpy(vouchers->company_id, "9935");
  std::strcpy(vouchers->single_evoucher_amount, "10000");
  for (const uint8_t last : {uint8_t{0x11}, uint8_t{0x12}}) {
    const uint8_t i = vouchers->serial_count++;
    const uint8_t serial[] = {0x00, 0x12, 0x34, 0x56, 0x78, last};
    std::memcpy(vouchers->evoucher_serials[i], serial, sizeof serial);
    vouchers->evoucher_serial_lengths[i] = sizeof serial;
  }
  all.push_back(std::move(vouchers));
  auto credit = row(4144, 1008, "500000", 0, 11, 45);
  std::strcpy(credit->cm_text, "TV");
  credit->cm_number[0] = 1;
  all.push_back(std::move(credit));
  return all;
}

inline ReportFilter day() {
  ReportFilter filter{};
  filter.start = at(0, 0);
  filter.end = at(23, 59);
  filter.end.second = 59;
  return filter;
}

// Opens the journal empty and stores the day's rows; the clock stands at noon.
inline ResultCode fill_journal() {
  const DateTimeRecord noon = at(12, 0);
  zel_sys_set_test_datetime(&noon);
  zel_config_set_text("configuration", "tui", "0");
  zel_config_set_text("configuration", "tc", "12345678");
  zel_config_set_text("configuration", "mc", "000000000123456");
  ResultCode result = zel_report_open();
  if (result == ZEL_OK) result = zel_report_delete();
  for (const auto& record : rows()) {
    if (result == ZEL_OK) result = zel_report_add_transaction(record.get(), 0, 0);
  }
  return result;
}

inline ResultCode date_report(ReportKind kind, const ReportFilter& filter) {
  return zel_report_print_daily(kind, filter);
}

// Kind 19: the day's successful purchases between 10,000 and 1,000,000
// rials, the filter the amount-range dialog makes.
inline ResultCode purchase_range_report() {
  ReportFilter filter = day();
  const uint32_t purchases[ZEL_REPORT_FILTER_TYPES] = {33, 39321, 12697, 153, 57, 8857};
  std::memcpy(filter.types, purchases, sizeof purchases);
  filter.status = 1;
  std::strcpy(filter.minimum_amount, "10000");
  std::strcpy(filter.maximum_amount, "1000000");
  return date_report(19, filter);
}

// The success report of the day's purchases (summary subtype 4), summed as
// its dialog sums them.
inline ResultCode success_report() {
  ReportFilter filter = day();
  ReportSums sums{};
  uint32_t all = 0, succeeded = 0;
  const ResultCode result = zel_report_get_summery_ex(
      &filter, 4, &all, &succeeded, sums[0], ZEL_REPORT_SUM_SIZE, sums[1], ZEL_REPORT_SUM_SIZE,
      sums[2], ZEL_REPORT_SUM_SIZE, sums[3], ZEL_REPORT_SUM_SIZE, sums[4], ZEL_REPORT_SUM_SIZE,
      sums[5], ZEL_REPORT_SUM_SIZE);
  if (result != ZEL_OK) return result;
  return zel_report_print_successful(filter, sums[0], sums[1], sums[2], sums[3]);
}

// The general report of the card over the day, every kind and status, as
// the general report's dialog leaves its filter.
inline ResultCode general_report() {
  ReportFilter filter = day();
  std::strcpy(filter.card_number, kCard);
  return zel_report_PrintReports_ByFilter(&filter);
}

inline ResultCode daily_report() { return date_report(2, day()); }

inline ResultCode table_report() {
  const ReportFilter filter = day();
  return zel_report_PrintTransactionTable(1, 0, filter.start, filter.end, 0);
}

struct NamedReport {
  const char* name;
  ResultCode (*print)();
};
inline constexpr NamedReport kReports[] = {
    {"daily", daily_report},     {"purchases", purchase_range_report},
    {"success", success_report}, {"general", general_report},
    {"table", table_report},
};

// The five reports one after the other, each its own print job; the first
// failing one's code.
inline ResultCode print_reports() {
  for (const NamedReport& report : kReports) {
    const ResultCode result = report.print();
    sim_printer_end_job();
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// The day's rows on screen from the declined purchase on, down and up moving
// between them; the view's last answer (0 cancel, 10 time-out).
inline ResultCode browse_rows(const HintBox* hints) {
  std::vector<std::unique_ptr<TransactionRecord>> loaded;
  const ReportFilter filter = day();
  DbStatement cursor{};
  if (zel_report_transaction_prepare(&filter, &cursor) == ZEL_OK) {
    for (;;) {
      auto record = std::make_unique<TransactionRecord>();
      if (zel_report_transaction_next(cursor, record.get()) != ZEL_MORE) break;
      loaded.push_back(std::move(record));
    }
  }
  zel_report_transaction_finalize(cursor);
  if (loaded.empty()) return ZEL_FAILURE;
  size_t index = loaded.size() > 1 ? 1 : 0;
  for (;;) {
    const ResultCode answer = zel_receipt_report_showDetail(loaded[index].get(), hints);
    if (answer == 5) {
      if (index + 1 < loaded.size()) ++index;
    } else if (answer == 6) {
      if (index > 0) --index;
    } else {
      return answer;
    }
  }
}

}  // namespace sample_report
