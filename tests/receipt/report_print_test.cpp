// The report printers and the browser over a journal fixture, the layouts'
// print lines, the footer and the message box recorded: which rows go in,
// in which order, under which titles and totals; how the browser walks,
// goes back within its 100 rows, ends, and does without its history.
#include "receipt/report_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/debug.h"
#include "financial/transaction.h"
#include "receipt/report_layout.h"
#include "ui/multiline.h"
#include "storage/config.h"
#include "tests/receipt/report_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// What the fake printer and browser callbacks saw, plus the replies they are to give. Assigning a
// fresh Recorder{} to the fixture's member resets it in the middle of a test, and the global
// pointer stays good because the object keeps its address.
struct Recorder {
  Lines lines;
  Lines messages;
  std::vector<uint32_t> shown;
  // Replies that show_detail hands out, one per row shown. In these tests 5 moves on, 6 goes back
  // and 0 leaves the browser; once the queue is empty the reply is 0, so a browse cannot run on
  // forever.
  std::deque<ResultCode> answers;
  bool hints_given = false;
  bool fail_history = false;
};
// The callbacks are lambdas without captures, so they can only reach the running test's recorder
// through this global. It is set in SetUp and cleared in TearDown.
Recorder* g = nullptr;

// Returns 0, which the reports take as success, so a recorded call lets the report carry on.
ResultCode note(const std::string& line) {
  g->lines.push_back(line);
  return 0;
}

// Replaces the print lines, the footer, the message box and the browser's screen with recorders,
// over a journal opened anew for each test. Layout parts that no test checks just return 0 and
// leave no line.
class ReportPrint : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    ASSERT_EQ(zel_report_open(), 0);
    // Must be set before the first report runs, since the callbacks use the pointer without
    // checking it.
    g = &rec_;
    ReportPrintCalls layout{};
    layout.title = [](const char* t) { return note("title:" + std::string(t)); };
    layout.text = [](const char* t, uint8_t, uint16_t, uint8_t, uint8_t) {
      return note("text:" + std::string(t));
    };
    layout.key_value = [](const char* k, const char* v, uint8_t, uint16_t, uint8_t) {
      return note("kv:" + std::string(k) + "=" + v);
    };
    layout.line = [](uint8_t, uint16_t) { return ResultCode{0}; };
    // The second part is written first, so a row reads as sequence and then amount, as in
    // "row:1|10,000".
    layout.three_part = [](const char* a, const char* b, const char*, uint16_t, uint16_t) {
      return note("row:" + std::string(b) + "|" + a);
    };
    layout.feed = [](uint16_t) { return ResultCode{0}; };
    layout.gap = [](uint8_t) { return ResultCode{0}; };
    layout.date_time = [](DateTimeRecord) { return ResultCode{0}; };
    layout.date = [](DateTimeRecord, const char*) { return ResultCode{0}; };
    layout.card_and_bank = [](const char*) { return ResultCode{0}; };
    layout.value = [](const TransactionRecord*, const char*) { return ResultCode{0}; };
    // amount and status write the same "detail:" line, so a test can name the rows printed without
    // caring which of the two the report chose for a row. A row that went through both would show
    // up twice.
    layout.amount = [](const TransactionRecord* r, const char*) {
      return note("detail:" + std::to_string(r->sequence));
    };
    layout.status = [](const TransactionRecord* r, const char*) {
      return note("detail:" + std::to_string(r->sequence));
    };
    layout.bill_details = [](const TransactionRecord*) { return ResultCode{0}; };
    layout.evoucher_details = [](const TransactionRecord*, uint8_t, uint8_t) {
      return ResultCode{0};
    };
    zel_receipt_set_report_print_calls(&layout);
    ReportPrinterCalls printer{};
    printer.footer = [](uint32_t logo, uint8_t reprint, uint8_t cardholder) {
      return note("footer:" + std::to_string(logo) + "," + std::to_string(reprint) + "," +
                  std::to_string(cardholder));
    };
    printer.start_print = [] { return note("start"); };
    printer.message = [](const char* key, MessageKind) { g->messages.emplace_back(key); };
    printer.show_detail = [](const TransactionRecord* r, const HintBox* hints) -> ResultCode {
      g->shown.push_back(r->sequence);
      // Overwritten on each call, so after a browse it tells about the last row shown only.
      g->hints_given = hints != nullptr && hints->count == 2;
      if (g->answers.empty()) return 0;
      const ResultCode answer = g->answers.front();
      g->answers.pop_front();
      return answer;
    };
    // The history gets zeroed records, or null when a test wants the allocation to fail.
    printer.allocate_history = [](size_t count) -> TransactionRecord* {
      if (g->fail_history) return nullptr;
      return new TransactionRecord[count]();
    };
    zel_report_set_printer_calls(&printer);
  }
  void TearDown() override {
    // The callbacks are taken out before the pointer is cleared, so none of them can be called
    // with a null recorder.
    zel_report_set_printer_calls(nullptr);
    zel_receipt_set_report_print_calls(nullptr);
    g = nullptr;
    zel_report_close();
    ZelShippedTextsTest::TearDown();
  }
  // Journals one record of amount 10000; a code of 0 counts as successful in these tests. The
  // ASSERT inside ends only this helper, so a failed add marks the test as failed but the test
  // body still goes on.
  static void add(uint32_t sequence, uint32_t type, uint32_t code, DateTimeRecord when,
                  uint32_t company = 0) {
    auto record = make_record(sequence, type, "10000");
    record->response_code = code;
    record->date_time = when;
    // The company is kept as text in the record, while the filter holds it as a number. With 0 the
    // field stays as make_record left it.
    if (company != 0) snprintf(record->company_id, sizeof record->company_id, "%u", company);
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  }
  // The lines of one kind ("detail:", "title:", ...).
  Lines only(const std::string& prefix) const {
    Lines kept;
    for (const auto& line : rec_.lines) {
      // rfind with position 0 can match only at the start of the line, so this is a prefix test.
      if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    }
    return kept;
  }
  // Covers whole days of March 2024, from 00:00:00 on the first to 23:59:59 on the last. The other
  // fields stay zero, which leaves status and type open: the date report below lists a row with
  // code 51 too.
  static ReportFilter day(uint8_t first, uint8_t last) {
    ReportFilter filter{};
    filter.start = zel_test_datetime(2024, 3, first, 0, 0, 0);
    filter.end = zel_test_datetime(2024, 3, last, 23, 59, 59);
    return filter;
  }
  Recorder rec_;
};

TEST_F(ReportPrint, EmptyDateReportPrintsHeaderAndFooterOnly) {
  // The only row lies on 5 March, outside the filter, so the journal is not empty but the report
  // is.
  add(1, 33, 0, zel_test_datetime(2024, 3, 5, 9, 0, 0));
  EXPECT_EQ(zel_report_print_daily(10, day(1, 1)), 0);
  EXPECT_EQ(only("title:").front(), "title:" + text("gozaresh tarakonesh"));
  EXPECT_TRUE(only("detail:").empty());
  // Logo 3 is what comes out when the test configures none; the 1 marks a reprint and the 0 means
  // it is not the cardholder's copy.
  EXPECT_EQ(rec_.lines.back(), "footer:3,1,0");
  EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(ReportPrint, DateReportListsEveryMatchingRowThenTheConfiguredLogo) {
  zel_config_set_number("configuration", "logo", 5);
  add(1, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0));
  add(2, 33, 51, zel_test_datetime(2024, 3, 1, 10, 0, 0));
  add(3, 33, 0, zel_test_datetime(2024, 3, 2, 10, 0, 0));
  EXPECT_EQ(zel_report_print_daily(2, day(1, 1)), 0);
  EXPECT_EQ(only("detail:"), (Lines{"detail:1", "detail:2"}));
  EXPECT_EQ(rec_.lines.back(), "footer:5,1,0");
}

TEST_F(ReportPrint, LastTenReportPrintsTheNewestTen) {
  // The seconds rise with the sequence, so newest by time and newest by number agree. Of the 12
  // rows, 1 and 2 fall outside the limit of 10, and code 51 does not keep a row out.
  for (uint32_t i = 1; i <= 12; ++i) add(i, 33, 51, zel_test_datetime(2024, 3, 1, 9, 0, i));
  ReportFilter filter{};
  filter.row_limit = 10;
  EXPECT_EQ(zel_report_print_daily(25, filter), 0);
  EXPECT_EQ(only("detail:"), (Lines{"detail:12", "detail:11", "detail:10", "detail:9", "detail:8",
                                    "detail:7", "detail:6", "detail:5", "detail:4", "detail:3"}));
}

TEST_F(ReportPrint, SuccessReportTitlesEachDayOnceBeforeItsRows) {
  add(1, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0));
  add(2, 33, 0, zel_test_datetime(2024, 3, 1, 11, 0, 0));
  add(3, 33, 0, zel_test_datetime(2024, 3, 2, 8, 0, 0));
  add(4, 33, 0, zel_test_datetime(2024, 3, 2, 9, 0, 0));
  ReportFilter filter = day(1, 2);
  filter.status = 1;
  filter.types[0] = 33;
  // The totals are handed in ready-made by the caller; 40000 matches the four rows of 10000.
  EXPECT_EQ(zel_report_print_successful(filter, "40000", "0", "40000", "0"), 0);
  // From the first date title on (the header's column titles are a row too).
  Lines body;
  for (const auto& line : rec_.lines) {
    // 1 and 2 March 2024 are 11 and 12 Esfand 1402. The trailing space is part of the printed
    // title, and the comparison is exact.
    const bool date_title = line == "title:1402/12/11 " || line == "title:1402/12/12 ";
    if (date_title || (!body.empty() && line.rfind("row:", 0) == 0)) body.push_back(line);
  }
  EXPECT_EQ(body, (Lines{"title:1402/12/11 ", "row:1|10,000", "row:2|10,000",
                         "title:1402/12/12 ", "row:3|10,000", "row:4|10,000"}));
  // Guards the size() - 2 below. Unlike the date report, whose last line is the footer, this one
  // goes on to start the print.
  ASSERT_GE(rec_.lines.size(), 2u);
  EXPECT_EQ(rec_.lines[rec_.lines.size() - 2], "footer:3,1,0");
  EXPECT_EQ(rec_.lines.back(), "start");
}

TEST_F(ReportPrint, GeneralReportOfAllTypesNeedsASuccessfulFamilyRow) {
  add(1, 33, 51, zel_test_datetime(2024, 3, 1, 9, 0, 0));
  // Successful, but its type does not count for this report, while row 1 has a counted type and
  // failed. Neither is enough alone, so the result is 257 with a message and nothing printed.
  add(2, 61, 0, zel_test_datetime(2024, 3, 1, 10, 0, 0));   // no family of the report
  ReportFilter filter = day(1, 1);
  EXPECT_EQ(zel_report_PrintReports_ByFilter(&filter), 257);
  EXPECT_EQ(rec_.messages, Lines{"etelaat mojood nist"});
  EXPECT_TRUE(rec_.lines.empty());

  // One successful purchase: the successful rows of every type are listed.
  add(3, 33, 0, zel_test_datetime(2024, 3, 1, 11, 0, 0));
  rec_.messages.clear();
  // Built anew because the call writes to the filter it is given: status comes back as 1 below,
  // though it went in as 0.
  filter = day(1, 1);
  EXPECT_EQ(zel_report_PrintReports_ByFilter(&filter), 0);
  EXPECT_TRUE(rec_.messages.empty());
  EXPECT_EQ(filter.types[0], 0u);
  EXPECT_EQ(filter.status, 1u);
  EXPECT_EQ(rec_.lines.back(), "footer:3,1,0");
}

TEST_F(ReportPrint, GeneralReportOfOneOperatorTotalsItsVouchersOnly) {
  add(1, 37, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0), 9935);
  add(2, 37, 0, zel_test_datetime(2024, 3, 1, 10, 0, 0), 9912);
  add(3, 37, 51, zel_test_datetime(2024, 3, 1, 11, 0, 0), 9935);
  add(4, 37, 0, zel_test_datetime(2024, 3, 1, 12, 0, 0), 9935);
  ReportFilter filter = day(1, 1);
  filter.types[0] = 37;
  filter.company_id = 9935;
  EXPECT_EQ(zel_report_PrintReports_ByFilter(&filter), 0);
  EXPECT_EQ(filter.company_id, 9935u);
  // Rows 1 and 4 make 20,000. Counting either the other operator's row 2 or the failed row 3 would
  // give 30,000, which is why that sum must not appear.
  const Lines sums = only("kv:");
  EXPECT_NE(std::find_if(sums.begin(), sums.end(),
                         [](const std::string& l) { return l.find("20,000") != std::string::npos; }),
            sums.end())
      << "the operator's two successful vouchers";
  EXPECT_EQ(std::count_if(sums.begin(), sums.end(),
                          [](const std::string& l) { return l.find("30,000") != std::string::npos; }),
            0);
}

TEST_F(ReportPrint, GeneralReportLogsTheCardMasked) {
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  ReportFilter filter = day(1, 1);
  std::strcpy(filter.card_number, "6037991234567890");
  // The journal is empty, so the report ends with 257, yet the card must be in the log already.
  EXPECT_EQ(zel_report_PrintReports_ByFilter(&filter), 257);
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  // The first six and the last four digits stay, and the middle is replaced. The second check
  // makes sure the full number is not logged elsewhere.
  EXPECT_NE(log.find("card: 603799-x-7890"), std::string::npos) << log;
  EXPECT_EQ(log.find("6037991234567890"), std::string::npos);
}

TEST_F(ReportPrint, PrinterFailuresStopTheReport) {
  add(1, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0));
  add(2, 33, 0, zel_test_datetime(2024, 3, 1, 10, 0, 0));
  // Replaces the fixture's printer calls for this test; the layout calls still record and succeed,
  // so the footer is the first step to fail.
  ReportPrinterCalls failing{};
  failing.footer = [](uint32_t, uint8_t, uint8_t) { return ResultCode{100}; };
  failing.start_print = [] { return note("start"); };
  failing.message = [](const char* key, MessageKind) { g->messages.emplace_back(key); };
  zel_report_set_printer_calls(&failing);
  ReportFilter filter = day(1, 1);
  filter.status = 1;
  EXPECT_EQ(zel_report_print_daily(2, filter), 100);
  // Has to be checked before the second report, which does show a message of its own for the same
  // failure code.
  EXPECT_TRUE(rec_.messages.empty()) << "the date report shows nothing of its own";
  EXPECT_EQ(zel_report_print_successful(filter, "0", "0", "0", "0"), 100);
  EXPECT_EQ(rec_.messages, Lines{"khata dar chap e gozareh"});
  // Covers both reports: a failed footer must keep the print from being started.
  EXPECT_TRUE(only("start").empty());
}

TEST_F(ReportPrint, BrowsingThreeRowsEndsAfterTheLast) {
  for (uint32_t i = 1; i <= 3; ++i) add(i, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, i));
  // Going back on the first row shows it again, hence 1, 1, 2, 3. The last 5 steps past row 3 and
  // brings the end message.
  rec_.answers = {6, 5, 5, 5};
  EXPECT_EQ(zel_report_show_details(nullptr), 0);
  EXPECT_EQ(rec_.shown, (std::vector<uint32_t>{1, 1, 2, 3}));
  EXPECT_TRUE(rec_.hints_given);
  EXPECT_EQ(rec_.messages, Lines{"gozareshat payan yaft"});

  rec_ = Recorder{};
  rec_.answers = {5, 0};
  EXPECT_EQ(zel_report_show_details(nullptr), 0);
  EXPECT_EQ(rec_.shown, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(rec_.messages.empty()) << "left before the end";
}

TEST_F(ReportPrint, BrowsingBackStopsAtTheOldestOfTheHundredHeld) {
  for (uint32_t i = 1; i <= 150; ++i) {
    // Splits the number into minutes and seconds, so that time keeps rising past 59: row 125 is at
    // 09:02:05.
    add(i, 33, 0, zel_test_datetime(2024, 3, 1, 9, static_cast<uint8_t>(i / 60),
                                    static_cast<uint8_t>(i % 60)));
  }
  // 149 steps forward lead from row 1 to row 150. Of the 101 steps back, 99 reach row 51, the
  // oldest of the 100 held, and the other two show 51 again. Of the 100 steps forward, 99 return
  // to row 150 and the last one ends the browse.
  std::deque<ResultCode> answers(149, 5);
  answers.insert(answers.end(), 101, 6);
  answers.insert(answers.end(), 100, 5);
  rec_.answers = answers;
  EXPECT_EQ(zel_report_show_details(nullptr), 0);
  std::vector<uint32_t> want;
  for (uint32_t i = 1; i <= 150; ++i) want.push_back(i);
  for (uint32_t i = 149; i >= 51; --i) want.push_back(i);
  want.push_back(51);
  want.push_back(51);
  for (uint32_t i = 52; i <= 150; ++i) want.push_back(i);
  EXPECT_EQ(rec_.shown, want);
  EXPECT_EQ(rec_.messages, Lines{"gozareshat payan yaft"});
}

TEST_F(ReportPrint, BrowsingTheLastTenShowsTheNewestFirst) {
  for (uint32_t i = 1; i <= 12; ++i) add(i, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, i));
  ReportFilter filter{};
  filter.row_limit = 10;
  // Ten replies for ten rows: nine lead from row 12 down to row 3, and the tenth steps past the
  // end.
  rec_.answers = std::deque<ResultCode>(10, 5);
  EXPECT_EQ(zel_report_show_details(&filter), 0);
  EXPECT_EQ(rec_.shown, (std::vector<uint32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(ReportPrint, BrowsingNothingOrWithoutMemory) {
  ReportFilter filter = day(1, 1);
  EXPECT_EQ(zel_report_show_details(&filter), 0);
  EXPECT_TRUE(rec_.shown.empty());
  EXPECT_EQ(rec_.messages, Lines{"gozareshat payan yaft"});

  // With a matching row present, the empty screen list below can only come from the failed
  // allocation, which gives code 2 and its own message instead of the end message.
  add(1, 33, 0, zel_test_datetime(2024, 3, 1, 9, 0, 0));
  rec_ = Recorder{};
  rec_.fail_history = true;
  EXPECT_EQ(zel_report_show_details(&filter), 2);
  EXPECT_TRUE(rec_.shown.empty());
  EXPECT_EQ(rec_.messages, Lines{"hafeze kafi nist"});
}

}  // namespace
