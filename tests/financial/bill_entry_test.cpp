// The bill payment entry and its confirmation, driven with keys: filled ids
// are checked and never asked, typed ones are asked again until they pass,
// and the confirmation page shows what the cardholder pays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/cash.h"
#include "devices/channel.h"
#include "financial/data_entry.h"
#include "security/pinpad.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/peers.h"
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

TEST_F(Confirmation, AnUnansweredPageTimesOutAfterThirtySeconds) {
  fill(kWaterBill, kWaterPay125000);
  std::strcpy(request_->amount, "125000");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_financial_confirm_payment_info(request_.get(), 30000), 10);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(29900));
  EXPECT_LT(waited, std::chrono::seconds(35));
}

// The confirmation on an active external pin pad: the test plays the pin
// pad at the other end of its serial line.
class PinpadConfirmation : public Confirmation {
 protected:
  void SetUp() override {
    Confirmation::SetUp();
    if (IsSkipped()) return;
    zel_pinpad_reset();
    pinpad_ = std::make_unique<PtyPair>("/dev/ttyS3");
    ASSERT_TRUE(pinpad_->ok());
    ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_COM1), 0);
    ASSERT_EQ(zel_config_set_number("financial", "pinactivate", 1), 0);
    ASSERT_EQ(zel_pinpad_init(), 0);
    ASSERT_EQ(zel_pinpad_is_active(), 1);
    fill(kWaterBill, kWaterPay125000);
    std::strcpy(request_->amount, "125000");
  }
  void TearDown() override {
    zel_pinpad_reset();
    Confirmation::TearDown();
  }

  // Reads one request as the pin pad; false when none came.
  bool receive_question() {
    const std::string prefix = pinpad_->receive(4, 2000);
    if (prefix.size() != 4) return false;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(prefix[i]);
    const std::string body = pinpad_->receive(size, 2000);
    if (body.size() != size) return false;
    std::vector<uint8_t> bytes(prefix.begin(), prefix.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    if (!verifier.VerifySizePrefixedBuffer<zel_upt::Request>(nullptr)) return false;
    const auto* request = flatbuffers::GetSizePrefixedRoot<zel_upt::Request>(bytes.data());
    const auto* question = request->data_as_GetDataRequest();
    if (question == nullptr) return false;
    asked_ = question->text() != nullptr ? question->text()->str() : "";
    only_ok_cancel_ = question->only_ok_cancel();
    return true;
  }
  void answer_key(uint8_t key) {
    UptBuilder builder;
    const auto body = zel_upt::CreateGetDataResponse(builder, key);
    const auto log = builder.CreateString("ok");
    builder.FinishSizePrefixed(
        zel_upt::CreateResponse(builder, 0, zel_upt::ResponseData::GetDataResponse, body.Union(), log));
    pinpad_->send(std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                              builder.GetSize()));
  }
  // The confirmation while the pin pad answers `key` (0: no answer); the
  // terminal's screen while the pin pad waits, and after it answered.
  ResultCode confirm(uint8_t key, uint32_t pinpad_ms = 30000) {
    std::thread pin_pad([&] {
      if (!receive_question()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      waiting_ = screen_rows(60, 200);
      if (key == 0) return;
      answer_key(key);
    });
    // The result's message, if any, is closed with Enter.
    InputScript script({[&] {
                          pin_pad.join();
                          std::this_thread::sleep_for(std::chrono::milliseconds(key == 0 ? 1500 : 400));
                          after_ = screen_rows(60, 200);
                        },
                        type_keys("E")});
    return zel_financial_confirm_payment_info(request_.get(), pinpad_ms);
  }
  static std::vector<uint32_t> message_rows(const std::string& text) {
    zel_widget_wait_message("", text.c_str());
    return screen_rows(60, 200);
  }

  std::unique_ptr<PtyPair> pinpad_;
  std::string asked_;
  uint8_t only_ok_cancel_ = 9;
  std::vector<uint32_t> waiting_;
  std::vector<uint32_t> after_;
};

TEST_F(PinpadConfirmation, OnlyEnterOnThePinpadConfirms) {
  // The mobile number and the pairs stay on the terminal.
  std::strcpy(request_->mobile_number, "09121234567");
  request_->bill_additional_info_count = 1;
  std::strcpy(request_->bill_additional_info[0].key, "k0");
  std::strcpy(request_->bill_additional_info[0].value, "v0");
  const std::string amount = text_of("mablagh colon") + " 125,000 " + text_of("rial");
  const std::string question = text_of("mablagh fogh ra taeid mikonid question");

  EXPECT_EQ(confirm('E'), 0);
  page_lines();   // the title the page has
  EXPECT_EQ(asked_, title_ + "\n" + amount + "\n" + question);
  EXPECT_NE(title_.find(text_of("ab")), std::string::npos) << title_;
  EXPECT_EQ(only_ok_cancel_, 0);
  EXPECT_EQ(waiting_, message_rows(text_of("lotfan montazer bemanid")));
  EXPECT_EQ(after_, waiting_) << "no message after a confirmation";

  for (uint8_t key : {'C', '5'}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(confirm(key), 4);
    EXPECT_EQ(after_, message_rows(text_of("anjam tarakonesh laghv shod")));
  }
}

TEST_F(PinpadConfirmation, ASilentPinpadIsALinkFailure) {
  EXPECT_EQ(confirm(0, 300), 221);
  EXPECT_EQ(after_, message_rows(text_of("khata dar bargharari ertebat ba pinpad")));
}

TEST_F(Confirmation, SampleElectricityBillPage) {
  fill(kSampleBill, kSamplePay);
  EXPECT_EQ(run({pause_ms(400), picture("bill-confirmation"), type_keys("E")}), 0);
  EXPECT_STREQ(request_->amount, "1770000");
}

}  // namespace
