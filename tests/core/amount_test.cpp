/*
 * Checks arithmetic, comparison and formatting on amounts held as decimal text, including values
 * too long for 64 bits. Most tests run a table of inputs through one function and compare both the
 * text and the result code, then try null arguments or buffers that are too small. Success is 0,
 * but the comparison also uses 1 and 2 as answers, so a 2 there means order and not failure. The
 * comma tests run on the shared fixture, since the unit text comes from the language lookup.
 */
#include "core/amount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/convert.h"
#include "storage/i18n.h"
#include "support/zel_test.h"

namespace {

// Checks the result code here, so the table test below has just the sums to compare.
std::string add(const std::string& a, const std::string& b) {
  char out[128];
  EXPECT_EQ(zel_str_add_number(a.c_str(), b.c_str(), out, sizeof out), 0) << a << " + " << b;
  return out;
}

TEST(AmountAdd, AddsDecimalTexts) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
  };
  // Two nine-digit operands reach at most 1999999998, which still fits 32 bits. Longer rows need
  // carries across parts. Width matters too: ten characters keep their leading zeros in the sum,
  // while nine or fewer lose them.
  const Case cases[] = {
      {"12", "30", "42"},
      {"999999999", "999999999", "1999999998"},
      {"999999999999", "1", "1000000000000"},  // carry from the low half into the high half
      {"0000000000", "1", "0000000001"},       // the high half's zeros are copied
      {"", "0012", "0012"},                    // an empty operand gives the other unchanged
      {"0012", "", "0012"},
      {"000000012", "3", "15"},  // up to 9 characters: one number, no zeros
      {"4294967295", "4294967295", "8589934590"},
      {"18446744073709551615", "1", "18446744073709551616"},  // beyond 64 bits
      {"99999999999999999999999999999999", "1", "100000000000000000000000000000000"},
      {"123456789012345678901234567890", "987654321098765432109876543210",
       "1111111110111111111011111111100"},
  };
  for (const Case& c : cases) EXPECT_EQ(add(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(AmountAdd, OutMayBeTheFirstOperand) {
  char total[32] = "999999999999";
  // Input and output share one buffer, so the operand must be read before it is overwritten. The
  // carry also makes the sum one digit longer than the text it replaces.
  EXPECT_EQ(zel_str_add_number(total, "1", total, sizeof total), 0);
  EXPECT_STREQ(total, "1000000000000");
}

TEST(AmountAdd, RefusesAnOutputTooSmallAndMissingTexts) {
  char out[5] = "wxyz";
  // "1000" needs five bytes with its terminator, so a size of 4 is refused and 5 is accepted. The
  // refusal empties the output instead of leaving "wxyz" or a cut number, and a null operand has
  // its own code, 11.
  EXPECT_EQ(zel_str_add_number("999", "1", out, 4), 2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(zel_str_add_number("999", "1", out, 5), 0);
  EXPECT_STREQ(out, "1000");
  EXPECT_EQ(zel_str_add_number(nullptr, "1", out, sizeof out), 11);
}

TEST(AmountSubtract, SubtractsWithSign) {
  struct Case {
    const char* a;
    const char* b;
    const char* difference;
    int32_t sign;
  };
  // The text is the size of the difference without a minus, and the sign tells the direction: 2
  // when the first operand is larger, 1 when it is smaller or equal. So 3 - 10 gives "7" with 1.
  // An empty second operand gives 2 even when the result is "0". Unlike addition, leading zeros
  // are dropped.
  const Case cases[] = {
      {"100000000000", "1", "99999999999", 2},
      {"5", "5", "0", 1},
      {"3", "10", "7", 1},
      {"0001500", "0000200", "1300", 2},
      {"1500", "", "1500", 2},
      {"000", "", "0", 2},
      {"100000000000000000000000", "1", "99999999999999999999999", 2},  // beyond 64 bits
      {"12345678901234567890", "12345678901234567891", "1", 1},
      {"1000000000000000000", "999999999999999999", "1", 2},
  };
  for (const Case& c : cases) {
    char out[64] = {};
    // Starts at 0, which no row expects, so a sign that was not written fails the check.
    int32_t sign = 0;
    EXPECT_EQ(zel_str_subtract_number(c.a, c.b, out, sizeof out, &sign), 0) << c.a << " - " << c.b;
    EXPECT_STREQ(out, c.difference) << c.a << " - " << c.b;
    EXPECT_EQ(sign, c.sign) << c.a << " - " << c.b;
  }
}

TEST(AmountSubtract, RefusesTextsThatAreNotDigits) {
  char out[16] = "kept";
  int32_t sign = 9;
  EXPECT_EQ(zel_str_subtract_number("12a", "1", out, sizeof out, &sign), 11);
  EXPECT_EQ(zel_str_subtract_number("12", nullptr, out, sizeof out, &sign), 11);
  // Checked before the next call, which is handed the same sign variable. Refused texts must leave
  // both outputs as they were.
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(sign, 9);
  char small[3];
  // 999 needs four bytes with its terminator, one more than there are.
  EXPECT_EQ(zel_str_subtract_number("1000", "1", small, sizeof small, &sign), 2);
}

TEST(AmountCompare, ComparesValuesAtAnyLength) {
  struct Case {
    const char* a;
    const char* b;
    ResultCode expected;
  };
  // 0 means equal, 1 the first is larger, 2 the second is larger. Reading stops at the first
  // character that is not a digit, and an empty text counts as 0. Cut to 32 bits, 10000000000
  // would become 1410065408 and its row would wrongly give 1. "-1" reads as 4294967295, hence
  // larger than 5.
  const Case cases[] = {
      {"10", "9", 1},
      {"9", "10", 2},
      {"0042", "42", 0},
      {"4294967295", "4294967294", 1},
      {"4294967296", "4294967295", 1},  // above 32 bits
      {"4294967295", "10000000000", 2},
      {"50000000000", "50000000001", 2},
      {"", "0", 0},
      {"12abc", "12", 0},
      {" +7", "7", 0},
      {"-1", "5", 1},  // a signed text keeps its 32-bit reading
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel_str_NumberStrCmp(c.a, c.b), c.expected) << c.a << " ? " << c.b;
  EXPECT_EQ(zel_str_NumberStrCmp(nullptr, "1"), 257);
  EXPECT_EQ(zel_str_NumberStrCmp("1", nullptr), 257);
}

TEST(AmountCompare, SameAnswerAsThirtyTwoBitReadingBelowTheLimit) {
  // Every pair is tried in both orders and against itself. 2147483648 and 4294967295 would turn
  // negative in a signed comparison, so they show that the order is unsigned.
  const char* values[] = {"0",     "7",          "10",         "999", "1000",
                          "65535", "2147483648", "4294967295", "0099"};
  for (const char* a : values) {
    for (const char* b : values) {
      const uint32_t x = zel_str_Atoi(a, 10);
      const uint32_t y = zel_str_Atoi(b, 10);
      const ResultCode expected = x == y ? 0 : (x < y ? 2 : 1);
      EXPECT_EQ(zel_str_NumberStrCmp(a, b), expected) << a << " ? " << b;
    }
  }
}

TEST(AmountGrouping, SplitterGroupsFromTheRight) {
  struct Case {
    const char* digits;
    char separator;
    uint8_t group;
    const char* expected;
  };
  const Case cases[] = {
      {"1234567", ',', 3, "1,234,567"},
      {"123456", ',', 3, "123,456"},
      {"12", ',', 3, "12"},
      {"", ',', 3, ""},
      {"12345678", ' ', 4, "1234 5678"},
      {"123", '-', 1, "1-2-3"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the row with no digits proves an empty text is really written.
    char out[32] = "junk";
    EXPECT_EQ(zel_str_AddSplitterToNumberString(out, sizeof out, c.digits,
                                                static_cast<uint8_t>(c.separator), c.group),
              0);
    EXPECT_STREQ(out, c.expected) << c.digits;
  }
  char out[8];
  EXPECT_EQ(zel_str_AddSplitterToNumberString(nullptr, 8, "1", ',', 3), 2);
  EXPECT_EQ(zel_str_AddSplitterToNumberString(out, sizeof out, nullptr, ',', 3), 2);
  EXPECT_EQ(zel_str_AddSplitterToNumberString(out, sizeof out, "123", ',', 0), 2);
  // "1,234,567" takes ten bytes with its terminator, and the buffer has eight.
  EXPECT_EQ(zel_str_AddSplitterToNumberString(out, sizeof out, "1234567", ',', 3), 2);
}

using AmountComma = ZelTest;

TEST_F(AmountComma, GroupsAmountsBeyondThirtyTwoBits) {
  struct Case {
    int64_t amount;
    const char* expected;
  };
  // The rows step over the signed and unsigned 32-bit limits. The minus is not counted as a digit:
  // -123 stays "-123" and gets no comma after the sign.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      {4294967295, "4,294,967,295"},
      {4294967296, "4,294,967,296"},
      {1250000000000, "1,250,000,000,000"},
      {-123, "-123"},
      {-1234567, "-1,234,567"},
  };
  for (const Case& c : cases) {
    char out[40];
    EXPECT_EQ(zel_str_amount_add_comma(c.amount, out, sizeof out, 0), 0);
    EXPECT_STREQ(out, c.expected) << c.amount;
  }
  char small[5];
  EXPECT_EQ(zel_str_amount_add_comma(12345, small, sizeof small, 0), 2);
}

TEST_F(AmountComma, UnitAppendsTheLanguageTextOfRial) {
  char unit[256];
  // The expected unit is looked up at run time, so the test does not depend on which language is
  // current.
  zel_i18n_gettext("rial", unit, sizeof unit);
  char out[300];
  EXPECT_EQ(zel_str_amount_add_comma(150000, out, sizeof out, 1), 0);
  EXPECT_EQ(std::string(out), std::string("150,000 ") + unit);
}

TEST(AmountMask, FillsTheMaskWithDigits) {
  char out[32];
  // Digits replace each '#' from the left and other mask characters are copied. Once the digits
  // run out, the fill character takes the remaining places; the last argument 1 carries this on to
  // the end of the mask.
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, "19216801", "###.###.###.###", '#', ' ', 1),
            0);
  EXPECT_STREQ(out, "192.168.01 .   ");
  // With 0 the group in progress is still filled up, but the output ends before the next
  // separator. That is why one space follows "01" here, and why an empty number below gives "00"
  // and no colon.
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, "19216801", "###.###.###.###", '#', ' ', 0),
            0);
  EXPECT_STREQ(out, "192.168.01 ");
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, "1403", "####/##/##", '#', '_', 1), 0);
  EXPECT_STREQ(out, "1403/__/__");
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, "", "##:##", '#', '0', 0), 0);
  EXPECT_STREQ(out, "00");
  EXPECT_EQ(zel_str_MaskNumberString(nullptr, 4, "1", "#", '#', ' ', 1), 2);
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, nullptr, "#", '#', ' ', 1), 2);
  EXPECT_EQ(zel_str_MaskNumberString(out, sizeof out, "1", nullptr, '#', ' ', 1), 2);
  char small[4];
  EXPECT_EQ(zel_str_MaskNumberString(small, sizeof small, "1234", "##.##", '#', ' ', 1), 2);
}

}  // namespace
