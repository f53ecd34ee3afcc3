// The menu ask functions: the name table, and what each asks and leaves in
// the request, driven with keys.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "financial/financial.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

// Enter closes the entry, so entry("3") types 3 and then E.
InputScript::Step entry(const std::string& digits) { return type_keys(digits + "E"); }

// Lookup ignores case but compares the whole name: a trailing space, a cut-off name and an empty
// string all give nullptr.
TEST(AskFunctionNames, WholeNameInAnyCase) {
  struct Case {
    const char* name;
    FinancialAskFunction function;
  };
  const Case cases[] = {
      {"count", zel_financial_ask_count},
      {"COUNT", zel_financial_ask_count},
      {"Count", zel_financial_ask_count},
      {"count ", nullptr},
      {"", nullptr},
      {"coun", nullptr},
      {"Mobile-Invoice-Count", zel_financial_ask_mobile_invoice_count},
      {"mobile", zel_financial_ask_mobile},
      {"ulmir2-count", zel_financial_ask_ulmir2_count},
      {"billid-billpay", zel_financial_ask_billid_billpay},
      {"code-melli-count", zel_financial_ask_code_melli_count},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zel_financial_get_function(c.name), c.function) << '"' << c.name << '"';
  }
  EXPECT_EQ(zel_financial_get_function(nullptr), nullptr);
}

class AskFunctions : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    fresh("0");
  }
  // Starts each case from a zeroed request, so a count left by the case before cannot pass for a
  // new one. The amount is copied without a length check and must fit the field.
  void fresh(const char* amount) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = 1;
    std::strcpy(request_->amount, amount);
  }
  ResultCode run(const char* name, std::vector<InputScript::Step> steps) {
    const FinancialAskFunction function = zel_financial_get_function(name);
    // 255 stands for a name missing from the table, so a misspelt name fails the expectation
    // instead of calling a null pointer.
    if (function == nullptr) return 255;
    InputScript script(std::move(steps));
    return function(request_.get());
  }
  std::unique_ptr<TransactionRequest> request_;
};

TEST_F(AskFunctions, CountsMultiplyTheItemAmount) {
  fresh("25000");
  EXPECT_EQ(run("count", {entry("3")}), 0);
  EXPECT_STREQ(request_->amount, "75000");
  // 0 is refused by the prompt and asked again; the 4th digit is not taken.
  fresh("25000");
  // The first entry is refused. Of the second only 100 is taken, so 25000 x 100 = 2500000.
  EXPECT_EQ(run("count", {entry("0"), entry("1000")}), 0);
  EXPECT_STREQ(request_->amount, "2500000");
  // Cancel leaves the amount alone.
  fresh("25000");
  EXPECT_EQ(run("count", {type_keys("C")}), 4);
  EXPECT_STREQ(request_->amount, "25000");
  // A product past 15 digits is refused and the amount kept.
  fresh("999999999999999");
  // 999999999999999 x 2 has 16 digits. The E after the pause is for the refusal, not for the
  // count.
  EXPECT_EQ(run("count", {entry("2"), pause_ms(300), type_keys("E")}), 2);
  EXPECT_STREQ(request_->amount, "999999999999999");
}

TEST_F(AskFunctions, CreditServiceCounts) {
  fresh("40000");
  // Enter alone takes the preset count of 1, which leaves the amount as it was and sets both
  // cm_number entries.
  EXPECT_EQ(run("ulmir-count", {type_keys("E")}), 0);
  EXPECT_STREQ(request_->amount, "40000");
  EXPECT_EQ(request_->cm_number[0], 1u);
  EXPECT_EQ(request_->cm_number[1], 1u);
  fresh("40000");
  // The c clears the preset 1 before 5 is typed: 40000 x 5 = 200000.
  EXPECT_EQ(run("ulmir-count", {type_keys("c5E")}), 0);
  EXPECT_STREQ(request_->amount, "200000");
  EXPECT_EQ(request_->cm_number[0], 5u);
  // A navigation key is returned as it came, nothing counted.
  for (const char key : {'X', 'W'}) {
    fresh("40000");
    EXPECT_EQ(run("ulmir-count", {navigation_key(key)}), key == 'X' ? 6 : 5);
    EXPECT_STREQ(request_->amount, "40000");
    EXPECT_EQ(request_->cm_number[0], 0u);
  }

  // The second kind never multiplies; a count already set asks nothing.
  fresh("40000");
  EXPECT_EQ(run("ulmir2-count", {entry("4")}), 0);
  EXPECT_STREQ(request_->amount, "40000");
  EXPECT_EQ(request_->ulmir_number, 4u);
  fresh("40000");
  request_->ulmir_number = 3;
  // The empty script has no keys to give, and the count of 3 set beforehand comes back unchanged.
  EXPECT_EQ(run("ulmir2-count", {}), 0);
  EXPECT_EQ(request_->ulmir_number, 3u);
  // Without an amount it asks the amount and counts 1.
  fresh("");
  EXPECT_EQ(run("ulmir2-count", {entry("30000")}), 0);
  EXPECT_STREQ(request_->amount, "30000");
  EXPECT_EQ(request_->ulmir_number, 1u);
}

TEST_F(AskFunctions, AmountThenCount) {
  fresh("");
  EXPECT_EQ(run("amount-count", {entry("12000"), entry("2")}), 0);
  EXPECT_STREQ(request_->amount, "24000");
  fresh("");
  EXPECT_EQ(run("amount-count", {entry("12000"), type_keys("E")}), 0);
  EXPECT_STREQ(request_->amount, "12000");
  fresh("777");
  // Cancelling at the count also drops the 12000 typed just before; the request keeps its old 777.
  EXPECT_EQ(run("amount-count", {entry("12000"), type_keys("C")}), 4);
  EXPECT_STREQ(request_->amount, "777");
}

TEST_F(AskFunctions, NationalCodeAndMobileNumbers) {
  // 1111111111 satisfies the check digit (54 mod 11 = 10, 11 - 10 = 1) and is refused for its
  // repeated digits. In 0499370899 the weighted sum is 266, 266 mod 11 = 2, and 11 - 2 = 9 matches
  // the last digit.
  EXPECT_EQ(run("code-melli", {entry("1111111111"), pause_ms(300), type_keys("E"),
                               entry("0499370899")}),
            0);
  EXPECT_STREQ(request_->invoice_number, "0499370899");

  fresh("1000");
  // The number typed goes to invoice_number, and mobile_number has to stay empty.
  EXPECT_EQ(run("mobile-invoice", {entry("09121234567")}), 0);
  EXPECT_STREQ(request_->invoice_number, "09121234567");
  EXPECT_STREQ(request_->mobile_number, "");

  fresh("1000");
  EXPECT_EQ(run("mobile-count", {entry("09121234567"), entry("3")}), 0);
  EXPECT_STREQ(request_->mobile_number, "09121234567");
  EXPECT_STREQ(request_->amount, "3000");
}

}  // namespace
