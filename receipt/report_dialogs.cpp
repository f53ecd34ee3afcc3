// The report dialogs: a report kind turned into the journal rows of its
// report (a filter, one loaded record, or a filter with the success sums),
// the show-or-print question, and the general report's step machine with
// previous, next and cancel.
#include "receipt/report_dialogs.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/datetime.h"
#include "core/debug.h"
#include "core/system.h"
#include "financial/transaction.h"
#include "receipt/report_layout.h"
#include "receipt/report_print.h"
#include "receipt/summary_table.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/masked_entry.h"

namespace {

constexpr const char* kC = "configuration";
// Time-outs in milliseconds: a minute for most entries, half of that for each amount.
constexpr uint32_t kEntryMs = 60000;
constexpr uint32_t kAmountMs = 30000;
constexpr uint16_t kAmountDigits = 11;
constexpr uint16_t kTrackingDigits = 10;
constexpr uint16_t kCardDigits = 16;
// Room in the success list's arrays. It must stay at least as large as the item table in
// zel_report_get_succ_report_subtype, whose loop fills the arrays without a bounds check.
constexpr size_t kSubtypeItems = 20;
constexpr size_t kTitleSize = 256;

constexpr ReportKind kToday = 2;
constexpr ReportKind kSuccessful = 3;
constexpr ReportKind kDates = 10;
constexpr ReportKind kByReference = 11;
constexpr ReportKind kLastRow = 12;
constexpr ReportKind kTimesToday = 14;
constexpr ReportKind kDatesWithTimes = 15;
constexpr ReportKind kLastTen = 25;

// Fills the filter's type slots exactly, so it can be copied over them whole with no zero slot
// left.
constexpr uint32_t kPurchaseTypes[ZEL_REPORT_FILTER_TYPES] = {33, 39321, 12697, 153, 57, 8857};

ReportDialogCalls g_stand_ins{};

// Returns a copy of the installed call table with each null member replaced by the real dialog,
// printer or browser function. An override table may therefore set just the calls it wants to
// replace, and a dialog keeps the set it started with even if the table changes meanwhile.
ReportDialogCalls calls() {
  ReportDialogCalls c = g_stand_ins;
  if (c.message == nullptr) c.message = zel_report_show_message;
  if (c.show_or_print == nullptr) c.show_or_print = zel_widget_select_show_or_print_info;
  if (c.select == nullptr) c.select = zel_widget_select_old_api;
  if (c.list_menu == nullptr) c.list_menu = zel_widget_list_menu_ex;
  if (c.get_number == nullptr) c.get_number = zel_widget_get_number;
  if (c.get_date == nullptr) c.get_date = zel_widget_get_date;
  if (c.get_time == nullptr) c.get_time = zel_widget_get_time;
  if (c.get_amount == nullptr) c.get_amount = zel_widget_get_amount;
  if (c.date_range == nullptr) c.date_range = zel_report_SetFilter_Start_End_datetime;
  if (c.print_daily == nullptr) c.print_daily = zel_report_print_daily;
  if (c.print_successful == nullptr) c.print_successful = zel_report_print_successful;
  if (c.print_general == nullptr) c.print_general = zel_report_PrintReports_ByFilter;
  if (c.reprint == nullptr) c.reprint = zel_report_print_TransactionReport;
  if (c.browse == nullptr) c.browse = zel_report_show_details;
  if (c.show_detail == nullptr) c.show_detail = zel_receipt_report_showDetail;
  return c;
}

// A setting that cannot be read counts as 0, which the callers treat as a service not offered.
int32_t setting(const char* key) {
  int32_t value = 0;
  if (zel_config_get_number(kC, key, &value) != ZEL_OK) value = 0;
  return value;
}

// Stays silent for a generic failure and for a cancelled dialog; every other code brings up the
// print error message.
void error_unless_quiet(const ReportDialogCalls& c, ResultCode result) {
  if (result != ZEL_GENERIC_FAILURE && result != ZEL_CANCELLED) {
    c.message(ZEL_TEXT_KEY("khata dar chap e gozareh"), ZEL_MESSAGE_ERROR);
  }
}

// The rows the filter selects, all statuses and types: 0 when there are any.
ResultCode count_rows(const ReportDialogCalls& c, ReportFilter* filter) {
  uint32_t count = 0;
  const ResultCode counted = zel_report_count(filter, &count);
  if (counted != ZEL_OK) {
    c.message(ZEL_TEXT_KEY("khata dar chap e gozareh"), ZEL_MESSAGE_ERROR);
    return counted;
  }
  // An empty selection is reported here, before the show-or-print question is asked, so the user
  // never picks an output for a report without rows.
  if (count == 0) {
    c.message(ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_GENERIC_FAILURE;
  }
  return ZEL_OK;
}

ResultCode read_clock(DateTimeRecord* now) {
  const ResultCode clock = zel_sys_get_datetime(now);
  if (clock != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "can not get current time | ret is %d ", clock);
  return clock;
}

void set_time(DateTimeRecord* when, uint8_t hour, uint8_t minute, uint8_t second) {
  when->hour = hour;
  when->minute = minute;
  when->second = second;
}

}  // namespace

// Copies the table, so the caller's object need not outlive the call. Null brings all the real
// functions back.
void zel_report_set_dialog_calls(const ReportDialogCalls* stand_ins) {
  g_stand_ins = stand_ins != nullptr ? *stand_ins : ReportDialogCalls{};
}

ResultCode zel_report_get_subtype_title(ReportKind kind, char* title, size_t size) {
  if (kind != kLastRow || title == nullptr) return ZEL_FAILURE;
  zel_i18n_gettext(ZEL_TEXT_KEY("akharin tarakonesh"), title, size);
  return ZEL_OK;
}

// Sets the date bounds for one of the four time kinds, then counts the rows so that an empty range
// fails here. A clock failure keeps its own code; a range or time entry that fails, is cancelled
// or times out becomes a generic failure.
ResultCode zel_report_filter_time_range(ReportKind kind, ReportFilter* filter) {
  const ReportDialogCalls c = calls();
  ResultCode result = ZEL_OK;
  switch (kind) {
    case kToday: {
      DateTimeRecord now{};
      result = read_clock(&now);
      if (result != ZEL_OK) return result;
      // Both bounds take today's date from one clock reading, so they cannot fall on different
      // days; the times are then widened to 00:00:00 and 23:59:59.
      filter->start = filter->end = now;
      set_time(&filter->start, 0, 0, 0);
      set_time(&filter->end, 23, 59, 59);
      break;
    }
    case kDates:
    case kDatesWithTimes:
      filter->with_times = kind == kDatesWithTimes ? 1 : 0;
      result = c.date_range(filter);
      break;
    case kTimesToday: {
      DateTimeRecord now{};
      result = read_clock(&now);
      if (result != ZEL_OK) return result;
      filter->start = filter->end = now;
      char label[ZEL_I18N_TEXT_SIZE];
      result = c.get_time(nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("saat shoro colon"), label),
                          &filter->start, 1, nullptr, kEntryMs);
      if (result == ZEL_OK) {
        result = c.get_time(nullptr, zel_i18n_gettext(ZEL_TEXT_KEY("saat payan colon"), label),
                            &filter->end, 1, nullptr, kEntryMs);
      }
      // Both bounds were copied from the clock and carry its seconds. At 14:07:42, entries of
      // 08:30 and 12:00 have to become 08:30:00 and 12:00:00.
      filter->start.second = 0;
      filter->end.second = 0;
      break;
    }
    default:
      return ZEL_GENERIC_FAILURE;
  }
  if (result != ZEL_OK) return ZEL_GENERIC_FAILURE;
  // Set after the dialogs, so that nothing they leave in these two fields narrows the count or the
  // later report.
  filter->status = 0;
  filter->types[0] = 0;
  return count_rows(c, filter);
}

ResultCode zel_report_ask_reference(ReportKind kind, TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const ReportDialogCalls c = calls();
  ResultCode loaded = ZEL_GENERIC_FAILURE;
  if (kind == kByReference) {
    char label[ZEL_I18N_TEXT_SIZE];
    // Ten digits, the terminating NUL and one spare byte.
    char digits[kTrackingDigits + 2] = {};
    const ResultCode entered =
        c.get_number("", zel_i18n_gettext(ZEL_TEXT_KEY("shomareye peygiri"), label), digits,
                     sizeof digits, 1, kTrackingDigits, 0, kEntryMs);
    // An empty text must not go on to zel_report_transaction_get, which takes it as a request for
    // the last row: the user would get a receipt nobody asked for.
    if (entered != ZEL_OK || digits[0] == '\0') return ZEL_GENERIC_FAILURE;
    loaded = zel_report_transaction_get(digits, record);
  } else if (kind == kLastRow) {
    loaded = zel_report_get_final_transaction(record);
  } else {
    return ZEL_GENERIC_FAILURE;
  }
  // A missing row and a database error look the same to the user and to the caller: one message
  // and a generic failure.
  if (loaded != ZEL_OK) {
    c.message(ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_GENERIC_FAILURE;
  }
  return ZEL_OK;
}

// Looks the row up first and prints only when it was loaded; the message for a missing row has
// been shown by then.
ResultCode zel_report_RePrintTransactionReport(ReportKind kind) {
  auto record = std::make_unique<TransactionRecord>();
  const ResultCode found = zel_report_ask_reference(kind, record.get());
  if (found != ZEL_OK) return found;
  return calls().reprint(record.get());
}

// Builds the list from the services switched on in configuration and maps the chosen position back
// to a subtype. With only "pe" and "bpe" on, the list holds subtypes 4, 5, 8 and 24, so position 1
// gives 5.
ResultCode zel_report_get_succ_report_subtype(ReportSubtype* subtype) {
  const ReportDialogCalls c = calls();
  struct Item {
    // Null marks an entry that is offered whatever the configuration says. Two entries have it, so
    // the list is never empty and the first code is always filled.
    const char* setting;
    const char* key;
    ReportSubtype subtype;
  };
  static constexpr Item kItems[] = {
      {"pe", ZEL_TEXT_KEY("kharid"), 4},
      {"eve", ZEL_TEXT_KEY("kharid sharj"), 6},
      {"tue", ZEL_TEXT_KEY("kharid sharj mostaghim"), 7},
      {"bpe", ZEL_TEXT_KEY("ghabz"), 5},
      {"ulmir", ZEL_TEXT_KEY("kharid ulmiri"), 9},
      {nullptr, ZEL_TEXT_KEY("kharid baste interneti"), 8},
      {nullptr, ZEL_TEXT_KEY("hameye tarakoneshhaye movafagh"), 24},
  };
  char items[kSubtypeItems][64] = {};
  ReportSubtype codes[kSubtypeItems] = {};
  uint32_t count = 0;
  for (const Item& item : kItems) {
    if (item.setting != nullptr) {
      const int32_t value = setting(item.setting);
      // "ulmir" is a mode rather than a switch: zel_report_Prepare_SuccTransactions has a subtype
      // for the values 1 and 2 alone, so other values hide the item.
      const bool offered = std::strcmp(item.setting, "ulmir") == 0 ? value == 1 || value == 2
                                                                    : value != 0;
      if (!offered) continue;
    }
    zel_i18n_gettext(item.key, items[count], sizeof items[count]);
    codes[count++] = item.subtype;
  }
  char title[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(ZEL_TEXT_KEY("entekhab tarakonesh"), title);
  // strncat's limit excludes the NUL it appends, hence the extra 1 taken off the space left.
  std::strncat(title, " :", sizeof title - std::strlen(title) - 1);
  uint8_t chosen = 0;
  const ResultCode result = c.select(title, &chosen, items, count, 0, 0, kEntryMs);
  ZEL_LOG(ZEL_LOG_INFO, "output : %d, ret = %d ", chosen, result);
  // Written even when the selection failed or was left, with the first code standing for an
  // out-of-range position. Callers have to check the result before they use it.
  if (subtype != nullptr) *subtype = codes[chosen < count ? chosen : 0];
  return result;
}

// Asks for the subtype, then the dates, and fills the sums in one summary call. That call also
// leaves the subtype's types and status 1 in the filter, so printing or browsing with it
// afterwards reads the same successful rows that were summed.
ResultCode zel_report_Prepare_SuccTransactions(ReportKind, ReportFilter* filter, ReportSums sums) {
  const ReportDialogCalls c = calls();
  ReportSubtype subtype = 0;
  ResultCode result = zel_report_get_succ_report_subtype(&subtype);
  if (result != ZEL_OK) {
    // Leaving the list, by key or by its time-out, prints nothing to fail.
    if (result != ZEL_TIMEOUT) error_unless_quiet(c, result);
    return result;
  }
  filter->with_times = 0;
  if (c.date_range(filter) != ZEL_OK) return ZEL_GENERIC_FAILURE;
  const int32_t ulmir = setting("ulmir");
  // 9 exists only in the selection list; the summary knows 17 and 18 instead. The setting decides:
  // 1 gives 17, 2 gives 18.
  if (subtype == 9) subtype = ulmir == 1 ? 17 : ulmir == 2 ? 18 : subtype;
  uint32_t all = 0;
  uint32_t successful = 0;
  // The sums arrive in this order: real, discount, amount, merchant, subsidy discount, subsidy
  // amount. The log lines below and the printer call in zel_report_print_or_show rely on these
  // positions.
  result = zel_report_get_summery_ex(filter, subtype, &all, &successful, sums[0],
                                     ZEL_REPORT_SUM_SIZE, sums[1], ZEL_REPORT_SUM_SIZE, sums[2],
                                     ZEL_REPORT_SUM_SIZE, sums[3], ZEL_REPORT_SUM_SIZE, sums[4],
                                     ZEL_REPORT_SUM_SIZE, sums[5], ZEL_REPORT_SUM_SIZE);
  if (result != ZEL_OK) {
    error_unless_quiet(c, result);
    return result;
  }
  ZEL_LOG(ZEL_LOG_INFO, "All Reports Count: %u", all);
  ZEL_LOG(ZEL_LOG_INFO, "Success Reports Count: %u", successful);
  ZEL_LOG(ZEL_LOG_INFO, "All real Amount: %s", sums[0]);
  ZEL_LOG(ZEL_LOG_INFO, "All total Amount: %s", sums[2]);
  // Tests the successful count, not the full one: a range holding nothing but failed transactions
  // has nothing to sum.
  if (successful == 0) {
    c.message(ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_GENERIC_FAILURE;
  }
  return ZEL_OK;
}

// Asks for the lower bound, then the upper, and stops at the first entry that does not succeed.
// The minimum may already be in the filter by then, so a caller should drop the filter on failure.
ResultCode zel_report_SetFilter_minmax_amount(ReportFilter* filter) {
  const ReportDialogCalls c = calls();
  char prompt[ZEL_I18N_TEXT_SIZE];
  char unit[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(ZEL_TEXT_KEY("rial"), unit);
  ResultCode result =
      c.get_amount("", zel_i18n_gettext(ZEL_TEXT_KEY("hadaghal mablagh"), prompt), unit,
                   filter->minimum_amount, sizeof filter->minimum_amount, kAmountDigits, kAmountMs);
  if (result != ZEL_OK) return result;
  return c.get_amount("", zel_i18n_gettext(ZEL_TEXT_KEY("hadaksar mablagh"), prompt), unit,
                      filter->maximum_amount, sizeof filter->maximum_amount, kAmountDigits,
                      kAmountMs);
}

ResultCode zel_report_filter_amount_range(ReportKind kind, ReportFilter* filter) {
  const ReportDialogCalls c = calls();
  // Clears every slot first, because kinds 20 to 22 set just the first one and types left from
  // earlier use would widen the report.
  std::memset(filter->types, 0, sizeof filter->types);
  switch (kind) {
    case 19:
      std::memcpy(filter->types, kPurchaseTypes, sizeof filter->types);
      break;
    case 20:
      filter->types[0] = 37;
      break;
    case 21:
      filter->types[0] = 61;
      break;
    case 22:
      filter->types[0] = 294;
      break;
    default:
      return ZEL_GENERIC_FAILURE;
  }
  filter->status = 1;
  if (zel_report_SetFilter_minmax_amount(filter) != ZEL_OK) return ZEL_GENERIC_FAILURE;
  return count_rows(c, filter);
}

// Relies on the caller passing an otherwise empty filter, since any other condition would limit
// which rows the ten are taken from. A failed count is returned without a message.
ResultCode zel_report_filter_last_ten(ReportFilter* filter) {
  const ReportDialogCalls c = calls();
  filter->status = 0;
  filter->row_limit = 10;
  uint32_t count = 0;
  const ResultCode counted = zel_report_count(filter, &count);
  if (counted != ZEL_OK) return counted;
  if (count == 0) {
    c.message(ZEL_TEXT_KEY("etelaat mojood nist"), ZEL_MESSAGE_ERROR);
    return ZEL_GENERIC_FAILURE;
  }
  return ZEL_OK;
}

namespace {

// Wider than its name: it picks the kinds whose rows go to the daily printer, which include the
// amount ranges and the last ten rows.
bool is_date_report(ReportKind kind) {
  return kind == kToday || kind == kDates || kind == kTimesToday || kind == kDatesWithTimes ||
         (kind >= 19 && kind <= 22) || kind == kLastTen;
}

}  // namespace

// Prepares the data first, asks show or print second, and outputs last. Depending on the kind, the
// data is in the filter, in the loaded record, or in the filter together with the sums; the output
// branches below must pick the same one.
ResultCode zel_report_print_or_show(ReportKind kind, const char* title) {
  const ReportDialogCalls c = calls();
  ReportFilter filter{};
  auto record = std::make_unique<TransactionRecord>();
  ReportSums sums{};
  ResultCode result = ZEL_OK;
  if (kind == kToday || kind == kDates || kind == kTimesToday || kind == kDatesWithTimes) {
    result = zel_report_filter_time_range(kind, &filter);
  } else if (kind == kSuccessful) {
    result = zel_report_Prepare_SuccTransactions(kind, &filter, sums);
  } else if (kind == kByReference || kind == kLastRow) {
    result = zel_report_ask_reference(kind, record.get());
  } else if (kind >= 19 && kind <= 22) {
    result = zel_report_filter_amount_range(kind, &filter);
  } else if (kind == kLastTen) {
    result = zel_report_filter_last_ten(&filter);
  }
  if (result != ZEL_OK) return result;

  char list_title[kTitleSize] = {};
  if (title != nullptr && title[0] != '\0') {
    snprintf(list_title, sizeof list_title, "%s", title);
  } else {
    zel_i18n_gettext(ZEL_TEXT_KEY("noe gozareh"), list_title, sizeof list_title);
  }
  uint8_t chosen = 0;
  // Leaving the question is a normal end, so it is answered with ZEL_OK and no output.
  if (c.show_or_print(&chosen, list_title) != ZEL_OK) return ZEL_OK;

  if (chosen == 1) {
    ZEL_LOG(ZEL_LOG_INFO, "Print report start...");
    if (is_date_report(kind)) return c.print_daily(kind, filter);
    if (kind == kByReference || kind == kLastRow) return c.reprint(record.get());
    if (kind == kSuccessful) return c.print_successful(filter, sums[0], sums[1], sums[2], sums[3]);
    return ZEL_OK;
  }
  // For these two kinds only the record was loaded. The filter is still empty and would make the
  // browser list every row.
  if (kind == kByReference || kind == kLastRow) return c.show_detail(record.get(), nullptr);
  return c.browse(&filter);
}

namespace {

// The values index the transition table, so its rows must stay in this order. kDone ends the loop.
enum GeneralStep : uint16_t { kKind, kStatus, kCard, kStart, kEnd, kDone };

// Per step: where the previous key, the next key (or a confirmed entry) and
// cancel or the time-out lead.
struct GeneralReportTransition {
  uint16_t previous;
  uint16_t next;
  uint16_t cancel;
};

struct GeneralChoice {
  uint32_t type;
  uint32_t company;
};

// The kind menu's item parameters.
constexpr GeneralChoice kGeneralChoices[] = {
    {0, 0}, {33, 0}, {133, 0}, {135, 0}, {35, 0}, {37, 0}, {37, 9912}, {37, 9935}, {37, 9920},
};

// Lives through the whole dialog, so answers already given survive when the user steps back and
// forth.
struct GeneralDialog {
  ReportDialogCalls c;
  ReportFilter filter{};
  // Starting routes; ask_kind changes two of them to suit the chosen kind. The first step's
  // previous is itself, so the previous key can never leave the dialog.
  GeneralReportTransition table[kDone + 1] = {
      {kKind, kStatus, kDone}, {kKind, kCard, kDone}, {kStatus, kStart, kDone},
      {kCard, kEnd, kDone},    {kStart, kDone, kDone}, {kDone, kDone, kDone},
  };
  // The dates as the user typed them, kept beside the filter's Gregorian bounds to prefill the
  // entry on a return and to compare the two ends.
  DateTimeRecord start_jalali{};
  DateTimeRecord end_jalali{};
  // Direction of the last move, needed by a step that passes itself over.
  bool moving_back = false;
};

ResultCode ask_kind(GeneralDialog* d) {
  uint32_t id = zel_menu_find_id_by_name("gozaresh-jame");
  const ResultCode result = d->c.list_menu(&id, 1, kEntryMs);
  if (result != ZEL_OK) {
    if (result == ZEL_FAILURE || result == ZEL_GENERIC_FAILURE) {
      // Nothing to choose from: repeating the step would never end.
      ZEL_LOG(ZEL_LOG_WARNING, "report kind menu cannot be shown: %d", result);
      return ZEL_CANCELLED;
    }
    return result;
  }
  const MenuRecord* item = zel_menu_get_menu(id);
  const uint32_t parameter = item != nullptr ? item->parameter : 0;
  // The chosen item's parameter is an index: 6 gives type 37 with company 9912. An index past the
  // table, like a missing item, gives zeros, which add no condition.
  const GeneralChoice choice =
      parameter < std::size(kGeneralChoices) ? kGeneralChoices[parameter] : GeneralChoice{0, 0};
  d->filter.types[0] = choice.type;
  d->filter.company_id = choice.company;
  // Paper-roll and support requests carry no card: skip its step both ways.
  const bool no_card = choice.type == 133 || choice.type == 135;
  // Both branches are written each time, because the user can come back and pick another kind. For
  // type 133 the path is kind, status, start, end; for type 33 the card step returns between
  // status and start.
  d->table[kStatus].next = no_card ? kStart : kCard;
  d->table[kStart].previous = no_card ? kStatus : kCard;
  return ZEL_OK;
}

ResultCode ask_status(GeneralDialog* d) {
  uint32_t id = zel_menu_find_id_by_name("report-vaziat");
  const ResultCode result = d->c.list_menu(&id, 1, kEntryMs);
  if (result == ZEL_GENERIC_FAILURE || result == ZEL_FAILURE) {
    // A status menu without items: every status, and on in the direction
    // the user was going.
    ZEL_LOG(ZEL_LOG_INFO, "no status to choose: all statuses");
    d->filter.status = 0;
    // Answers as if the user had pressed the previous or next key. A fixed direction would trap a
    // user going back from the card step, sending them forward again each time.
    return d->moving_back ? ZEL_KEY_X : ZEL_KEY_W;
  }
  if (result == ZEL_OK) {
    const MenuRecord* item = zel_menu_get_menu(id);
    d->filter.status = item != nullptr ? item->parameter : 0;
  }
  return result;
}

ResultCode ask_card(GeneralDialog* d) {
  char label[ZEL_I18N_TEXT_SIZE];
  char card[sizeof d->filter.card_number] = {};
  const ResultCode result =
      d->c.get_number("", zel_i18n_gettext(ZEL_TEXT_KEY("shomareye card"), label), card,
                      sizeof card, kCardDigits, kCardDigits, 1, kEntryMs);
  // Copied only when confirmed, so moving on or back with a key keeps the number entered before.
  if (result == ZEL_OK) std::memcpy(d->filter.card_number, card, sizeof card);
  std::memset(card, 0, sizeof card);
  return result;
}

// Asks for one bound in the Jalali calendar and stores it in Gregorian form. A start of 1403/01/01
// becomes 2024-03-20 00:00:00. When the entry is left by a key, nothing is stored, and a bound
// that was never set adds no condition.
ResultCode ask_date(GeneralDialog* d, bool end) {
  char label[ZEL_I18N_TEXT_SIZE];
  DateTimeRecord* jalali = end ? &d->end_jalali : &d->start_jalali;
  DateTimeRecord entered = *jalali;
  const char* key = end ? ZEL_TEXT_KEY("tarikh payan colon") : ZEL_TEXT_KEY("tarikh shoro colon");
  const ResultCode result =
      d->c.get_date(nullptr, zel_i18n_gettext(key, label), &entered, 1, 1, kEntryMs);
  if (result != ZEL_OK) return result;
  *jalali = entered;
  DateTimeRecord* bound = end ? &d->filter.end : &d->filter.start;
  zel_datetime_ConvertJalaliToGregorian(entered, bound);
  if (end) {
    // The time is set after the conversion, which writes to the same record; the last second makes
    // the end day count in full.
    set_time(bound, 23, 59, 59);
    if (zel_datetime_CompareDate(d->start_jalali, d->end_jalali) == 2) {
      d->c.message(ZEL_TEXT_KEY("tarikh na motabar ast"), ZEL_MESSAGE_ERROR);
      // Makes the loop ask for the end date again, prefilled with the rejected one since it is
      // already stored.
      return ZEL_UNCHANGED;
    }
  } else {
    set_time(bound, 0, 0, 0);
  }
  return ZEL_OK;
}

ResultCode run_step(GeneralDialog* d, uint16_t step) {
  switch (step) {
    case kKind:
      return ask_kind(d);
    case kStatus:
      return ask_status(d);
    case kCard:
      return ask_card(d);
    case kStart:
      return ask_date(d, false);
    default:
      return ask_date(d, true);
  }
}

}  // namespace

// Runs the steps until kDone, letting each result code choose the route out of the current step.
// The answer is ZEL_OK even when the user cancels or the print fails.
ResultCode zel_report_get_general_report() {
  auto d = std::make_unique<GeneralDialog>();
  d->c = calls();
  uint16_t step = kKind;
  ResultCode code = ZEL_OK;
  while (step != kDone) {
    code = run_step(d.get(), step);
    // Looked up after the step has run, since ask_kind may have just changed the table.
    const GeneralReportTransition& moves = d->table[step];
    if (code == ZEL_OK || code == ZEL_KEY_W) {
      step = moves.next;
      d->moving_back = false;
      ZEL_LOG(ZEL_LOG_INFO, "ok / next clicked, next state: %d", step);
    } else if (code == ZEL_KEY_X) {
      step = moves.previous;
      d->moving_back = true;
      ZEL_LOG(ZEL_LOG_INFO, "prev clicked, next state: %d", step);
    } else if (code == ZEL_CANCELLED || code == ZEL_TIMEOUT) {
      step = moves.cancel;
      ZEL_LOG(ZEL_LOG_INFO, "cancel clicked / timeout, next state: %d", step);
    } else if (code != ZEL_UNCHANGED) {
      ZEL_LOG(ZEL_LOG_WARNING, "unknown result: %d", code);
    }
    ZEL_LOG(ZEL_LOG_INFO, "next state: %d", step);
  }
  // Cancel and time-out lead to kDone as well, so the last code is what tells a completed dialog
  // from an abandoned one.
  if (code == ZEL_OK || code == ZEL_KEY_W) d->c.print_general(&d->filter);
  std::memset(d->filter.card_number, 0, sizeof d->filter.card_number);
  return ZEL_OK;
}
