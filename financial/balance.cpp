// The balance, recent-transactions and invoice-list screens.
#include "financial/balance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/text_encoding.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"

namespace {

constexpr uint16_t kBackground = 6;
constexpr uint8_t kCentred = 3;
constexpr uint32_t kBalanceWaitMs = 40000;
constexpr uint32_t kRecentWaitMs = 40000;
constexpr uint32_t kInvoiceWaitMs = 30000;
constexpr size_t kAmountSize = 64;
// Upper bound for the description length a record claims, applied before the text is converted.
constexpr int16_t kMaxDescription = 33;

// The real view and receipt printer, used from the start and again after
// zel_financial_set_screen_calls is given null.
constexpr FinancialScreenCalls kWidgets{zel_widget_show_multiline, zel_receipt_print_receipt};

struct State {
  FinancialScreenCalls calls = kWidgets;
};
State g_state;

// Copies a fixed-size record field that may lack a terminator: the array's own size bounds the
// read, so a completely filled field is taken whole without running into the next one.
template <size_t N>
std::string member(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Has to come before any add_line, title or footer write, because it zeroes the whole page,
// including line_count. With a null key the title stays empty for the caller to fill.
void start_page(MultilineText* page, const char* title_key) {
  std::memset(page, 0, sizeof *page);
  page->page_option = kBackground;
  if (title_key != nullptr) zel_i18n_gettext(title_key, page->title, sizeof page->title);
}

// Appends one centred line. On a full page it changes nothing and returns null; the builders below
// ignore that, so lines past the limit are left out and the earlier ones stay.
MultilineLine* add_line(MultilineText* page, const std::string& value, uint8_t highlight = 0,
                        uint8_t cut = 0) {
  if (page->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return nullptr;
  MultilineLine* line = &page->lines[page->line_count++];
  line->alignment = kCentred;
  line->highlight = highlight;
  line->cut = cut;
  zel_str_copy(line->quantity, sizeof line->quantity, value.c_str());
  return line;
}

std::string amount_text(const std::string& digits) {
  char text[kAmountSize] = {};
  zel_receipt_SetAmountValue_ex(digits.c_str(), text, sizeof text, 0, ZEL_AMOUNT_PLAIN);
  return text;
}

std::string text(const char* key) { return zel_i18n_text(key); }

// Takes the day from one record and the clock from another, because the invoice page converts its
// date to another calendar but keeps the original hour and minute. Day 1403/2/5 with time 9:07
// gives "1403/02/05   09:07" after the label.
std::string when_text(const DateTimeRecord& date, const DateTimeRecord& time) {
  char when[ZEL_I18N_TEXT_SIZE + 32] = {};
  std::snprintf(when, sizeof when, "%s: %d/%02d/%02d   %02d:%02d",
                text(ZEL_TEXT_KEY("zaman")).c_str(), date.year, date.month, date.day, time.hour,
                time.minute);
  return when;
}

// The label and value of a receipt value as two lines, when it has one.
void add_value_lines(MultilineText* page, const TransactionRecord* record, const char* key) {
  ReceiptValue value{};
  // A value the record does not have adds neither label nor text, so the page closes up without a
  // gap.
  if (zel_receipt_get_value(record, key, &value) != ZEL_OK) return;
  add_line(page, std::string(value.label) + ":");
  add_line(page, value.value);
}

// A cancelled print counts as done; other failures show a message. Nothing is returned, so a
// failed print neither stops the remaining invoices nor keeps the date from being stored.
void print_invoice(const TransactionRecord& record) {
  uint8_t body_not_printed = 0;
  const ResultCode printed = g_state.calls.print(&record, 1, 1, 1, 1, 0, &body_not_printed);
  if (printed != ZEL_OK && printed != ZEL_CANCELLED) {
    zel_widget_show_financial_phrase(record.type, ZEL_TEXT_KEY("khata dar chap e gozareh"),
                                     ZEL_MESSAGE_ERROR);
  }
}

}  // namespace

void zel_financial_set_screen_calls(const FinancialScreenCalls* calls) {
  // The struct is copied, so the caller's own may go away after the call; the function pointers in
  // it must stay valid.
  g_state.calls = calls != nullptr ? *calls : kWidgets;
}

ResultCode zel_financial_build_balance_page(const TransactionRecord* record, MultilineText* page) {
  if (record == nullptr || page == nullptr) return ZEL_BAD_ARGUMENT;
  start_page(page, ZEL_TEXT_KEY("mojoodi"));
  add_line(page, text(ZEL_TEXT_KEY("mojoodi")) + ":");
  add_line(page, amount_text(member(record->amount)));
  add_value_lines(page, record, "real-remaining-display");
  add_value_lines(page, record, "available-remaining-display");
  // The question takes the page's footer line: as a seventh line, after both
  // extra balances of a contactless card, it would fall on the footer band.
  zel_str_copy(page->footer, sizeof page->footer,
               text(ZEL_TEXT_KEY("resid moshtari chap shavad question mark")).c_str());
  return ZEL_OK;
}

// Each entry takes six lines: time, amount, remaining amount, description label, description and
// reference.
ResultCode zel_financial_build_recent_page(const TransactionRecord* record, MultilineText* page) {
  if (record == nullptr || page == nullptr) return ZEL_BAD_ARGUMENT;
  start_page(page, ZEL_TEXT_KEY("gozaresh gardesh haye akhir"));
  const RecentTransactions& recent = record->recent_transactions;
  ZEL_LOG(ZEL_LOG_INFO, "transaction report data size = %d", static_cast<int>(recent.count));
  // The count comes from the record, so it is capped before it is used to index the entries.
  const uint32_t count = std::min<uint32_t>(recent.count, ZEL_RECENT_TRANSACTIONS);
  for (uint32_t i = 0; i < count; ++i) {
    const RecentTransactionEntry& entry = recent.entries[i];
    add_line(page, when_text(entry.date_time, entry.date_time));
    add_line(page, text(ZEL_TEXT_KEY("mablagh colon")) + " " +
                       amount_text(std::to_string(static_cast<unsigned long>(entry.amount))), 1);
    add_line(page, text(ZEL_TEXT_KEY("baghi mandeh")) + " " +
                       amount_text(std::to_string(static_cast<unsigned long>(entry.remaining))), 1);
    add_line(page, text(ZEL_TEXT_KEY("sharhe tarakonesh")) + " :", 0, 1);
    char description[2 * sizeof entry.description + 1] = {};
    // A negative length becomes 0 and one of 40 becomes 33. The variable then goes into the
    // conversion as the source length and is read afterwards as the length of the result.
    uint32_t length = static_cast<uint32_t>(
        std::clamp<int16_t>(entry.description_length, 0, kMaxDescription));
    zel_str_encode_iransystem_to_w1256(description, sizeof description - 1, entry.description,
                                       &length, 0);
    // The index is capped at the last byte, which the conversion was told not to use, so the
    // terminator stays inside the buffer whatever length comes back.
    description[std::min<size_t>(length, sizeof description - 1)] = '\0';
    add_line(page, description, 0, 1);
    add_line(page, text(ZEL_TEXT_KEY("issuer peygiri")) + ": " + member(entry.reference));
  }
  return ZEL_OK;
}

ResultCode zel_financial_build_invoice_page(const TransactionRecord* record, MultilineText* page) {
  if (record == nullptr || page == nullptr) return ZEL_BAD_ARGUMENT;
  start_page(page, nullptr);
  // The title is the status text of the response code. It must follow start_page, which would wipe
  // it.
  zel_receipt_SetStatusValue(record->response_code, page->title, sizeof page->title, 1);
  DateTimeRecord jalali{};
  zel_datetime_ConvertGregorianToJalali(record->date_time, &jalali);
  // The converted record supplies the date and the original one the time of day.
  add_line(page, when_text(jalali, record->date_time));
  add_line(page, text(ZEL_TEXT_KEY("marja")) + ": " + member(record->reference_number));
  add_line(page, text(ZEL_TEXT_KEY("mablagh colon")) + " " + amount_text(member(record->amount)),
           1);
  add_line(page, text(ZEL_TEXT_KEY("mobile")) + ": " + member(record->mobile_number));
  // A negative count shows no pairs and one that is too large stops at the array's end. Each pair
  // adds two lines to the four above, so 3 pairs give 10 lines.
  const int32_t pairs = std::clamp<int32_t>(record->invoice_info_count, 0, ZEL_INFO_PAIRS);
  for (int32_t i = 0; i < pairs; ++i) {
    add_line(page, member(record->invoice_info[i].key));
    add_line(page, member(record->invoice_info[i].value));
  }
  zel_str_copy(page->footer, sizeof page->footer, text(ZEL_TEXT_KEY("chap resid key 1")).c_str());
  return ZEL_OK;
}

ResultCode zel_financial_show_balance(const TransactionRecord* record, uint8_t* print) {
  if (record == nullptr || print == nullptr) return ZEL_BAD_ARGUMENT;
  *print = 0;
  auto page = std::make_unique<MultilineText>();
  zel_financial_build_balance_page(record, page.get());
  uint8_t accepted = 0;
  const ResultCode result = zel_widget_show_multiline_scrollable(page.get(), &accepted, 0, 'E',
                                                                 kBalanceWaitMs, g_state.calls.page);
  // The user's choice counts when the view ended with ZEL_OK; the view's result is returned either
  // way.
  if (result == ZEL_OK) *print = accepted;
  return result;
}

ResultCode zel_financial_show_recent_transactions_response(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  auto page = std::make_unique<MultilineText>();
  zel_financial_build_recent_page(record, page.get());
  uint8_t accepted = 0;
  // The view needs somewhere to put its accept flag, but the value is dropped because this screen
  // offers no receipt.
  return zel_widget_show_multiline_scrollable(page.get(), &accepted, 1, 'E', kRecentWaitMs,
                                              g_state.calls.page);
}

ResultCode zel_financial_show_last_transaction(const TransactionRecord* list, uint32_t count) {
  // Returns before "slrt" is read or written, so an empty list leaves the stored date alone.
  if (count == 0 || list == nullptr) {
    zel_widget_message("", text(ZEL_TEXT_KEY("tarakoneshi yaft nashod")).c_str(),
                       ZEL_MESSAGE_ERROR);
    return ZEL_FAILURE;
  }
  DateTimeRecord latest{};
  if (count == 1) {
    // Taken before the page is shown, so the date counts even when the user leaves without
    // printing.
    latest = list[0].date_time;
    auto page = std::make_unique<MultilineText>();
    zel_financial_build_invoice_page(&list[0], page.get());
    zel_widget_state_actions(ZEL_STATE_SUCCESS);
    uint8_t accepted = 0;
    const ResultCode shown = zel_widget_show_multiline_scrollable(
        page.get(), &accepted, 0, '1', kInvoiceWaitMs, g_state.calls.page);
    if (shown == ZEL_OK && accepted == 1) print_invoice(list[0]);
  } else {
    // Records past the list size are neither printed nor considered for the latest date.
    for (uint32_t i = 0; i < std::min(count, ZEL_INVOICE_LIST_SIZE); ++i) {
      // Result 2 is taken to mean that the first date is the later one. Starting from a zeroed
      // date, records at 10:00, 12:00 and 11:00 of one day leave 12:00, so the list needs no
      // particular order.
      if (zel_datetime_CompareDateTime(list[i].date_time, latest) == 2) latest = list[i].date_time;
      print_invoice(list[i]);
    }
  }
  DateTimeRecord stored{};
  zel_config_get_datetime("local", "slrt", &stored);
  // The stored date moves forward or stays: an older list writes the same value back. The
  // comparison uses the records' own dates, not the converted ones shown on the page.
  if (zel_datetime_CompareDateTime(latest, stored) == 2) stored = latest;
  return zel_config_set_datetime("local", "slrt", stored);
}
