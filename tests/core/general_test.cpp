/*
 * Checks small helpers that combine byte blocks, convert between bytes, integers and text, and
 * code a key, mostly with fixed inputs and results worked out by hand. They keep no state between
 * calls in these tests; the caller supplies the buffers, and many cases pin down how much of a
 * buffer is written and whether the text is terminated. The last test runs real shell commands and
 * uses the shared fixture for that.
 */
#include "core/general.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each step works on the result of the one before, so the order matters. The last byte goes AA xor
// 0F = A5, and 0F = 05, or 0F = 0F, and inverted F0.
TEST(GeneralBlocks, CombineBlocksByteByByteInPlace) {
  Bytes target = {0xF0, 0x0F, 0xAA};
  const Bytes source = {0xFF, 0xFF, 0x0F};
  zel_general_xor(target.data(), source.data(), 3);
  EXPECT_EQ(target, (Bytes{0x0F, 0xF0, 0xA5}));
  zel_general_and(target.data(), source.data(), 3);
  EXPECT_EQ(target, (Bytes{0x0F, 0xF0, 0x05}));
  zel_general_or(target.data(), source.data(), 3);
  EXPECT_EQ(target, (Bytes{0xFF, 0xFF, 0x0F}));
  zel_general_not(target.data(), 3);
  EXPECT_EQ(target, (Bytes{0x00, 0x00, 0xF0}));
}

TEST(GeneralBlocks, LrcIsTheXorOfAllBytes) {
  const Bytes data = {0x02, 0x31, 0x32, 0x03};
  EXPECT_EQ(zel_general_LRC(data.data(), 4), 0x02 ^ 0x31 ^ 0x32 ^ 0x03);
  // An empty block gives 0, the value that changes nothing in an xor.
  EXPECT_EQ(zel_general_LRC(data.data(), 0), 0);
}

TEST(GeneralBlocks, RollArrayRotatesRightByK) {
  struct Case {
    int32_t k;
    Bytes expected;
  };
  // Shifts outside the length wrap around: 7 on five bytes acts as 2, and -1 moves everything one
  // place left, the same as 4 to the right.
  const Case cases[] = {
      {2, {4, 5, 1, 2, 3}}, {-1, {2, 3, 4, 5, 1}}, {0, {1, 2, 3, 4, 5}},
      {5, {1, 2, 3, 4, 5}}, {-5, {1, 2, 3, 4, 5}}, {7, {4, 5, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    Bytes data = {1, 2, 3, 4, 5};
    zel_general_roll_array(data.data(), 5, c.k);
    EXPECT_EQ(data, c.expected) << "k " << c.k;
  }
  // An empty array must be left alone for any k. A remainder by a length of 0 is undefined, and
  // the null pointer must not be read.
  zel_general_roll_array(nullptr, 0, 3);
}

TEST(GeneralBlocks, PadDataZeroFillsUpToTheTotal) {
  const Bytes source = {1, 2, 3};
  Bytes target(6, 0xEE);
  // The arguments are the data length, then the total. Bytes 4 and 5 become zero and the sixth
  // keeps its EE. A total below the length does not shorten the copy, as the second case shows, so
  // the target must hold the larger of the two.
  zel_general_PadData(source.data(), target.data(), 3, 5);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 0, 0, 0xEE}));
  Bytes short_target(4, 0xEE);
  zel_general_PadData(source.data(), short_target.data(), 3, 2);
  EXPECT_EQ(short_target, (Bytes{1, 2, 3, 0xEE}));
  EXPECT_EQ(zel_general_max(3, 9), 9u);
  EXPECT_EQ(zel_general_min(3, 9), 3u);
}

TEST(GeneralIntegers, IntegersToBytesInBothOrders) {
  Bytes two(2);
  // A width below the value's size keeps the low bytes, so 0A is dropped. A width above four, as
  // in the six-byte case, puts zeros in front; shifting a 32-bit value by 32 or more would be
  // undefined.
  zel_general_ItoByteArray(0x0A0B0C, two.data(), 2);
  EXPECT_EQ(two, (Bytes{0x0B, 0x0C}));
  Bytes three(3);
  zel_general_ItoByteArray_reverse(0x0A0B0C, three.data(), 3);
  EXPECT_EQ(three, (Bytes{0x0C, 0x0B, 0x0A}));
  Bytes six(6, 0xEE);
  zel_general_ItoByteArray(0x01020304, six.data(), 6);
  EXPECT_EQ(six, (Bytes{0, 0, 1, 2, 3, 4}));
  uint8_t four[4];
  zel_general_ulong_to_bytearray(0xDEADBEEF, four);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(GeneralIntegers, BytesToIntegers) {
  const Bytes pair = {0x56, 0x78};
  EXPECT_EQ(zel_general_bytearray_to_int(pair.data(), 2), 0x5678u);
  EXPECT_EQ(zel_general_bytearray_to_int_rev(pair.data(), 2), 0x7856u);
  const Bytes five = {0x01, 0x02, 0x03, 0x04, 0x05};
  // Five bytes do not fit in 32 bits. Both directions drop the most significant byte, which is the
  // first one in the normal order and the last one in the reversed order.
  EXPECT_EQ(zel_general_bytearray_to_int(five.data(), 5), 0x02030405u);
  EXPECT_EQ(zel_general_bytearray_to_int_rev(five.data(), 5), 0x04030201u);
  const Bytes eight = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(zel_general_bytearray_to_longlong(eight.data(), 8), 0x0102030405060708ull);
}

TEST(GeneralIntegers, NumberOfDigits) {
  // Zero counts as having no digits, so code that sizes a text field from this must handle 0
  // itself.
  EXPECT_EQ(zel_general_number_of_digits(0), 0);
  EXPECT_EQ(zel_general_number_of_digits(9), 1);
  EXPECT_EQ(zel_general_number_of_digits(10), 2);
  EXPECT_EQ(zel_general_number_of_digits(4294967295u), 10);
}

TEST(GeneralText, HexRenderings) {
  EXPECT_EQ(zel_general_nibble_to_hex(9), '9');
  EXPECT_EQ(zel_general_nibble_to_hex(10), 'A');
  EXPECT_EQ(zel_general_nibble_to_hex(15), 'F');
  const Bytes data = {0x0A, 0xBC, 0x01};
  char text[7] = "......";
  zel_general_bin_array_to_ascii(data.data(), text, 2);
  // The dots left after 0ABC show that two bytes write exactly four characters and no terminating
  // zero; that is up to the caller.
  EXPECT_EQ(std::string(text), "0ABC..");
}

TEST(GeneralText, HexTextToTenDecimalDigits) {
  uint32_t digits[10];
  zel_general_ascii_array_to_int("fFfFfFfF", 8, digits);
  // The digits are stored lowest first, so the number reads from right to left.
  const uint32_t expected[10] = {5, 9, 2, 7, 6, 9, 4, 9, 2, 4};  // 4294967295
  for (int i = 0; i < 10; ++i) EXPECT_EQ(digits[i], expected[i]) << i;
  // Hex 1F is 31, which gives 1 and then 3. The array still holds the previous number, whose third
  // digit was 2, so the 0 expected there proves that unused places are cleared.
  zel_general_ascii_array_to_int("1F", 2, digits);
  EXPECT_EQ(digits[0], 1u);
  EXPECT_EQ(digits[1], 3u);
  EXPECT_EQ(digits[2], 0u);
}

TEST(GeneralText, CardNumberFromFiveBytes) {
  char card[17];
  // The five bytes form one number, highest byte first. The largest, 2^40 - 1, has 13 digits and
  // is filled up with zeros to 16. The buffer starts uninitialised, so the function has to write
  // the terminating zero itself.
  const uint8_t max[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  zel_general_pan_to_card_number(max, card);
  EXPECT_STREQ(card, "0001099511627775");
  const uint8_t carry[5] = {0x01, 0x00, 0x00, 0x03, 0xE8};  // 2^32 + 1000
  zel_general_pan_to_card_number(carry, card);
  EXPECT_STREQ(card, "0000004294968296");
}

TEST(GeneralText, MaskedMobileNumber) {
  const uint8_t stored[5] = {0x02, 0x2D, 0x5E, 0xC0, 0x33};  // 9351118899
  char text[12] = {};
  zel_general_get_masked_mobile_number(stored, text);
  // A 0 is put in front, then the first three digits and the last four are shown; the three in
  // between (111) are replaced by one x.
  EXPECT_STREQ(text, "0935-x-8899");
}

TEST(GeneralText, HexSerialAsSixteenDigits) {
  char text[17] = {};
  const uint8_t one[7] = {0, 0, 0, 0, 0, 0, 1};
  zel_general_hex_serial_to_ascii(one, text);
  EXPECT_STREQ(text, "0000000000000001");
  // The third of seven bytes has four bytes below it, so a 1 there is worth 2^32.
  const uint8_t two32[7] = {0, 0, 1, 0, 0, 0, 0};
  zel_general_hex_serial_to_ascii(two32, text);
  EXPECT_STREQ(text, "0000004294967296");
  // 2^56 - 1 = 72057594037927935 keeps its lowest 16 digits.
  const uint8_t max[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  zel_general_hex_serial_to_ascii(max, text);
  EXPECT_STREQ(text, "2057594037927935");
}

TEST(GeneralTests, CharacterClasses) {
  const auto numeric = [](const std::string& s) {
    return zel_general_is_all_numeric(reinterpret_cast<const uint8_t*>(s.data()),
                                      static_cast<uint16_t>(s.size()));
  };
  const auto ascii = [](const std::string& s) {
    return zel_general_is_all_ascii(reinterpret_cast<const uint8_t*>(s.data()),
                                    static_cast<uint32_t>(s.size()));
  };
  EXPECT_EQ(numeric("0123456789"), 1);
  // Empty text passes as numeric, so a caller that needs at least one digit must check the length
  // too.
  EXPECT_EQ(numeric(""), 1);
  EXPECT_EQ(numeric("12a"), 0);
  // The name promises more than the check allows: digits, spaces and signs pass here, but a letter
  // does not.
  EXPECT_EQ(ascii("+12 34"), 1);
  EXPECT_EQ(ascii("-1"), 1);
  EXPECT_EQ(ascii("12a"), 0);
}

TEST(GeneralKeys, ReaderKeyCodedForm) {
  const uint8_t key[6] = {0xA5, 0x00, 0xFF, 0x12, 0x34, 0x56};
  // Each key byte becomes two coded bytes, high half first. The low half of a coded byte is the
  // key's four bits and the high half their inverse: A5 splits into A and 5, giving 5A and A5. Six
  // bytes therefore need a buffer of 12.
  const Bytes expected = {0x5A, 0xA5, 0xF0, 0xF0, 0x0F, 0x0F, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96};
  uint8_t coded[12];
  zel_general_convert_mifare_classic_key(key, coded);
  EXPECT_EQ(Bytes(coded, coded + 12), expected);
  zel_general_convert_key_to_rc5xx(key, coded);
  EXPECT_EQ(Bytes(coded, coded + 12), expected);
}

using GeneralCommand = ZelTest;

TEST_F(GeneralCommand, RunCommandKeepsAtMostSizeMinusOneBytes) {
  char out[64] = {};
  EXPECT_EQ(zel_general_run_command("printf 'default via 10.0.0.1'", out, sizeof out), 0);
  EXPECT_STREQ(out, "default via 10.0.0.1");
  char small[8];
  // Eight bytes hold seven characters and the terminating zero. The result is still 0, so a caller
  // cannot tell from it that output was cut.
  EXPECT_EQ(zel_general_run_command("printf 'abcdefghijklmnop'", small, sizeof small), 0);
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_EQ(zel_general_run_command(nullptr, out, sizeof out), 2);
}

}  // namespace
