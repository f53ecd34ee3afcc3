// The per-type summary table (cash totals and shift reports) and the
// date-range dialog the report dialogs share. The table sums the journal by
// family of transaction types and prints a strip per figure.
#include <cstdio>
#include <cstring>

#include "core/amount.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "devices/printer.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/report_print.h"
#include "receipt/report_table.h"
#include "receipt/summary_table.h"
#include "receipt/titles.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/masked_entry.h"
#include "ui/widget.h"

namespace {

constexpr const char* kC = "configuration";
constexpr uint32_t kEntryMs = 60000;
constexpr uint16_t kTitleWidth = 240;
constexpr uint16_t kNarrow = 176;
// A strip prints width / 8 bands, so a narrow one takes 22 bands of paper and a wide one 30.
constexpr uint16_t kWide = 240;
// This is both the size of a cell with its terminator and the stride handed to the strip printer.
constexpr size_t kCell = 40;
constexpr size_t kRows = 6;
constexpr uint16_t kCompanyLogoKind = 3;

// The rows in print order: the family summed (row number + 3; 9 is the
// credit purchase, 17 or 18 by "ulmir").
constexpr ReportSubtype kRowSubtypes[kRows] = {4, 5, 6, 7, 8, 9};

// The figures of a row, in the order of the summary's outputs.
enum Figure : size_t {
  kSuccessful,
  kFailed,
  // From here to kSubsidyAmountSum the values must stay consecutive and in the order of the
  // summary's six sums, because fill_row reaches them as kRealSum + sum.
  kRealSum,
  kDiscountSum,
  kAmountSum,
  kMerchantSum,
  kSubsidyDiscountSum,
  kSubsidyAmountSum,
  kFigures,
};

struct Settings {
  int32_t cre, ulmir, subsidy, subsidy_ticket;
};

using Condition = bool (*)(const Settings&);

// Describes one printed strip: its title, the figure whose rows it shows, its width, and the test
// on the settings that decides whether it prints.
struct Column {
  const char* title_key;
  Figure figure;
  uint16_t width;
  Condition printed;
};

// Strips print in this order. With all settings at 0 just the first three appear; "ulmir" at 2
// adds the next three. The title "majmo kasr az yaraneh" stands twice over different figures, but
// the two conditions need different values of subsidy, so one table never shows both.
constexpr Column kColumns[] = {
    {ZEL_TEXT_KEY("movafagh"), kSuccessful, kNarrow, [](const Settings&) { return true; }},
    {ZEL_TEXT_KEY("na movafagh"), kFailed, kNarrow, [](const Settings&) { return true; }},
    {ZEL_TEXT_KEY("majmo rial"), kAmountSum, kNarrow, [](const Settings&) { return true; }},
    {ZEL_TEXT_KEY("majmoo takhfif rial"), kDiscountSum, kWide,
     [](const Settings& s) { return s.cre == 1 || s.ulmir == 2; }},
    {ZEL_TEXT_KEY("mablaghe pardakhti"), kRealSum, kWide,
     [](const Settings& s) { return s.cre == 1 || s.ulmir == 2; }},
    {ZEL_TEXT_KEY("sahm pazirande"), kMerchantSum, kNarrow,
     [](const Settings& s) { return s.ulmir == 2; }},
    {ZEL_TEXT_KEY("takhfif colon"), kSubsidyDiscountSum, kNarrow,
     [](const Settings& s) { return s.subsidy == 1; }},
    {ZEL_TEXT_KEY("majmo kasr az yaraneh"), kSubsidyAmountSum, kNarrow,
     [](const Settings& s) { return s.subsidy == 1; }},
    {ZEL_TEXT_KEY("majmo kasr az yaraneh"), kSubsidyDiscountSum, kNarrow,
     [](const Settings& s) { return s.subsidy == 0 && s.subsidy_ticket == 1; }},
    {ZEL_TEXT_KEY("pardakht yaraneyi"), kSubsidyAmountSum, kNarrow,
     [](const Settings& s) { return s.subsidy == 0 && s.subsidy_ticket == 1; }},
};

ReportTableCalls g_calls{};

// Fills each null member with the real call and returns a copy, so a table being printed keeps one
// set of calls from start to end.
ReportTableCalls calls() {
  ReportTableCalls c = g_calls;
  if (c.titles == nullptr) c.titles = zel_receipt_print_report_table_titles;
  if (c.structure == nullptr) c.structure = zel_receipt_print_report_table_structure;
  if (c.summary == nullptr) c.summary = zel_report_get_summery_ex;
  if (c.feed == nullptr) c.feed = zel_print_feed;
  if (c.company_logo == nullptr) c.company_logo = zel_receipt_print_company_logo;
  if (c.gap == nullptr) c.gap = zel_receipt_printLogo_SHAPARAK;
  if (c.start_print == nullptr) c.start_print = zel_print_startPrint;
  if (c.message == nullptr) {
    c.message = [](const char* key) { zel_report_show_message(key, ZEL_MESSAGE_ERROR); };
  }
  return c;
}

// A setting that cannot be read counts as 0, which leaves the optional rows and columns that
// depend on it out.
int32_t setting(const char* key) {
  int32_t value = 0;
  if (zel_config_get_number(kC, key, &value) != ZEL_OK) value = 0;
  return value;
}

// The cells of every column: cells[figure][row].
struct TableCells {
  // The figure comes first so that the rows of one figure lie next to each other. The strip
  // printer can then walk them from a single pointer in steps of kCell.
  char cells[kFigures][kRows][kCell];
};

// With a comma for every three digits, 30 digits need 39 characters and just fit beside the
// terminator, while 31 digits do not. An empty sum that yields no text is shown as "0".
void grouped(const char* digits, char (&cell)[kCell]) {
  if (zel_str_AddSplitterToNumberString(cell, sizeof cell, digits, ',', 3) != ZEL_OK ||
      cell[0] == '\0') {
    // A sum too long for its cell keeps its digits whole rather than cut.
    const char* shown = digits[0] != '\0' ? digits : "0";
    const size_t length = strnlen(shown, sizeof cell - 1);
    std::memcpy(cell, shown, length);
    cell[length] = '\0';
    ZEL_LOG(ZEL_LOG_WARNING, "sum of %zu digits printed without separators", strlen(digits));
  }
}

// Asks the summary for one family and spreads its results over that row of all eight figures. If
// the summary fails, the row is left unchanged and its code is returned.
ResultCode fill_row(const ReportTableCalls& c, ReportFilter* filter, ReportSubtype subtype,
                    size_t row, TableCells* table) {
  uint32_t all = 0;
  uint32_t successful = 0;
  char sums[6][kCell] = {};
  const ResultCode result =
      c.summary(filter, subtype, &all, &successful, sums[0], kCell, sums[1], kCell, sums[2], kCell,
                sums[3], kCell, sums[4], kCell, sums[5], kCell);
  if (result != ZEL_OK) return result;
  snprintf(table->cells[kSuccessful][row], kCell, "%u", static_cast<unsigned>(successful));
  // Failures are derived from the totals: 10 transactions with 8 successful give 2. The comparison
  // keeps the unsigned subtraction from wrapping to a huge number.
  snprintf(table->cells[kFailed][row], kCell, "%u",
           static_cast<unsigned>(all >= successful ? all - successful : 0));
  for (size_t sum = 0; sum < 6; ++sum) grouped(sums[sum], table->cells[kRealSum + sum][row]);
  return ZEL_OK;
}

// The printout's end: each step stops the table only when the printer is
// unusable.
ResultCode print_end(const ReportTableCalls& c) {
  if (c.feed(1) == ZEL_PRINTER_UNUSABLE) return ZEL_PRINTER_UNUSABLE;
  if (c.company_logo(kCompanyLogoKind) == ZEL_PRINTER_UNUSABLE) return ZEL_PRINTER_UNUSABLE;
  if (c.gap(1) == ZEL_PRINTER_UNUSABLE) return ZEL_PRINTER_UNUSABLE;
  if (c.start_print() == ZEL_PRINTER_UNUSABLE) return ZEL_PRINTER_UNUSABLE;
  return ZEL_OK;
}

// Prints the title strip, collects all the figures row by row, then prints them column by column.
// Each strip needs one figure from all the rows, so the table has to be complete before the first
// value strip.
ResultCode print_table(const ReportTableCalls& c, ReportFilter* filter) {
  int32_t kinds = 0;
  ResultCode result = c.titles(filter, &kinds, kTitleWidth, 0);
  if (result != ZEL_OK) return result;
  // The ticket setting is consulted just when "subsidy$en" is 0; otherwise it is held at 0, so the
  // two subsidy layouts exclude each other.
  const Settings s{setting("cre"), setting("ulmir"), setting("subsidy$en"),
                   setting("subsidy$en") == 0 ? setting("subsidytkt$en") : 0};
  const size_t rows = s.ulmir == 1 || s.ulmir == 2 ? kRows : kRows - 1;
  // Eight figures of six 40-byte cells take 1920 bytes. The table lives on the stack, and this
  // check stops the build if added rows or figures make it too large.
  static_assert(sizeof(TableCells) < 4096);
  TableCells table{};
  for (size_t row = 0; row < rows; ++row) {
    ReportSubtype subtype = kRowSubtypes[row];
    // The last row is stored as 9 and is replaced before the query: 17 when "ulmir" is 1,
    // otherwise 18. The loop reaches it just when "ulmir" is 1 or 2.
    if (subtype == 9) subtype = s.ulmir == 1 ? 17 : 18;
    result = fill_row(c, filter, subtype, row, &table);
    if (result != ZEL_OK) return result;
  }
  if (s.ulmir == 2) {
    char dash[kCell];
    char text[ZEL_I18N_TEXT_SIZE];
    snprintf(dash, sizeof dash, "%s", zel_i18n_gettext(ZEL_TEXT_KEY("dash x 8"), text));
    // With six rows this covers rows 1 to 4, so the discount stays visible for the first kind and
    // for the credit purchase. The merchant's share below loses rows 0 to 4 and remains for the
    // credit purchase alone.
    for (size_t row = 1; row + 1 < rows; ++row) {
      memcpy(table.cells[kDiscountSum][row], dash, kCell);
    }
    for (size_t row = 0; row + 1 < rows; ++row) memcpy(table.cells[kMerchantSum][row], dash, kCell);
  }
  for (const Column& column : kColumns) {
    if (!column.printed(s)) continue;
    result = c.structure(&table.cells[column.figure][0][0], kCell, static_cast<int32_t>(rows),
                         column.title_key, column.width);
    // A failed strip ends the table at once, so print_end neither feeds the paper nor starts the
    // print.
    if (result != ZEL_OK) return result;
  }
  return print_end(c);
}

}  // namespace

// The struct is copied, so the caller's object need not outlive this call. Passing null brings all
// the real calls back.
void zel_report_set_table_calls(const ReportTableCalls* stand_ins) {
  g_calls = stand_ins != nullptr ? *stand_ins : ReportTableCalls{};
}

ResultCode zel_report_SetFilter_Start_End_datetime(ReportFilter* filter) {
  if (filter == nullptr) return ZEL_BAD_ARGUMENT;
  DateTimeRecord today{};
  const ResultCode clock = zel_datetime_GetJalaliDateTime(&today);
  if (clock != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "can not get current time | ret is %d ", clock);
    return clock;
  }
  char label[ZEL_I18N_TEXT_SIZE];
  DateTimeRecord start = today;
  ResultCode result = zel_widget_get_date(
      nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("tarikh shoro colon"), label), &start, 0, 1, kEntryMs);
  if (result != ZEL_OK) return result;
  if (filter->with_times == 1) {
    result = zel_widget_get_time(nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("saat shoro colon"), label),
                                 &start, 0, nullptr, kEntryMs);
    if (result != ZEL_OK) return result;
    start.second = 0;
  }
  // From here on the filter has changed: if the end entry is then cancelled or fails, the new
  // start date stays in it.
  zel_datetime_ConvertJalaliToGregorian(start, &filter->start);
  DateTimeRecord end = today;
  result = zel_widget_get_date(nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("tarikh payan colon"), label),
                               &end, 0, 1, kEntryMs);
  if (result != ZEL_OK) return result;
  if (filter->with_times == 1) {
    result = zel_widget_get_time(nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("saat payan colon"), label),
                                 &end, 0, nullptr, kEntryMs);
    if (result != ZEL_OK) return result;
    // The time is written after the conversion, from the values as entered, so the result does not
    // depend on what the conversion does with the time fields.
    filter->start.hour = start.hour;
    filter->start.minute = start.minute;
    filter->start.second = 0;
    // The end minute counts in full, so a range from 14:30 to 14:30 covers 60 seconds and passes
    // the order check.
    end.second = 59;
  } else {
    filter->start.hour = 0;
    filter->start.minute = 0;
    filter->start.second = 0;
    end.hour = 23;
    end.minute = 59;
    end.second = 59;
  }
  zel_datetime_ConvertJalaliToGregorian(end, &filter->end);
  filter->end.hour = end.hour;
  filter->end.minute = end.minute;
  filter->end.second = end.second;
  if (zel_datetime_CompareDateTime(filter->start, filter->end) == 2) {
    calls().message(ZEL_TEXT_KEY("tarikh na motabar ast"));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// With given at 0 the range comes from the dialog, the start, end and shift arguments are ignored,
// and the shift number stays 0. Otherwise the arguments are taken as they are, without an order
// check.
ResultCode zel_report_PrintTransactionTable(uint8_t given, uint8_t with_time, DateTimeRecord start,
                                            DateTimeRecord end, uint32_t shift_number) {
  const ReportTableCalls c = calls();
  ReportFilter filter{};
  filter.with_times = with_time;
  if (given == 0) {
    // Whatever code the dialog returned, the caller sees ZEL_GENERIC_FAILURE, and the printing
    // error below is not shown for it.
    if (zel_report_SetFilter_Start_End_datetime(&filter) != ZEL_OK) return ZEL_GENERIC_FAILURE;
  } else {
    filter.start = start;
    filter.end = end;
    filter.shift_number = shift_number;
  }
  const ResultCode result = print_table(c, &filter);
  // A generic failure and a cancel return without this message; other failures of the table show
  // it, and the code reaches the caller either way.
  if (result != ZEL_OK && result != ZEL_GENERIC_FAILURE && result != ZEL_CANCELLED) {
    c.message(ZEL_TEXT_KEY("khata dar chap e gozareh"));
  }
  return result;
}
