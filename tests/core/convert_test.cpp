/*
 * Pins down the conversions between text and numbers, packed decimal digits, hexadecimal and
 * dotted addresses, along with bounded and in-place string edits, using short literal inputs. The
 * tests keep their buffers local and do not depend on one another's order. Many fill the output
 * with a marker such as '#' or 0xEE first, so that untouched bytes can be told from written ones.
 * What a refused call leaves behind differs from function to function: some keep the old content,
 * others a shortened result or an empty string, and the checks after each refusal record which.
 */
#include "core/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(StrNumbers, AtoiTakesTheBaseAsSecondArgument) {
  struct Case {
    const char* text;
    uint16_t base;
    uint32_t expected;
  };
  // Base 0 takes the base from the prefix, so 010 is octal 8, while base 10 stops at the x of 0x1F
  // and yields 0. Negative values wrap modulo 2 to the 32nd: -5 becomes 4294967296 - 5 =
  // 4294967291. Text without a usable number, or an invalid base such as 1, also gives 0, so a
  // caller cannot tell these from a real zero.
  const Case cases[] = {
      {"0x1F", 16, 31},
      {"0x1F", 10, 0},
      {"12abc", 10, 12},
      {"  +42", 10, 42},
      {"0x10", 0, 16},
      {"010", 0, 8},
      {"-1", 10, 4294967295u},
      {"-5", 10, 4294967291u},
      {"4294967295", 10, 4294967295u},
      {"4294967296", 10, 4294967295u},  // saturates, as on the 32-bit terminal
      {"99999999999999999999999", 10, 4294967295u},
      {"- 5", 10, 0},
      {"+-5", 10, 0},
      {"7", 1, 0},
      {"", 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel_str_Atoi(c.text, c.base), c.expected) << c.text << " base " << c.base;
  EXPECT_EQ(zel_str_Atoi(nullptr, 10), 0u);
}

TEST(StrNumbers, AtoullAndAtod) {
  EXPECT_EQ(zel_str_Atoull("123456789012345", 10), 123456789012345ull);
  EXPECT_EQ(zel_str_Atoull("ff", 16), 255ull);
  EXPECT_EQ(zel_str_Atoull(nullptr, 10), 0ull);
  EXPECT_DOUBLE_EQ(zel_str_atod("12.5kg"), 12.5);
  EXPECT_DOUBLE_EQ(zel_str_atod(nullptr), 0.0);
}

TEST(StrNumbers, ItoaPadsToWidthInItsBase) {
  char out[16] = "untouched";
  // The last two arguments are the base and the least width: 255 in base 16 is FF, padded to 00FF.
  // Width 0 adds no padding.
  EXPECT_EQ(zel_str_Itoa(255, out, sizeof out, 16, 4), 0);
  EXPECT_STREQ(out, "00FF");
  EXPECT_EQ(zel_str_Itoa(255, out, sizeof out, 10, 0), 0);
  EXPECT_STREQ(out, "255");
  EXPECT_EQ(zel_str_Itoa(8, out, sizeof out, 8, 3), 0);
  EXPECT_STREQ(out, "010");
  // An unsupported base has its own answer, 257, apart from the 2 for a buffer that is too small.
  // Both leave the earlier text in place.
  EXPECT_EQ(zel_str_Itoa(255, out, sizeof out, 2, 4), 257);
  EXPECT_STREQ(out, "010");
  char small[4] = "abc";
  EXPECT_EQ(zel_str_Itoa(12345, small, sizeof small, 10, 0), 2);
  EXPECT_STREQ(small, "abc");
}

TEST(StrNumbers, DoubleToAsciiRespectsMaximumLength) {
  char out[16] = "keep";
  // The 3 counts significant digits, not decimals or characters: 3.14 has three digits in four
  // characters. The last argument limits the text, and ten characters for 123456.789 do not fit in
  // 5.
  EXPECT_EQ(zel_str_double_to_ascii(3.14159, 3, out, 8), 0);
  EXPECT_STREQ(out, "3.14");
  EXPECT_EQ(zel_str_double_to_ascii(123456.789, 9, out, 5), 2);
  EXPECT_STREQ(out, "3.14");
}

TEST(StrNumbers, ZeroPaddedTextToInt) {
  struct Case {
    const char* chars;
    uint32_t count;
    int32_t expected;
  };
  // A minus may follow padding zeros, and blanks are skipped, so "1 2" is 12. A minus after
  // another digit or a second minus makes the result 0. The count ends the text, not a terminator:
  // two characters of 12345 give 12.
  const Case cases[] = {
      {"00-5", 4, -5}, {"0042", 4, 42}, {"1403", 4, 1403}, {"1 2", 3, 12},
      {"5-", 2, 0},    {"--5", 3, 0},   {"09", 2, 9},      {"12345", 2, 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel_str_zpad_string_to_int(c.chars, c.count), c.expected) << c.chars;
}

TEST(StrNumbers, IntToZeroPaddedTextWritesExactlyItsWidth) {
  struct Case {
    int32_t value;
    uint32_t width;
    const char* expected;
  };
  // Zeros go in front of the sign, hence 00-5. A value longer than the width loses its leading
  // characters without any report: 123 in two becomes 23, and -42 becomes 42 with its sign gone.
  const Case cases[] = {
      {-5, 4, "00-5"},
      {42, 2, "42"},
      {-42, 2, "42"},
      {7, 3, "007"},
      {0, 2, "00"},
      {123, 2, "23"},
      {-2147483647 - 1, 11, "-2147483648"},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    zel_str_int_to_zpad_string(c.value, out, c.width);
    EXPECT_EQ(std::string(out, c.width), c.expected) << c.value;
    EXPECT_EQ(out[c.width], '#') << "no NUL after " << c.value;
  }
}

TEST(StrBcd, NumberToBcdPacksFromTheLastByte) {
  uint8_t out[3];
  uint16_t count = 99;
  // The count receives the number of leading bytes that stayed zero: none for 03 64, two for 00 00
  // 12, and both bytes when the value is 0.
  EXPECT_EQ(zel_str_number_to_bcd(364, out, 2, &count), 0);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x03, 0x64}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(zel_str_number_to_bcd(0, out, 2, &count), 0);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x00, 0x00}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(zel_str_number_to_bcd(12, out, 3, &count), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x00, 0x00, 0x12}));
  EXPECT_EQ(count, 2);
}

TEST(StrBcd, NumberToBcdAnswersTwoWhenDigitsAreLost) {
  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  uint16_t count = 99;
  // Two bytes hold four digits, so 9999 is the largest value that fits. For 12345 the low digits
  // 2345 are still written, and only the answer tells that the 1 was lost.
  EXPECT_EQ(zel_str_number_to_bcd(12345, out, 2, &count), 2);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x23, 0x45, 0xEE}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(zel_str_number_to_bcd(100, out, 1, nullptr), 2);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(zel_str_number_to_bcd(9999, out, 2, nullptr), 0);
}

TEST(StrBcd, BcdToNumber) {
  const Bytes bcd = {0x00, 0x12, 0x34};
  uint32_t value = 0;
  EXPECT_EQ(zel_str_bcd_to_number(bcd.data(), 3, &value), 0);
  EXPECT_EQ(value, 1234u);
  const Bytes odd = {0x1A};
  // A nibble above 9 is not refused but counted at its hexadecimal value.
  EXPECT_EQ(zel_str_bcd_to_number(odd.data(), 1, &value), 0);
  EXPECT_EQ(value, 20u);  // 1 * 10 + 10
}

TEST(StrBcd, AsciiToBcdPutsALoneFirstDigitInTheLowNibble) {
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint16_t count = 0;
  zel_str_ASCII2BCD("987", 3, out, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x09, 0x87, 0xEE, 0xEE}));
  // The packing is the same, but the unused high nibble of the first byte takes the given F in
  // place of 0.
  zel_str_ASCII2BCD_withSpecefiedPaddingHexNibble("987", 3, out, &count, 0xF);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xF9, 0x87, 0xEE}));
  zel_str_ASCII2BCD("1234", 4, out, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x12, 0x34, 0xEE}));
  zel_str_ASCII2BCD("6037=2", 6, out, &count);  // '=' packs as D, as in track data
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x60, 0x37, 0xD2}));
}

TEST(StrBcd, BcdToAsciiWritesNoNul) {
  const Bytes bcd = {0x00, 0x12, 0x30};
  char out[8];
  std::memset(out, '#', sizeof out);
  // A last argument of 1 drops leading zeros, turning 001230 into 1230. The return value is the
  // only record of the length, as no terminator is written.
  EXPECT_EQ(zel_str_BCD2ASCII(bcd.data(), 3, out, 6, 1), 4);
  EXPECT_EQ(std::string(out, 5), "1230#");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(zel_str_BCD2ASCII(bcd.data(), 3, out, 6, 0), 6);
  EXPECT_EQ(std::string(out, 7), "001230#");
  EXPECT_EQ(zel_str_BCD2ASCII(bcd.data(), 3, out, 3, 0), 3);
  EXPECT_EQ(std::string(out, 3), "001");
  const Bytes zeros = {0x00, 0x00};
  // With zeros dropped, an all-zero number leaves no digit at all, not a single 0.
  EXPECT_EQ(zel_str_BCD2ASCII(zeros.data(), 2, out, 6, 1), 0);
}

TEST(StrHex, AsciiToHexCountsPairsOnly) {
  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  uint16_t count = 0;
  zel_str_ASCII2HEX("1aF", 3, out, &count);
  // The odd third digit is stored in the high nibble of the second byte but not counted. The BCD
  // packing above aligns the other way and counts the half-filled byte.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x1A, 0xF0, 0xEE}));
}

TEST(StrHex, HexToBinStopsAtTheBufferSize) {
  uint8_t out[8];
  EXPECT_EQ(zel_str_HEX2BIN("00fFa1", out, sizeof out), 3);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x00, 0xFF, 0xA1, 0x00}));
  uint8_t small[3] = {0xEE, 0xEE, 0xEE};
  // One byte of the buffer is kept for a closing zero that the count leaves out, so three bytes
  // take two of the five values.
  EXPECT_EQ(zel_str_HEX2BIN("0102030405", small, sizeof small), 2);
  EXPECT_EQ(Bytes(small, small + 3), (Bytes{0x01, 0x02, 0x00}));
  // A character that is no hexadecimal digit gives 0, the same as '0'.
  EXPECT_EQ(zel_str_byte2num('g'), 0);
  EXPECT_EQ(zel_str_byte2num('b'), 11);
  char text[7];
  zel_str_BIN2HEX(out, 3, text);
  EXPECT_STREQ(text, "00FFA1");
}

TEST(StrHex, Pkcs5PaddingToSixteenByteBlocks) {
  uint8_t out[40];
  EXPECT_EQ(zel_str_pkcs5_padding("hello", out, sizeof out), 0);
  Bytes expected = {'h', 'e', 'l', 'l', 'o'};
  // Five bytes leave 11 to fill a block of 16, so eleven bytes of value 11 follow. A text that
  // already fills the block gets a whole further block of 0x10, so that padding can be removed
  // without doubt.
  expected.insert(expected.end(), 11, 11);
  EXPECT_EQ(Bytes(out, out + 16), expected);
  EXPECT_EQ(out[16], 0);
  EXPECT_EQ(zel_str_pkcs5_padding("0123456789abcdef", out, sizeof out), 0);
  EXPECT_EQ(Bytes(out + 16, out + 32), Bytes(16, 0x10));
  uint8_t small[16];
  // The padded block alone would fill the 16 bytes, leaving no room for the zero byte checked at
  // out[16] above.
  EXPECT_EQ(zel_str_pkcs5_padding("hello", small, sizeof small), 2);
}

TEST(StrIp, DottedTextToBytes) {
  uint8_t ip[4] = {};
  EXPECT_EQ(zel_str_IPstr2byte("10.0.200.7", ip), 0);
  EXPECT_EQ(Bytes(ip, ip + 4), (Bytes{0x0A, 0x00, 0xC8, 0x07}));
  EXPECT_EQ(zel_str_IPstr2byte("1.2.300.4", ip), 0);
  // A three-digit part above 255 is cut to its low byte, here 44. Four digits, as in 1000 below,
  // are refused.
  EXPECT_EQ(ip[2], 300 & 0xFF);
  uint8_t partial[4] = {9, 9, 9, 9};
  EXPECT_EQ(zel_str_IPstr2byte("10.1000.1.1", partial), 11);
  // Parts are stored as they are read, so after an 11 the array may be half overwritten.
  EXPECT_EQ(Bytes(partial, partial + 4), (Bytes{10, 9, 9, 9}));
  EXPECT_EQ(zel_str_IPstr2byte(nullptr, ip), 11);
}

TEST(StrIp, EmptyPartsBetweenDotsAreZeroBytes) {
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"1..2.3", {1, 0, 2, 3}},
      {".1.2.3", {0, 1, 2, 3}},
      {"1.2.3.", {1, 2, 3, 0}},
      {"...", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t ip[4] = {9, 9, 9, 9};
    EXPECT_EQ(zel_str_IPstr2byte(c.text, ip), 0) << c.text;
    EXPECT_EQ(Bytes(ip, ip + 4), c.bytes) << c.text;
  }
  // The two extra bytes would show a write beyond the four of an address.
  uint8_t block[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  EXPECT_EQ(zel_str_IPstr2byte("1.2.3.4.", block), 11) << "an empty fifth part is still a fifth";
  EXPECT_EQ(Bytes(block + 4, block + 6), (Bytes{0xEE, 0xEE}));
}

TEST(StrIp, FifthPartIsRefusedWithoutWritingPastFourBytes) {
  uint8_t block[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  EXPECT_EQ(zel_str_IPstr2byte("1.2.3.4.5.6", block), 11);
  EXPECT_EQ(Bytes(block, block + 6), (Bytes{1, 2, 3, 4, 0xEE, 0xEE}));
}

TEST(StrIp, BytesToDottedText) {
  const uint8_t ip[4] = {192, 168, 0, 255};
  // The longest address has 15 characters, which leaves one byte for the terminator.
  char text[16];
  EXPECT_EQ(zel_str_byte2IPstr(ip, text), 0);
  EXPECT_STREQ(text, "192.168.0.255");
  EXPECT_EQ(zel_str_byte2IPstr(nullptr, text), 11);
  EXPECT_EQ(zel_str_byte2IPstr(ip, nullptr), 11);
}

TEST(StrText, SplitCopiesUpToTheSeparatorWithinTheOutputSize) {
  char out[8];
  EXPECT_EQ(zel_str_split("key=value", '=', out, sizeof out), 3);
  EXPECT_STREQ(out, "key");
  EXPECT_EQ(zel_str_split("nosplit", '=', out, sizeof out), 7);
  EXPECT_STREQ(out, "nosplit");
  char small[4] = {'#', '#', '#', '#'};
  // The answer is the number of characters copied, so a key that was cut to fit looks the same as
  // a complete one.
  EXPECT_EQ(zel_str_split("abcdefgh=1", '=', small, sizeof small), 3);
  EXPECT_STREQ(small, "abc");
}

TEST(StrText, PrefixesAndSuffixes) {
  EXPECT_TRUE(zel_str_starts_with("src 10.0.0.2", "src"));
  EXPECT_FALSE(zel_str_starts_with("sr", "src"));
  EXPECT_TRUE(zel_str_ends_with("file.tpl", ".tpl"));
  // The suffix is longer than the text, so a comparison counted back from the end would start
  // before the first character.
  EXPECT_FALSE(zel_str_ends_with("tpl", ".tpl"));
  EXPECT_TRUE(zel_str_ends_with("abc", ""));
}

TEST(StrText, RemovingCharacters) {
  // An array and not a pointer to a literal, because the text is edited in place.
  char text[] = "12-34 5a6";
  zel_str_remove_none_number_chars(text);
  EXPECT_STREQ(text, "123456");
  char other[] = "1,000,000";
  zel_str_removeChar(other, ',');
  EXPECT_STREQ(other, "1000000");
}

TEST(StrText, RemoveLeadingZeros) {
  struct Case {
    const char* digits;
    const char* expected;
  };
  const Case cases[] = {{"000120", "120"}, {"0000", "0"}, {"", "0"}, {"5", "5"}};
  for (const Case& c : cases) {
    char out[8];
    EXPECT_EQ(zel_str_remove_leading_zeros(out, sizeof out, c.digits), 0);
    EXPECT_STREQ(out, c.expected) << c.digits;
  }
  char small[3];
  // The first digits that fit are still written, so the answer 2 is what marks 12 as incomplete.
  EXPECT_EQ(zel_str_remove_leading_zeros(small, sizeof small, "00012345"), 2);
  EXPECT_STREQ(small, "12");
}

TEST(StrText, AppendingStaysInsideTheBuffer) {
  char text[6] = "ab";
  EXPECT_EQ(zel_str_addChar(text, sizeof text, 'c'), 0);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(zel_str_putSpace(text, sizeof text, 1), 0);
  EXPECT_STREQ(text, "abc ");
  // Four characters are in use and the terminator needs the sixth byte, so one of the three blanks
  // is written before the answer 2.
  EXPECT_EQ(zel_str_putSpace(text, sizeof text, 3), 2);
  EXPECT_STREQ(text, "abc  ");
  EXPECT_EQ(zel_str_addChar(text, sizeof text, 'x'), 2);
  EXPECT_STREQ(text, "abc  ");
}

TEST(StrText, LeftPadWithZerosWritesNoNul) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(zel_str_leftpadtzero("42", out, sizeof out, 5), 0);
  EXPECT_EQ(std::string(out, 6), "00042#");
  std::memset(out, '#', sizeof out);
  // The width is a minimum: a longer text is copied whole, not cut to three.
  EXPECT_EQ(zel_str_leftpadtzero("123456", out, sizeof out, 3), 0);
  EXPECT_EQ(std::string(out, 7), "123456#");
  EXPECT_EQ(zel_str_leftpadtzero("1", out, sizeof out, 9), 2);
}

TEST(StrText, CaseConversions) {
  char text[] = "Eth0 up";
  zel_str_toUpperCase(text);
  EXPECT_STREQ(text, "ETH0 UP");
  // The fourth byte already holds the terminator of zzz, so the three converted characters form a
  // proper string in either case.
  char out[4] = "zzz";
  zel_str_toLowerCase("ABCDEF", out, 3);
  EXPECT_STREQ(out, "abc");
  char kept[4] = "zzz";
  zel_str_toLowerCase("ABC", kept, 0);
  zel_str_toLowerCase(nullptr, kept, 3);
  EXPECT_STREQ(kept, "zzz");
}

using StrLogged = ZelTest;

TEST_F(StrLogged, SpaceSeparatedValueAfterAKey) {
  const char* route =
      "default via 10.0.0.1 dev eth0\n10.0.0.0/24 dev eth0 proto kernel src 10.0.0.7 \n";
  char out[32];
  EXPECT_EQ(zel_str_get_space_separated(route, "via", out, sizeof out), 0);
  EXPECT_STREQ(out, "10.0.0.1");
  EXPECT_EQ(zel_str_get_space_separated(route, "src", out, sizeof out), 0);
  EXPECT_STREQ(out, "10.0.0.7");
  char small[5];
  // Four characters and the terminator fill the buffer, and the cut value stays there with the
  // answer 2. A key that is not found answers 257.
  EXPECT_EQ(zel_str_get_space_separated(route, "via", small, sizeof small), 2);
  EXPECT_STREQ(small, "10.0");
  EXPECT_EQ(zel_str_get_space_separated(route, "gateway", out, sizeof out), 257);
}

TEST(StrText, ReplaceSeparatorMasksCardTexts) {
  char text[] = "0935-x-8899 ****";
  EXPECT_EQ(zel_str_replace_separator(text), 0);
  // Hyphens are removed, which shortens the text in place, and each asterisk becomes an x. Blanks
  // and an x already there stay.
  EXPECT_STREQ(text, "0935x8899 xxxx");
}

TEST(StrText, ConcatMessageJoinsWithTheGlyphBlank) {
  char out[16];
  EXPECT_EQ(zel_str_ConcatMessage("abc", "de", 1, out, sizeof out), 0);
  // The literal is split because d and e are hexadecimal digits and would otherwise be read as
  // part of the \x01 escape.
  EXPECT_EQ(std::string(out), std::string("abc\x01"
                                          "de"));
  EXPECT_EQ(zel_str_ConcatMessage("abc", "de", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "abcde");
  char small[5];
  // abcde needs six bytes with its terminator. The output is left as an empty string, not as a cut
  // message.
  EXPECT_EQ(zel_str_ConcatMessage("abc", "de", 0, small, sizeof small), 2);
  EXPECT_STREQ(small, "");
}

}  // namespace
