/*
 * Checks two conversions: purchase groups into the item list of a request, and the entries of an
 * additional amount text into the slots of a transaction record. The groups come either as text,
 * "group amount" pairs parted by commas, or from the caller's arrays with a count; each amount is
 * packed into four bytes and the sum becomes the request's amount if it had none. The entries are
 * 20 characters each and go to the slot of their type, until the first bad character ends the
 * parse. The item tests share a fixture with a zeroed request and arrays, while the others use
 * local records.
 */
#include "financial/subsidy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

using Amounts = char[ZEL_SUBSIDY_ITEMS][ZEL_SUBSIDY_AMOUNT_SIZE];

// Widened to int so that a failed comparison prints numbers. Each byte holds two decimal digits,
// the highest pair first.
std::vector<int> amount_bytes(const SubsidyItem& item) {
  return {item.amount[0], item.amount[1], item.amount[2], item.amount[3]};
}

// GoogleTest builds a new object for each test, so the request's amount starts empty, the state in
// which the sum is filled in.
class SubsidyItems : public ZelLogTest {
 protected:
  TransactionRequest request_{};
  Amounts amounts_{};
  uint8_t codes_[ZEL_SUBSIDY_ITEMS] = {};
};

// The group digit is one above the code: 1 gives code 0. Digit 6 would give 5, which is stored as
// 0x99 and sets the amount mode to 2.
TEST_F(SubsidyItems, ItemTextOfTwoGroupsFillsTheListAndSumsTheAmount) {
  ResultCode result = -1;
  const std::string log = zel_test_logged([&] {
    result = zel_parser_build_amniat_ghazaei_data(&request_, amounts_, codes_, ZEL_SUBSIDY_ITEMS, 0,
                                                  "1 50000,6 20000");
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(request_.food_item_count, 2u);
  EXPECT_EQ(request_.food_items[0].code, 0);
  EXPECT_EQ(request_.food_items[1].code, 0x99);
  EXPECT_EQ(request_.food_amount_mode, 2);
  // 50000 is padded to eight digits, 00050000, and split into pairs: 00 05 00 00.
  EXPECT_EQ(amount_bytes(request_.food_items[0]), (std::vector<int>{0x00, 0x05, 0x00, 0x00}));
  EXPECT_EQ(amount_bytes(request_.food_items[1]), (std::vector<int>{0x00, 0x02, 0x00, 0x00}));
  EXPECT_STREQ(request_.amount, "70000");
  EXPECT_STREQ(amounts_[0], "50000");
  EXPECT_STREQ(amounts_[1], "20000");
  // The caller's code array is changed too, not only the request; the log shows the same value in
  // decimal, 153.
  EXPECT_EQ(codes_[1], 0x99);
  for (const char* line : {"kala code[0] = 0", "kala amounts[0] = 50000", "kala code[1] = 153",
                           "kala amounts[1] = 20000", "kala count = 2"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(SubsidyItems, GivenRequestAmountIsKept) {
  std::strcpy(request_.amount, "65000");
  ASSERT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, amounts_, codes_, ZEL_SUBSIDY_ITEMS, 0,
                                                 "2 50000,3 7"),
            0);
  // The items add up to 50007, yet the amount already in the request is neither replaced nor
  // checked against that sum.
  EXPECT_STREQ(request_.amount, "65000");
  EXPECT_EQ(request_.food_items[0].code, 1);
  EXPECT_EQ(request_.food_items[1].code, 2);
  EXPECT_EQ(amount_bytes(request_.food_items[1]), (std::vector<int>{0x00, 0x00, 0x00, 0x07}));
  EXPECT_EQ(request_.food_amount_mode, 0);
}

TEST_F(SubsidyItems, MalformedItemTextsFail) {
  const struct {
    const char* text;
    // Every case returns 2, so the log line tells where it failed: true means the item was read
    // and its amount then found too long to pack, false means the text was rejected without that
    // message.
    bool amount_too_long;
  } cases[] = {
      {"1 123456789", true},            // nine digits do not pack into four bytes
      {"150000", false},                // no blank after the group digit
      {"1 1,2 2,3 3,4 4,5 5,6 6", false},  // a sixth item
      {"1 12345678901234567890", false},   // longer than 20 characters
      {"1 123456789012345678", true},      // 20 characters, more than the 16-byte amount text
      {"1 5,,2 5", false},              // an empty item
  };
  for (const auto& c : cases) {
    TransactionRequest request{};
    Amounts amounts{};
    uint8_t codes[ZEL_SUBSIDY_ITEMS + 1] = {};
    // A marker one byte past the codes; the text with six items would change it if a code were
    // stored before the count is checked.
    codes[ZEL_SUBSIDY_ITEMS] = 0xA5;
    ResultCode result = -1;
    const std::string log = zel_test_logged([&] {
      result = zel_parser_build_amniat_ghazaei_data(&request, amounts, codes, ZEL_SUBSIDY_ITEMS, 0,
                                                    c.text);
    });
    EXPECT_EQ(result, 2) << c.text;
    EXPECT_EQ(log.find("Amount length is greater than 4") != std::string::npos, c.amount_too_long)
        << c.text << "\n" << log;
    EXPECT_EQ(codes[ZEL_SUBSIDY_ITEMS], 0xA5) << c.text;
  }
}

// The capacity given by the caller limits the text, even where the request's own list has room for
// a third item. The second call reuses the same request and ends with a count of 2, so items don't
// add up over calls.
TEST_F(SubsidyItems, ItemsBeyondTheCallersArraysFail) {
  char amounts[2][ZEL_SUBSIDY_AMOUNT_SIZE] = {};
  uint8_t codes[2] = {};
  EXPECT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, amounts, codes, 2, 0, "1 5,2 5,3 5"), 2);
  EXPECT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, amounts, codes, 2, 0, "1 5,2 5"), 0);
  EXPECT_EQ(request_.food_item_count, 2u);
}

// Without a text the count of 3 selects the arrays, and the codes are taken as they stand, with no
// 1 subtracted. An empty amount counts as zero, so the sum is 1000 + 0 + 12345678 = 12346678.
TEST_F(SubsidyItems, CallersArraysWithoutText) {
  std::strcpy(amounts_[0], "1000");
  std::strcpy(amounts_[1], "");
  std::strcpy(amounts_[2], "12345678");
  codes_[0] = 3;
  codes_[1] = 4;
  codes_[2] = 0;
  ASSERT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, amounts_, codes_, ZEL_SUBSIDY_ITEMS, 3,
                                                 nullptr),
            0);
  EXPECT_EQ(request_.food_item_count, 3u);
  EXPECT_EQ(request_.food_items[0].code, 3);
  EXPECT_EQ(request_.food_items[1].code, 4);
  EXPECT_EQ(amount_bytes(request_.food_items[0]), (std::vector<int>{0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(amount_bytes(request_.food_items[1]), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(amount_bytes(request_.food_items[2]), (std::vector<int>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_STREQ(request_.amount, "12346678");
}

// The count is refused before anything is stored in the request's own count.
TEST_F(SubsidyItems, MoreGroupsThanTheListHoldsFail) {
  EXPECT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, amounts_, codes_, ZEL_SUBSIDY_ITEMS,
                                                 ZEL_SUBSIDY_ITEMS + 1, nullptr),
            2);
  EXPECT_EQ(request_.food_item_count, 0u);
}

// A failure doesn't restore the request: the count is already 2 and the first item is packed when
// the second amount, one digit too long, ends the call. The request's items are therefore
// meaningful only after result 0.
TEST_F(SubsidyItems, AmountOfNineDigitsFailsAfterTheItemsBeforeIt) {
  std::strcpy(amounts_[0], "500");
  std::strcpy(amounts_[1], "123456789");
  codes_[0] = 1;
  codes_[1] = 2;
  ResultCode result = -1;
  const std::string log = zel_test_logged([&] {
    result = zel_parser_build_amniat_ghazaei_data(&request_, amounts_, codes_, ZEL_SUBSIDY_ITEMS, 2,
                                                  nullptr);
  });
  EXPECT_EQ(result, 2);
  EXPECT_NE(log.find("Amount length is greater than 4"), std::string::npos) << log;
  EXPECT_EQ(request_.food_item_count, 2u);
  EXPECT_EQ(amount_bytes(request_.food_items[0]), (std::vector<int>{0x00, 0x00, 0x05, 0x00}));
}

TEST_F(SubsidyItems, SingleOpenAmountGroupOfTheEngine) {
  // The engine's single-group purchase: the group code in the first slot,
  // the request's own amount as the amount array.
  request_.food_items[0].code = 5;
  // Input and output overlap here, as the arrays passed are the request's own fields. Code 5
  // becomes 0x99 in place, and the empty amount becomes 99999999, which packs to four bytes of
  // 0x99.
  ASSERT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, &request_.amount,
                                                 &request_.food_items[0].code, 1, 1, nullptr),
            0);
  EXPECT_STREQ(request_.amount, "99999999");
  EXPECT_EQ(request_.food_items[0].code, 0x99);
  EXPECT_EQ(request_.food_amount_mode, 2);
  EXPECT_EQ(request_.food_item_count, 1u);
  EXPECT_EQ(amount_bytes(request_.food_items[0]), (std::vector<int>{0x99, 0x99, 0x99, 0x99}));
}

TEST_F(SubsidyItems, SingleOrdinaryGroupOfTheEngine) {
  request_.food_items[0].code = 2;
  std::strcpy(request_.amount, "42000");
  ASSERT_EQ(zel_parser_build_amniat_ghazaei_data(&request_, &request_.amount,
                                                 &request_.food_items[0].code, 1, 1, nullptr),
            0);
  // The same field is source and total, and must not be added to itself. 42000 packs as 00042000,
  // giving 00 04 20 00.
  EXPECT_STREQ(request_.amount, "42000");
  EXPECT_EQ(request_.food_items[0].code, 2);
  EXPECT_EQ(request_.food_amount_mode, 0);
  EXPECT_EQ(amount_bytes(request_.food_items[0]), (std::vector<int>{0x00, 0x04, 0x20, 0x00}));
}

// The bytes carry no terminator, so the parser depends on the length passed with them.
std::vector<uint8_t> field54(const std::string& text) { return {text.begin(), text.end()}; }

// The position of a type in ZEL_ADDITIONAL_AMOUNT_TYPES is also the index of its slot. The result
// refers into the record, which must outlive it; for an unknown type the test is marked failed,
// but some slot still has to be returned.
const AdditionalAmount& slot_of(const TransactionRecord& record, uint32_t type) {
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    if (ZEL_ADDITIONAL_AMOUNT_TYPES[i] == type) return record.additional_amounts[i];
  }
  ADD_FAILURE() << "no slot for type " << type;
  return record.additional_amounts[0];
}

// Compares the whole slot, so a single field written before an error is noticed too.
bool slot_is_clear(const AdditionalAmount& slot) {
  static const AdditionalAmount kClear{};
  return std::memcmp(&slot, &kClear, sizeof slot) == 0;
}

TEST(AdditionalAmounts, OnlySlotTypesAreStored) {
  // The first entry splits into account type 10, amount type 02, currency 364, sign C and twelve
  // digits. Type 07 of the second has no slot, and the entry is skipped without an error.
  const auto data = field54("1002364C000000123456" "1007364D000000000100");
  TransactionRecord record{};
  ASSERT_EQ(zel_parser_parse_amount_data(data.data(), 40, &record), 0);
  const AdditionalAmount& slot = record.additional_amounts[1];
  EXPECT_STREQ(slot.account_type, "10");
  EXPECT_STREQ(slot.currency_code, "364");
  EXPECT_EQ(slot.amount_type, 2u);
  EXPECT_STREQ(slot.amount, "000000123456");
  EXPECT_EQ(slot.sign, 2u);
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    if (i != 1) {
      EXPECT_TRUE(slot_is_clear(record.additional_amounts[i])) << i;
    }
  }
}

TEST(AdditionalAmounts, EachTypeHasItsSlotInOrder) {
  std::string text;
  for (uint32_t type : ZEL_ADDITIONAL_AMOUNT_TYPES) {
    // Twenty characters and the terminator. The amount is the type times 100, so entries stored in
    // each other's slots would show.
    char entry[21];
    snprintf(entry, sizeof entry, "00%02u364D%012u", type, type * 100);
    text += entry;
  }
  const auto data = field54(text);
  TransactionRecord record{};
  ASSERT_EQ(zel_parser_parse_amount_data(data.data(), static_cast<int16_t>(data.size()), &record), 0);
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    const AdditionalAmount& slot = record.additional_amounts[i];
    EXPECT_EQ(slot.amount_type, ZEL_ADDITIONAL_AMOUNT_TYPES[i]);
    EXPECT_EQ(slot.sign, 1u);
    char amount[16];
    snprintf(amount, sizeof amount, "%012u", ZEL_ADDITIONAL_AMOUNT_TYPES[i] * 100);
    EXPECT_STREQ(slot.amount, amount);
  }
}

TEST(AdditionalAmounts, SignLettersAndLengths) {
  const struct {
    std::string data;
    // Only whole entries within this length are read: 19 gives none, 22 gives one, and a negative
    // length gives none, all with result 0.
    int16_t length;
    ResultCode result;
    // C or c gives 2 and D or d gives 1. A digit in that place gives 0 and stays part of the
    // amount, which then has 13 digits; another letter fails with 257.
    uint32_t sign;
    const char* amount;  // of the type-1 slot; nullptr: the slot stays clear
  } cases[] = {
      {"0001364c000000000500", 20, 0, 2, "000000000500"},
      {"0001364d000000000500", 20, 0, 1, "000000000500"},
      {"00013640000000000500", 20, 0, 0, "0000000000500"},
      {"0001364C000000000500", 19, 0, 0, nullptr},         // no whole entry
      {"0001364C000000000500", -20, 0, 0, nullptr},
      {"0001364C000000000500" "00", 22, 0, 2, "000000000500"},  // a partial entry is ignored
      {"0001364X000000000500", 20, 257, 0, nullptr},
      {"0001364C00000000050A", 20, 257, 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto data = field54(c.data);
    TransactionRecord record{};
    EXPECT_EQ(zel_parser_parse_amount_data(data.data(), c.length, &record), c.result) << c.data;
    const AdditionalAmount& slot = slot_of(record, 1);
    if (c.amount == nullptr) {
      EXPECT_TRUE(slot_is_clear(slot)) << c.data;
    } else {
      EXPECT_STREQ(slot.amount, c.amount) << c.data;
      EXPECT_EQ(slot.sign, c.sign) << c.data;
    }
  }
}

// The X in the second amount ends the parse with 257. Type 1 keeps its value, type 5 isn't even
// partly filled, and type 9, though well formed, is never reached.
TEST(AdditionalAmounts, NonDigitStopsButKeepsEarlierEntries) {
  const auto data = field54("0001364C000000000500" "0005364C0000000X0500" "0009364C000000000900");
  TransactionRecord record{};
  EXPECT_EQ(zel_parser_parse_amount_data(data.data(), 60, &record), 257);
  EXPECT_STREQ(slot_of(record, 1).amount, "000000000500");
  EXPECT_TRUE(slot_is_clear(slot_of(record, 5)));
  EXPECT_TRUE(slot_is_clear(slot_of(record, 9)));
}

// The second entry replaces the first in full, account type and sign included; the amounts 500 and
// 700 are not added.
TEST(AdditionalAmounts, LaterEntryOfATypeOverwrites) {
  const auto data = field54("0043364C000000000500" "0143364D000000000700");
  TransactionRecord record{};
  ASSERT_EQ(zel_parser_parse_amount_data(data.data(), 40, &record), 0);
  const AdditionalAmount& slot = slot_of(record, 43);
  EXPECT_STREQ(slot.account_type, "01");
  EXPECT_STREQ(slot.amount, "000000000700");
  EXPECT_EQ(slot.sign, 1u);
}

// The function edits its argument: a sign letter is removed and the rest moves left, so "C"
// becomes empty. An unknown letter stays but is made upper case, as "x12" shows.
TEST(AdditionalAmounts, AmountSign) {
  const struct {
    const char* text;
    uint32_t sign;
    const char* after;
  } cases[] = {
      {"C000000001000", 2, "000000001000"}, {"D000000001000", 1, "000000001000"},
      {"c000000001000", 2, "000000001000"}, {"d12", 1, "12"},
      {"0000000001000", 0, "0000000001000"}, {"x12", 0, "X12"},
      {"C", 2, ""},                          {"", 0, ""},
  };
  for (const auto& c : cases) {
    // A writable copy, since the text is changed in place; the longest case has 13 characters and
    // a terminator.
    char text[16];
    std::strcpy(text, c.text);
    EXPECT_EQ(zel_parser_subsidy_get_amount_sign(text), c.sign) << c.text;
    EXPECT_STREQ(text, c.after) << c.text;
  }
}

}  // namespace
