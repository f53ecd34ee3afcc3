// The transaction reports on paper and on the screen: what prints in which
// order over a journal cursor, which totals the headers get, and the
// browser that keeps the newest 100 rows for going back without reading
// the journal again.
#include "receipt/report_print.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/datetime.h"
#include "core/debug.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "receipt/receipt.h"
#include "receipt/report_layout.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/scroll_view.h"

namespace {

constexpr const char* kC = "configuration";
constexpr int32_t kDefaultLogoKind = 3;
constexpr size_t kSumSize = 20;
constexpr size_t kDateTitleSize = 128;

// Zero-initialised, so every member starts null and calls() falls back to the real function for
// each one.
ReportPrinterCalls g_stand_ins{};

// The body_not_printed result is dropped here, so a caller learns the outcome from the code alone.
ResultCode real_reprint(const TransactionRecord* record) {
  uint8_t body_not_printed = 1;
  return zel_receipt_print_receipt(record, 1, 1, 1, 1, 1, &body_not_printed);
}

TransactionRecord* real_allocate(size_t count) {
  return new (std::nothrow) TransactionRecord[count]();
}

ReportPrinterCalls calls() {
  ReportPrinterCalls c = g_stand_ins;
  if (c.footer == nullptr) c.footer = zel_receipt_printFooter;
  if (c.start_print == nullptr) c.start_print = zel_print_startPrint;
  if (c.message == nullptr) c.message = zel_report_show_message;
  if (c.show_detail == nullptr) c.show_detail = zel_receipt_report_showDetail;
  if (c.reprint == nullptr) c.reprint = real_reprint;
  if (c.allocate_history == nullptr) c.allocate_history = real_allocate;
  return c;
}

// The report copy's footer with the configured company logo.
ResultCode print_footer(const ReportPrinterCalls& c) {
  int32_t logo = kDefaultLogoKind;
  // The default is assigned again on failure, so nothing the failed read may have left in logo
  // reaches the footer.
  if (zel_config_get_number(kC, "logo", &logo) != ZEL_OK) logo = kDefaultLogoKind;
  return c.footer(static_cast<uint32_t>(logo), 1, 0);
}

// A generic failure or a cancel stays silent here; the caller still gets the code.
void report_failure(const ReportPrinterCalls& c, ResultCode result) {
  if (result != ZEL_OK && result != ZEL_GENERIC_FAILURE && result != ZEL_CANCELLED) {
    c.message(ZEL_TEXT_KEY("khata dar chap e gozareh"), ZEL_MESSAGE_ERROR);
  }
}

ResultCode daily_detail(const TransactionRecord* record, void*) {
  return zel_receipt_DailyReport_printDetail(record);
}

ResultCode general_detail(const TransactionRecord* record, void*) {
  return zel_receipt_GeneralReport_printDetail(record);
}

// A date title before the first row of each day, then the row.
ResultCode successful_detail(const TransactionRecord* record, void* context) {
  // The context must be a buffer of kDateTitleSize that starts empty and lasts for the whole run.
  // The empty text matches no date, so the first row gets a title.
  char* last_date = static_cast<char*>(context);
  DateTimeRecord day = record->date_time;
  day.hour = day.minute = day.second = 0;
  DateTimeRecord jalali{};
  zel_datetime_ConvertGregorianToJalali(day, &jalali);
  char date[kDateTitleSize];
  // Year 1402, month 3, day 9 gives "1402/03/09 ". The trailing space is stored in last_date too,
  // so the comparison still matches.
  snprintf(date, sizeof date, "%d/%02d/%02d ", jalali.year, jalali.month, jalali.day);
  // Only the previous row's date is remembered: a date that returns after a different one is
  // titled again.
  if (std::strcmp(date, last_date) != 0) {
    snprintf(last_date, kDateTitleSize, "%s", date);
    const ResultCode titled = zel_receipt_report_print_calls().title(date);
    if (titled != ZEL_OK) return titled;
  }
  // The title has been handled above; a non-zero flag would print the date a second time.
  return zel_receipt_SuccessfullReport_printDetail(record, 0);
}

// The masked card text of the log: first six, "-x-", last four.
void masked_card(const char* card, char* out, size_t size) {
  if (card[0] == '\0') {
    snprintf(out, size, "%s", "");
    return;
  }
  zel_receipt_prepare_card_no(card, out, size);
}

// The caller zeroes the struct, so a family that is not summed keeps an empty text and the header
// leaves its line out.
struct GeneralSums {
  char purchase_real[kSumSize];
  char purchase_discount[kSumSize];
  char purchase_amount[kSumSize];
  char evoucher_real[kSumSize];
  char bill_real[kSumSize];
};

// One family's summary into its sums; the successful count only when the
// summary worked.
uint32_t summarise(ReportFilter* filter, ReportSubtype subtype, char* real, char* amount,
                   char* discount) {
  uint32_t all = 0;
  uint32_t successful = 0;
  // Scratch space for totals the caller does not want, so the summary is handed a real buffer for
  // each sum.
  char unused_amount[kSumSize];
  char unused_discount[kSumSize];
  const ResultCode result = zel_report_get_summery(
      filter, subtype, &all, &successful, real, kSumSize, amount != nullptr ? amount : unused_amount,
      kSumSize, discount != nullptr ? discount : unused_discount, kSumSize);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "summary of subtype %d failed: %d", subtype, result);
    // A failed family counts as no rows, which lets the other families of a combined report still
    // carry it.
    return 0;
  }
  return successful;
}

// Returns the number of successful rows over the families chosen by the first type; zero makes the
// caller stop before printing. The filter is modified on the way and is used afterwards for the
// header and the rows.
uint32_t summarise_general(ReportFilter* filter, GeneralSums* sums) {
  switch (filter->types[0]) {
    case 0: {
      // The three counts add up: 3 purchases, 0 evouchers and 2 bills give 5, so one family with
      // rows is enough to print the report.
      uint32_t successful = summarise(filter, 4, sums->purchase_real, sums->purchase_amount,
                                      sums->purchase_discount);
      successful += summarise(filter, 6, sums->evoucher_real, nullptr, nullptr);
      successful += summarise(filter, 5, sums->bill_real, nullptr, nullptr);
      // Every type's successful rows are listed.
      filter->types[0] = 0;
      return successful;
    }
    case 33:
    case 8857:
      return summarise(filter, 4, sums->purchase_real, sums->purchase_amount,
                       sums->purchase_discount);
    case 37:
      return summarise(filter, 6, sums->evoucher_real, nullptr, nullptr);
    case 35:
      return summarise(filter, 5, sums->bill_real, nullptr, nullptr);
    default: {
      // Only the count matters for other types. The sum is thrown away and all header sums stay
      // empty.
      char unused[kSumSize];
      return summarise(filter, 3, unused, nullptr, nullptr);
    }
  }
}

}  // namespace

void zel_report_show_message(const char* key, MessageKind kind) {
  char text[ZEL_I18N_TEXT_SIZE];
  zel_widget_message("", zel_i18n_gettext(key, text), kind);
}

// The table is copied, so the caller's struct need not outlive this call. Null restores all the
// real calls.
void zel_report_set_printer_calls(const ReportPrinterCalls* stand_ins) {
  g_stand_ins = stand_ins != nullptr ? *stand_ins : ReportPrinterCalls{};
}

ResultCode zel_report_print_daily(ReportKind kind, ReportFilter filter) {
  const ReportPrinterCalls c = calls();
  ResultCode result = zel_receipt_DateReport_printHeader(kind, filter);
  if (result != ZEL_OK) return result;
  result = zel_receipt_print_report_rows(&filter, daily_detail, nullptr);
  if (result != ZEL_OK) return result;
  return print_footer(c);
}

ResultCode zel_report_print_successful(ReportFilter filter, const char* real_sum,
                                       const char* discount_sum, const char* amount_sum,
                                       const char* merchant_sum) {
  const ReportPrinterCalls c = calls();
  ResultCode result =
      zel_receipt_SuccessfullReport_printHeader(filter, real_sum, discount_sum, amount_sum,
                                                merchant_sum);
  if (result == ZEL_OK) {
    char last_date[kDateTitleSize] = "";
    result = zel_receipt_print_report_rows(&filter, successful_detail, last_date);
  }
  if (result == ZEL_OK) result = print_footer(c);
  // Printing starts only after header, rows and footer have all succeeded; any earlier failure
  // skips it.
  if (result == ZEL_OK) result = c.start_print();
  report_failure(c, result);
  return result;
}

ResultCode zel_report_PrintReports_ByFilter(ReportFilter* filter) {
  if (filter == nullptr) return ZEL_BAD_ARGUMENT;
  const ReportPrinterCalls c = calls();
  // The masked form takes 6 + 3 + 4 = 13 characters and a terminator, which fits in 16.
  char card[16];
  masked_card(filter->card_number, card, sizeof card);
  ZEL_LOG(ZEL_LOG_INFO,
          "FILTER start: %d/%d/%d, end: %d/%d/%d, status: %d, type: %d, evoucher: %d, card: %s",
          filter->start.year, filter->start.month, filter->start.day, filter->end.year,
          filter->end.month, filter->end.day, static_cast<int>(filter->status),
          static_cast<int>(filter->types[0]), static_cast<int>(filter->company_id), card);
  GeneralSums sums{};
  // Must come before the header, which needs both the sums and the filter as the summaries leave
  // it.
  if (summarise_general(filter, &sums) == 0) {
    c.message(ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_GENERIC_FAILURE;
  }
  ResultCode result = zel_receipt_GeneralReport_printHeader(
      sums.purchase_real, sums.purchase_discount, sums.evoucher_real, sums.bill_real,
      sums.purchase_amount, *filter);
  if (result == ZEL_OK) result = zel_receipt_print_report_rows(filter, general_detail, nullptr);
  if (result == ZEL_OK) result = print_footer(c);
  report_failure(c, result);
  return result;
}

ResultCode zel_report_print_TransactionReport(const TransactionRecord* record) {
  return calls().reprint(record);
}

namespace {

// The browser's state: the newest fetched row's number (from 0) and the
// slot on the screen, -1 before the first.
struct Browser {
  // Borrowed: the unique_ptr in zel_report_show_details owns the rows and must outlive the
  // browser.
  TransactionRecord* history;
  // Counts all rows fetched, not a slot: row 250 lies in slot 250 % 100 = 50.
  int64_t newest = -1;
  int64_t slot = -1;
  // Set only when the rows ran out, not when the cursor failed, so the closing message can tell
  // the two apart.
  bool ended = false;
};

constexpr int64_t kHistory = static_cast<int64_t>(ZEL_REPORT_HISTORY_ROWS);

// Next: a new row from the cursor when the newest is on the screen, else
// the row after the one shown. False when the rows ran out or failed.
bool browse_next(Browser* b, DbStatement cursor) {
  // The user has gone back, so the next row is still held. With newest 104 (slot 4) and slot 2 on
  // screen, this moves to slot 3 and leaves the cursor alone.
  if (b->newest >= 0 && b->slot != b->newest % kHistory) {
    b->slot = (b->slot + 1) % kHistory;
    return true;
  }
  // Once 100 rows are held this is the oldest one's slot: after row 99, row 100 overwrites slot 0.
  TransactionRecord* target = &b->history[(b->newest + 1) % kHistory];
  const ResultCode result = zel_report_transaction_next(cursor, target);
  // ZEL_MORE means a row was delivered, while ZEL_OK means there are no more.
  if (result != ZEL_MORE) {
    if (result == ZEL_OK) {
      b->ended = true;
    } else {
      ZEL_LOG(ZEL_LOG_WARNING, "journal cursor failed: %d", result);
    }
    return false;
  }
  ++b->newest;
  b->slot = b->newest % kHistory;
  return true;
}

// Previous: back one slot, but never past the oldest row still held.
void browse_previous(Browser* b) {
  // Until the ring wraps, the oldest row is in slot 0. Afterwards it is the slot following the
  // newest: with newest 100 in slot 0, the oldest is row 1 in slot 1.
  const int64_t oldest = b->newest < kHistory ? 0 : (b->newest + 1) % kHistory;
  if (b->slot == oldest) return;
  // Adding kHistory first keeps the remainder from going negative: slot 0 goes back to 99.
  b->slot = (b->slot + kHistory - 1) % kHistory;
}

// The next and previous hints of every row.
struct BrowserHints {
  HintBox box;
  HintImages images;
};

}  // namespace

ResultCode zel_report_show_details(const ReportFilter* filter) {
  const ReportPrinterCalls c = calls();
  DbStatement cursor{};
  const ResultCode opened = zel_report_transaction_prepare(filter, &cursor);
  if (opened != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot open the journal cursor: %d", opened);
    // The cursor is finalized even when opening failed, as on every other way out.
    zel_report_transaction_finalize(cursor);
    return ZEL_FAILURE;
  }
  // About 17 MB: a terminal short of memory browses nothing rather than fail
  // half way.
  std::unique_ptr<TransactionRecord[]> history(c.allocate_history(ZEL_REPORT_HISTORY_ROWS));
  if (history == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "no memory for %zu browsed rows", ZEL_REPORT_HISTORY_ROWS);
    zel_report_transaction_finalize(cursor);
    c.message(ZEL_TEXT_KEY("hafeze kafi nist"), ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  auto hints = std::make_unique<BrowserHints>();
  zel_widget_build_hint_box(&hints->box, &hints->images, ZEL_TEXT_KEY("badi"),
                            ZEL_TEXT_KEY("ghabli"));
  Browser b{history.get()};
  // Starts as if the down key had been pressed, so the first row is fetched before anything is
  // shown and slot is valid by then.
  ResultCode action = 5;
  for (;;) {
    if (action == 5) {
      if (!browse_next(&b, cursor)) break;
    } else {
      browse_previous(&b);
    }
    action = c.show_detail(&b.history[b.slot], &hints->box);
    // Cancel, the time-out and a failure of the view all end browsing alike, and the function
    // still answers ZEL_OK.
    if (action != 5 && action != 6) break;
  }
  zel_report_transaction_finalize(cursor);
  // Also shown when the filter matched no row at all, since the first fetch then ends the rows. A
  // cursor failure is only logged.
  if (b.ended) c.message(ZEL_TEXT_KEY("gozareshat payan yaft"), ZEL_MESSAGE_PLAIN);
  return ZEL_OK;
}
