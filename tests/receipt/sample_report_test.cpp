// The sample day's reports printed as the report dialogs drive them, each
// compared dot for dot with its picture in tests/receipt/expected (a mismatch
// keeps the actual picture beside the build's temporary files and names it);
// a paper-out in mid-report; and the row view on the simulated screen with
// keys played to it.
#include "tools/sample_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file.h"
#include "core/system.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "receipt/hprint.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/zel_test.h"
#include "ui/multiline.h"
#include "ui/ui_fixture.h"

namespace {

int ready_status() {
  int status = 0;
  sim_printer_status_from_name("ready", &status);
  return status;
}

class SampleReport : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    ASSERT_EQ(sample_receipt::open_modules(), 0);
    ASSERT_EQ(sample_report::fill_journal(), 0);
  }
  void TearDown() override {
    sim_printer_set_paper_rows(-1);
    sim_printer_set_status(ready_status());
    zel_sys_set_test_clock(0);
    zel_report_close();
    zel_sys_set_test_datetime(nullptr);
    sample_receipt::close_modules();
    ZelTest::TearDown();
  }
};

TEST_F(SampleReport, EveryReportMatchesItsPicture) {
  for (const auto& report : sample_report::kReports) {
    sim_printer_end_job();
    ASSERT_EQ(report.print(), 0) << report.name;
    sim_printer_end_job();
    const std::string name = std::string("report-") + report.name;
    zel_test_expect_paper(data_path(name + ".pbm"), name);
  }
}

// The paper ends after the header: the rows stop at the first detail, which
// answers the printer's code, and the journal's cursor is closed (the file
// can be compacted at once). Paper ending inside a line fails that line.
TEST_F(SampleReport, PaperOutInMidReportAnswersThePrintersCode) {
  // The printer's question for a new roll times out at once.
  zel_sys_set_test_clock(1);
  const ReportFilter filter = sample_report::day();
  ASSERT_EQ(zel_receipt_DateReport_printHeader(2, filter), 0);
  int status = 0;
  ASSERT_TRUE(sim_printer_status_from_name("paper-out", &status));
  sim_printer_set_status(status);
  const ResultCode paper_out = zel_hprint_line(1, 0);
  EXPECT_NE(paper_out, 0);
  int details = 0;
  const auto counted = [](const TransactionRecord* record, void* context) {
    ++*static_cast<int*>(context);
    return zel_receipt_DailyReport_printDetail(record);
  };
  EXPECT_EQ(zel_receipt_print_report_rows(&filter, counted, &details), paper_out);
  EXPECT_EQ(details, 1);
  sim_printer_set_status(ready_status());
  EXPECT_EQ(zel_report_delete(), 0) << "no statement left running";

  ASSERT_EQ(sample_report::fill_journal(), 0);
  sim_printer_end_job();
  sim_printer_set_paper_rows(900);
  EXPECT_NE(sample_report::daily_report(), 0);
  sim_printer_set_paper_rows(-1);
  EXPECT_EQ(zel_report_delete(), 0);
}

class SampleReportView : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    zel_config_set_text("issuer", "603799", "melli");
    declined_ = sample_report::row(33, 1002, "80000", 51, 9, 20);
  }
  void TearDown() override {
    zel_sys_set_test_clock(0);
    UiScreenTest::TearDown();
  }
  // The pixels of the view's line i (drawn about y = 70 + 25 i).
  static std::vector<uint32_t> line_pixels(int i) {
    const int y = 70 + 25 * i;
    return screen_rows(y - 15, y + 8);
  }
  std::unique_ptr<TransactionRecord> declined_;
};

TEST_F(SampleReportView, DeclinedRowShowsItsResponseAndNoAmount) {
  // The same page without lines, for what an empty line looks like.
  auto empty = std::make_unique<MultilineText>();
  std::snprintf(empty->title, sizeof empty->title, "%s", zel_i18n_text("kharid").c_str());
  empty->page_option = 6;
  uint8_t choice = 0;
  EXPECT_EQ(zel_widget_show_multiline(empty.get(), &choice, 0, 0, nullptr, 0, 0, 0, nullptr, 0), 10);
  const auto blank_fourth = line_pixels(3);
  const auto blank_fifth = line_pixels(4);
  KeyTyper keys("C");
  EXPECT_EQ(zel_receipt_report_showDetail(declined_.get(), nullptr), 0);
  EXPECT_NE(line_pixels(3), blank_fourth) << "the response text";
  EXPECT_EQ(line_pixels(4), blank_fifth) << "no amount line";
}

TEST_F(SampleReportView, KeysAnswerAndOthersAreIgnored) {
  const struct {
    const char* keys;
    ResultCode answer;
  } cases[] = {{"D", 5}, {"U", 6}, {"C", 0}, {"5E1D", 5}};
  for (const auto& c : cases) {
    KeyTyper keys(c.keys);
    EXPECT_EQ(zel_receipt_report_showDetail(declined_.get(), nullptr), c.answer) << c.keys;
  }
}

TEST_F(SampleReportView, ThirtySecondsWithoutAKeyIsATimeOut) {
  // The test clock moves by the view's own sleeps, so 30 s pass at once.
  zel_sys_set_test_clock(1);
  const uint32_t before = zel_sys_get_tick();
  EXPECT_EQ(zel_receipt_report_showDetail(declined_.get(), nullptr), 10);
  EXPECT_GE(zel_sys_get_tick() - before, 3000u) << "30,000 ms in 10 ms ticks";
}

}  // namespace
