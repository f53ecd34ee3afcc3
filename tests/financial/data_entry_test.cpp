// The data entry by type, driven with keys on the simulated keypad: what is
// asked, what is refused and asked again, and what lands in the request.
// A refusal's message box is closed with a key, so a refused value shows as
// the next typed one being the one kept.
#include "financial/data_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/config.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

// The keys of a refusal: the refused entry, a key that closes its message,
// then the next entry.
InputScript::Step close_message() { return type_keys("E"); }

// Each test builds a request with fresh(), runs the entry through ask() with the keys a user would
// press, then checks both the result code and the request's fields. The fields matter as much as
// the code, since a refusal may leave values behind.
class DataEntry : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base SetUp() returns only from that function, so without this check the
    // derived set-up would carry on.
    if (IsSkipped()) return;
    request_ = std::make_unique<TransactionRequest>();
  }
  // A new request per case keeps one case's fields from satisfying the checks of the next. The
  // returned pointer dies at the next call, as the old object is destroyed with the reassignment.
  TransactionRequest* fresh(uint32_t type) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = type;
    return request_.get();
  }
  // Script and entry run together: the script is a local, so it lives until the call has returned.
  // With no steps, a question that does appear gets no key, which is how cases show that nothing
  // was asked. In the cases below 0 means the entry was completed, 2 refused, 4 cancelled and 10
  // timed out.
  ResultCode ask(uint64_t amount, AskParam param, std::vector<InputScript::Step> steps = {}) {
    InputScript script(std::move(steps));
    return zel_financial_ask_info(amount, param, request_.get(), nullptr, nullptr);
  }
  std::unique_ptr<TransactionRequest> request_;
};

// The limit is inclusive: 15000 passes and 15001 is refused. "uine" is 1 throughout, so the empty
// invoice number of the first case shows that the broker parameter suppresses the question.
TEST_F(DataEntry, BrokerPurchaseIsLimitedAndAsksNoIdentifier) {
  ASSERT_EQ(zel_config_set_text("configuration", "maxbrokerage", "15000"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "uine", 1), 0);
  fresh(33);
  EXPECT_EQ(ask(15000, zel_ask_param_number(1)), 0);
  EXPECT_STREQ(request_->amount, "15000");
  EXPECT_STREQ(request_->invoice_number, "");
  fresh(33);
  EXPECT_EQ(ask(15001, zel_ask_param_number(1), {pause_ms(300), close_message()}), 2);
  // Without the broker parameter the limit does not hold and "uine" 1 asks.
  fresh(33);
  EXPECT_EQ(ask(15001, zel_ask_param_none(), {type_keys("77E")}), 0);
  EXPECT_STREQ(request_->invoice_number, "77");
}

// A letter already in invoice_number acts as an instruction that overrides "uine". "n" suppresses
// the question even with "uine" 2, and both the letter and the old company_id must be gone
// afterwards, so that neither is taken for real data.
TEST_F(DataEntry, IdentifierInstructionsOfTheCaller) {
  fresh(33);
  std::strcpy(request_->invoice_number, "n");
  std::strcpy(request_->company_id, "5023268");
  ASSERT_EQ(zel_config_set_number("configuration", "uine", 2), 0);
  EXPECT_EQ(ask(5000, zel_ask_param_none()), 0);
  EXPECT_STREQ(request_->invoice_number, "");
  EXPECT_STREQ(request_->company_id, "");

  // "i" asks once even with "uine" 0, and takes anything, empty included.
  ASSERT_EQ(zel_config_set_number("configuration", "uine", 0), 0);
  fresh(4144);
  std::strcpy(request_->invoice_number, "i");
  EXPECT_EQ(ask(5000, zel_ask_param_none(), {type_keys("E")}), 0);
  EXPECT_STREQ(request_->invoice_number, "");
  ASSERT_EQ(zel_config_set_number("configuration", "uine", 2), 0);
  // With "uine" 2 a typed 109 is normally refused, as RefusedIdentifiersAreAskedAgain shows.
  // Accepting it here proves that "i" skips the check as well as forcing the question.
  fresh(39321);
  std::strcpy(request_->invoice_number, "i");
  EXPECT_EQ(ask(5000, zel_ask_param_none(), {type_keys("109E")}), 0);
  EXPECT_STREQ(request_->invoice_number, "109");
}

// The checks without a screen, which also run where the display cannot.
class DataEntryChecks : public ZelConfigTest {
 protected:
  // Same idea as in DataEntry, but the functions tested through this fixture need no key script.
  TransactionRequest* fresh(uint32_t type) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = type;
    return request_.get();
  }
  std::unique_ptr<TransactionRequest> request_;
};

// The last two digits must equal the weighted sum of the body modulo 99. For the 13-digit body the
// sum is 279, and 279 - 2 * 99 = 81, so the ending 81 passes and 45 fails. "12" leaves no body at
// all, and the two zero-padded values show that the length limit of 15 applies to the characters,
// not to the numeric value.
TEST_F(DataEntryChecks, FormulaNinetyNine) {
  const struct {
    const char* identifier;
    ResultCode result;
  } cases[] = {
      {"108", 0},  {"109", 2}, {"12", 2}, {"", 2},
      {"123456789012345", 2},  // body 1234567890123: sum 279 % 99 = 81
      {"123456789012381", 0},
      {"000000000000000108", 2},  // a body of 16 characters
      {"00000000000000108", 0},   // 15, the same value
      {"1a8", 2},
  };
  for (const auto& c : cases) {
    fresh(33);
    std::strcpy(request_->invoice_number, c.identifier);
    EXPECT_EQ(zel_financial_check_formula_99(request_.get()), c.result) << c.identifier;
  }
}

// The mode in "uine" picks the check. Mode 2 refuses 109 but takes 108, as the formula test does;
// mode 3 refuses ten equal digits; mode 1 checks nothing. The accepted value is typed without a
// clearing key, so the comparison also shows that no refused digits remain in the field.
TEST_F(DataEntry, RefusedIdentifiersAreAskedAgain) {
  const struct {
    int32_t mode;
    const char* refused;
    const char* accepted;
  } cases[] = {
      {2, "109E", "108E"},
      {2, "12E", "108E"},
      {2, "123456789012345678E", "108E"},
      {3, "1111111111E", "0084575948E"},
      {1, nullptr, "E"},  // taken as typed, also empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accepted);
    ASSERT_EQ(zel_config_set_number("configuration", "uine", c.mode), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "f99enableci", 1), 0);
    fresh(33);
    std::vector<InputScript::Step> steps;
    // Mode 1 has nothing to refuse, so its script goes straight to the accepted keys and must not
    // contain a key for a message.
    if (c.refused != nullptr) {
      steps = {type_keys(c.refused), pause_ms(400), close_message(), pause_ms(400)};
    }
    steps.push_back(type_keys(c.accepted));
    EXPECT_EQ(ask(5000, zel_ask_param_none(), steps), 0);
    std::string typed = c.accepted;
    // The final E is the Enter key and never part of the stored text; for mode 1 this leaves an
    // empty string.
    typed.pop_back();
    EXPECT_EQ(std::string(request_->invoice_number), typed);
    if (c.mode == 2) {
      EXPECT_STREQ(request_->company_id, "5023268");
    }
  }
}

// For types 61 and 4153 this operator needs at least 50000, so 49000 fails and 50000 passes. Type
// 294 takes both amounts.
TEST_F(DataEntry, TopUpMinimumOfTheFirstOperator) {
  const struct {
    uint32_t type;
    uint64_t amount;
    ResultCode result;
  } cases[] = {
      {61, 49000, 2}, {61, 50000, 0}, {4153, 49000, 2}, {294, 49000, 0}, {294, 50000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.amount));
    fresh(c.type);
    std::strcpy(request_->mobile_number, "09121234567");
    // The operator list preselects the number's operator; Enter takes it.
    std::vector<InputScript::Step> steps = {type_keys("E")};
    // The message comes after the operator has been chosen, so its closing key must follow the
    // first Enter.
    if (c.result == 2) steps.insert(steps.end(), {pause_ms(400), close_message()});
    EXPECT_EQ(ask(c.amount, zel_ask_param_none(), steps), c.result);
    // These two checks run for refused cases too: operator and amount are already in the request
    // when the minimum is tested, so a caller must rely on the result code, not on filled fields.
    EXPECT_STREQ(request_->company_id, "9914");
    EXPECT_EQ(std::string(request_->amount), std::to_string(c.amount));
  }
}

// 1500 is refused and 50000 kept. The "c" clears the field before the second try, and the last
// Enter takes the operator preselected from the 0935 number.
TEST_F(DataEntry, TopUpAmountMustBeWholeThousands) {
  fresh(294);
  std::strcpy(request_->mobile_number, "09351234567");
  EXPECT_EQ(ask(0, zel_ask_param_none(),
                {type_keys("1500E"), pause_ms(400), close_message(), pause_ms(400),
                 type_keys("c50000E"), pause_ms(300), type_keys("E")}),
            0);
  EXPECT_STREQ(request_->amount, "50000");
  EXPECT_STREQ(request_->company_id, "9937");
}

TEST_F(DataEntry, TopUpWithAMobileTextParameter) {
  fresh(61);
  EXPECT_EQ(ask(0, zel_ask_param_text("09121234567"), {type_keys("E")}), 0);
  EXPECT_STREQ(request_->mobile_number, "09121234567");
  // The caller passed 0, so this amount comes from the entry itself. It is accepted although it
  // lies below the 50000 that type 61 demands of an amount passed by the caller.
  EXPECT_STREQ(request_->amount, "20000");
  EXPECT_STREQ(request_->company_id, "9914");

  // A text that is no mobile number is refused and the number asked.
  fresh(61);
  EXPECT_EQ(ask(30000, zel_ask_param_text("0912;DROP"),
                {pause_ms(300), close_message(), pause_ms(400), type_keys("09351234567E"),
                 pause_ms(300), type_keys("E")}),
            0);
  EXPECT_STREQ(request_->mobile_number, "09351234567");
  EXPECT_STREQ(request_->amount, "30000");
}

TEST_F(DataEntry, MobileNumbersNotStartingZeroNineAreAskedAgain) {
  fresh(25);
  ASSERT_EQ(zel_config_set_number("configuration", "cre", 1), 0);
  EXPECT_EQ(ask(0, zel_ask_param_none(),
                {type_keys("19121234567E"), pause_ms(400), close_message(), pause_ms(400),
                 type_keys("c09121234567E")}),
            0);
  EXPECT_STREQ(request_->mobile_number, "09121234567");
}

TEST_F(DataEntry, CancelledMobileNumberEndsTheTopUp) {
  fresh(61);
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("0912C")}), 4);
  EXPECT_STREQ(request_->amount, "");
}

// The count starts at 1, which a bare Enter keeps, and "c" clears it before typing. The total is
// price times count, for example 10000 * 50 = 500000. 300 must be refused before it is narrowed to
// the 8-bit item_count, where it would become 44 and look valid.
TEST_F(DataEntry, VoucherCount) {
  const struct {
    const char* keys;
    bool refused;  // then "c2E" is the count
    uint8_t count;
  } cases[] = {{"c50E", false, 50}, {"c51E", true, 2}, {"c300E", true, 2}, {"E", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh(37);
    std::vector<InputScript::Step> steps = {type_keys(c.keys)};
    if (c.refused) {
      steps.insert(steps.end(), {pause_ms(400), close_message(), pause_ms(400), type_keys("c2E")});
    }
    EXPECT_EQ(ask(10000, zel_ask_param_number(9912), steps), 0);
    EXPECT_EQ(request_->item_count, c.count);
    EXPECT_EQ(std::string(request_->amount), std::to_string(10000u * c.count));
    EXPECT_STREQ(request_->company_id, "9912");
  }
  // Type 4150 also records the price of one item and sets its flag, while type 37 below must leave
  // unit_amount untouched. Without a number parameter the company becomes "0".
  fresh(4150);
  EXPECT_EQ(ask(10000, zel_ask_param_none(), {type_keys("c2E")}), 0);
  EXPECT_STREQ(request_->amount, "20000");
  EXPECT_STREQ(request_->unit_amount, "10000");
  EXPECT_EQ(request_->unit_amount_present, 1);
  EXPECT_STREQ(request_->company_id, "0");

  fresh(37);
  std::strcpy(request_->unit_amount, "keep");
  EXPECT_EQ(ask(10000, zel_ask_param_none(), {type_keys("E")}), 0);
  EXPECT_STREQ(request_->unit_amount, "keep");
  EXPECT_EQ(request_->unit_amount_present, 0);

  // With "geve" 0 the count is not asked, so no keys are supplied and one item is assumed.
  ASSERT_EQ(zel_config_set_number("configuration", "geve", 0), 0);
  fresh(37);
  EXPECT_EQ(ask(10000, zel_ask_param_none()), 0);
  EXPECT_EQ(request_->item_count, 1);
  EXPECT_STREQ(request_->amount, "10000");
}

// Without "cre" the registration is refused with a message. With "mce" also 1, two more numbers
// follow the mobile number; an empty Enter skips the first and the entry still goes on to the
// second.
TEST_F(DataEntry, ClubRegistrationSwitchAndSkippedNumbers) {
  fresh(25);
  EXPECT_EQ(ask(0, zel_ask_param_none(), {pause_ms(300), close_message()}), 2);
  ASSERT_EQ(zel_config_set_number("configuration", "cre", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "mce", 1), 0);
  fresh(25);
  EXPECT_EQ(ask(0, zel_ask_param_none(),
                {type_keys("09121234567E"), pause_ms(300), type_keys("E"), pause_ms(300),
                 type_keys("1234E")}),
            0);
  EXPECT_STREQ(request_->mobile_number, "09121234567");
  EXPECT_STREQ(request_->national_code, "");
  EXPECT_STREQ(request_->birth_certificate_number, "1234");
}

// An empty tracking number jumps over the questions that depend on it. The date therefore stays
// zero and refund_terminal_code stays empty, even though the request carries a terminal_code.
TEST_F(DataEntry, RefundSkippedTrackingGoesToTheKind) {
  fresh(91);
  std::strcpy(request_->terminal_code, "12345678");
  EXPECT_EQ(ask(0, zel_ask_param_none(),
                {type_keys("5000E"), pause_ms(300), type_keys("E"), pause_ms(300), type_keys("UE")}),
            0);
  EXPECT_STREQ(request_->refund_amount, "5000");
  EXPECT_STREQ(request_->refund_tracking_number, "");
  EXPECT_EQ(request_->refund_kind, 2u);
  EXPECT_EQ(request_->refund_date_time.year, 0);
  EXPECT_STREQ(request_->refund_terminal_code, "");
}

TEST_F(DataEntry, ResetCodeTakesExactlyFourDigitsWithinTenSeconds) {
  fresh(129);
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("1234E")}), 0);
  EXPECT_STREQ(request_->reset_code, "1234");
  fresh(4157);
  const uint32_t start = zel_sys_get_tick();
  // Enter on three digits does not end the entry, so it runs into its time limit and returns 10
  // with nothing stored.
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("123E")}), 10);
  // Ticks are 10 ms each, hence the factor. The bounds leave room for scheduling around the
  // nominal 10000 ms.
  const uint32_t elapsed = (zel_sys_get_tick() - start) * 10;
  EXPECT_GE(elapsed, 9500u);
  EXPECT_LE(elapsed, 12000u);
  EXPECT_STREQ(request_->reset_code, "");
}

TEST_F(DataEntry, FuelAsksLitresOnlyForParametersUpToThree) {
  fresh(14745);
  EXPECT_EQ(ask(0, zel_ask_param_number(2), {type_keys("25E")}), 0);
  EXPECT_EQ(request_->fuel_litres, 25u);
  fresh(14745);
  EXPECT_EQ(ask(0, zel_ask_param_number(4)), 0);
  EXPECT_EQ(request_->fuel_litres, 0u);
}

TEST_F(DataEntry, InvoiceListByReferenceNumber) {
  fresh(217);
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("123456789E")}), 0);
  EXPECT_STREQ(request_->invoice_reference, "123456789");
  fresh(217);
  // Cancelling here gives 2, unlike the 4 of a cancelled top-up or subsidy ticket.
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("12C")}), 2);
}

// The start is the last query's time, but no more than 20 minutes back. From 00:10 the limit is
// 23:50 the day before: a last time of 00:05 is used as it is, 23:45 is too old and gives 23:50. A
// zero record or one in the future also falls back to the limit.
TEST_F(DataEntryChecks, RecentInvoicePeriodStart) {
  const DateTimeRecord now = zel_test_datetime(2026, 12, 26, 0, 10, 0);
  const struct {
    DateTimeRecord last;
    DateTimeRecord start;
  } cases[] = {
      {zel_test_datetime(2026, 12, 26, 0, 5, 0), zel_test_datetime(2026, 12, 26, 0, 5, 0)},
      {zel_test_datetime(2026, 12, 25, 23, 45, 0), zel_test_datetime(2026, 12, 25, 23, 50, 0)},
      {DateTimeRecord{}, zel_test_datetime(2026, 12, 25, 23, 50, 0)},
      {zel_test_datetime(2027, 1, 1, 0, 0, 0), zel_test_datetime(2026, 12, 25, 23, 50, 0)},
  };
  for (const auto& c : cases) {
    const DateTimeRecord start = zel_financial_invoice_list_start(now, c.last, 20);
    EXPECT_EQ(std::vector<int>({start.year, start.month, start.day, start.hour, start.minute}),
              std::vector<int>({c.start.year, c.start.month, c.start.day, c.start.hour,
                                c.start.minute}));
  }
  // Going back 20 minutes from 00:10 on 1 January must carry through day, month and year.
  const DateTimeRecord year_start =
      zel_financial_invoice_list_start(zel_test_datetime(2027, 1, 1, 0, 10, 0), DateTimeRecord{}, 20);
  EXPECT_EQ(std::vector<int>({year_start.year, year_start.month, year_start.day, year_start.hour,
                              year_start.minute}),
            std::vector<int>({2026, 12, 31, 23, 50}));
}

TEST_F(DataEntry, TypesWithoutEntryShowNothing) {
  for (uint32_t type : {39u, 199u, 17u, 4156u}) {
    // A known background is drawn first, so that comparing the rows before and after reveals any
    // drawing by the entry.
    zel_dis_SelectBackGround(8);
    zel_dis_updateALL();
    const std::vector<uint32_t> before = screen_rows(0, 240);
    fresh(type);
    EXPECT_EQ(ask(0, zel_ask_param_text("x")), 0) << type;
    EXPECT_EQ(screen_rows(0, 240), before) << type;
    EXPECT_STREQ(request_->amount, "");
  }
}

// The 20-digit value still fits in uint64_t, so the refusal concerns the request's amount text. It
// must stay empty rather than hold a cut-off number; 15 digits fit.
TEST_F(DataEntry, AmountArgumentThatDoesNotFitIsRefused) {
  fresh(45);
  EXPECT_EQ(ask(12345678901234567890ull, zel_ask_param_none()), 2);
  EXPECT_STREQ(request_->amount, "");
  fresh(45);
  EXPECT_EQ(ask(123456789012345ull, zel_ask_param_none()), 0);
  EXPECT_STREQ(request_->amount, "123456789012345");
}

// The amount passed in is kept, so the first keys already go to the invoice number. Cancelling
// returns 4 and stores no identifier.
TEST_F(DataEntry, SubsidyTicketWithAnAmountAsksNoAmount) {
  ASSERT_EQ(zel_config_set_number("configuration", "subsidytkt$en", 1), 0);
  fresh(10649);
  EXPECT_EQ(ask(7000, zel_ask_param_none(), {type_keys("55E")}), 0);
  EXPECT_STREQ(request_->amount, "7000");
  EXPECT_STREQ(request_->invoice_number, "55");
  fresh(12697);
  EXPECT_EQ(ask(0, zel_ask_param_none(), {type_keys("C")}), 4);
  EXPECT_STREQ(request_->invoice_number, "");
}

TEST_F(DataEntry, PurchaseAmountIsAsked) {
  fresh(33);
  EXPECT_EQ(ask(0, zel_ask_param_none(),
                {type_keys("150000"), pause_ms(200), picture("amount-entry-150000"),
                 type_keys("E")}),
            0);
  EXPECT_STREQ(request_->amount, "150000");
}

}  // namespace
