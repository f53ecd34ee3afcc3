// The transaction journal "report.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

ResultCode zel_report_open();
ResultCode zel_report_close();
// The last journal row; 257 when the journal is empty (the record stays cleared).
ResultCode zel_report_get_final_transaction(TransactionRecord* record);
ResultCode zel_report_get_subtype_title(uint32_t subtype, char* title, size_t size);
// Runs the report: filter dialog, print or show.
ResultCode zel_report_print_or_show(uint32_t subtype, const char* title);
// The general-report dialog (kind, card number, dates), then the report.
ResultCode zel_report_get_general_report();
