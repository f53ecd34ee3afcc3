// The balance, recent-transactions and invoice-list screens: their lines,
// keys and waits, the invoice prints and the latest invoice date kept.
#include "financial/balance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/voriso_extract.h"
#include "core/system.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/zel_test.h"
#include "tests/financial/screen_recorder.h"
#include "ui/scroll_view.h"
#include "ui/ui_fixture.h"

namespace {

// One report entry as the switch sends it.
std::string entry(const char* when, const std::string& description, uint32_t amount,
                  uint32_t remaining, const char* reference) {
  // Fourteen digits of time and a two-digit description length. "KHARID" gives 1402011509300006,
  // then the text itself. A description of 100 characters or more would widen the length field and
  // shift what follows.
  char head[32];
  std::snprintf(head, sizeof head, "%s%02zu", when, description.size());
  char tail[40];
  // Two amounts padded to 13 digits and a six-digit reference make 32 characters, which leaves
  // room for the terminator.
  std::snprintf(tail, sizeof tail, "%013u%013u%s", amount, remaining, reference);
  return head + description + tail;
}

// Runs the screens against a recorder that notes what was shown or printed and answers with values
// set by the test. The record and the page are made anew for each test, zeroed.
class Screen : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    record_screens();
    record_ = std::make_unique<TransactionRecord>();
    page_ = std::make_unique<MultilineText>();
  }
  void TearDown() override {
    // The recording calls are global, so they are taken out here before the next test can meet
    // them.
    zel_financial_set_screen_calls(nullptr);
    UiScreenTest::TearDown();
  }
  // Parses a raw report field into the record and builds the page from it, the same two steps for
  // every report test. The ASSERT inside leaves only this helper, so a calling test goes on after
  // a failure.
  void read_report(const std::string& field) {
    zel_packet_extract_transaction_report(&record_->recent_transactions,
                                          reinterpret_cast<const uint8_t*>(field.data()),
                                          static_cast<int16_t>(field.size()));
    ASSERT_EQ(zel_financial_build_recent_page(record_.get(), page_.get()), 0);
  }
  std::unique_ptr<TransactionRecord> record_;
  std::unique_ptr<MultilineText> page_;
};

// Two entries give twelve lines. The second description has 33 characters and must stay whole on
// one line, at index 10: six lines of the first entry, then the fifth of the second.
TEST_F(Screen, RecentTransactionsSixLinesAnEntryAsReceived) {
  read_report(entry("14020115093000", "KHARID", 1500, 250000, "123456") +
              entry("14020116101500", std::string(33, 'A'), 7, 0, "654321"));
  EXPECT_STREQ(page_->title, text_of("gozaresh gardesh haye akhir").c_str());
  EXPECT_EQ(page_->page_option, 6);
  const std::vector<std::string> first = {
      "Time: 1402/01/15   09:30", "Amount: 1,500 Rials", "Balance 250,000 Rials",
      "Description :",            "KHARID",              "Issuer trace: 123456"};
  ASSERT_EQ(page_->line_count, 12);
  const auto lines = page_values(*page_);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), first);
  EXPECT_EQ(lines[10], std::string(33, 'A'));
  // Both patterns repeat every six lines: the amount and balance lines are highlighted, the
  // description label and its text are cut.
  const uint8_t highlight[] = {0, 1, 1, 0, 0, 0};
  const uint8_t cut[] = {0, 0, 0, 1, 1, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(page_->lines[i].highlight, highlight[i % 6]) << i;
    EXPECT_EQ(page_->lines[i].cut, cut[i % 6]) << i;
    EXPECT_EQ(page_->lines[i].alignment, 3) << i;
  }
}

// Eleven entries would need 66 lines, but the page ends at 60, after ten. A description of 33
// characters is still taken, while one of 34 yields no lines at all. An empty report still gets
// its title.
TEST_F(Screen, RecentTransactionsFillSixtyLinesAndStopThere) {
  const struct {
    int entries;
    size_t description;
    int32_t lines;
  } cases[] = {{11, 5, 60}, {10, 33, 60}, {1, 34, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " of L " + std::to_string(c.description));
    std::string field;
    for (int i = 0; i < c.entries; ++i) {
      field += entry("14020115093000", std::string(c.description, 'x'), 1, 2, "000001");
    }
    read_report(field);
    EXPECT_EQ(page_->line_count, c.lines);
    EXPECT_STREQ(page_->title, text_of("gozaresh gardesh haye akhir").c_str());
  }
  // A count beyond the ten entries held is not trusted.
  record_->recent_transactions.count = 200;
  // Taken at its word, a count of 200 would ask for 1200 lines; ten entries of six lines are
  // built.
  ASSERT_EQ(zel_financial_build_recent_page(record_.get(), page_.get()), 0);
  EXPECT_EQ(page_->line_count, 60);
}

TEST_F(Screen, BalanceLinesWithAndWithoutAdditionalAmounts) {
  std::strcpy(record_->amount, "1234567");
  record_->type = 39;
  ASSERT_EQ(zel_financial_build_balance_page(record_.get(), page_.get()), 0);
  EXPECT_STREQ(page_->title, "Balance");
  const std::vector<std::string> plain = {"Balance:", "1,234,567 Rials"};
  EXPECT_EQ(page_values(*page_), plain);
  EXPECT_STREQ(page_->footer, text_of("resid moshtari chap shavad question mark").c_str());

  // The extra amounts arrive padded with zeros to twelve digits. Type 1 becomes the actual balance
  // and type 2 the available one, each as a label line followed by an amount line, so the page
  // grows from two lines to six.
  std::strcpy(record_->additional_amounts[0].amount, "000000500000");
  record_->additional_amounts[0].amount_type = 1;
  std::strcpy(record_->additional_amounts[1].amount, "000000400000");
  record_->additional_amounts[1].amount_type = 2;
  ASSERT_EQ(zel_financial_build_balance_page(record_.get(), page_.get()), 0);
  const auto lines = page_values(*page_);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "Actual balance:");
  // Only the grouped digits are looked for, so the rest of the amount line is left open.
  EXPECT_NE(lines[3].find("500,000"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "Available balance:");
  EXPECT_NE(lines[5].find("400,000"), std::string::npos) << lines[5];
  EXPECT_STREQ(page_->footer, text_of("resid moshtari chap shavad question mark").c_str());
}

// A contactless card's balance with both extra amounts: below the panel the
// screen shows the footer line and nothing else.
TEST_F(Screen, ContactlessBalanceDrawsNothingOverTheFooter) {
  record_->type = 8858;
  std::strcpy(record_->amount, "1234567");
  std::strcpy(record_->additional_amounts[0].amount, "000000500000");
  record_->additional_amounts[0].amount_type = 1;
  std::strcpy(record_->additional_amounts[1].amount, "000000400000");
  record_->additional_amounts[1].amount_type = 2;
  ASSERT_EQ(zel_financial_build_balance_page(record_.get(), page_.get()), 0);
  const auto below_panel = [](const MultilineText& page) {
    uint8_t accepted = 9;
    // The view's short wait runs out: the page stays on the screen.
    EXPECT_EQ(zel_widget_show_multiline_scrollable(&page, &accepted, 0, 'E', 20,
                                                   zel_widget_show_multiline),
              10);
    // Rows from 204 down lie below the panel, where the footer is drawn.
    return screen_rows(204, 240);
  };
  const std::vector<uint32_t> shown = below_panel(*page_);
  // The reference page has the same title, option and footer but no lines. Anything a balance line
  // draws below the panel makes the two pictures differ.
  auto footer_only = std::make_unique<MultilineText>();
  std::memcpy(footer_only->title, page_->title, sizeof footer_only->title);
  footer_only->page_option = page_->page_option;
  std::memcpy(footer_only->footer, page_->footer, sizeof footer_only->footer);
  EXPECT_EQ(shown, below_panel(*footer_only));
}

TEST_F(Screen, KeysAndWaitsOfTheViews) {
  // Each row gives the key choice and result code the recorder answers with, then what the screen
  // must return. In the third row the view answers 10 although the choice is 1: the code is passed
  // on and the key counts as not pressed.
  const struct {
    const char* screen;
    uint8_t choice;
    ResultCode answer;
    ResultCode result;
    uint8_t pressed;
  } cases[] = {{"balance", 1, 0, 0, 1},  {"balance", 0, 0, 0, 0}, {"balance", 1, 10, 10, 0},
               {"recent", 1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + std::to_string(c.choice));
    screen_recorder() = ScreenRecorder{};
    screen_recorder().choice = c.choice;
    screen_recorder().answer = c.answer;
    // Starts at 7, a value no row expects, so a screen that leaves it unwritten is noticed.
    uint8_t pressed = 7;
    const bool balance = std::string(c.screen) == "balance";
    if (balance) {
      EXPECT_EQ(zel_financial_show_balance(record_.get(), &pressed), c.result);
      EXPECT_EQ(pressed, c.pressed);
    } else {
      // The recent list has no output for the key; only its result code can be checked.
      EXPECT_EQ(zel_financial_show_recent_transactions_response(record_.get()), c.result);
    }
    ASSERT_EQ(screen_recorder().shown.size(), 1u);
    EXPECT_EQ(screen_recorder().shown[0].yes_key, 'E');
    // Only the recent list beeps. Both views wait 40 seconds and take E as the accepting key.
    EXPECT_EQ(screen_recorder().shown[0].beep, balance ? 0 : 1);
    EXPECT_EQ(screen_recorder().shown[0].timeout_ms, 40000u);
  }
}

TEST_F(Screen, BalanceOnTheRealViewAcceptsWithE) {
  // Passing null puts the real view back in place of the recorder, so the keys below go through
  // the actual key handling.
  zel_financial_set_screen_calls(nullptr);
  std::strcpy(record_->amount, "1234567");
  std::strcpy(record_->additional_amounts[0].amount, "000000500000");
  record_->additional_amounts[0].amount_type = 1;
  std::strcpy(record_->additional_amounts[1].amount, "000000400000");
  record_->additional_amounts[1].amount_type = 2;
  for (const char* keys : {"E", "C"}) {
    uint8_t pressed = 7;
    InputScript script({pause_ms(200), picture(std::string("balance-") + keys), type_keys(keys)});
    // Both keys end the view with 0; only the pressed flag tells accepting from declining.
    EXPECT_EQ(zel_financial_show_balance(record_.get(), &pressed), 0);
    EXPECT_EQ(pressed, keys[0] == 'E' ? 1 : 0) << keys;
  }
}

// Builds a full-size list with one unpaid invoice for each given day of March 2026, in the order
// given. The other entries stay zeroed. The number of days must not exceed ZEL_INVOICE_LIST_SIZE,
// as the loop does not check it.
std::unique_ptr<TransactionRecord[]> invoices(std::initializer_list<uint8_t> march_days) {
  auto list = std::make_unique<TransactionRecord[]>(ZEL_INVOICE_LIST_SIZE);
  size_t i = 0;
  for (uint8_t day : march_days) {
    list[i].type = 217;
    list[i].response_code = 1;
    std::strcpy(list[i].amount, "98000");
    std::strcpy(list[i].reference_number, "77001");
    std::strcpy(list[i].mobile_number, "09120000000");
    list[i].date_time = zel_test_datetime(2026, 3, day, 14, 5);
    ++i;
  }
  return list;
}

TEST_F(Screen, OneInvoiceIsShownAndPrintedOnlyOnOne) {
  auto list = invoices({2});
  // Each key and value takes a line of its own after the four fixed lines, so two pairs bring the
  // page to eight.
  list[0].invoice_info_count = 2;
  std::strcpy(list[0].invoice_info[0].key, "shomare ghabz");
  std::strcpy(list[0].invoice_info[0].value, "4455");
  std::strcpy(list[0].invoice_info[1].key, "dore");
  std::strcpy(list[0].invoice_info[1].value, "1404/12");
  ASSERT_EQ(zel_financial_build_invoice_page(&list[0], page_.get()), 0);
  char unpaid[256] = {};
  // The expected title is the receipt's own status text for response code 1, so screen and receipt
  // must agree on the wording.
  zel_receipt_SetStatusValue(1, unpaid, sizeof unpaid, 1);
  EXPECT_STREQ(page_->title, unpaid);
  // 2 March 2026 is 11 Esfand 1404, shown as 1404/12/11.
  const std::vector<std::string> lines = {
      "Time: 1404/12/11   14:05", "Reference: 77001", "Amount: 98,000 Rials",
      "Mobile: 09120000000", "shomare ghabz", "4455", "dore", "1404/12"};
  EXPECT_EQ(page_values(*page_), lines);
  EXPECT_EQ(page_->lines[2].highlight, 1);
  // The sum is 0 only if neither line of the first pair is highlighted.
  EXPECT_EQ(page_->lines[4].highlight + page_->lines[5].highlight, 0);
  EXPECT_STREQ(page_->footer, text_of("chap resid key 1").c_str());

  // A print needs both the choice 1 and the answer 0. With answer 10 the choice is ignored, and
  // the call still returns 0 in all three rows.
  const struct {
    uint8_t choice;
    ResultCode answer;
    size_t prints;
  } cases[] = {{1, 0, 1}, {0, 0, 0}, {1, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + " " + std::to_string(c.answer));
    screen_recorder() = ScreenRecorder{};
    screen_recorder().choice = c.choice;
    screen_recorder().answer = c.answer;
    // Set back to 2025 for each row; otherwise the date stored by the first row would hide a later
    // one that fails to move it.
    ASSERT_EQ(zel_config_set_datetime("local", "slrt", zel_test_datetime(2025, 1, 1)), 0);
    EXPECT_EQ(zel_financial_show_last_transaction(list.get(), 1), 0);
    EXPECT_EQ(screen_recorder().printed_days.size(), c.prints);
    ASSERT_EQ(screen_recorder().shown.size(), 1u);
    // This view takes the key 1 rather than E, waits 30 seconds and does not beep.
    EXPECT_EQ(screen_recorder().shown[0].yes_key, '1');
    EXPECT_EQ(screen_recorder().shown[0].beep, 0);
    EXPECT_EQ(screen_recorder().shown[0].timeout_ms, 30000u);
    DateTimeRecord slrt{};
    ASSERT_EQ(zel_config_get_datetime("local", "slrt", &slrt), 0);
    EXPECT_EQ(slrt.day, 2) << "moved forward even without a print";
  }
}

// More than one invoice goes straight to the printer in list order, with no view shown. The stored
// date becomes the latest of the list only if that is newer: 1 February moves to 3 March, while 1
// April stays.
TEST_F(Screen, SeveralInvoicesPrintInOrderAndTheLatestOnlyMovesForward) {
  const struct {
    DateTimeRecord stored;
    uint8_t month_after;
    uint8_t day_after;
  } cases[] = {{zel_test_datetime(2026, 2, 1), 3, 3}, {zel_test_datetime(2026, 4, 1), 4, 1}};
  for (const auto& c : cases) {
    screen_recorder() = ScreenRecorder{};
    ASSERT_EQ(zel_config_set_datetime("local", "slrt", c.stored), 0);
    // The latest day sits in the middle, so code that took the first or last invoice's date would
    // store 1 or 2 instead of 3.
    auto list = invoices({1, 3, 2});
    EXPECT_EQ(zel_financial_show_last_transaction(list.get(), 3), 0);
    EXPECT_EQ(screen_recorder().printed_days, (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_TRUE(screen_recorder().shown.empty());
    DateTimeRecord slrt{};
    ASSERT_EQ(zel_config_get_datetime("local", "slrt", &slrt), 0);
    EXPECT_EQ(slrt.month, c.month_after);
    EXPECT_EQ(slrt.day, c.day_after);
  }
}

// Result 4 from the printer passes without a message, while 100 puts one up. In both cases the
// second invoice still prints and the call returns 0.
TEST_F(Screen, APrintFailureIsShownAndTheOthersStillPrint) {
  const struct {
    ResultCode failure;
    bool message;
  } cases[] = {{4, false}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    screen_recorder() = ScreenRecorder{};
    // The first print gets the failure, the second succeeds.
    screen_recorder().print_answers = {c.failure, 0};
    auto list = invoices({1, 2});
    const uint32_t start = zel_sys_get_tick();
    EXPECT_EQ(zel_financial_show_last_transaction(list.get(), 2), 0);
    // A tick is 10 ms. The unsigned difference stays right even if the counter wraps between the
    // two readings.
    const uint32_t elapsed_ms = (zel_sys_get_tick() - start) * 10;
    EXPECT_EQ(screen_recorder().printed_days, (std::vector<uint32_t>{1, 2}));
    // The message box stands for 3 s.
    EXPECT_EQ(elapsed_ms >= 2900, c.message) << elapsed_ms;
  }
}

TEST_F(Screen, AnEmptyInvoiceListLeavesTheLatestDate) {
  ASSERT_EQ(zel_config_set_datetime("local", "slrt", zel_test_datetime(2026, 2, 1)), 0);
  // With no invoices the call returns 2, prints nothing and leaves the stored February date alone.
  EXPECT_EQ(zel_financial_show_last_transaction(nullptr, 0), 2);
  DateTimeRecord slrt{};
  ASSERT_EQ(zel_config_get_datetime("local", "slrt", &slrt), 0);
  EXPECT_EQ(slrt.month, 2);
  EXPECT_TRUE(screen_recorder().printed_days.empty());
}

}  // namespace
