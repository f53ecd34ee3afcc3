// Check digits of the purchase identifier and of the bank invoice identifier.
#include "financial/identifier_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PurchaseCase {
  const char* identifier;
  const char* amount;
  ResultCode result;
  uint32_t status;
};

TEST(PurchaseId, ChecksByKind) {
  const PurchaseCase cases[] = {
      {"12345678901234142", "1", 0, ZEL_PURCHASE_ID_VALID},          // kind 1: the amount plays no part
      {"12345678901234142", "987654321", 0, ZEL_PURCHASE_ID_VALID},
      {"12345678901234233", "1000000", 0, ZEL_PURCHASE_ID_VALID},    // kind 2 takes the amount
      {"12345678901234233", "1000001", 2, ZEL_PURCHASE_ID_WRONG_DIGITS},
      {"0000000000000170", "5", 0, ZEL_PURCHASE_ID_VALID},           // 16 characters: one "0" in front
      {"123456789012341420", "5", 2, ZEL_PURCHASE_ID_TOO_LONG},
      {"12345678901234042", "5", 2, ZEL_PURCHASE_ID_BAD_KIND},
      {"12345678901234542", "5", 2, ZEL_PURCHASE_ID_BAD_KIND},
      {"1234567890123414x", "5", 2, ZEL_PURCHASE_ID_WRONG_DIGITS},   // check digits not digits
      {"12345678901234199", "5", 2, ZEL_PURCHASE_ID_WRONG_DIGITS},   // 99 never matches
      {"", "5", 2, ZEL_PURCHASE_ID_MISSING},
      {"12345678901234233", "", 2, ZEL_PURCHASE_ID_MISSING},
  };
  for (const auto& c : cases) {
    uint32_t status = 0;
    EXPECT_EQ(zel_financial_validate_purchase_id(c.identifier, c.amount, &status), c.result)
        << c.identifier << " " << c.amount;
    EXPECT_EQ(status, c.status) << c.identifier << " " << c.amount;
  }
  uint32_t status = 0;
  EXPECT_EQ(zel_financial_validate_purchase_id("1234567890123414A", nullptr, &status), 2);
  EXPECT_EQ(status, ZEL_PURCHASE_ID_MISSING);
  EXPECT_EQ(zel_financial_validate_purchase_id("12345678901234A42", "5", &status), 2);
  EXPECT_EQ(status, ZEL_PURCHASE_ID_BAD_KIND) << "a letter at position 15";
}

TEST(PurchaseId, DateCheckOfKindsThreeAndFour) {
  DateTimeRecord today{};
  today.year = 1405;
  today.month = 7;
  today.day = 10;   // day 196 of the year
  EXPECT_EQ(zel_financial_purchase_id_check_date("", "0196", &today), 0);
  EXPECT_EQ(zel_financial_purchase_id_check_date("", "0195", &today), 2);
  today.month = 2;
  today.day = 1;    // day 32
  EXPECT_EQ(zel_financial_purchase_id_check_date("", "0032", &today), 0);
  EXPECT_EQ(zel_financial_purchase_id_check_date("", "0031", &today), 2);
  today.month = 13;
  EXPECT_EQ(zel_financial_purchase_id_check_date("", "9999", &today), 2);
  // A date code of 0000 is passed by every day: status 5 before the digits.
  uint32_t status = 0;
  EXPECT_EQ(zel_financial_validate_purchase_id("12345678900000399", "1", &status), 2);
  EXPECT_EQ(status, ZEL_PURCHASE_ID_BAD_DATE);
}

TEST(BankInvoiceId, CheckDigitsWithOrWithoutTheAmount) {
  const struct {
    const char* identifier;
    ResultCode result;
  } cases[] = {
      {"1234567890-12345678901234524", 0},   // made without the amount
      {"1234567890-12345678901234561", 0},   // made with it
      {"1234567890-12345678901234525", 2},
      {"123456789-12345678901234504", 2},    // a short first part is refused
      {"1234567890-1234567890123452A", 2},
      {"1234567890-12345-678901234524", 2},
      {"1234567890-1234567890123456789", 2},  // 31 characters
      {"-12345678901234524", 2},
      {"1234567890-1234567890124", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_validation_mellat_id(c.identifier, "1000000"), c.result) << c.identifier;
  }
  EXPECT_EQ(zel_validation_mellat_id("1234567890-12345678901234561", "1000001"), 2);
}

}  // namespace
