/*
 * Checks the reading and validation of bill ids, payment ids and national ids, and the
 * zero-padding of invoice numbers. The id checks rest on weighted digit sums modulo 11, while
 * amount, kind and company are cut from fixed places counted from the right. The last test joins
 * these with storage: a company name comes from the configuration when one is set, and otherwise
 * from a language text chosen by the kind digit.
 */
#include "core/bill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>

#include "storage/config.h"
#include "storage/i18n.h"
#include "support/zel_test.h"

namespace {

TEST(BillIds, CheckDigitsOfBillAndPaymentIds) {
  const struct {
    const char* bill;
    const char* payment;
    ResultCode bill_result;
    ResultCode payment_result;
  } cases[] = {
      {"77483178001420", "177016068", 0, 0},
      {"77483178001420", "177016069", 0, 123},   // second check digit changed
      {"77483178001420", "177016168", 0, 123},   // first check digit changed
      {"77483178001420", "000177016068", 0, 0},  // leading zeros are not part of the check
      {"77483178001421", "177016068", 122, 123},
      {"77483178001420", "6068", 0, 123},        // too short
  };
  // The payment check takes the bill id as well: with the bill ending in 1, the payment id that
  // passed in the first row gives 123.
  for (const auto& c : cases) {
    EXPECT_EQ(zel_str_bill_id_validate(c.bill), c.bill_result) << c.bill;
    EXPECT_EQ(zel_str_bill_payment_id_validate(c.bill, c.payment), c.payment_result) << c.payment;
  }
}

TEST(BillIds, ModElevenRemainders) {
  // Weights 2, 3, ... from the right; back to 2 after 7 with wrap.
  const struct {
    const char* text;
    bool wrap;
    bool holds;
  } cases[] = {
      {"507", true, true},        // 0*2 + 5*3 = 15, remainder 4: expects 7
      {"506", true, false},
      {"86", true, true},         // 16, remainder 5: expects 6
      {"60", true, true},         // 12, remainder 1: expects 0
      {"000", true, true},        // remainder 0: expects 0
      {"10000009", true, true},   // the seventh digit weighs 2 again: expects 9
      {"10000003", false, true},  // without wrap it weighs 8: expects 3
      {"10000003", true, false},
  };
  for (const auto& c : cases) {
    // The length includes the check digit itself. The digits before it are weighted and summed,
    // and 11 minus the remainder is expected, or 0 when the remainder is 0 or 1.
    EXPECT_EQ(zel_str_check_digit_mod11(c.text, std::strlen(c.text), c.wrap), c.holds) << c.text;
  }
}

TEST(BillIds, AmountTypeAndCompany) {
  char amount[32];
  // The last five digits are dropped and three zeros added: 177016068 leaves 1770, which becomes
  // 1770000. "6068" has nothing left to cut.
  EXPECT_EQ(zel_str_bill_get_amount("177016068", amount, sizeof amount), 0);
  EXPECT_STREQ(amount, "1770000");
  EXPECT_EQ(zel_str_bill_get_amount("0000177016068", amount, sizeof amount), 0);
  EXPECT_STREQ(amount, "1770000");
  EXPECT_EQ(zel_str_bill_get_amount("6068", amount, sizeof amount), 2);
  char tiny[4];
  EXPECT_EQ(zel_str_bill_get_amount("177016068", tiny, sizeof tiny), 2);

  // The kind is the digit before the last. Numbers run from 0 without a gap, so 8 maps to 6
  // because 7 is refused, and a refusal leaves the caller's -1 in place.
  const struct {
    char kind;
    ResultCode result;
    int32_t number;
  } kinds[] = {{'1', 0, 0}, {'2', 0, 1}, {'3', 0, 2}, {'4', 0, 3}, {'5', 0, 4},
               {'6', 0, 5}, {'8', 0, 6}, {'9', 0, 7}, {'7', 2, -1}, {'0', 2, -1}};
  for (const auto& k : kinds) {
    std::string bill = "7748317800140";
    bill[bill.size() - 1] = k.kind;
    // The same 0 is appended for each kind although the right check digit changes with it: kind 1
    // sums to 230, remainder 10, and would need 1. Reading the type therefore does not depend on a
    // valid id.
    bill += "0";
    int32_t type = -1;
    EXPECT_EQ(zel_str_bill_get_type(bill.c_str(), &type), k.result) << k.kind;
    EXPECT_EQ(type, k.number) << k.kind;
  }
  char company[5];
  EXPECT_EQ(zel_str_bill_get_company_id("77483178001420", company, sizeof company), 0);
  // The four digits before the check digit, so the kind digit 2 is part of the company id.
  EXPECT_STREQ(company, "0142");
  EXPECT_EQ(zel_str_bill_get_company_id("1234", company, sizeof company), 257);
}

TEST(NationalId, Checks) {
  // Weights run from 10 down to 2: 0499370899 sums to 266, remainder 2, so it expects 9. Nine
  // digits count as having lost a leading zero. 1111111111 would satisfy the sum (54, remainder
  // 10, expects 1), so repeated digits need their own refusal.
  const struct {
    const char* id;
    bool valid;
  } cases[] = {
      {"0499370899", true},  {"0499370898", false}, {"499370899", true},
      {"1234567890", false}, {"0000000000", false}, {"1111111111", false},
      {"123456", false},     {"0499370", false},    {"04993708990", false},
      {"04993a0899", false}, {"1000000001", true},  // sum 10: expects 11 - 10 = 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_str_is_valid_code_melli(c.id), c.valid) << c.id;
  }
}

TEST(NationalId, RemainderBelowTwoIsTheCheckDigit) {
  // 1 at weight 10 and 1 at weight 2: sum 12, remainder 1 -> check digit 1.
  EXPECT_TRUE(zel_str_is_valid_code_melli("1000000011"));
  // Differs from the bill check, where remainder 1 expects 0.
  EXPECT_FALSE(zel_str_is_valid_code_melli("1000000010"));
}

TEST(Invoice, RightAlignsWithZeros) {
  char out[20];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(zel_str_prepare_invoice("42", out, 6), 0);
  // Exactly six characters are written and no terminator, as the surviving x shows, so the text
  // must be read with an explicit length.
  EXPECT_EQ(std::string(out, 7), "000042x");
  EXPECT_EQ(zel_str_prepare_invoice("123456", out, 6), 0);
  EXPECT_EQ(std::string(out, 6), "123456");
  EXPECT_EQ(zel_str_prepare_invoice("", out, 6), 2);
  EXPECT_EQ(zel_str_prepare_invoice(nullptr, out, 6), 2);
  EXPECT_EQ(zel_str_prepare_invoice("1234567", out, 6), 2);
  EXPECT_EQ(zel_str_prepare_invoice("1", out, 20), 2);
}

class BillCompany : public ZelConfigTest {};

TEST_F(BillCompany, ConfiguredNameOrKindText) {
  // The database must be in the data directory before it is opened, and the language set before
  // the English texts below are expected.
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
  char name[128];
  EXPECT_EQ(zel_str_bill_get_company_name("77483178001420", name, sizeof name), 0);
  EXPECT_STREQ(name, "Bill electricity");
  // Kind 7, which the type lookup refuses, still gets a general name here.
  EXPECT_EQ(zel_str_bill_get_company_name("77483178001470", name, sizeof name), 0);
  EXPECT_STREQ(name, "Bill other");
  // Keyed by the company id, 0142. The same bill now yields this name in place of its kind text.
  zel_config_set_text("bill", "0142", "Tehran power");
  EXPECT_EQ(zel_str_bill_get_company_name("77483178001420", name, sizeof name), 0);
  EXPECT_STREQ(name, "Tehran power");
  EXPECT_EQ(zel_str_bill_get_company_name("123", name, sizeof name), 257);
}

}  // namespace
