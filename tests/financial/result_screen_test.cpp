// The result page of fixture records: its lines in order, the lines only
// some records have, the print offer and the below-limit wait with the keys
// that decide the cardholder copy, and the short copy a pin pad is shown.
#include "financial/result_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/system.h"
#include "financial/card_pin.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

// The base record is an approved purchase, as its response code stays 0. Tests change one field at
// a time, so a difference in the page comes from that field.
std::unique_ptr<TransactionRecord> purchase() {
  auto record = std::make_unique<TransactionRecord>();
  record->type = 33;
  record->sequence = 12;
  std::strcpy(record->amount, "150000");
  std::strcpy(record->reference_number, "123456789012");
  std::strcpy(record->card_number, "6037991234567890");
  // The record holds a Gregorian date and the page shows the Persian one: 2026-12-26 appears as
  // 1405/10/05.
  record->date_time = zel_test_datetime(2026, 12, 26, 10, 20, 30);
  return record;
}

// Reads just the lines the page counts, so what lies beyond line_count does not enter a
// comparison.
std::vector<std::string> values(const MultilineText& page) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < page.line_count; ++i) out.emplace_back(page.lines[i].quantity);
  return out;
}

struct PinpadLog {
  std::vector<std::string> shown;
};
// The recording lambdas capture nothing, so they reach the log as a global. SetUp replaces it to
// keep one test's messages out of the next.
PinpadLog g_pinpad;

// Plays a pin pad that is active and accepts every call. Messages are kept as "title|message", so
// a cleared display is recorded as a bare "|".
const FinancialPinpadCalls kRecording{
    [] { return uint8_t{1}; },
    [](uint8_t* status, uint32_t) -> ResultCode {
      *status = 0;
      return 0;
    },
    [](uint32_t) -> ResultCode { return 0; },
    [](uint8_t, uint32_t) -> ResultCode { return 0; },
    [](const char* title, const char* message, uint32_t) -> ResultCode {
      g_pinpad.shown.push_back(std::string(title) + "|" + message);
      return 0;
    }};

class ResultScreen : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base SetUp does not end this one, so it has to return by itself before it
    // touches the configuration.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_set_text("configuration", "tc", "12345678"), 0);
    // The key is the first six digits of the card number in purchase(), which is how the page
    // comes to its bank line.
    ASSERT_EQ(zel_config_set_text("issuer", "603799", "melli"), 0);
    page_ = std::make_unique<MultilineText>();
    g_pinpad = PinpadLog{};
  }
  void TearDown() override {
    zel_financial_set_pinpad_calls(nullptr);
    UiScreenTest::TearDown();
  }
  // Builds into page_, so a test can look at the title, highlight and flags of the same page after
  // comparing its lines.
  std::vector<std::string> lines_of(const TransactionRecord& record) {
    EXPECT_EQ(zel_financial_build_result_page(&record, page_.get()), 0);
    return values(*page_);
  }
  std::unique_ptr<MultilineText> page_;
};

TEST_F(ResultScreen, DefaultLinesInOrder) {
  const auto record = purchase();
  const std::vector<std::string> expected = {
      "Card reader code: 0",
      "Terminal: 12345678",
      "Ref.: 123456789012/12",
      "Amount: 150,000 Rials",
      "Time: 1405/10/05   10:20:30",
      text_of("melli"),
      "603799-x-7890",
  };
  EXPECT_EQ(lines_of(*record), expected);
  char status[256] = {};
  zel_receipt_SetStatusValue(0, status, sizeof status, 1);
  EXPECT_STREQ(page_->title, status);
  EXPECT_EQ(page_->page_option, 6);
  EXPECT_EQ(page_->lines[3].highlight, 1);
  for (int32_t i = 0; i < page_->line_count; ++i) EXPECT_EQ(page_->lines[i].alignment, 3) << i;
}

TEST_F(ResultScreen, LinesThatOnlySomeRecordsHave) {
  // A card-reader code other than "0" takes two lines.
  ASSERT_EQ(zel_config_set_text("configuration", "tui", "77"), 0);
  auto record = purchase();
  auto lines = lines_of(*record);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Card reader code:");
  EXPECT_EQ(lines[1], "77");
  EXPECT_EQ(lines[2], "Terminal: 12345678");
  ASSERT_EQ(zel_config_set_text("configuration", "tui", "0"), 0);

  // Recent transactions have no amount line.
  record->type = 19;
  lines = lines_of(*record);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "Time: 1405/10/05   10:20:30");

  // A paid amount only when it differs from the amount.
  for (const char* paid : {"", "150000"}) {
    record = purchase();
    std::strcpy(record->real_amount, paid);
    EXPECT_EQ(lines_of(*record).size(), 7u) << paid;
  }
  record = purchase();
  std::strcpy(record->real_amount, "120000");
  lines = lines_of(*record);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[7], "Paid: 120,000 Rials");

  // Without a card number no bank or card lines.
  record = purchase();
  // Both the bank and the card line depend on the card number, so seven lines become five and the
  // time is last.
  record->card_number[0] = '\0';
  lines = lines_of(*record);
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), "Time: 1405/10/05   10:20:30");

  // The merchant's name comes first, converted from the glyph encoding and cut.
  ASSERT_EQ(zel_config_set_text("local", "mn", "SHOP"), 0);
  record = purchase();
  lines = lines_of(*record);
  EXPECT_EQ(lines[0], "SHOP");
  EXPECT_EQ(page_->lines[0].encoded, 1);
  EXPECT_EQ(page_->lines[0].cut, 1);
}

TEST_F(ResultScreen, PrintOfferAndItsKeys) {
  ASSERT_EQ(zel_config_set_number("configuration", "frap", 0), 0);
  const struct {
    uint32_t type;
    const char* keys;  // "" waits for the time-out
    ResultCode result;
    uint8_t choice;
  } cases[] = {
      {33, "1", 0, 1},  {33, "C", 0, 0},    {33, "", 10, 0},
      {8857, "1", 0, 1}, {199, "C", 0, 0},  {4144, "", 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.keys);
    auto record = purchase();
    record->type = c.type;
    // The call sets the choice to 0 or 1, so a 7 that remains shows it was never written.
    uint8_t choice = 7;
    ResultCode result = 0;
    {
      // The key comes 200 ms after the start, well inside the 1500 ms the page waits. With no keys
      // the page times out, which gives 10 and no cardholder copy.
      InputScript script({pause_ms(200), type_keys(c.keys)});
      result = zel_financial_show_result(record.get(), 1500, 0, &choice);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(choice, c.choice);
  }
}

TEST_F(ResultScreen, WithoutAnOfferTheChoiceIsOneAtOnce) {
  ASSERT_EQ(zel_config_set_number("configuration", "frap", 0), 0);
  // These types get no print offer even when approved. The 30000 ms time-out must not be waited
  // for, and the choice is 1 without a key.
  for (uint32_t type : {35u, 12697u}) {
    auto record = purchase();
    record->type = type;
    uint8_t choice = 7;
    const uint32_t start = zel_sys_get_tick();
    zel_financial_show_result(record.get(), 30000, 0, &choice);
    // A tick is 10 ms, so the difference is multiplied by 10. Subtracting unsigned values stays
    // right when the counter wraps.
    EXPECT_LT((zel_sys_get_tick() - start) * 10, 1000u) << type;
    EXPECT_EQ(choice, 1) << type;
  }
  // An answer that is no approval gets no offer either.
  auto record = purchase();
  record->response_code = 51;
  uint8_t choice = 7;
  zel_financial_show_result(record.get(), 30000, 0, &choice);
  EXPECT_EQ(choice, 1);
}

// The third argument 1 marks an amount below the limit. C still declines the copy and 1 accepts
// it, but a time-out counts as 1 here, where the print offer's time-out counts as 0.
TEST_F(ResultScreen, BelowTheLimitNoOfferAndATenSecondWait) {
  ASSERT_EQ(zel_config_set_number("configuration", "frap", 0), 0);
  const struct {
    const char* keys;
    uint8_t choice;
  } cases[] = {{"C", 0}, {"1", 1}};
  for (const auto& c : cases) {
    auto record = purchase();
    uint8_t choice = 7;
    {
      InputScript script({pause_ms(200), type_keys(c.keys)});
      EXPECT_EQ(zel_financial_show_result(record.get(), 1000, 1, &choice), 0);
    }
    EXPECT_EQ(choice, c.choice) << c.keys;
  }
  auto record = purchase();
  uint8_t choice = 7;
  const uint32_t start = zel_sys_get_tick();
  EXPECT_EQ(zel_financial_show_result(record.get(), 1000, 1, &choice), 10);
  const uint32_t elapsed = (zel_sys_get_tick() - start) * 10;
  // The call was given 1000 ms, yet the wait is about ten seconds: below the limit the page uses
  // its own time. The bounds leave room for tick rounding and drawing.
  EXPECT_GE(elapsed, 9500u);
  EXPECT_LE(elapsed, 12000u);
  EXPECT_EQ(choice, 1);
  EXPECT_STREQ(page_->footer, "");
}

TEST_F(ResultScreen, PinpadShowsTheTitleAndThreeLinesThenIsCleared) {
  zel_financial_set_pinpad_calls(&kRecording);
  char status[256] = {};
  zel_receipt_SetStatusValue(0, status, sizeof status, 1);
  auto record = purchase();
  uint8_t choice = 0;
  zel_financial_show_result(record.get(), 1000, 0, &choice);
  ASSERT_EQ(g_pinpad.shown.size(), 2u);
  EXPECT_EQ(g_pinpad.shown[0], std::string(status) +
                                   "|Card reader code: 0\nTerminal: 12345678\nAmount: 150,000 Rials");
  EXPECT_EQ(g_pinpad.shown[1], "|");
  const std::string folder = picture_folder();
  if (!folder.empty()) sim_screenshot(folder + "result-150000.png");

  // With a two-line card-reader code the reference takes the amount's place.
  ASSERT_EQ(zel_config_set_text("configuration", "tui", "77"), 0);
  // Without a fresh log the two messages of the first call would still be counted, and the size
  // would be 4.
  g_pinpad = PinpadLog{};
  zel_financial_show_result(record.get(), 1000, 0, &choice);
  ASSERT_EQ(g_pinpad.shown.size(), 2u);
  // The same positions 0, 1 and 3 are taken. The extra code line pushes the reference to index 3
  // and the amount to 4, out of the message.
  EXPECT_EQ(g_pinpad.shown[0], std::string(status) +
                                   "|Card reader code:\n77\nRef.: 123456789012/12");
}

TEST(ResultPinpadMessage, CutAtAWholeCharacter) {
  // Three lines of 127 two-byte letters: 764 bytes with the breaks.
  auto held = std::make_unique<MultilineText>();
  MultilineText& page = *held;
  std::string letters;
  for (int i = 0; i < 127; ++i) letters += "\xD8\xB4";
  // Four lines are needed because the message takes its third line from index 3.
  page.line_count = 4;
  for (int i = 0; i < 4; ++i) std::strcpy(page.lines[i].quantity, letters.c_str());
  char message[512] = {};
  zel_financial_result_pinpad_message(&page, message, sizeof message);
  const std::string text = message;
  // Two lines of 254 bytes and two breaks fill 510 of the 511 usable bytes. The one byte left
  // cannot hold a two-byte letter, so it stays unused.
  EXPECT_EQ(text.size(), 510u);  // 254 + 1 + 254 + 1 letter
  EXPECT_EQ(text.substr(0, 255), letters + "\n");
  // 0xD8 is the first byte of the letter; at the end it would mean a character cut in half.
  EXPECT_NE(static_cast<uint8_t>(text.back()), 0xD8);

}

TEST_F(ResultScreen, LongMerchantNameIsCutToTheMessage) {
  // A long merchant name on the screen's path.
  zel_financial_set_pinpad_calls(&kRecording);
  ASSERT_EQ(zel_config_set_text("local", "mn", std::string(255, 'M').c_str()), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "tui", "77"), 0);
  // "Terminal: " and 240 digits make a line of 250 bytes. With the name first and a two-line code,
  // this line stands at index 3 and so goes into the message.
  ASSERT_EQ(zel_config_set_text("configuration", "tc", std::string(240, '1').c_str()), 0);
  auto record = purchase();
  uint8_t choice = 0;
  zel_financial_show_result(record.get(), 1000, 0, &choice);
  ASSERT_EQ(g_pinpad.shown.size(), 2u);
  const std::string shown = g_pinpad.shown[0].substr(g_pinpad.shown[0].find('|') + 1);
  // The three lines and their breaks make 524 bytes. These are one-byte characters, so the cut
  // uses all 511 bytes before the terminator of a 512-byte message.
  EXPECT_EQ(shown.size(), 511u);  // of 255 + 1 + 17 + 1 + 250
  EXPECT_EQ(shown.substr(0, 256), std::string(255, 'M') + "\n");
}

}  // namespace
