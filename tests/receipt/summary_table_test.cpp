// The per-type summary table over a journal fixture, the strip printers and
// the end of the printout recorded: which rows and columns print under each
// setting, the cells of every column (counts, grouped sums, dash fillers),
// the shift and date filter, how printer failures end the table, and the
// date-range dialog with scripted keys.
#include "receipt/summary_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "receipt/report.h"
#include "storage/config.h"
#include "support/input.h"
#include "tests/receipt/report_fixture.h"

namespace {

constexpr const char* kC = "configuration";

// One printed column of the table: the key it was printed under, its width, and one text for each
// table row from top to bottom, so cells[0] is the purchase row in these tests.
struct Strip {
  std::string title;
  uint16_t width;
  std::vector<std::string> cells;
};

// Holds what the table sent to its output calls, in call order, together with the answers those
// calls give back. A default one answers success everywhere.
struct TableRecorder {
  std::vector<ReportFilter> titles;
  std::vector<Strip> strips;
  std::vector<std::string> ends;
  std::vector<std::string> messages;
  ResultCode titles_result = 0;
  ResultCode strip_result = 0;
  // Zero-based index of the strip that answers strip_result. The default of 99 lies beyond the few
  // strips a table prints here, so no strip fails unless a test asks for it.
  size_t failing_strip = 99;
  ResultCode feed_result = 0;
};
// The output lambdas capture nothing, so they reach the running test's recorder through this
// pointer. It is set only between SetUp and TearDown.
TableRecorder* g_rec = nullptr;

class SummaryTable : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    ASSERT_EQ(zel_report_open(), 0);
    g_rec = &rec_;
    ReportTableCalls calls{};
    // Stands in for the header and row titles. It keeps a copy of the filter, so a test can check
    // which range and shift the table worked with. The count is added to, not assigned, so what
    // the caller already has in it is kept; the tests see five cells in a strip by default and six
    // with a credit host set.
    calls.titles = [](const ReportFilter* filter, int32_t* kinds, uint16_t width, uint8_t flag) -> ResultCode {
      EXPECT_EQ(width, 240);
      EXPECT_EQ(flag, 0);
      g_rec->titles.push_back(*filter);
      *kinds += 5;
      return g_rec->titles_result;
    };
    // The cells arrive as one flat block, cell i starting at i * stride and ending at its NUL.
    // With the stride of 40, the third cell begins at byte 80.
    calls.structure = [](const char* cells, size_t stride, int32_t count, const char* key,
                         uint16_t width) -> ResultCode {
      EXPECT_EQ(stride, 40u);
      Strip strip{key, width, {}};
      for (int32_t i = 0; i < count; ++i) strip.cells.emplace_back(cells + i * stride);
      g_rec->strips.push_back(strip);
      // The strip is recorded before its answer is chosen, so a failing strip still counts in
      // strips; size() - 1 is the index of the one just added.
      return g_rec->strips.size() - 1 == g_rec->failing_strip ? g_rec->strip_result : ZEL_OK;
    };
    calls.feed = [](uint16_t bands) -> ResultCode {
      g_rec->ends.push_back("feed " + std::to_string(bands));
      return g_rec->feed_result;
    };
    calls.company_logo = [](int32_t kind) -> ResultCode {
      g_rec->ends.push_back("logo " + std::to_string(kind));
      return 0;
    };
    calls.gap = [](uint8_t at_end) -> ResultCode {
      g_rec->ends.push_back("gap " + std::to_string(at_end));
      return 0;
    };
    calls.start_print = []() -> ResultCode {
      g_rec->ends.push_back("start");
      return 0;
    };
    calls.message = [](const char* key) { g_rec->messages.emplace_back(key); };
    zel_report_set_table_calls(&calls);
  }
  void TearDown() override {
    // The calls are taken out before the pointer is cleared, so no lambda can run with a null
    // g_rec.
    zel_report_set_table_calls(nullptr);
    g_rec = nullptr;
    zel_report_close();
    ZelShippedTextsTest::TearDown();
  }
  // Stores one journal record. Code 0 counts as approved and 51 as declined in these tests; an
  // empty real amount means no separate paid sum. The ASSERT leaves only this helper, so a failed
  // store marks the test failed but the test body goes on.
  void add(uint32_t sequence, uint32_t type, const char* amount, uint32_t code = 0,
           const char* real = "", uint32_t shift = 0, const char* merchant = "") {
    auto record = make_record(sequence, type, amount);
    record->response_code = code;
    snprintf(record->real_amount, sizeof record->real_amount, "%s", real);
    snprintf(record->ulmir_merchant_amount, sizeof record->ulmir_merchant_amount, "%s", merchant);
    record->shift_number = shift;
    ASSERT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
  }
  // Prints with a given range, the whole of 2024-03-01, so no dialog opens. Shift 0 selects every
  // shift.
  ResultCode print(uint32_t shift = 0) {
    return zel_report_PrintTransactionTable(1, 0, zel_test_datetime(2024, 3, 1, 0, 0, 0),
                                            zel_test_datetime(2024, 3, 1, 23, 59, 59), shift);
  }
  // Joins name and width, as in "movafagh 176", so a single comparison checks the columns' order,
  // names and widths.
  std::vector<std::string> strip_titles() const {
    std::vector<std::string> titles;
    for (const Strip& s : rec_.strips) titles.push_back(s.title + " " + std::to_string(s.width));
    return titles;
  }
  const Strip& strip(const std::string& title, size_t which = 0) const {
    for (const Strip& s : rec_.strips) {
      // The counter drops only when the title matches, because && skips the decrement otherwise.
      // With which = 1 the first match is passed over and the second returned.
      if (s.title == title && which-- == 0) return s;
    }
    // Static because the function returns a reference, which must outlive the call even when
    // nothing matched.
    static const Strip none{};
    ADD_FAILURE() << "no strip " << title;
    return none;
  }
  TableRecorder rec_;
};

// The titles are the fourth column: they go through their own call and so are absent from the
// strips.
TEST_F(SummaryTable, DefaultsGiveFiveRowsAndFourColumns) {
  add(1, 33, "10000", 0, "8000");   // discounted purchase
  add(2, 33, "5000");               // purchase without real amount
  add(3, 33, "7000", 51);           // declined
  add(4, 8857, "1234567");          // a purchase type of the same family
  add(5, 35, "20000");              // bill
  EXPECT_EQ(print(), 0);
  ASSERT_EQ(rec_.titles.size(), 1u);
  EXPECT_EQ(rec_.titles[0].start.day, 1);
  EXPECT_EQ(strip_titles(),
            (std::vector<std::string>{"movafagh 176", "na movafagh 176", "majmo rial 176"}));
  EXPECT_EQ(strip("movafagh").cells, (std::vector<std::string>{"3", "1", "0", "0", "0"}));
  EXPECT_EQ(strip("na movafagh").cells, (std::vector<std::string>{"1", "0", "0", "0", "0"}));
  // 10,000 + 5,000 + 1,234,567 = 1,249,567: the full amount counts, not the discounted 8,000, and
  // the declined 7,000 is left out.
  EXPECT_EQ(strip("majmo rial").cells,
            (std::vector<std::string>{"1,249,567", "20,000", "0", "0", "0"}));
  EXPECT_EQ(rec_.ends, (std::vector<std::string>{"feed 1", "logo 3", "gap 1", "start"}));
  EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(SummaryTable, ClubColumnsCarryDiscountAndPaidSums) {
  zel_config_set_number(kC, "cre", 1);
  add(1, 33, "10000", 0, "8000");
  add(2, 33, "5000");
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(strip_titles(), (std::vector<std::string>{"movafagh 176", "na movafagh 176",
                                                      "majmo rial 176", "majmoo takhfif rial 240",
                                                      "mablaghe pardakhti 240"}));
  EXPECT_EQ(strip("majmo rial").cells[0], "15,000");
  // 8,000 + 5,000: a record without a real amount counts as paid in full. The discount column is
  // the remainder, 15,000 - 13,000 = 2,000.
  EXPECT_EQ(strip("mablaghe pardakhti").cells[0], "13,000");
  EXPECT_EQ(strip("majmoo takhfif rial").cells[0], "2,000");
}

TEST_F(SummaryTable, SecondCreditHostAddsTheCreditRowAndDashFillers) {
  zel_config_set_number(kC, "ulmir", 2);
  add(1, 199, "30000", 0, "", 0, "1500");
  add(2, 201, "20000", 0, "", 0, "1000");
  add(3, 4144, "90000");   // the first host's type: not in the second host's row
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(strip_titles(),
            (std::vector<std::string>{"movafagh 176", "na movafagh 176", "majmo rial 176",
                                      "majmoo takhfif rial 240", "mablaghe pardakhti 240",
                                      "sahm pazirande 176"}));
  const std::string dash = text("dash x 8");
  // The sixth cell is the credit row, counting types 199 and 201. Type 4144 appears in no row
  // under this setting.
  EXPECT_EQ(strip("movafagh").cells, (std::vector<std::string>{"0", "0", "0", "0", "0", "2"}));
  // Dashes mark rows to which a column does not apply, while 0 is a real sum of nothing. Discounts
  // apply to the purchase and credit rows, the merchant's share (1,500 + 1,000) to the credit row
  // alone.
  EXPECT_EQ(strip("majmoo takhfif rial").cells,
            (std::vector<std::string>{"0", dash, dash, dash, dash, "0"}));
  EXPECT_EQ(strip("sahm pazirande").cells,
            (std::vector<std::string>{dash, dash, dash, dash, dash, "2,500"}));
}

TEST_F(SummaryTable, FirstCreditHostWithoutClubHasNoSumColumns) {
  zel_config_set_number(kC, "ulmir", 1);
  add(1, 4144, "90000");
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(strip_titles(),
            (std::vector<std::string>{"movafagh 176", "na movafagh 176", "majmo rial 176"}));
  EXPECT_EQ(strip("majmo rial").cells.size(), 6u);
  EXPECT_EQ(strip("majmo rial").cells[5], "90,000");
}

TEST_F(SummaryTable, SubsidyColumns) {
  // The journal stays empty, so the settings alone decide the columns. With both on, the first
  // extra column replaces "pardakht yaraneyi"; the last case switches both off again and expects
  // the plain three.
  const struct {
    int32_t subsidy, ticket;
    std::vector<std::string> extra;
  } cases[] = {
      {1, 1, {"takhfif colon 176", "majmo kasr az yaraneh 176"}},
      {0, 1, {"majmo kasr az yaraneh 176", "pardakht yaraneyi 176"}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    // Strips pile up over prints within one test, so each case starts from an empty list.
    rec_.strips.clear();
    zel_config_set_number(kC, "subsidy$en", c.subsidy);
    zel_config_set_number(kC, "subsidytkt$en", c.ticket);
    EXPECT_EQ(print(), 0);
    std::vector<std::string> want{"movafagh 176", "na movafagh 176", "majmo rial 176"};
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(strip_titles(), want);
  }
}

TEST_F(SummaryTable, ShiftAndRangeFilterEveryRow) {
  add(1, 33, "1000", 0, "", 2);
  add(2, 33, "2000", 0, "", 3);
  // Dated the day after the range, so its 4,000 must be missing from both sums below, whatever the
  // shift.
  auto outside = make_record(3, 33, "4000");
  outside->date_time = zel_test_datetime(2024, 3, 2, 10, 0, 0);
  ASSERT_EQ(zel_report_add_transaction(outside.get(), 0, 0), 0);
  EXPECT_EQ(print(2), 0);
  EXPECT_EQ(rec_.titles[0].shift_number, 2u);
  EXPECT_EQ(strip("majmo rial").cells[0], "1,000");
  rec_.strips.clear();
  EXPECT_EQ(print(0), 0);
  EXPECT_EQ(strip("majmo rial").cells[0], "3,000") << "the day's rows of every shift";
}

TEST_F(SummaryTable, PrinterFailures) {
  // Code 4 from a strip ends the table and is returned without a message, but from the feed it is
  // passed over and the ending still runs. Codes 2 and 100 end the table, are returned and show
  // the message.
  const struct {
    const char* name;
    ResultCode titles, strip, feed;
    ResultCode result;
    size_t strips;
    bool message;
    std::vector<std::string> ends;
  } cases[] = {
      {"header unusable", 100, 0, 0, 100, 0, true, {}},
      {"second strip declined", 0, 4, 0, 4, 2, false, {}},
      {"second strip fails", 0, 2, 0, 2, 2, true, {}},
      {"feed declined passes", 0, 0, 4, 0, 3, false, {"feed 1", "logo 3", "gap 1", "start"}},
      {"feed unusable stops", 0, 0, 100, 100, 3, true, {"feed 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh recorder keeps the object's address, so g_rec stays valid.
    rec_ = TableRecorder{};
    rec_.titles_result = c.titles;
    rec_.failing_strip = 1;
    rec_.strip_result = c.strip;
    rec_.feed_result = c.feed;
    EXPECT_EQ(print(), c.result);
    EXPECT_EQ(rec_.strips.size(), c.strips);
    EXPECT_EQ(rec_.ends, c.ends);
    EXPECT_EQ(rec_.messages, c.message ? std::vector<std::string>{"khata dar chap e gozareh"}
                                       : std::vector<std::string>{});
  }
}

// The dialog with keys: the four entries each drop what was typed before
// they started, so each gets its own burst after a pause. The date entries
// open with today's date, erased digit by digit first.
InputScript::Step entry(const std::string& keys) {
  // The keys are captured by copy because the step runs after this function has returned.
  return [keys] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    type_keys(keys)();
  };
}

// Eight erasures, one for each digit of a date such as 14021211.
InputScript::Step date(const std::string& digits) { return entry("cccccccc" + digits); }

TEST_F(SummaryTable, DateRangeDialogWithTimes) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "the entries' keys follow fixed pauses, which emulation outruns";
#endif
  ReportFilter filter{};
  filter.with_times = 1;
  {
    // 1402/12/11 is 2024-03-01.
    InputScript keys({date("14021211E"), entry("0800E"), date("14021211E"), entry("1230E")});
    EXPECT_EQ(zel_report_SetFilter_Start_End_datetime(&filter), 0);
  }
  EXPECT_EQ(filter.start.year, 2024);
  EXPECT_EQ(filter.start.month, 3);
  EXPECT_EQ(filter.start.day, 1);
  EXPECT_EQ(filter.start.hour, 8);
  EXPECT_EQ(filter.start.minute, 0);
  EXPECT_EQ(filter.start.second, 0);
  EXPECT_EQ(filter.end.day, 1);
  EXPECT_EQ(filter.end.hour, 12);
  EXPECT_EQ(filter.end.minute, 30);
  // The typed end 12:30 becomes 12:30:59, so the whole last minute falls inside the range, while
  // the start stays at second 0.
  EXPECT_EQ(filter.end.second, 59);

  // An end before the start is refused; the table then prints nothing.
  {
    // A first argument of 0 makes the table ask for the range itself, with two dates and no times.
    // The end is typed one day before the start, which gives 257 and the message, and the titles
    // are never reached.
    InputScript keys({date("14021211E"), date("14021210E")});
    EXPECT_EQ(zel_report_PrintTransactionTable(0, 0, DateTimeRecord{}, DateTimeRecord{}, 0), 257);
  }
  EXPECT_EQ(rec_.messages, std::vector<std::string>{"tarikh na motabar ast"});
  EXPECT_TRUE(rec_.titles.empty());

  // Without times the whole days.
  ReportFilter days{};
  {
    InputScript keys({date("14021211E"), date("14021211E")});
    EXPECT_EQ(zel_report_SetFilter_Start_End_datetime(&days), 0);
  }
  EXPECT_EQ(days.start.hour, 0);
  EXPECT_EQ(days.start.second, 0);
  EXPECT_EQ(days.end.hour, 23);
  EXPECT_EQ(days.end.minute, 59);
  EXPECT_EQ(days.end.second, 59);
}

}  // namespace
