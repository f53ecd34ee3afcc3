// The bill payment entry and its confirmation, driven with keys: filled ids
// are checked and never asked, typed ones are asked again until they pass,
// and the confirmation page shows what the cardholder pays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/cash.h"
#include "financial/data_entry.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/multiline.h"
#include "ui/ui_fixture.h"

namespace {

// Ids with valid check digits: a water and an electricity bill of the same
// subscriber, and payment ids of 125,000 rials and of amount 0 for each.
constexpr const char* kWaterBill = "123456789018";
constexpr const char* kWaterPay125000 = "12501240";
constexpr const char* kWaterPayZero = "10076";
constexpr const char* kPowerBill = "123456789026";
constexpr const char* kPowerPayZero = "10070";
constexpr const char* kSampleBill = "77483178001420";
constexpr const char* kSamplePay = "177016068";

InputScript::Step close_message() { return type_keys("E"); }
InputScript::Step entry(const std::string& digits) { return type_keys(digits + "E"); }

class BillEntry : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    fresh(35);
  }
  TransactionRequest* fresh(uint32_t type) {
    request_ = std::make_unique<TransactionRequest>();
    request_->type = type;
    return request_.get();
  }
  void fill(const char* bill, const char* pay) {
    std::strcpy(request_->bill_id, bill);
    std::strcpy(request_->bill_payment_id, pay);
  }
  ResultCode run(std::vector<InputScript::Step> steps) {
    InputScript script(std::move(steps));
    return zel_financial_ask_bill_info(request_.get(), nullptr);
  }
  std::unique_ptr<TransactionRequest> request_;
};

TEST_F(BillEntry, FilledIdsAreCheckedAndNeverAsked) {
  struct Case {
    const char* bill;
    const char* pay;
    ResultCode result;
    const char* amount;
  };
  const Case cases[] = {
      {kSampleBill, kSamplePay, 0, "1770000"},  // only the confirmation's Enter
      {"77483178001421", kSamplePay, 122, ""},  // bill check digit wrong
      {kSampleBill, "177016069", 123, ""},      // payment check digit wrong
      {kPowerBill, kPowerPayZero, 507, ""},     // electricity of amount 0: paid
      {kWaterBill, kWaterPayZero, 120, ""},     // other kinds: below the minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bill) + "/" + c.pay);
    fresh(35);
    fill(c.bill, c.pay);
    // One key answers either the confirmation or the one message; nothing is
    // asked, so a prompt would wait and end the entry with a time-out.
    EXPECT_EQ(run({pause_ms(300), type_keys("E")}), c.result);
    EXPECT_STREQ(request_->amount, c.amount);
    if (c.result != 0) {
      EXPECT_STREQ(request_->bill_id, "");
      EXPECT_STREQ(request_->bill_payment_id, "");
    }
  }
}

TEST_F(BillEntry, TypedIdsThatFailAreBothAskedAgain) {
  // A wrong payment id, then an amount of 0 on an electricity bill (typed, so
  // not "already paid"), then the valid pair and the confirmation.
  EXPECT_EQ(run({entry(kSampleBill), entry("177016069"), pause_ms(300), close_message(),
                 entry(kPowerBill), entry(kPowerPayZero), pause_ms(300), close_message(),
                 entry(kWaterBill), entry(kWaterPay125000), pause_ms(300), type_keys("E")}),
            0);
  EXPECT_STREQ(request_->bill_id, kWaterBill);
  EXPECT_STREQ(request_->bill_payment_id, kWaterPay125000);
  EXPECT_STREQ(request_->amount, "125000");
}

TEST_F(BillEntry, MinimumAmountIsConfigured) {
  ASSERT_EQ(zel_config_set_number("bill", "bma", 200000), 0);
  EXPECT_EQ(zel_financial_check_bill_amount("125000", 0, 1), 120);
  EXPECT_EQ(zel_financial_check_bill_amount("200000", 0, 1), 0);
  EXPECT_EQ(zel_financial_check_bill_amount("0", 1, 1), 507);
  EXPECT_EQ(zel_financial_check_bill_amount("0", 1, 0), 120);
  EXPECT_EQ(zel_financial_check_bill_amount("0", 0, 1), 120);
}

TEST_F(BillEntry, IdsStopAtFourteenDigitsAndAFullFieldIsRefused) {
  // The 15th digit typed is not taken; the 14 kept fail their check and are
  // asked again.
  EXPECT_EQ(run({entry("123456789012316"), pause_ms(300), close_message(), type_keys("C")}), 4);
  // A filled 15-byte id without its end is refused, and nothing past the
  // field is read or written.
  fresh(35);
  std::memcpy(request_->bill_id, "123456789012316", sizeof request_->bill_id);
  std::strcpy(request_->bill_payment_id, kSamplePay);
  EXPECT_EQ(run({pause_ms(300), close_message()}), 122);
  fresh(35);
  std::strcpy(request_->bill_id, kSampleBill);
  std::memcpy(request_->bill_payment_id, "000000177016068", sizeof request_->bill_payment_id);
  EXPECT_EQ(run({pause_ms(300), close_message()}), 123);
}

TEST_F(BillEntry, ElectricityBillStepTakesOnlyAnElectricityId) {
  fresh(209);
  EXPECT_EQ(zel_config_set_number("configuration", "uine", 0), 0);
  InputScript script({entry("09121234567"), entry(kWaterBill), pause_ms(300), close_message(),
                      entry(kPowerBill)});
  EXPECT_EQ(zel_financial_ask_electricity_bill_info(request_.get()), 0);
  EXPECT_STREQ(request_->mobile_number, "09121234567");
  EXPECT_STREQ(request_->bill_id, kPowerBill);
  EXPECT_STREQ(request_->bill_payment_id, "");
}

class Confirmation : public BillEntry {
 protected:
  std::vector<std::string> page_lines() {
    auto page = std::make_unique<MultilineText>();
    EXPECT_EQ(zel_financial_build_confirm_page(request_.get(), page.get()), 0);
    title_ = page->title;
    highlighted_.clear();
    std::vector<std::string> lines;
    for (int32_t i = 0; i < page->line_count; ++i) {
      lines.emplace_back(page->lines[i].quantity);
      if (page->lines[i].highlight != 0) highlighted_.push_back(i);
    }
    return lines;
  }
  std::string title_;
  std::vector<int32_t> highlighted_;
};

TEST_F(Confirmation, OtherTypesPassAtOnceWithTheCashStatus) {
  fresh(33);
  g_cash_status = 0;
  EXPECT_EQ(zel_financial_confirm_payment_info(request_.get(), 30000), 0);
  EXPECT_EQ(g_cash_status, 2u);
}

TEST_F(Confirmation, PageShowsCompanyAmountQuestionAndPairs) {
  fill(kWaterBill, kWaterPay125000);
  std::strcpy(request_->amount, "125000");
  const std::string question = text_of("mablagh fogh ra taeid mikonid question");
  const std::string amount = text_of("mablagh colon") + " 125,000 " + text_of("rial");
  EXPECT_EQ(page_lines(), (std::vector<std::string>{"", amount, question}));
  EXPECT_EQ(highlighted_, (std::vector<int32_t>{1}));
  EXPECT_NE(title_.find(text_of("ab")), std::string::npos) << title_;

  std::strcpy(request_->mobile_number, "09121234567");
  request_->bill_additional_info_count = 3;
  for (int i = 0; i < 3; ++i) {
    std::snprintf(request_->bill_additional_info[i].key, 40, "k%d", i);
    std::snprintf(request_->bill_additional_info[i].value, 256, "v%d", i);
  }
  EXPECT_EQ(page_lines(),
            (std::vector<std::string>{"", amount, text_of("shomare telephone hamrah colon"),
                                      "09121234567", question, "k0", "v0", "k1", "v1", "k2", "v2"}));

  // A count past the pairs held never reads beyond them.
  request_->bill_additional_info_count = 1000;
  EXPECT_EQ(page_lines().size(), 5u + 2 * ZEL_INFO_PAIRS);
}

TEST_F(Confirmation, EnterConfirmsCancelDeclinesScrollingKeepsWaiting) {
  fill(kWaterBill, kWaterPay125000);
  std::strcpy(request_->amount, "125000");
  {
    InputScript script({pause_ms(300), type_keys("E")});
    EXPECT_EQ(zel_financial_confirm_payment_info(request_.get(), 30000), 0);
  }
  {
    InputScript script({pause_ms(300), type_keys("DUC")});
    EXPECT_EQ(zel_financial_confirm_payment_info(request_.get(), 30000), 4);
  }
  request_->bill_additional_info_count = 3;
  for (int i = 0; i < 3; ++i) {
    std::snprintf(request_->bill_additional_info[i].key, 40, "key %d", i);
    std::snprintf(request_->bill_additional_info[i].value, 256, "value %d", i);
  }
  {
    InputScript script({pause_ms(300), type_keys("DDU"), type_keys("E")});
    EXPECT_EQ(zel_financial_confirm_payment_info(request_.get(), 30000), 0);
  }
}

TEST_F(Confirmation, SampleElectricityBillPage) {
  fill(kSampleBill, kSamplePay);
  EXPECT_EQ(run({pause_ms(400), picture("bill-confirmation"), type_keys("E")}), 0);
  EXPECT_STREQ(request_->amount, "1770000");
}

}  // namespace
