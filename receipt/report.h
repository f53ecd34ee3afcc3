// The transaction journal "report.db": one row per stored transaction record
// and one serial row per e-voucher it bought; the report queries and
// summaries over it; the stock of e-voucher PINs still to print. Every
// operation takes the journal's one lock, so the settle task on the worker
// thread and the main thread never share a statement mid-use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/system.h"
#include "financial/transaction.h"
#include "storage/database.h"

inline constexpr int32_t ZEL_REPORT_VERSION = 8;
inline constexpr uint32_t ZEL_REPORT_FILTER_TYPES = 6;
// Bytes of a serial row id text, its NUL included.
inline constexpr size_t ZEL_REPORT_ROW_ID_SIZE = 33;

// Which rows a report reads. A zero number or an empty text adds no
// condition; a date bound counts only with its year, month and day set.
struct ReportFilter {
  DateTimeRecord start;
  DateTimeRecord end;
  uint32_t status;  // 1 successful only, 2 failed only, else all
  uint32_t types[ZEL_REPORT_FILTER_TYPES];
  uint32_t company_id;
  char card_number[44];
  uint32_t shift_number;
  char invoice_number[65];
  uint8_t with_times;  // the dialogs' own; the query ignores it
  char minimum_amount[20];
  char maximum_amount[20];
  uint32_t row_limit;  // newest first by date-time when set
};

// Summary subtype: 3 and 24 the filter's first type, 4 purchases, 5 bills,
// 6 e-vouchers, 7 direct top-up, 8 internet packages, 17 and 18 the credit
// purchases; any other answers 257.
using ReportSubtype = int16_t;

// What the report menu passes: 2 today, 10 dates, 14 today between two
// times, 15 dates with times, 19 to 22 an amount range of one family, 25 the
// last ten rows, 3 the success summary, 11 and 12 one row by tracking number.
using ReportKind = int16_t;

// Opens (creating or migrating) the journal, prepares its statements and
// folds a pending settlement carried over in configuration. 2 when the file
// cannot be opened, else the code of the first step that fails.
ResultCode zel_report_open();
// Finalizes the statements and closes the connection; harmless when closed.
void zel_report_close();
// Empties both tables and compacts the file.
ResultCode zel_report_delete();
// Deletes every row that owes nothing (Flags 0) and the vouchers of no kept
// row, and compacts the file: the reset of a new identity.
ResultCode zel_report_delete_settled();

// Stores the record with its e-voucher serial rows, replacing a row of the
// same sequence number (its serial rows go with it). PINs are kept only
// while the record's receipt is unprinted (Flags bit 2). A non-zero trial
// writes and rolls back. All or nothing; 257 for a null record.
ResultCode zel_report_add_transaction(const TransactionRecord* record, uint8_t lock,
                                      uint8_t trial);
// Removes the row of the sequence with its serial rows in one durable
// commit: a request that never left takes its row back. 0 also when no such
// row exists; 2 when the journal is not open.
ResultCode zel_report_remove_transaction(uint32_t sequence);
// The most recently stored row: 0, 257 when the journal is empty.
ResultCode zel_report_get_final_transaction(TransactionRecord* record);
// The sequence numbers of the rows that still owe a reversal or a
// confirmation (Flags bit 0 or 1), oldest first by date-time, at most
// `capacity` of them: 0 (also for none), else the database's code.
ResultCode zel_report_owed_sequences(uint32_t* sequences, size_t capacity, size_t* count);
// The row of a decimal sequence number (empty: the last row); 257 when absent.
ResultCode zel_report_transaction_get(const char* sequence, TransactionRecord* record);
// From `trigger` rows on, deletes the `count` oldest by date-time whose
// Flags are clear: a settle or a receipt still owed is never trimmed.
ResultCode zel_report_clear_extra_reports(int32_t trigger, int32_t count);
// One small step of the same trimming, for the idle loop: from the pass that
// finds `trigger` rows on, each call deletes the oldest settled rows (a
// hundred at most, in one commit) until `keep` are left. 3 when a step was
// made and more are due, 0 when none is due, else the failure's code.
ResultCode zel_report_trim_step(int32_t trigger, int32_t keep);
// Moves a reversal or confirmation left in configuration into the last row
// when it names that row's sequence, and clears both sections.
void zel_report_apply_pending_settlement();

// Builds "SELECT <select_list> FROM transactions WHERE 1" plus the filter's
// conditions and binds them. The caller finalizes the statement.
ResultCode zel_report_prepare_filtered_query(const char* select_list, const ReportFilter* filter,
                                             DbStatement* statement);
ResultCode zel_report_count(const ReportFilter* filter, uint32_t* count);
// A typed card number in the form the rows keep in MaskedCardData: the
// digits between the first six and the last four as "0"; a text of fewer
// than ten characters unchanged.
std::string zel_report_masked_card_number(const std::string& card_number);
// A cursor over whole records: prepare, next until it answers anything but 3
// (0 at the end), finalize in every case.
ResultCode zel_report_transaction_prepare(const ReportFilter* filter, DbStatement* statement);
ResultCode zel_report_transaction_next(DbStatement statement, TransactionRecord* record);
ResultCode zel_report_transaction_finalize(DbStatement statement);

// Counts all rows of the subtype's types under the filter, then the
// successful ones with their sums as decimal texts (absent buffers are
// skipped; an empty sum is "0"). The filter keeps the subtype's types and
// status 1. 257 for a subtype without types, nothing written.
ResultCode zel_report_get_summery_ex(ReportFilter* filter, ReportSubtype subtype,
                                     uint32_t* all_count, uint32_t* success_count,
                                     char* real_sum, size_t real_size, char* discount_sum,
                                     size_t discount_size, char* amount_sum, size_t amount_size,
                                     char* merchant_sum, size_t merchant_size,
                                     char* subsidy_discount_sum, size_t subsidy_discount_size,
                                     char* subsidy_amount_sum, size_t subsidy_amount_size);
// The same without the last three sums; note the order: amounts before
// discounts.
ResultCode zel_report_get_summery(ReportFilter* filter, ReportSubtype subtype,
                                  uint32_t* all_count, uint32_t* success_count, char* real_sum,
                                  size_t real_size, char* amount_sum, size_t amount_size,
                                  char* discount_sum, size_t discount_size);

// Whether a free (unlocked) serial row still holds a PIN.
bool zel_report_have_remained_pins();
// One free serial row with its PIN as a record of that one e-voucher (count
// 1, amount = the single e-voucher amount); 2 when no PIN remains.
ResultCode zel_report_get_remained_pin(TransactionRecord* record);
// Forgets the PIN of a printed e-voucher.
ResultCode zel_report_remove_serial(const uint8_t* serial, int32_t length, int32_t sequence);

// The locked serial stock by company and e-voucher amount. The row id text
// is written only when a row is found; 2 when none is.
ResultCode zel_report_get_serial_by_info(int32_t company_id, int32_t amount, char* row_id,
                                         size_t size);
ResultCode zel_report_update_serial_lock(const char* row_id, uint8_t lock);
ResultCode zel_report_get_serials_count(int32_t company_id, int32_t amount, uint32_t* count);

// Kind 12: the text of "akharin tarakonesh" and 0; any other kind 2 with
// nothing written.
ResultCode zel_report_get_subtype_title(ReportKind kind, char* title, size_t size);
// Runs the report of a kind: its dialog, the show-or-print question under
// the title (the text of "noe gozareh" when empty), then the printer or the
// browser. The dialog's code when it fails (257 when nothing matched, the
// message already shown); 0 when the question is cancelled; else the
// printer's or browser's code.
ResultCode zel_report_print_or_show(ReportKind kind, const char* title);
// The general-report dialog (kind, status, card number, dates), then the
// report when the last step was confirmed. 0 whenever the dialog ends.
ResultCode zel_report_get_general_report();
// Loads the row the user names (kind 11: by tracking number, kind 12: the
// last row) into the record: 0, or 257 with "etelaat mojood nist" when
// nothing is found (257 silently when the entry is left).
ResultCode zel_report_ask_reference(ReportKind kind, TransactionRecord* record);
// Reprints the row zel_report_ask_reference gives as a cardholder reprint:
// the dialog's code, else the print's result.
ResultCode zel_report_RePrintTransactionReport(ReportKind kind);
// The per-type summary table. With given 0 the range is asked (with
// with_time also the times of day) and start, end and shift are not used.
ResultCode zel_report_PrintTransactionTable(uint8_t given, uint8_t with_time, DateTimeRecord start,
                                            DateTimeRecord end, uint32_t shift_number);
