// The amount prompt driven with keys on the simulated keypad: a refused
// amount is explained and asked again, so a refusal shows as the second
// amount typed being the one answered.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "financial/transaction_type.h"
#include "support/input.h"
#include "ui/ui_fixture.h"

namespace {

class AskAmount : public UiScreenTest {};

TEST_F(AskAmount, RefusedAmountsAreAskedAgain) {
  const struct {
    uint32_t type;
    int32_t multiple_of;
    const char* first;  // keys of the first entry
    bool refused;       // the second entry's amount is answered
  } cases[] = {
      {61, 0, "2000000E", false},   {61, 0, "2000001E", true},
      {4153, 0, "2000000E", false}, {4153, 0, "2000001E", true},
      {33, 0, "2000001E", false},  // no limit for other types
      {33, 0, "999E", true},        {33, 0, "1000E", false},
      {99999, 0, "999E", true},  // the minimum holds for codes outside the table too
      {199, 0, "999E", false},      {199, 0, "1E", false},
      {33, 1000, "1500E", true},    {33, 1000, "3000E", false},
      {33, 0, "1501E", false},      {33, -1000, "1501E", false},  // no divisor below 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.first);
    char amount[16] = "";
    {
      // The first amount; a key that closes the refusal; the second amount.
      InputScript script(
          {type_keys(c.first), pause_ms(400), type_keys("E"), pause_ms(400), type_keys("c5000E")});
      EXPECT_EQ(zel_transaction_ask_amount(c.type, amount, sizeof amount, c.multiple_of), 0);
    }
    std::string typed = c.first;
    typed.pop_back();
    EXPECT_STREQ(amount, c.refused ? "5000" : typed.c_str());
  }
}

TEST_F(AskAmount, ZeroIsRefusedEvenWithoutAMinimum) {
  // The balance type presets "0"; Enter takes the shown amount.
  char amount[16] = "0";
  {
    InputScript script(
        {type_keys("E"), pause_ms(500), type_keys("E"), pause_ms(500), type_keys("7E")});
    EXPECT_EQ(zel_transaction_ask_amount(199, amount, sizeof amount, 0), 0);
  }
  EXPECT_STREQ(amount, "7");
}

TEST_F(AskAmount, RefusalIsTitledByTheType) {
  char amount[16] = "";
  std::vector<uint32_t> shown;
  {
    InputScript script({type_keys("2000001E"), pause_ms(400), picture("top-up-limit"),
                        [&shown] { shown = screen_rows(60, 200); }, type_keys("E"), pause_ms(500),
                        type_keys("C")});
    EXPECT_EQ(zel_transaction_ask_amount(61, amount, sizeof amount, 0), 4);
  }
  zel_widget_wait_message(text_of("kharid sharj mostaghim").c_str(),
                          text_of("mablagh charge bish az hade mojaz ast").c_str());
  EXPECT_EQ(shown, screen_rows(60, 200));
  EXPECT_EQ(text_of("kharid sharj mostaghim"), "Direct top-up");
}

TEST_F(AskAmount, CancelAndTimeOutEndTheEntry) {
  char amount[16] = "";
  {
    KeyTyper typer("12C");
    EXPECT_EQ(zel_transaction_ask_amount(33, amount, sizeof amount, 0), 4);
  }
  EXPECT_EQ(zel_transaction_ask_amount(33, nullptr, 16, 0), 11);
}

TEST_F(AskAmount, AtMostElevenDigits) {
  char amount[16] = "";
  KeyTyper typer("123456789012345E");
  EXPECT_EQ(zel_transaction_ask_amount(33, amount, sizeof amount, 0), 0);
  EXPECT_STREQ(amount, "12345678901");
}

// The logon's wait text goes to the screen; the channel manager's logon
// shows none.
TEST_F(AskAmount, FinancialLogonShowsTheWaitText) {
  const struct {
    uint32_t type;
    bool shown;
  } cases[] = {{131, true}, {114, true}, {4158, false}};
  const LogonKeyCalls quiet{[](uint16_t) -> ResultCode { return 0; },
                            [](int32_t) -> ResultCode { return 0; },
                            [](int32_t) -> ResultCode { return 0; }};
  zel_financial_set_logon_key_calls(&quiet);
  for (const auto& c : cases) {
    zel_dis_SelectBackGround(8);
    zel_dis_updateALL();
    const std::vector<uint32_t> before = screen_rows(0, 240);
    auto request = std::make_unique<TransactionRequest>();
    ASSERT_EQ(zel_financial_set_type_policy(request.get(), c.type, 0), 0);
    EXPECT_EQ(screen_rows(0, 240) != before, c.shown) << c.type;
  }
  zel_financial_set_logon_key_calls(nullptr);
}

}  // namespace
