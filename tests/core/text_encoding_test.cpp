/*
 * Checks the conversions between the POS glyph codes, Windows-1256, Iran System, UTF-8 and ASCII
 * byte texts by calling the zel_str functions on small buffers and comparing exact bytes. Most
 * tests walk a table of inputs and results; the fixture's two helpers do the glyph decoding and
 * the reordering for those tables and check the return value on the way. Glyph text is decoded to
 * Windows-1256 first, and reordering then reverses Latin runs inside Persian text, a path that the
 * host text test follows in one call. Much of the rest pins the limits: cut output, null input,
 * terminators and values the tables do not cover.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "core/shaping.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

// The Windows-1256 byte of the letter beh, used as the sample Persian letter; glyph codes 72 and
// 75 both decode to it.
constexpr int kBeh = 0xC8;

class TextEncoding : public ZelLogTest {
 protected:

  // Decodes a list of glyph codes and also checks that the returned count equals the number of
  // codes, so a decoder that dropped or doubled a character fails here even before the text is
  // compared. The 64-byte buffer limits a case to 63 codes.
  static std::string decoded(const std::vector<int>& codes) {
    const std::string glyphs = zel_test_text(codes);
    char out[64];
    EXPECT_EQ(zel_str_convert_posencoding_to_w1256(glyphs.c_str(), out, sizeof out), codes.size());
    return out;
  }

  // Fills the buffer with 0x55 before the call, so a missing terminator shows up as extra 'U'
  // characters in the returned string instead of being hidden by a zero byte that happened to be
  // there.
  static std::string reordered(const std::string& source) {
    char out[64];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(out, sizeof out, source.c_str()), 0);
    return out;
  }
};

TEST_F(TextEncoding, TextDecoderMapsGlyphCodesToWindows1256) {
  const struct {
    int code;
    int byte;
  } cases[] = {
      {187, 'a'},  {212, 'z'},  {213, 'A'},  {238, 'Z'},  {46, '0'},   {55, '9'},   {56, '0'},
      {65, '9'},   {1, ' '},    {2, 0x9D},   {3, '?'},    {9, 0xD7},   {11, '!'},   {19, '_'},
      {22, '\''},  {26, ';'},   {32, 0xBF},  {33, 0xAB},  {34, 0xBB},  {35, 0xA1},  {36, '.'},
      {39, '*'},   {42, '\n'},  {66, 0xC3},  {67, 0xC3},  {69, 0xC7},  {71, 0xC2},  {75, 0xC8},
      {76, 0x81},  {95, 0x8D},  {113, 0x8E}, {117, 0xD3}, {153, 0xDE}, {154, 0x98}, {161, 0x90},
      {165, 0xE1}, {168, 0xE3}, {172, 0xE4}, {173, 0xE6}, {178, 0xE5}, {183, 0xC6}, {186, 0xC6},
      {254, '\r'},
      // Outside the table.
      {27, '!'},   {28, '!'},   {37, '!'},   {43, '!'},   {239, '!'},  {255, '!'},
  };
  // Each code is decoded alone, so neighbours have no influence; the code is printed on failure
  // because several codes share one byte, such as 66 and 67 for 0xC3.
  for (const auto& c : cases) {
    EXPECT_EQ(decoded({c.code}), std::string(1, static_cast<char>(c.byte))) << c.code;
  }
}

TEST_F(TextEncoding, YehBeforeABlankDecodesAsAlefMaksura) {
  // The choice depends on the next code: 179 before the blank 1 gives 0xEC, and 181 before code 2,
  // the zero-width non-joiner 0x9D, does too. Before a letter, or at the end of the text as in the
  // last line, the result is 0xED.
  EXPECT_EQ(decoded({179, 1}), "\xEC ");
  EXPECT_EQ(decoded({181, 2}), "\xEC\x9D");
  EXPECT_EQ(decoded({179, 72}), "\xED\xC8");
  EXPECT_EQ(decoded({181}), "\xED");
}

TEST_F(TextEncoding, TextDecoderInvertsTheParenthesisMirroring) {
  const struct {
    std::vector<int> codes;
    std::string text;
  } cases[] = {
      // Around Persian: "(" was drawn with the closing shape and ")" with the opening one.
      {{21, 75, 20}, zel_test_text({'(', kBeh, ')'})},
      {{75, 1, 21, 75, 20, 1, 75}, zel_test_text({kBeh, ' ', '(', kBeh, ')', ' ', kBeh})},
      // Around Latin they keep their shapes.
      {{20, 187, 21}, "(a)"},
      {{1, 20, 187, 21, 1}, " (a) "},
  };
  // The same two codes give opposite results by context: 21 before 75 decodes to '(', while 21
  // after the Latin 187 decodes to ')'. Blanks at either side do not change the choice, as the
  // second and fourth rows show.
  for (const auto& c : cases) EXPECT_EQ(decoded(c.codes), c.text);
}

TEST_F(TextEncoding, TextDecoderIsCutToTheBuffer) {
  char out[3];
  // Three bytes hold two characters and the terminator, so the count returned is the 2 written and
  // not the 4 in the source. Null input counts as 0 characters.
  EXPECT_EQ(zel_str_convert_posencoding_to_w1256("\xBB\xBC\xBD\xBE", out, sizeof out), 2u);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(zel_str_convert_posencoding_to_w1256(nullptr, out, sizeof out), 0u);
}

// Persian sentences spelled as the decoder spells them: the code page has one
// glyph set for yeh and alef maksura, and the decoder writes alef maksura
// before a blank.
TEST_F(TextEncoding, PersianSentencesRoundTripThroughGlyphCodes) {
  const char* sentences[] = {
      "پرداخت (موفق) انجام شد.",
      "«رسيد خريد»، لطفا کارت بانکى را بکشيد؟",
      "آيا مى‌خواهيد ادامه دهيد؟",
      "کارت شماره 2 را وارد کنيد\nمبلغ کل: پنجاه هزار ريال",
      "(ثبت) و (لغو)",
  };
  for (const char* sentence : sentences) {
    const std::string source = zel_test_w1256(sentence);
    // An empty source would make the comparisons below hold without testing anything.
    ASSERT_FALSE(source.empty());
    for (uint8_t alignment : {1, 2}) {
      // The alignment is a setting kept outside the encode call, so it has to be chosen before the
      // text is encoded; it decides the order in which the glyph codes come out.
      zel_str_setDefaultAlignment(alignment);
      // One glyph code for each source byte plus the terminator is enough, and the decoded text
      // needs the same room.
      std::vector<char> glyphs(source.size() + 1);
      ASSERT_EQ(zel_str_StringToPOSEncoding(source.c_str(), glyphs.data(), glyphs.size()), 0);
      // Left-aligned glyph texts are in visual order: back to logical first.
      if (alignment != 2) zel_str_KuvroEncoder_PubStrReverse(glyphs.data());
      std::vector<char> text(source.size() + 1);
      EXPECT_EQ(zel_str_convert_posencoding_to_w1256(glyphs.data(), text.data(), text.size()),
                source.size());
      EXPECT_EQ(std::string(text.data()), source) << sentence << " alignment " << int(alignment);
    }
  }
}

// This mapper sees one byte without its neighbours, so it cannot apply the context rules of the
// text decoder: 20 and 21 keep their plain shapes and 179 is 0xED whatever would follow.
TEST_F(TextEncoding, ByteMapperKeepsItsOwnDifferences) {
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(183), 0xC6);
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(184), 0xC6);
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(0), ' ');
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(20), '(');
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(21), ')');
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(179), 0xED);
  EXPECT_EQ(zel_str_kuvro_to_w1256_byte(213), 'A');
  // Codes without a mapping come back unchanged with a warning in the log. The text decoder treats
  // two of them differently: 27 becomes '!' and 254 becomes a carriage return.
  for (int code : {27, 254, 44}) {
    uint8_t byte = 0;
    const std::string log = zel_test_logged(
        [&] { byte = zel_str_kuvro_to_w1256_byte(static_cast<uint8_t>(code)); });
    EXPECT_EQ(byte, code);
    char expected[32];
    // The code is logged as two lower-case hex digits, so 27 is expected as "1b" and 254 as "fe".
    snprintf(expected, sizeof expected, "Invalid character: %02x", code);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN] "), std::string::npos);
  }
}

TEST_F(TextEncoding, AsciiDecoderWritesInReverseOrder) {
  char out[32];
  // The codes stand for 'a', 'b' and '1', and the last one is written first.
  EXPECT_EQ(zel_str_convert_posencoding_to_ascii("\xBB\xBC\x2F", out, sizeof out), 0);
  EXPECT_STREQ(out, "1ba");
  // Read the expected text from its end: the four trailing spaces come from 1, 42, 43 and 45, and
  // the leading '!' from 72, a Persian letter. The table differs from the Windows-1256 decoder,
  // for instance 9 is '*' here and 0xD7 there.
  const std::string codes = zel_test_text({1, 42, 43, 45, 3, 5, 6, 7, 8, 9, 10, 15, 24, 25, 26, 27,
                                           36, 39, 72});
  EXPECT_EQ(zel_str_convert_posencoding_to_ascii(codes.c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "!!'.;:,%/*+-=<?    ");
  EXPECT_EQ(zel_str_convert_posencoding_to_ascii(nullptr, out, sizeof out), 2);
}

TEST_F(TextEncoding, AsciiDecoderInvertsTheAsciiEncoder) {
  const std::string text = "Pay 1,250.00: ok? <a-b+c/d;e 'x' *";
  char glyphs[64];
  char back[64];
  ASSERT_EQ(zel_str_AsciiToPOSEncoding(text.c_str(), glyphs, sizeof glyphs), 0);
  ASSERT_EQ(zel_str_convert_posencoding_to_ascii(glyphs, back, sizeof back), 0);
  // The decoder reverses its input, so a round trip through the encoder yields the original text
  // back to front.
  EXPECT_EQ(std::string(back), std::string(text.rbegin(), text.rend()));

  char small[3];
  // With room for two characters the output starts from the last code, so the cut loses the
  // beginning of the source, here the 'a'.
  EXPECT_EQ(zel_str_convert_posencoding_to_ascii("\xBB\xBC\x2F", small, sizeof small), 0);
  EXPECT_STREQ(small, "1b");
}

TEST_F(TextEncoding, EmptyGlyphTexts) {
  const struct {
    const char* glyphs;
    bool empty;
  } cases[] = {
      {"", true},          {"\x01", true},       {"\x01\x2A", true}, {nullptr, true},
      {"\x01\x01", false}, {"\x2A", false},      {"\xBB", false},    {"\x01\x2A\x01", false},
  };
  // At most one blank, optionally followed by a single 0x2A, counts as empty. Two blanks, a lone
  // 0x2A, or anything after the 0x2A make the text non-empty.
  for (const auto& c : cases) {
    // The message gives the number of codes instead of the text, which holds control bytes, and
    // checks for null before measuring it.
    EXPECT_EQ(zel_str_is_empty_kuvro_string(c.glyphs), c.empty)
        << (c.glyphs ? zel_test_codes(c.glyphs).size() : 0);
  }
}

TEST_F(TextEncoding, AsciiStringTest) {
  // 0x7F is the highest byte accepted and 0x80 the lowest refused; control characters such as the
  // line feed pass.
  EXPECT_TRUE(zel_str_is_ascci_string("plain text 123\n\x7F"));
  EXPECT_TRUE(zel_str_is_ascci_string(""));
  EXPECT_FALSE(zel_str_is_ascci_string("abc\x80"));
  EXPECT_FALSE(zel_str_is_ascci_string("\xC8"));
}

TEST_F(TextEncoding, IranSystemCharactersMapToWindows1256) {
  const struct {
    int code;
    int byte;
    uint8_t digit;
  } cases[] = {
      {0x80, '0', 1},  {0x85, '5', 1},  {0x89, '9', 1},  {0x8A, 0xA1, 0}, {0x8B, 0xDC, 0},
      {0x8C, 0xBF, 0}, {0x8D, 0xC2, 0}, {0x8E, 0xC6, 0}, {0x8F, 0xC1, 0}, {0x90, 0xC7, 0},
      {0x91, 0xC7, 0}, {0x93, 0xC8, 0}, {0x94, 0x81, 0}, {0x97, 0xCA, 0}, {0x98, 0xCB, 0},
      {0x9B, 0xCC, 0}, {0x9C, 0x8D, 0}, {0x9F, 0xCD, 0}, {0xA1, 0xCE, 0}, {0xA2, 0xCF, 0},
      {0xA3, 0xD0, 0}, {0xA4, 0xD1, 0}, {0xA5, 0xD2, 0}, {0xA6, 0x8E, 0}, {0xA8, 0xD3, 0},
      {0xA9, 0xD4, 0}, {0xAC, 0xD5, 0}, {0xAD, 0xD6, 0}, {0xAF, 0xD8, 0}, {0xE0, 0xD9, 0},
      {0xE1, 0xDA, 0}, {0xE4, 0xDA, 0}, {0xE5, 0xDB, 0}, {0xE8, 0xDB, 0}, {0xEA, 0xDD, 0},
      {0xEB, 0xDE, 0}, {0xEE, 0xDF, 0}, {0xEF, 0x90, 0}, {0xF1, 0xE1, 0}, {0xF3, 0xE1, 0},
      {0xF5, 0xE3, 0}, {0xF6, 0xE4, 0}, {0xF8, 0xE6, 0}, {0xFB, 0xE5, 0}, {0xFC, 0xEC, 0},
      {0xFE, 0xEC, 0}, {0xFF, 0xA0, 0},
      // Unchanged.
      {'A', 'A', 0},   {'7', '7', 0},   {0xB0, 0xB0, 0}, {0xDF, 0xDF, 0},
  };
  for (const auto& c : cases) {
    char out[2] = {};
    // Starts at a value that is neither 0 nor 1, which proves that the flag is written for
    // non-digits as well. It marks the Iran System digits 0x80 to 0x89 only: the ASCII '7' passes
    // through with 0.
    uint8_t digit = 9;
    EXPECT_EQ(zel_str_iransystem_char_to_w1256(static_cast<uint8_t>(c.code), out, &digit), 1u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), c.byte) << std::hex << c.code;
    EXPECT_EQ(digit, c.digit) << std::hex << c.code;
  }
  char out[2];
  // 0xF2 is the lam-alef ligature and becomes two bytes, so a caller must offer room for two. The
  // digit pointer may be null.
  EXPECT_EQ(zel_str_iransystem_char_to_w1256(0xF2, out, nullptr), 2u);
  EXPECT_EQ(std::string(out, 2), "\xE1\xC7");
}

TEST_F(TextEncoding, IranSystemTextReplacesItsLength) {
  char out[16] = {};
  // The length goes in as the number of source bytes and comes back as the number of bytes
  // written: 2 becomes 3 because 0xF2 expands to two bytes and 0x80 to '0'.
  uint32_t length = 2;
  EXPECT_EQ(zel_str_encode_iransystem_to_w1256(out, sizeof out, "\xF2\x80", &length, 0), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(out), "\xE1\xC7" "0");

  std::memset(out, 0, sizeof out);
  length = 3;
  // With 1 as the last argument 0xFF turns into a plain space; with 0, as in the next call, it
  // stays the no-break space 0xA0.
  EXPECT_EQ(zel_str_encode_iransystem_to_w1256(out, sizeof out, "\xFF\x41\xFF", &length, 1), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(out), " A ");
  length = 1;
  EXPECT_EQ(zel_str_encode_iransystem_to_w1256(out, sizeof out, "\xFF", &length, 0), 0);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xA0);

  // A lam-alef that does not fit is not split.
  char small[2] = {'x', 'x'};
  length = 2;
  EXPECT_EQ(zel_str_encode_iransystem_to_w1256(small, sizeof small, "\x80\xF2", &length, 0), 0);
  EXPECT_EQ(length, 1u);
  // The second 'x' survives, so nothing is written after the one character that fits, not even a
  // terminator; the returned length is what tells the caller where the text ends.
  EXPECT_EQ(std::string(small, 2), "0x");
  EXPECT_EQ(zel_str_encode_iransystem_to_w1256(small, sizeof small, "\x80", nullptr, 0), 2);
}

TEST_F(TextEncoding, ReorderingReversesLatinRunsInsidePersian) {
  const struct {
    std::vector<int> source;
    std::vector<int> result;
  } cases[] = {
      {{kBeh, 'A', 'B', 'C', kBeh}, {kBeh, 'C', 'B', 'A', kBeh, ' '}},
      // Digits after Persian stay with it; after a blank they form a run.
      {{kBeh, '1', '2'}, {kBeh, '1', '2', ' '}},
      {{kBeh, ' ', '1', '2', kBeh}, {kBeh, ' ', '2', '1', kBeh, ' '}},
      // A line feed gets a space before it; a run filling its line stays.
      {{kBeh, '\n', kBeh}, {kBeh, ' ', '\n', kBeh, ' '}},
      {{'A', 'B', 'C', '\n', kBeh}, {'A', 'B', 'C', ' ', '\n', kBeh, ' '}},
      {{kBeh, 'A', 'B', '\n', kBeh}, {kBeh, 'B', 'A', ' ', '\n', kBeh, ' '}},
      {{kBeh, '\n', 'A', 'B', '\n', kBeh}, {kBeh, ' ', '\n', 'A', 'B', ' ', '\n', kBeh, ' '}},
      // A neutral between Latin letters joins their run.
      {{kBeh, 'A', ' ', 'B', kBeh}, {kBeh, 'B', ' ', 'A', kBeh, ' '}},
  };
  for (const auto& c : cases) {
    // Each expected row that holds a Persian letter ends in a space that the source does not have;
    // the reordering appends it.
    EXPECT_EQ(zel_test_codes(reordered(zel_test_text(c.source)).c_str()), c.result);
  }
}

TEST_F(TextEncoding, ReorderingCopiesAsciiAndSingleCharacters) {
  EXPECT_EQ(reordered("ABC"), "ABC");
  EXPECT_EQ(reordered(""), "");
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(out, sizeof out, "\xC8"), 0);
  // A single character is copied without the appended space; comparing two bytes includes the
  // terminator in the check.
  EXPECT_EQ(std::string(out, 2), std::string("\xC8\0", 2));
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(nullptr, 4, "\xC8"), 2);
  // A destination of one byte holds only the terminator.
  char one = 'x';
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(&one, 1, "\xC8"), 0);
  EXPECT_EQ(one, '\0');
}

TEST_F(TextEncoding, ReorderingIsCutToTheDestinationAndWorkAreas) {
  char out[5];
  // The source is cut before its run is reversed. Four characters fit, one of them the appended
  // space, so beh, 'A' and 'B' remain and the run becomes "BA"; cutting the finished text would
  // have left "CBA" after beh.
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(out, sizeof out, "\xC8" "ABC\xC8"), 0);
  EXPECT_EQ(std::string(out), "\xC8" "BA ");

  const std::string long_text(3000, static_cast<char>(kBeh));
  std::vector<char> big(4096, '\x55');
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(big.data(), big.size(), long_text.c_str()), 0);
  // The destination has room to spare, so the work area sets the limit here: its size less one for
  // the terminator. The appended space still takes the last place.
  EXPECT_EQ(std::strlen(big.data()), ZEL_SHAPING_WORK_AREA - 1);
  EXPECT_EQ(big[ZEL_SHAPING_WORK_AREA - 2], ' ');

  // Line feeds take room of their own.
  std::string lines;
  // Each pair grows to three bytes because a space goes in before the line feed, so 2000 source
  // bytes would need about 3000.
  for (int i = 0; i < 1000; ++i) lines += "\xC8\n";
  EXPECT_EQ(zel_str_KuvroEncoder_reverseW1256(big.data(), big.size(), lines.c_str()), 0);
  EXPECT_LE(std::strlen(big.data()), ZEL_SHAPING_WORK_AREA - 1);
}

TEST_F(TextEncoding, HostGlyphTextDecodesAndReorders) {
  char out[64];
  // The codes decode to beh, "ABC", beh, and the reordering then reverses the Latin run and
  // appends a space. Pure Latin text, as in the next call, passes through as it is.
  EXPECT_EQ(zel_str_kuvro_to_w1256(zel_test_text({75, 213, 214, 215, 75}).c_str(), out, sizeof out),
            0);
  EXPECT_EQ(zel_test_codes(out), (std::vector<int>{kBeh, 'C', 'B', 'A', kBeh, ' '}));
  EXPECT_EQ(zel_str_kuvro_to_w1256("\xBB\xBC", out, sizeof out), 0);
  EXPECT_STREQ(out, "ab");

  const std::string long_glyphs(3000, static_cast<char>(75));
  std::vector<char> big(4096);
  EXPECT_EQ(zel_str_kuvro_to_w1256(long_glyphs.c_str(), big.data(), big.size()), 0);
  EXPECT_EQ(std::strlen(big.data()), ZEL_SHAPING_WORK_AREA - 1);

  char small[4];
  // A cut result is still reported as success, so the return value does not tell a caller that
  // text was lost.
  EXPECT_EQ(zel_str_kuvro_to_w1256(long_glyphs.c_str(), small, sizeof small), 0);
  EXPECT_EQ(std::strlen(small), 3u);
  EXPECT_EQ(zel_str_kuvro_to_w1256(nullptr, out, sizeof out), 2);
}

TEST_F(TextEncoding, Utf8ConvertsToWindows1256) {
  char out[512] = {};
  EXPECT_EQ(zel_str_convert_utf8_to_w1256("سلام abc", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "\xD3\xE1\xC7\xE3 abc");

  std::memset(out, 0, sizeof out);
  EXPECT_EQ(zel_str_convert_utf8_to_w1256("پچژگک«»،؟", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "\x81\x8D\x8E\x90\x98\xAB\xBB\xA1\xBF");
}

TEST_F(TextEncoding, Utf8ConversionFailures) {
  const struct {
    std::string input;
    std::string converted;
  } cases[] = {
      {"ab\xC3\x28", "ab"},   // invalid sequence
      {"ab\xD8", "ab"},       // incomplete sequence
  };
  // Both inputs fail after "ab": 0x28 is no continuation byte for 0xC3, and 0xD8 lacks its second
  // byte. The call returns 2, yet the part converted before the error stays in the buffer.
  for (const auto& c : cases) {
    char out[512] = {};
    const std::string log = zel_test_logged(
        [&] { EXPECT_EQ(zel_str_convert_utf8_to_w1256(c.input.c_str(), out, sizeof out), 2); });
    EXPECT_EQ(std::string(out), c.converted);
    EXPECT_NE(log.find("iconv conversion error -1"), std::string::npos) << log;
  }

  // More than 512 bytes of output.
  std::vector<char> big(1024, '\0');
  const std::string long_text(600, 'x');
  // The buffer could take all 600 characters, so the limit of 512 is the converter's own, and
  // reaching it counts as a failure.
  EXPECT_EQ(zel_str_convert_utf8_to_w1256(long_text.c_str(), big.data(), big.size()), 2);
  EXPECT_EQ(std::strlen(big.data()), 512u);

  // A smaller buffer bounds the output.
  char small[8] = {};
  // The call is told of 4 bytes and fills all of them with text, leaving no room there for a
  // terminator; the zeroed rest of the 8-byte array ends the string.
  EXPECT_EQ(zel_str_convert_utf8_to_w1256("abcdefghij", small, 4), 2);
  EXPECT_EQ(std::string(small), "abcd");
}

TEST_F(TextEncoding, Utf8ConversionRunsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    // Each thread counts in its own element of a vector that is never resized, so no lock is
    // needed. The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 300; ++i) {
        char out[512] = {};
        if (zel_str_convert_utf8_to_w1256("پرداخت موفق 1234", out, sizeof out) != 0 ||
            std::string(out) != "\x81\xD1\xCF\xC7\xCE\xCA \xE3\xE6\xDD\xDE 1234") {
          ++failures[t];
        }
      }
    });
  }
  // The counts may be read only after every thread has ended.
  for (std::thread& thread : threads) thread.join();
  for (int failure : failures) EXPECT_EQ(failure, 0);
}

TEST_F(TextEncoding, AsciiDigitsBecomePersianDigits) {
  char out[16] = {};
  // Each ASCII digit grows from one byte to two in UTF-8, '1' becoming 0xDB 0xB1, so the output
  // can be twice as long as the input; other bytes are copied.
  EXPECT_EQ(zel_str_convert_utf_number_to_persian("12", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "\xDB\xB1\xDB\xB2");

  std::memset(out, 0, sizeof out);
  EXPECT_EQ(zel_str_convert_utf_number_to_persian("a0ب9", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "a\xDB\xB0\xD8\xA8\xDB\xB9");

  // A digit that does not fit whole is left out.
  char small[4] = {};
  // 'a' and the first digit take 1 + 2 = 3 bytes, and the second digit would need a fifth. The
  // call still returns 0.
  EXPECT_EQ(zel_str_convert_utf_number_to_persian("a12", small, 4), 0);
  EXPECT_EQ(std::string(small, 4), std::string("a\xDB\xB1\0", 4));
  EXPECT_EQ(zel_str_convert_utf_number_to_persian(nullptr, small, 4), 2);
}

TEST_F(TextEncoding, MarkedDigitsStayLatinAndTheMarksAreDropped) {
  const struct {
    const char* text;
    std::string persian;   // zel_str_convert_utf_number_to_persian
    std::string dropped;   // zel_str_drop_latin_digit_marks
  } cases[] = {
      {"a\x0E" "1.0\x0F" "2", "a1.0\xDB\xB2", "a1.02"},
      {"\x0E" "80", "80", "80"},                        // open to the end
      {"1\x0F" "2", "\xDB\xB1\xDB\xB2", "12"},      // an end alone marks nothing
  };
  for (const auto& c : cases) {
    char out[32] = {};
    EXPECT_EQ(zel_str_convert_utf_number_to_persian(c.text, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), c.persian) << c.text;
    char plain[32];
    EXPECT_EQ(zel_str_drop_latin_digit_marks(c.text, plain, sizeof plain), 0);
    EXPECT_EQ(std::string(plain), c.dropped) << c.text;
  }
  char small[3];
  // The dropped mark uses no room: the three bytes hold two digits and the terminator.
  EXPECT_EQ(zel_str_drop_latin_digit_marks("\x0E" "1234", small, sizeof small), 0);
  EXPECT_STREQ(small, "12");
  EXPECT_EQ(zel_str_drop_latin_digit_marks(nullptr, small, sizeof small), 2);
}

}  // namespace
