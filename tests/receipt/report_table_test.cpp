// The per-type table's strips, their pictures taken at the print gate: how
// many bands a strip prints, the kinds counted by the title strip, values
// past seven left out and missing cells filled with dashes, a grid too wide
// printing nothing; and the whole table on the simulated printer.
#include "receipt/report_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/font.h"
#include "devices/printer.h"
#include "platform/sim.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/template.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

// One picture as it reached the sink, with its own copy of the bytes, so that it can be compared
// with one printed later.
struct Printed {
  uint16_t width, height;
  std::vector<uint8_t> bytes;
};
// The sink is a plain function without a context argument, so it finds the running test's pictures
// through this pointer. It is set from SetUp to TearDown.
std::vector<Printed>* g_printed = nullptr;

ResultCode sink(const Pixmap* picture, uint16_t width, uint16_t height) {
  g_printed->push_back({width, height,
                        std::vector<uint8_t>(picture, picture + size_t{width} * height)});
  return ZEL_OK;
}

uint32_t always(const TransactionRecord*, const char*, ReceiptCopyFlags) { return 1; }
ResultCode none(const TransactionRecord*, const char*) { return ZEL_OK; }
// The names here must match those in the template text that SetUp writes; a null entry closes each
// table.
const ReceiptConditionEntry kConditions[] = {{"always", always}, {nullptr, nullptr}};
const ReceiptElementEntry kElements[] = {{"none", none, nullptr}, {nullptr, nullptr, nullptr}};

class ReportTable : public ZelShippedTextsTest {
 protected:
  // The template is written, loaded under its name and then opened with the two tables, in that
  // order. The receipt code reads it through the global g_receipt_template.
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_font_initial_default_font();
    g_printed = &printed_;
    zel_receipt_set_bitmap_sink(sink);
    // A template without gap rows: the report's top gap prints nothing.
    ASSERT_EQ(zel_template_init(), 0);
    write_data_file("t.tpl",
                    "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                    "('header', 'always', '', 'none', ''),\n");
    ASSERT_EQ(zel_template_load("t", "t.tpl"), 0);
    g_receipt_template = zel_template_open("t", kConditions, kElements);
    ASSERT_NE(g_receipt_template, nullptr);
  }
  // The template is closed before its module is destroyed, and the sink is taken off before its
  // pointer is cleared, so a late picture cannot go through a null pointer.
  void TearDown() override {
    zel_template_close(g_receipt_template);
    g_receipt_template = nullptr;
    zel_template_destroy();
    zel_receipt_set_bitmap_sink(nullptr);
    g_printed = nullptr;
    ZelShippedTextsTest::TearDown();
  }
  // A strip of the texts, its picture.
  std::vector<uint8_t> strip(const std::vector<std::string>& texts, int32_t count,
                             uint16_t width = 176) {
    // One cell more than there are texts, so an empty list still gives a valid pointer. Cells lie
    // 40 bytes apart, the stride passed to the print call.
    std::vector<char> cells(40 * (texts.size() + 1), '\0');
    for (size_t i = 0; i < texts.size(); ++i) {
      // Cuts a text to 39 characters and its terminator, so it cannot run into the next cell.
      snprintf(&cells[40 * i], 40, "%s", texts[i].c_str());
    }
    // Pictures of earlier strips are dropped, so the last one is the strip just printed.
    printed_.clear();
    EXPECT_EQ(zel_receipt_print_report_table_structure(cells.data(), 40, count, "movafagh", width),
              0);
    return printed_.empty() ? std::vector<uint8_t>{} : printed_.back().bytes;
  }
  std::vector<Printed> printed_;
};

TEST_F(ReportTable, StripsPrintTheirWidthInBands) {
  // A picture's height counts bands of eight dots: 176 / 8 = 22 and 240 / 8 = 30. Its width stays
  // 384 however wide the grid is.
  for (const auto& [width, bands] : {std::pair<uint16_t, uint16_t>{176, 22}, {240, 30}}) {
    strip({"1", "2"}, 2, width);
    ASSERT_EQ(printed_.size(), 1u);
    EXPECT_EQ(printed_[0].width, 384);
    EXPECT_EQ(printed_[0].height, bands);
  }
  printed_.clear();
  const char cells[40] = "1";
  // 385 is one dot more than the 384 of the paper, the smallest width that has to be refused.
  EXPECT_EQ(zel_receipt_print_report_table_structure(cells, 40, 1, "movafagh", 385), 2);
  EXPECT_TRUE(printed_.empty()) << "a grid wider than the paper prints nothing";
}

TEST_F(ReportTable, ValueCellsPastSevenAreLeftOutAndMissingOnesDashed) {
  const std::string dash = text("dash x 8");
  const std::vector<std::string> nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(strip(nine, 9), strip(nine, 7));
  // Shows that the seventh value is really printed, so the equality above is not merely a limit of
  // six.
  EXPECT_NE(strip(nine, 7), strip(nine, 6));
  // Five values leave cells 6 and 7 open, and the strip equals one that is given the dashes for
  // them.
  EXPECT_EQ(strip({"1", "2", "3", "4", "5"}, 5), strip({"1", "2", "3", "4", "5", dash, dash}, 7));
  EXPECT_EQ(strip({"1"}, -3), strip({}, 0)) << "a negative count is no value";
}

TEST_F(ReportTable, TitleStripCountsTheKinds) {
  // The count is 5 without ulmir and 6 with it set to 1 or 2; a continuation leaves the caller
  // with 0.
  const struct {
    int32_t ulmir;
    uint8_t continuation;
    int32_t kinds;
  } cases[] = {{0, 0, 5}, {2, 0, 6}, {1, 0, 6}, {2, 1, 0}};
  for (const auto& c : cases) {
    zel_config_set_number("configuration", "ulmir", c.ulmir);
    ReportFilter filter{};
    filter.start = zel_test_datetime(2024, 3, 1, 8, 0, 0);
    filter.end = zel_test_datetime(2024, 3, 1, 12, 30, 0);
    int32_t kinds = 0;
    printed_.clear();
    EXPECT_EQ(zel_receipt_print_report_table_titles(&filter, &kinds, 240, c.continuation), 0);
    EXPECT_EQ(kinds, c.kinds) << c.ulmir << " " << int(c.continuation);
    ASSERT_FALSE(printed_.empty());
    EXPECT_EQ(printed_.back().height, 30) << "the title strip last, after the header";
  }
}

TEST_F(ReportTable, ShiftHeaderPrintsTimesADayHeaderOnlyWhenAsked) {
  ReportFilter day{};
  day.start = zel_test_datetime(2024, 3, 1, 0, 0, 0);
  day.end = zel_test_datetime(2024, 3, 1, 23, 59, 59);
  const auto lines = [&](const ReportFilter& filter) {
    printed_.clear();
    EXPECT_EQ(zel_receipt_TableReport_printHeader(filter, 1), 0);
    return printed_.size();
  };
  // The plain day header is the baseline, so the checks count added lines and do not depend on how
  // many it has.
  const size_t plain = lines(day);
  day.with_times = 1;
  EXPECT_EQ(lines(day), plain + 2) << "the start and end time lines";
  ReportFilter shift = day;
  // Times are switched off again to show that a shift number alone brings them: one line for the
  // shift and two for the times.
  shift.with_times = 0;
  shift.shift_number = 3;
  EXPECT_EQ(lines(shift), plain + 3) << "the shift number and both times";
}

}  // namespace
