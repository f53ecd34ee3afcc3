// The report dialogs over a journal fixture with the clock set: the widgets,
// the printers and the browser stand in with scripted answers, so that each
// kind shows which filter or record it hands on, which questions it asks
// and which messages it shows. A few cases run on the real widgets with
// typed keys.
#include "receipt/report_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "financial/transaction.h"
#include "receipt/report_print.h"
#include "receipt/summary_table.h"
#include "shell/fmenu.h"
#include "storage/config.h"
#include "support/input.h"
#include "tests/receipt/report_fixture.h"

namespace {

using Lines = std::vector<std::string>;
constexpr const char* kC = "configuration";

// One scripted reply to one question. Which fields count depends on the widget that asks: an index
// for lists, text for numbers, date for dates and times. A code other than 0 means the user left
// or the entry was refused.
struct Answer {
  // Not explicit, so a bare code is enough in a list of answers. Answer{} is success with index 0,
  // and Answer{0, 4} picks the fifth entry.
  Answer(ResultCode answered = 0, int index = 0) : code(answered), chosen(index) {}
  ResultCode code;
  int chosen;              // list index or show (0) / print (1)
  std::string text;        // typed digits, or the menu item's name
  DateTimeRecord date{};   // a Jalali date or a time
};

// Both sides of one dialog run: the answers still to give, taken from the front, and what the
// dialog did with them. A test fills the first, makes the call and compares the rest.
struct Script {
  std::deque<Answer> answers;
  Lines asked;             // every question, in order
  Lines messages;
  Lines items;             // the subtype list offered
  std::vector<std::pair<uint16_t, uint16_t>> limits;
  Lines printed;           // what the printers and the browser were given
  ReportFilter filter{};
  TransactionRecord record{};
  bool real_status_menu = true;
};
Script* g = nullptr;

// Logs the question, then takes the next answer. With no answers left it replies 4, which the
// dialogs treat as leaving, so an unexpected question ends the dialog and shows up in asked.
Answer next_answer(const std::string& question) {
  g->asked.push_back(question);
  if (g->answers.empty()) return Answer{4};
  Answer a = g->answers.front();
  g->answers.pop_front();
  return a;
}

// Writes both ends of a filter as one text down to the seconds, so a test compares the whole range
// at once.
std::string range(const ReportFilter& f) {
  char text[96];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d..%04d-%02d-%02d %02d:%02d:%02d",
           f.start.year, f.start.month, f.start.day, f.start.hour, f.start.minute, f.start.second,
           f.end.year, f.end.month, f.end.day, f.end.hour, f.end.minute, f.end.second);
  return text;
}

ReportDialogCalls scripted() {
  ReportDialogCalls c{};
  // Keeps the text key and not the translated text, so message checks do not depend on the
  // language file.
  c.message = [](const char* key, MessageKind) { g->messages.emplace_back(key); };
  c.show_or_print = [](uint8_t* chosen, const char* title) {
    const Answer a = next_answer("show-or-print:" + std::string(title));
    *chosen = static_cast<uint8_t>(a.chosen);
    return a.code;
  };
  c.select = [](const char*, uint8_t* chosen, const char (*items)[64], uint32_t count, uint8_t,
                uint8_t, uint32_t) {
    // The items are logged before the answer is taken, so the list is known even when the script
    // leaves it.
    for (uint32_t i = 0; i < count; ++i) g->items.emplace_back(items[i]);
    const Answer a = next_answer("subtype");
    *chosen = static_cast<uint8_t>(a.chosen);
    return a.code;
  };
  // Serves two menus. The status menu is logged and passed to the real widget; any other one is
  // the kind menu and answered from the script.
  c.list_menu = [](uint32_t* id, uint8_t list_keys, uint32_t timeout) -> ResultCode {
    // Decided by the id that comes in, which has to happen before an answer overwrites it.
    if (*id == zel_menu_find_id_by_name("report-vaziat") && g->real_status_menu) {
      g->asked.push_back("status");
      return zel_widget_list_menu_ex(id, list_keys, timeout);
    }
    const Answer a = next_answer("kind");
    // An item by its static id, or by its name when it can be found so.
    if (a.chosen != 0) *id = static_cast<uint32_t>(a.chosen);
    if (!a.text.empty()) *id = zel_menu_find_id_by_name(a.text.c_str());
    return a.code;
  };
  c.get_number = [](const char*, const char* text, char* buffer, size_t size, uint16_t min,
                    uint16_t max, uint8_t, uint32_t) {
    g->limits.emplace_back(min, max);
    const Answer a = next_answer("number:" + std::string(text));
    // Written on success alone, so after a refused entry the caller's buffer still holds what it
    // held before.
    if (a.code == 0) snprintf(buffer, size, "%s", a.text.c_str());
    return a.code;
  };
  c.get_date = [](const char*, const char* text, DateTimeRecord* date, uint8_t, uint8_t,
                  uint32_t) {
    const Answer a = next_answer("date:" + std::string(text));
    if (a.code == 0) {
      // Sets the date alone; the hours, minutes and seconds of the caller's record stay, since the
      // time has an entry of its own.
      date->year = a.date.year;
      date->month = a.date.month;
      date->day = a.date.day;
    }
    return a.code;
  };
  c.get_time = [](const char*, const char* text, DateTimeRecord* t, uint8_t,
                  const DateTimeRecord*, uint32_t) {
    const Answer a = next_answer("time:" + std::string(text));
    if (a.code == 0) {
      t->hour = a.date.hour;
      t->minute = a.date.minute;
      t->second = 0;
    }
    return a.code;
  };
  c.get_amount = [](const char*, const char* text, const char*, char* amount, size_t size,
                    uint16_t digits, uint32_t) {
    // An amount entry has no smallest length, so 1 is noted to give the pair the same form as for
    // numbers.
    g->limits.emplace_back(1, digits);
    const Answer a = next_answer("amount:" + std::string(text));
    if (a.code == 0) snprintf(amount, size, "%s", a.text.c_str());
    return a.code;
  };
  c.date_range = [](ReportFilter* filter) {
    // The number behind "range:" tells whether the dialog asked for times as well.
    const Answer a = next_answer("range:" + std::to_string(filter->with_times));
    if (a.code == 0) {
      // Fills in the whole of the clock's day, so the rows that tests add for that day lie inside.
      filter->start = zel_test_datetime(2024, 3, 1, 0, 0, 0);
      filter->end = zel_test_datetime(2024, 3, 1, 23, 59, 59);
    }
    return a.code;
  };
  c.print_daily = [](ReportKind kind, ReportFilter filter) {
    g->filter = filter;
    g->printed.push_back("daily:" + std::to_string(kind));
    return ResultCode{0};
  };
  c.print_successful = [](ReportFilter filter, const char* real, const char* discount,
                          const char* amount, const char* merchant) {
    g->filter = filter;
    // The four sums are joined in the order real, discount, amount, merchant, so "50000,0,50000,0"
    // means no discount and no merchant part.
    g->printed.push_back("successful:" + std::string(real) + "," + discount + "," + amount +
                         "," + merchant);
    return ResultCode{0};
  };
  c.print_general = [](ReportFilter* filter) {
    g->filter = *filter;
    g->printed.push_back("general");
    return ResultCode{0};
  };
  c.reprint = [](const TransactionRecord* r) {
    // Copied, so the test can look at the record after the dialog has returned.
    g->record = *r;
    g->printed.push_back("reprint:" + std::to_string(r->sequence));
    return ResultCode{0};
  };
  c.browse = [](const ReportFilter* filter) {
    g->filter = *filter;
    g->printed.push_back("browse");
    return ResultCode{0};
  };
  c.show_detail = [](const TransactionRecord* r, const HintBox* hints) {
    // The mark "+hints" shows whether a hint box came along, which tells a single record from one
    // opened with keys to move on.
    g->printed.push_back("one:" + std::to_string(r->sequence) + (hints ? "+hints" : ""));
    return ResultCode{0};
  };
  return c;
}

// Takes a Jalali date, as the entry delivers it: 1402-12-11 is the 2024-03-01 of the test clock.
Answer date_answer(uint16_t year, uint8_t month, uint8_t day) {
  Answer a;
  a.date = zel_test_datetime(year, month, day);
  return a;
}

Answer time_answer(uint8_t hour, uint8_t minute) {
  Answer a;
  a.date = zel_test_datetime(0, 0, 0, hour, minute);
  return a;
}

Answer text_answer(const std::string& text, ResultCode code = 0) {
  Answer a;
  a.code = code;
  a.text = text;
  return a;
}

const Answer kPrint{0, 1};
// The paper-roll item of the general report's kind menu.
const Answer kPaperRolls{0, 102};
const Answer kShow{0, 0};

// The clock is pinned to noon of one day, so "today" is fixed and rows can lie before and after
// the present moment.
const DateTimeRecord kNoon = zel_test_datetime(2024, 3, 1, 12, 0, 0);

// Opens the journal, pins the clock and replaces the dialog calls with the script, so a test is
// three steps: add rows, queue answers, call a kind. Text checks use the shipped language texts.
class ReportDialogs : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    ASSERT_EQ(zel_report_open(), 0);
    zel_sys_set_test_datetime(&kNoon);
    g = &script_;
    const ReportDialogCalls calls = scripted();
    zel_report_set_dialog_calls(&calls);
  }
  void TearDown() override {
    zel_report_set_dialog_calls(nullptr);
    zel_sys_set_test_datetime(nullptr);
    g = nullptr;
    zel_report_close();
    ZelShippedTextsTest::TearDown();
  }
  // Adds one row to the journal. The defaults make it a successful one of 10000 at 10:00 today; a
  // code other than 0, such as 51, makes it unsuccessful.
  static void add(uint32_t sequence, uint32_t type, uint32_t code = 0,
                  DateTimeRecord when = zel_test_datetime(2024, 3, 1, 10, 0, 0),
                  const char* amount = "10000") {
    auto record = make_record(sequence, type, amount);
    record->response_code = code;
    record->date_time = when;
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  }
  // Replaces the answers that are left but keeps the logs, so within one test asked, messages and
  // printed grow from call to call. That is why later checks read back() or clear them first.
  void answers(std::initializer_list<Answer> list) { script_.answers = list; }
  Script script_;
};

// The journal is searched before the user is asked anything: 257 and one message, with no choice
// between show and print.
TEST_F(ReportDialogs, TodayOnAnEmptyJournalAsksNothing) {
  EXPECT_EQ(zel_report_print_or_show(2, ""), 257);
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
  EXPECT_TRUE(script_.asked.empty());
  EXPECT_TRUE(script_.printed.empty());
}

TEST_F(ReportDialogs, TodayCoversTheWholeDayOfTheClock) {
  // The only row of today is an unsuccessful one, and the other lies an hour before midnight of
  // the day before. The report still runs, since this kind counts both outcomes.
  add(1, 33, 51);
  add(2, 33, 0, zel_test_datetime(2024, 2, 29, 23, 0, 0));
  answers({kPrint});
  EXPECT_EQ(zel_report_print_or_show(2, ""), 0);
  EXPECT_EQ(script_.asked, Lines{"show-or-print:" + text("noe gozareh")});
  EXPECT_EQ(script_.printed, Lines{"daily:2"});
  EXPECT_EQ(range(script_.filter), "2024-03-01 00:00:00..2024-03-01 23:59:59");
  // Status 0 leaves the outcome open; kinds limited to successful rows have 1 here.
  EXPECT_EQ(script_.filter.status, 0u);

  answers({kShow});
  EXPECT_EQ(zel_report_print_or_show(2, "own title"), 0);
  EXPECT_EQ(script_.asked.back(), "show-or-print:own title");
  // Show leads to the browser and print to the printer, with the same filter built beforehand.
  EXPECT_EQ(script_.printed.back(), "browse");

  // The question left: 0, nothing printed.
  answers({Answer{10}});
  EXPECT_EQ(zel_report_print_or_show(2, ""), 0);
  EXPECT_EQ(script_.printed.size(), 2u);
}

// Kind 14 asks two times and takes the date from the clock; kinds 10 and 15 ask a range, without
// and with times. Leaving the range gives 257 like an empty result, but without the message.
TEST_F(ReportDialogs, TimeRangesOfToday) {
  add(1, 33, 0, zel_test_datetime(2024, 3, 1, 10, 0, 30));
  // Kind 14: both times today, seconds 0.
  answers({time_answer(10, 0), time_answer(10, 0), kShow});
  EXPECT_EQ(zel_report_print_or_show(14, ""), 257) << "10:00:30 lies outside 10:00:00";
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
  // A row at exactly 10:00:00 is found by the range from 10:00:00 to 10:00:00, so both ends belong
  // to it.
  add(2, 33, 0, zel_test_datetime(2024, 3, 1, 10, 0, 0));
  answers({time_answer(10, 0), time_answer(10, 0), kPrint});
  EXPECT_EQ(zel_report_print_or_show(14, ""), 0);
  EXPECT_EQ(range(script_.filter), "2024-03-01 10:00:00..2024-03-01 10:00:00");
  EXPECT_EQ(script_.printed, Lines{"daily:14"});
  // Kinds 10 and 15 ask the range without and with the times.
  script_.asked.clear();
  // Two runs share one list: for each, the range is answered first and then the choice to print.
  answers({Answer{}, kPrint, Answer{}, kPrint});
  EXPECT_EQ(zel_report_print_or_show(10, ""), 0);
  EXPECT_EQ(zel_report_print_or_show(15, ""), 0);
  EXPECT_EQ(script_.asked, (Lines{"range:0", "show-or-print:" + text("noe gozareh"), "range:1",
                                  "show-or-print:" + text("noe gozareh")}));
  // A range left or refused: 257 without a message of its own.
  script_.messages.clear();
  answers({Answer{2}});
  EXPECT_EQ(zel_report_print_or_show(10, ""), 257);
  EXPECT_TRUE(script_.messages.empty());
}

TEST_F(ReportDialogs, TrackingNumberAndLastRow) {
  add(7, 33);
  add(8, 37);
  // No row has this number, so the dialog ends with the message before it offers show or print.
  answers({text_answer("99")});
  EXPECT_EQ(zel_report_print_or_show(11, ""), 257);
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
  EXPECT_EQ(script_.limits, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 10}}));
  answers({text_answer("7"), kPrint});
  EXPECT_EQ(zel_report_print_or_show(11, ""), 0);
  EXPECT_EQ(script_.printed, Lines{"reprint:7"});
  answers({kShow});
  // Kind 12 asks for no number and takes the row added last, here sequence 8.
  EXPECT_EQ(zel_report_print_or_show(12, ""), 0);
  EXPECT_EQ(script_.printed.back(), "one:8") << "the last row, without hints";
  // The entry left: silently 257.
  script_.messages.clear();
  answers({Answer{4}});
  EXPECT_EQ(zel_report_RePrintTransactionReport(11), 257);
  EXPECT_TRUE(script_.messages.empty());
  // The script has no answers left, so a question would have been answered with leaving; the
  // reprint of the last row goes through without one.
  EXPECT_EQ(zel_report_RePrintTransactionReport(12), 0);
  EXPECT_EQ(script_.printed.back(), "reprint:8");
}

// The title lookup knows kind 12; for kind 2 it answers 2 and leaves the buffer alone. The title
// found is then passed on and must appear as the heading of the show or print question.
TEST_F(ReportDialogs, IdleKeyNineTitlesTheLastTransaction) {
  char title[256] = {};
  EXPECT_EQ(zel_report_get_subtype_title(12, title, sizeof title), 0);
  EXPECT_EQ(title, text("akharin tarakonesh"));
  char untouched[8] = "x";
  EXPECT_EQ(zel_report_get_subtype_title(2, untouched, sizeof untouched), 2);
  EXPECT_STREQ(untouched, "x");

  EXPECT_EQ(zel_report_print_or_show(12, title), 257);
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
  EXPECT_TRUE(script_.asked.empty());
  add(1, 33);
  answers({kPrint});
  EXPECT_EQ(zel_report_print_or_show(12, title), 0);
  EXPECT_EQ(script_.asked, Lines{"show-or-print:" + text("akharin tarakonesh")});
  EXPECT_EQ(script_.printed, Lines{"reprint:1"});
}

// The list offered depends on the service switches: with all five off, two entries remain, and
// with them on there are seven. Leaving the list passes its code 4 on to the caller.
TEST_F(ReportDialogs, SubtypeListFollowsTheServicesSwitchedOn) {
  for (const char* key : {"pe", "eve", "tue", "bpe", "ulmir"}) zel_config_set_number(kC, key, 0);
  answers({Answer{4}});
  ReportSubtype subtype = -1;
  EXPECT_EQ(zel_report_get_succ_report_subtype(&subtype), 4);
  EXPECT_EQ(script_.items,
            (Lines{text("kharid baste interneti"), text("hameye tarakoneshhaye movafagh")}));
  script_.items.clear();
  for (const char* key : {"pe", "eve", "tue", "bpe"}) zel_config_set_number(kC, key, 1);
  zel_config_set_number(kC, "ulmir", 1);
  answers({Answer{0, 4}});
  EXPECT_EQ(zel_report_get_succ_report_subtype(&subtype), 0);
  EXPECT_EQ(script_.items, (Lines{text("kharid"), text("kharid sharj"),
                                  text("kharid sharj mostaghim"), text("ghabz"),
                                  text("kharid ulmiri"), text("kharid baste interneti"),
                                  text("hameye tarakoneshhaye movafagh")}));
  // The index counts the entries shown, while the subtype is a fixed number: entry 4 is "kharid
  // ulmiri" and answers 9. With other switches the same subtype stands at another index.
  EXPECT_EQ(subtype, 9);
}

TEST_F(ReportDialogs, SuccessReportOfTheSecondCreditHost) {
  // Switched off so that the entry under test is the first of three, followed by internet packages
  // and all transactions.
  for (const char* key : {"pe", "eve", "tue", "bpe"}) zel_config_set_number(kC, key, 0);
  zel_config_set_number(kC, "ulmir", 2);
  // Four rows, of which two may count: 30000 + 20000 = 50000. The third has a type outside the
  // subtype, and the fourth has the right type but is unsuccessful.
  add(1, 199, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0), "30000");
  add(2, 201, 0, zel_test_datetime(2024, 3, 1, 10, 0, 0), "20000");
  add(3, 4144, 0, zel_test_datetime(2024, 3, 1, 11, 0, 0), "90000");
  add(4, 199, 51, zel_test_datetime(2024, 3, 1, 12, 0, 0), "5000");
  answers({Answer{0, 0}, Answer{}, kPrint});
  EXPECT_EQ(zel_report_print_or_show(3, ""), 0);
  EXPECT_EQ(script_.items.front(), text("kharid ulmiri"));
  EXPECT_EQ(script_.printed, Lines{"successful:50000,0,50000,0"});
  EXPECT_EQ(script_.filter.status, 1u);
  EXPECT_EQ(script_.filter.types[0], 199u);
  EXPECT_EQ(script_.filter.types[1], 201u);
  EXPECT_EQ(script_.asked[1], "range:0");

  // No successful row of the subtype: nothing asked after the range.
  script_.asked.clear();
  answers({Answer{0, 2}, Answer{}});   // "hameye tarakoneshhaye movafagh" is the third item
  // No answer is left for show or print, so the question counts as left, and that is 0 and not
  // 257.
  EXPECT_EQ(zel_report_print_or_show(3, ""), 0) << "all types: rows exist";
  EXPECT_TRUE(script_.messages.empty());
  answers({Answer{0, 1}, Answer{}});   // internet packages: none
  EXPECT_EQ(zel_report_print_or_show(3, ""), 257);
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
}

// The code of leaving comes back unchanged, 4 or 10, unlike a date range left, which becomes 257.
// No message may appear, and no question may follow the list.
TEST_F(ReportDialogs, LeavingTheSubtypeListShowsNoPrintFailure) {
  for (const ResultCode code : {4, 10}) {
    answers({Answer{code}});
    EXPECT_EQ(zel_report_print_or_show(3, ""), code);
  }
  EXPECT_TRUE(script_.messages.empty());
  EXPECT_EQ(script_.asked, (Lines{"subtype", "subtype"}));
}

TEST_F(ReportDialogs, AmountRangesOfOneFamily) {
  // Both rows have the same amount and time and differ in type alone, so the list of types decides
  // which family a row is counted with.
  add(1, 8857, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0), "50000");
  add(2, 37, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0), "50000");
  answers({text_answer("10000"), text_answer("100000"), kPrint});
  EXPECT_EQ(zel_report_print_or_show(19, ""), 0);
  EXPECT_EQ(script_.printed, Lines{"daily:19"});
  EXPECT_STREQ(script_.filter.minimum_amount, "10000");
  EXPECT_STREQ(script_.filter.maximum_amount, "100000");
  EXPECT_EQ(script_.filter.status, 1u);
  const uint32_t purchases[6] = {33, 39321, 12697, 153, 57, 8857};
  // Compares the first six types together with their order.
  EXPECT_EQ(std::memcmp(script_.filter.types, purchases, sizeof purchases), 0);
  EXPECT_EQ(script_.limits, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 11}, {1, 11}}));
  // Top-ups: none in the range.
  answers({text_answer("60000"), text_answer("70000")});
  // The only row of this family has 50000, below the range from 60000 to 70000.
  EXPECT_EQ(zel_report_print_or_show(20, ""), 257);
  EXPECT_EQ(script_.messages, Lines{"etelaat mojood nist"});
}

// Kind 25 asks no range and limits the filter to 10 rows; with an empty journal it answers 257.
// Kinds 24, 13 and 4 have nothing to print: choosing print does nothing and answers 0, and show
// opens the browser.
TEST_F(ReportDialogs, LastTenNewestFirstAndOtherKindsBrowseEverything) {
  EXPECT_EQ(zel_report_print_or_show(25, ""), 257);
  for (uint32_t i = 1; i <= 3; ++i) add(i, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, i));
  answers({kPrint});
  EXPECT_EQ(zel_report_print_or_show(25, ""), 0);
  EXPECT_EQ(script_.filter.row_limit, 10u);
  EXPECT_EQ(script_.printed, Lines{"daily:25"});
  for (const ReportKind kind : {24, 13, 4}) {
    script_.printed.clear();
    answers({kPrint, kShow});
    EXPECT_EQ(zel_report_print_or_show(kind, ""), 0);
    EXPECT_TRUE(script_.printed.empty()) << "kind " << kind << " prints nothing";
    EXPECT_EQ(zel_report_print_or_show(kind, ""), 0);
    EXPECT_EQ(script_.printed, Lines{"browse"});
    // The range equals that of a fresh filter, so no date limits are set.
    EXPECT_EQ(range(script_.filter), range(ReportFilter{}));
  }
}

// Walks the steps kind, status, card and dates in both directions. Going back from the start date
// passes the card, which paper rolls do not have, and the empty status menu, and ends at the kind.
// Another kind is chosen there, and now the card is asked.
TEST_F(ReportDialogs, GeneralReportOfPaperRollsSkipsTheCardBothWays) {
  answers({kPaperRolls,                                   // step 0; the status menu is empty
           Answer{6},                                      // start date: previous
           text_answer("report-kharid-and-bargasht"),      // step 0 again
           text_answer("6037991234567890"),                // card
           date_answer(1402, 12, 11), date_answer(1402, 12, 11)});
  EXPECT_EQ(zel_report_get_general_report(), 0);
  EXPECT_EQ(script_.asked,
            (Lines{"kind", "status", "date:" + text("tarikh shoro colon"), "status", "kind",
                   "status", "number:" + text("shomareye card"),
                   "date:" + text("tarikh shoro colon"), "date:" + text("tarikh payan colon")}));
  EXPECT_EQ(script_.printed, Lines{"general"});
  // The type of the second choice: nothing of the paper rolls, 133, may remain in the filter.
  EXPECT_EQ(script_.filter.types[0], 33u);
  EXPECT_EQ(script_.filter.status, 0u);
  EXPECT_STREQ(script_.filter.card_number, "6037991234567890");
  // The Jalali date 1402-12-11 typed for both ends becomes the whole of 2024-03-01.
  EXPECT_EQ(range(script_.filter), "2024-03-01 00:00:00..2024-03-01 23:59:59");
  EXPECT_EQ(script_.limits, (std::vector<std::pair<uint16_t, uint16_t>>{{16, 16}}));

  // The script is emptied in place, so g still points to it.
  script_ = Script{};
  answers({kPaperRolls, date_answer(1402, 12, 11),
           date_answer(1402, 12, 12)});
  EXPECT_EQ(zel_report_get_general_report(), 0);
  EXPECT_EQ(script_.filter.types[0], 133u);
  // Kind, status and the two dates.
  EXPECT_EQ(script_.asked.size(), 4u) << "no card step";
}

TEST_F(ReportDialogs, GeneralReportCancelledOrRefusedPrintsNothing) {
  answers({text_answer("report-pardakht-ghabz"), Answer{4}});
  // Leaving ends the general report with 0 and without a message, so the caller cannot tell it
  // from a printed one by the code.
  EXPECT_EQ(zel_report_get_general_report(), 0);
  EXPECT_TRUE(script_.printed.empty());

  // An operator's vouchers; an end before the start stays on the end date.
  script_ = Script{};
  answers({text_answer("report-sharj-irancell"), text_answer("6037991234567890"),
           date_answer(1402, 12, 12), date_answer(1402, 12, 11), Answer{231}, Answer{10}});
  EXPECT_EQ(zel_report_get_general_report(), 0);
  EXPECT_EQ(script_.messages, Lines{"tarikh na motabar ast"});
  // Asked three times: the date before the start brings the message, 231 asks again without one,
  // and 10 leaves.
  EXPECT_EQ(std::count(script_.asked.begin(), script_.asked.end(),
                       "date:" + text("tarikh payan colon")),
            3);
  EXPECT_TRUE(script_.printed.empty());

  script_ = Script{};
  answers({text_answer("report-sharj-irancell"), text_answer("6037991234567890"),
           date_answer(1402, 12, 11), Answer{5}});
  EXPECT_EQ(zel_report_get_general_report(), 0);
  EXPECT_EQ(script_.printed, Lines{"general"}) << "the next key on the last step confirms";
  EXPECT_EQ(script_.filter.types[0], 37u);
  // The operator is kept next to the type: the kind gives type 37 and narrows it to this company.
  EXPECT_EQ(script_.filter.company_id, 9935u);
}

// Real widgets with typed keys: each entry drops the keys typed before it
// started, so each gets its own burst after a pause.
InputScript::Step entry(const std::string& keys) {
  // The keys are captured by value, since the step runs later on, when the argument is gone.
  return [keys] {
    // Time for the widget to open. Keys typed earlier would be dropped, and the entry would wait
    // for input that does not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    type_keys(keys)();
  };
}

TEST_F(ReportDialogs, TypedKeysOnTheRealWidgets) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "the entries' keys follow fixed pauses, which emulation outruns";
#endif
  ReportDialogCalls calls = scripted();
  // A call set to null falls back to the real widget. The printers, the browser and the messages
  // stay scripted, so the results can still be read from the script.
  calls.get_number = nullptr;
  calls.show_or_print = nullptr;
  calls.date_range = nullptr;
  zel_report_set_dialog_calls(&calls);
  ReportTableCalls table{};
  // The real date range shows its messages through this second table, so it is sent to the same
  // list.
  table.message = [](const char* key) { g->messages.emplace_back(key); };
  zel_report_set_table_calls(&table);
  // A number of exactly ten digits, the most the entry takes; the eleventh digit typed below must
  // be ignored for this row to be found.
  add(1234567890, 33);
  {
    // Eleven digits: the entry keeps ten, a tracking number of no row.
    InputScript keys({entry("12345678901E")});
    EXPECT_EQ(zel_report_print_or_show(11, ""), 0) << "1234567890 is found";
  }
  EXPECT_TRUE(script_.messages.empty());
  {
    // One day by dates, then "print report" (down, enter).
    InputScript keys({entry("cccccccc14021211E"), entry("cccccccc14021211E"), entry("DE")});
    EXPECT_EQ(zel_report_print_or_show(10, ""), 0);
  }
  EXPECT_EQ(script_.printed.back(), "daily:10");
  EXPECT_EQ(range(script_.filter), "2024-03-01 00:00:00..2024-03-01 23:59:59");
  {
    // One burst per entry in the order asked: start date, start time, end date, end time, then the
    // choice to print.
    InputScript keys({entry("cccccccc14021211E"), entry("1000E"), entry("cccccccc14021211E"),
                      entry("1000E"), entry("DE")});
    EXPECT_EQ(zel_report_print_or_show(15, ""), 0);
  }
  // 1000 is typed for both times. The end is extended to second 59, so the range covers the whole
  // minute.
  EXPECT_EQ(range(script_.filter), "2024-03-01 10:00:00..2024-03-01 10:00:59");
  {
    // The start lies a day after the end, so the range itself shows the message and the dialog
    // answers 257.
    InputScript keys({entry("cccccccc14021212E"), entry("cccccccc14021211E")});
    EXPECT_EQ(zel_report_print_or_show(10, ""), 257);
  }
  EXPECT_EQ(script_.messages.back(), "tarikh na motabar ast");
  // TearDown restores the dialog calls but not this table, and its message function reads g.
  zel_report_set_table_calls(nullptr);
}

}  // namespace
