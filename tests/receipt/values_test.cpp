// Receipt values: which entry a key matches, what each gives for a record,
// the subsidy, discount and balance rules, and the amount line.
#include "receipt/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/debug.h"
#include "core/shaping.h"
#include "financial/transaction.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/zel_test.h"

namespace {

// A test fills only the fields it is about, calls get() and then reads value_. get() answers 0
// when there is a value, 2 when the key is known but the record gives it none, and 257 when no
// entry matches the key.
class Values : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    record_ = std::make_unique<TransactionRecord>();
    // Zero is the empty state the tests start from: texts read as "" and numbers as 0, which is
    // why get("sequence") answers 2 before a number is set.
    std::memset(record_.get(), 0, sizeof *record_);
  }

  static std::string amount(const char* digits, bool display = false) {
    char out[128] = {};
    // The fourth argument is 1 for the print form and 0 for the screen form, hence the inverted
    // flag. Expected amounts come from this formatter, so the tests check which digits and form
    // were chosen, not the layout.
    zel_receipt_SetAmountValue_ex(digits, out, sizeof out, display ? 0 : 1, ZEL_AMOUNT_PLAIN);
    return out;
  }
  ResultCode get(const char* key) {
    // A call without a value leaves its output as it was, so the old label and text are cleared
    // here; otherwise a check could pass on what the previous key left behind.
    value_ = ReceiptValue{};
    return zel_receipt_get_value(record_.get(), key, &value_);
  }
  void set_balance(uint32_t slot, const char* digits, uint32_t sign) {
    std::strcpy(record_->additional_amounts[slot].amount, digits);
    record_->additional_amounts[slot].sign = sign;
  }

  std::unique_ptr<TransactionRecord> record_;
  ReceiptValue value_{};
};

TEST_F(Values, SequenceAndCard) {
  EXPECT_EQ(get("sequence"), 2) << "no sequence number";
  // The field is unsigned, so -5 is stored as 4294967291. The answer 2 shows that the number is
  // judged as a signed one.
  record_->sequence = static_cast<uint32_t>(-5);
  EXPECT_EQ(get("sequence"), 2) << "a negative one neither";
  record_->sequence = 123;
  ASSERT_EQ(get("SEQUENCE"), 0) << "exact keys ignore case";
  EXPECT_EQ(std::string(value_.label), text("shomareye peygiri") + ":");
  EXPECT_STREQ(value_.value, "123");

  EXPECT_EQ(get("card"), 2) << "a contactless record has no masked card text";
  std::strcpy(record_->masked_card, "6037990000001234");
  ASSERT_EQ(get("card"), 0);
  // The first six and the last four digits stay and the middle becomes one x: 603799, then 1234.
  EXPECT_STREQ(value_.value, "603799-x-1234");
  // A text too short to mask has no value, and nothing outside it is read.
  std::strcpy(record_->masked_card, "603799123");
  // 603799123 has nine digits, fewer than the ten that the kept six and four take up.
  EXPECT_EQ(get("card"), 2);
  EXPECT_EQ(get("bank-card"), 2);
}

// Every label of the receipt's body ends in its colon, those whose texts have
// none of their own too ("Terminal ID:" beside "Reference number:").
TEST_F(Values, BodyLabelsEndInAColonInBothLanguages) {
  std::strcpy(record_->terminal_code, "11223344");
  std::strcpy(record_->masked_card, "6037990000001234");
  std::strcpy(record_->reference_number, "000000000002");
  record_->sequence = 15;
  for (const char* language : {"EN", "FA"}) {
    // The language is switched before the keys are asked, since each label is taken in the
    // language in force at the time of the call.
    ASSERT_EQ(zel_i18n_set_current_language(language), 0);
    for (const char* key : {"terminal", "sequence", "reference", "card", "bank"}) {
      ASSERT_EQ(get(key), 0) << key;
      const std::string label = value_.label;
      ASSERT_FALSE(label.empty()) << key;
      EXPECT_EQ(label.back(), ':') << language << " " << key << ": " << label;
      // A colon added to a text that already ends in one would show up here as a double colon.
      EXPECT_EQ(label.find("::"), std::string::npos) << label;
    }
  }
}

TEST_F(Values, MatchingRules) {
  record_->date_time = zel_test_datetime(2026, 12, 26, 10, 30, 5, 6);
  ASSERT_EQ(get("DateTime"), 0) << "datetime begins the key, ignoring case";
  // 26 December 2026 is a Saturday and falls on 5 Dey 1405 in the Solar Hijri calendar. The label
  // carries the date with a trailing space, and the complete form puts the weekday's name after
  // it.
  EXPECT_STREQ(value_.label, "1405/10/05 ");
  EXPECT_STREQ(value_.value, "10:30:05");
  ASSERT_EQ(get("datetime-complete"), 0);
  EXPECT_EQ(std::string(value_.label), "1405/10/05 " + text("shanbeh"));
  // The key must begin with the whole word, so "date" alone matches no entry and answers 257
  // rather than 2.
  EXPECT_EQ(get("date"), 257);
  EXPECT_EQ(get("no-such-key"), 257);

  record_->type = 39321;
  std::strcpy(record_->amount, "500");
  set_balance(ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE, "200", 2);
  // The entry is found wherever its name stands in the key, and "display" before or after it
  // selects the screen form.
  for (const char* key : {"kasr-az-yaraneh-display", "display-kasr-az-yaraneh"}) {
    ASSERT_EQ(get(key), 0) << key;
    EXPECT_EQ(std::string(value_.value), amount("200", true)) << key << ": the screen form";
  }
  EXPECT_EQ(get("Kasr-az-yaraneh"), 257) << "contains keys are case-sensitive";
}

TEST_F(Values, SubsidyDeductionAndAccountPayment) {
  record_->type = 39321;
  std::strcpy(record_->amount, "500");
  set_balance(ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE, "200", 2);
  ASSERT_EQ(get("kasr-az-yaraneh"), 0);
  EXPECT_EQ(std::string(value_.label), text("kasr az etebar sayeh colon"));
  EXPECT_EQ(std::string(value_.value), amount("200"));
  // The account pays what the subsidy does not cover: 500 - 200 = 300.
  ASSERT_EQ(get("kasr-az-hesab"), 0);
  EXPECT_EQ(std::string(value_.label), text("pardakht shoma"));
  EXPECT_EQ(std::string(value_.value), amount("300"));
  // With 500 nothing is left to pay and with 700 the difference would be -200; both count as no
  // value, so no zero or negative payment is given.
  for (const char* balance : {"500", "700"}) {
    set_balance(ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE, balance, 2);
    EXPECT_EQ(get("kasr-az-hesab"), 2) << balance;
  }
}

TEST_F(Values, DiscountIsNeverANegativeDifference) {
  record_->type = 33;
  std::strcpy(record_->amount, "100000");
  std::strcpy(record_->real_amount, "90000");
  ASSERT_EQ(get("takhfif"), 0);
  // The discount is the amount less the amount really paid: 100000 - 90000 = 10000. Below, 110000
  // would make it -10000 and 100000 makes it 0, and neither is given as a value.
  EXPECT_EQ(std::string(value_.value), amount("10000"));
  std::strcpy(record_->real_amount, "110000");
  EXPECT_EQ(get("takhfif"), 2) << "a paid amount above the amount is no discount";
  std::strcpy(record_->real_amount, "100000");
  EXPECT_EQ(get("takhfif"), 2) << "no club discount";
}

TEST_F(Values, BalancesKeepTheirOwnSign) {
  set_balance(0, "0001500", 1);
  ASSERT_EQ(get("real-remaining"), 0);
  char expected[128] = {};
  // amount() formats without a sign, so the expected text is built directly: sign 1 in the slot
  // must come out as a debit. It is built from "1500", so the zeros in front of the stored digits
  // must not reach the text.
  zel_receipt_SetAmountValue_ex("1500", expected, sizeof expected, 1, ZEL_AMOUNT_DEBIT);
  EXPECT_STREQ(value_.value, expected);
  EXPECT_EQ(get("blocked-amount"), 2) << "an empty balance has no value";
}

TEST_F(Values, MobileInvoiceClubAndInstrument) {
  std::strcpy(record_->company_id, "9921");
  std::strcpy(record_->mobile_number, "9121234567");
  ASSERT_EQ(get("mobile"), 0);
  EXPECT_EQ(std::string(value_.label), text("rightel") + ":");
  // The number is stored without its leading zero, which is put back for the receipt: 9121234567
  // becomes 09121234567.
  EXPECT_STREQ(value_.value, "09121234567");
  // The company id picks the label only; 9920 has no operator name of its own here and falls back
  // to the general mobile label.
  std::strcpy(record_->company_id, "9920");
  ASSERT_EQ(get("mobile"), 0);
  EXPECT_EQ(std::string(value_.label), text("shomare mobile") + ":");

  record_->type = 33;
  std::strcpy(record_->invoice_number, "77");
  EXPECT_EQ(get("invoice"), 2) << "\"pie\" 0 hides the invoice id";
  // The setting is read at each call, so the same record gains an invoice value as soon as it
  // changes.
  ASSERT_EQ(zel_config_set_number("configuration", "pie", 1), 0);
  ASSERT_EQ(get("invoice"), 0);
  EXPECT_EQ(std::string(value_.label), text("shenase yekta colon"));
  EXPECT_STREQ(value_.value, "77");

  // The club number is not printed but selects a text, so 5 and 16 give two different messages.
  record_->club_number = 5;
  ASSERT_EQ(get("ozk"), 0);
  EXPECT_EQ(std::string(value_.value), text("khata dakheli"));
  record_->club_number = 16;
  ASSERT_EQ(get("ozk"), 0);
  EXPECT_EQ(std::string(value_.value), text("shomare kart tekrari"));

  // The instrument is a character code, '1' and not the number 1. A code without a text, such as
  // '7', gives no value.
  record_->payment_instrument = '1';
  ASSERT_EQ(get("payment-instrument"), 0);
  EXPECT_EQ(std::string(value_.value), text("mobile"));
  record_->payment_instrument = '7';
  EXPECT_EQ(get("payment-instrument"), 2);
}

TEST_F(Values, TheContactlessNumberIsPrintedMasked) {
  EXPECT_EQ(get("pan"), 2);
  // This key reads card_number, which holds the whole number, unlike "card", which reads
  // masked_card. The masking is therefore done on the way out.
  std::strcpy(record_->card_number, "6037991234567890");
  ASSERT_EQ(get("pan"), 0);
  EXPECT_STREQ(value_.value, "603799-x-7890");
}

TEST_F(Values, TrackingCodeKeepsLeadingZeros) {
  const uint8_t code[] = {0x00, 0x12, 0x34};
  std::memcpy(record_->service_request_data, code, sizeof code);
  // The length field reads 0x8003 here. The top bit is not part of the count: three bytes give six
  // hex digits, two for each byte, so the first 0x00 prints as "00".
  record_->service_request_length = 0x8000 | sizeof code;
  ASSERT_EQ(get("tracking-code"), 0);
  EXPECT_STREQ(value_.value, "001234");
}

TEST_F(Values, OutputsChangeOnlyWithAValueAndLogsNameTheKeyOnly) {
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  std::strcpy(record_->masked_card, "603799123");
  // Both card fields start with 603799, so the one search of the log below covers either of them
  // leaking.
  std::strcpy(record_->track2_data, ";6037991234567890=2512?");
  ReceiptValue kept{};
  std::strcpy(kept.value, "before");
  EXPECT_EQ(zel_receipt_get_value(record_.get(), "card", &kept), 2);
  EXPECT_STREQ(kept.value, "before");
  // The log is closed before it is read back, so that its lines are in the file by then.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("No value for card"), std::string::npos);
  EXPECT_EQ(log.find("603799"), std::string::npos);
}

TEST_F(Values, PrepareAmount) {
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);   // the closed print form of Persian
  std::strcpy(record_->amount, "1000");
  char label[ZEL_AMOUNT_LABEL_SIZE] = {};
  char text_out[ZEL_AMOUNT_TEXT_SIZE] = {};
  uint8_t reverse = 0;
  // The options are looked for inside one string, so "success,reverse" sets both the label and the
  // reverse flag.
  ASSERT_EQ(zel_receipt_prepare_amount(record_.get(), "success,reverse", label, text_out, &reverse), 0);
  EXPECT_EQ(std::string(label), text("tarakonesh movafagh"));
  EXPECT_EQ(std::string(text_out), amount("1000"));
  // The line above would follow any change in the formatter, so the start of the text is also
  // checked literally.
  EXPECT_EQ(std::string(text_out).substr(0, 2), "-/");
  EXPECT_EQ(reverse, 1);
  ASSERT_EQ(zel_receipt_prepare_amount(record_.get(), "DISPLAY", label, text_out, &reverse), 0);
  EXPECT_EQ(std::string(text_out), amount("1000", true));
  EXPECT_EQ(std::string(label), text("mablagh colon"));
  // The flag was 1 from the call before; it must be written as 0 as well, not just set when asked
  // for.
  EXPECT_EQ(reverse, 0);
  // With no options the record's type decides the label, and type 39 turns it into the balance
  // label.
  record_->type = 39;
  ASSERT_EQ(zel_receipt_prepare_amount(record_.get(), "", label, text_out, &reverse), 0);
  EXPECT_EQ(std::string(label), text("mojoodi colon"));
}

}  // namespace
