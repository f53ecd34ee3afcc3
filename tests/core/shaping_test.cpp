/*
 * Checks how Windows-1256 text becomes the glyph codes of the terminal's own font. The converter
 * picks a code for one character from its two neighbours, the encoder runs it over a text and
 * reorders left-to-right runs, and the printing call chooses digits and direction by the default
 * alignment. That alignment is shared state which has to be set before printing. Under alignment 2
 * the codes run from the right end of the line to the left, under 1 from left to right. A second,
 * simpler path encodes plain ASCII with its own table.
 */
#include "core/shaping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/debug.h"
#include "support/text_support.h"
#include "support/zel_test.h"

namespace {

// Windows-1256 letters used below.
constexpr uint16_t kAlef = 0xC7;
constexpr uint16_t kBeh = 0xC8;
constexpr uint16_t kPeh = 0x81;
constexpr uint16_t kDal = 0xCF;
constexpr uint16_t kReh = 0xD1;
constexpr uint16_t kMeem = 0xE3;
constexpr uint16_t kKeheh = 0x98;
constexpr uint16_t kArabicKaf = 0xDF;
constexpr uint16_t kGaf = 0x90;
constexpr uint16_t kYehHamza = 0xC6;
// Breaks the joining between letters but, as the code page table below shows, still has a code of
// its own, 2.
constexpr uint16_t kNonJoiner = 0x9D;
constexpr uint16_t kSpace = ' ';

// The two helpers reach the encoder by different ways: one through the printing call, where the
// alignment decides digits and order, the other directly with both choices given as arguments.
class Shaping : public ZelLogTest {
 protected:

  // zel_str_StringToPOSEncoding under the given default alignment.
  static std::vector<int> printed(const std::string& text, uint8_t alignment) {
    // The setting stays in force after the helper returns.
    zel_str_setDefaultAlignment(alignment);
    // One code per character at most, plus the terminator. The fill byte makes a missing
    // terminator show up as extra codes in the result.
    std::vector<char> out(text.size() + 1, '\x55');
    EXPECT_EQ(zel_str_StringToPOSEncoding(text.c_str(), out.data(), out.size()), 0);
    return zel_test_codes(out.data());
  }

  // The encoder with Persian digits and no whole reversal.
  static std::vector<int> encoded(const std::string& text, uint8_t whole_reverse = 0) {
    std::vector<char> out(text.size() + 1, '\x55');
    EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(out.data(), text.c_str(), out.size(), 1,
                                                      whole_reverse),
              0);
    return zel_test_codes(out.data());
  }
};

// A dual-joining letter has four codes, for Beh 72 to 75, picked by whether the letter before
// joins forward and the letter after joins back. A right-joining letter has two, for Reh 108 alone
// and 109 when joined from before. Example: Beh between Dal or Reh and a letter that joins back is
// initial, 72, because neither of those joins forward.
TEST_F(Shaping, LetterFormsFollowTheNeighbours) {
  const struct {
    // Neighbours are given in reading order, so the previous letter is the one printed to the
    // right.
    uint16_t previous, current, next;
    uint16_t code;
  } cases[] = {
      // Dual-joining: initial, medial, final, isolated.
      {kSpace, kBeh, kBeh, 72},
      {kBeh, kBeh, kBeh, 73},
      {kBeh, kBeh, kSpace, 74},
      {kSpace, kBeh, kSpace, 75},
      {kSpace, kPeh, kAlef, 76},
      {kBeh, kGaf, kSpace, 160},
      {kBeh, kYehHamza, kBeh, 184},
      // Meem's final and isolated forms share one glyph.
      {kBeh, kMeem, kSpace, 168},
      {kSpace, kMeem, kSpace, 168},
      // Keheh and the Arabic kaf share their glyphs.
      {kSpace, kKeheh, kSpace, 157},
      {kSpace, kArabicKaf, kSpace, 157},
      // Right-joining: first code unless the letter before joins it.
      {kSpace, kReh, kBeh, 108},
      {kBeh, kReh, kSpace, 109},
      {kBeh, kReh, kBeh, 109},
      // A right-joining letter does not join forward.
      {kDal, kAlef, kSpace, 68},
      {kReh, kBeh, kReh, 72},
      // The non-joiner and Latin letters never join.
      {kNonJoiner, kBeh, kSpace, 75},
      {kSpace, kBeh, kNonJoiner, 75},
      {'a', kBeh, 'b', 75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(c.previous, c.current, c.next, 0),
              c.code)
        << std::hex << c.previous << " " << c.current << " " << c.next;
  }
}

// Three outcomes are possible: a glyph code, 0 for a character known to have no glyph, and the
// character itself when no table lists it. A caller must therefore treat 0 as a gap and not store
// it, since it would end the text.
TEST_F(Shaping, OtherCharactersMapThroughTheCodePage) {
  const struct {
    uint16_t character;
    // Moves the digits alone, by ten codes: '0' is 46 or 56, '9' is 55 or 65.
    uint8_t persian_digits;
    uint16_t code;
  } cases[] = {
      {'0', 0, 46},   {'9', 0, 55},   {'0', 1, 56},   {'9', 1, 65},   {'a', 0, 187},
      {'z', 0, 212},  {'A', 0, 213},  {'Z', 0, 238},  {' ', 0, 1},    {kNonJoiner, 0, 2},
      {'\n', 0, 42},  {'\r', 0, 254}, {'?', 0, 3},    {'>', 0, 4},    {'<', 0, 5},
      {'=', 0, 6},    {'-', 0, 7},    {'+', 0, 8},    {'/', 0, 10},   {'!', 0, 11},
      {'~', 0, 12},   {'@', 0, 13},   {'#', 0, 14},   {'%', 0, 15},   {'^', 0, 16},
      {'|', 0, 17},   {'&', 0, 18},   {'_', 0, 19},   {'\'', 0, 22},  {'"', 0, 23},
      {',', 0, 24},   {':', 0, 25},   {';', 0, 26},   {'.', 0, 36},   {'*', 0, 39},
      {0xAB, 0, 33},  {0xBB, 0, 34},  {0xA1, 0, 35},  {0xBF, 0, 32},  {0xD7, 0, 9},
      {0xDC, 0, 7},
      // No glyph.
      {'$', 0, 0},    {'[', 0, 0},    {'\\', 0, 0},   {']', 0, 0},    {'`', 0, 0},
      {'{', 0, 0},    {'}', 0, 0},    {0x7F, 0, 0},   {0x95, 0, 0},
      // In no table: the character itself.
      {0xC1, 0, 0xC1}, {0x09, 0, 0x09}, {0x100, 0, 0x100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(kSpace, c.character, kSpace,
                                                             c.persian_digits),
              c.code)
        << std::hex << c.character;
  }
}

// An opening parenthesis looks at the character after it, a closing one at the character before
// it. Next to a Persian letter '(' takes 21 and ')' takes 20; next to a Latin letter the two codes
// change places.
TEST_F(Shaping, ParenthesesAreMirroredByContext) {
  EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(kSpace, '(', kBeh, 0), 21);
  EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(kSpace, '(', 'a', 0), 20);
  EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(kBeh, ')', kSpace, 0), 20);
  EXPECT_EQ(zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro('a', ')', kSpace, 0), 21);
  // The same choice through the encoder, which has to hand over the real neighbours.
  EXPECT_EQ(encoded(zel_test_text({'(', kBeh})), (std::vector<int>{21, 75}));
  EXPECT_EQ(encoded("(a"), (std::vector<int>{20, 187}));
}

TEST_F(Shaping, JoiningSetsAreTheDualAndRightJoiningLetters) {
  const std::set<int> dual = {0x81, 0x8D, 0x90, 0x98, 0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,
                              0xCD, 0xCE, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB,
                              0xDD, 0xDE, 0xDF, 0xE1, 0xE3, 0xE4, 0xE5, 0xEC, 0xED};
  const std::set<int> right_joining = {0x8E, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7,
                                       0xCF, 0xD0, 0xD1, 0xD2, 0xE6};
  // Runs a little past 0xFF, because the functions take 16-bit values and those beyond one byte
  // must not join.
  for (uint16_t c = 0; c < 0x110; ++c) {
    const bool is_dual = dual.count(c) != 0;
    // The first function tells whether the letter joins on to the one that follows it, which only
    // dual-joining letters do. The second tells whether it can be joined from the letter before,
    // which right-joining letters such as Alef allow too.
    EXPECT_EQ(zel_str_KuvroEncoder_LetterIsConnectedToBeforeLetter(c), is_dual) << std::hex << c;
    EXPECT_EQ(zel_str_KuvroEncoder_LetterIsConnectedToAfterLetter(c),
              is_dual || right_joining.count(c) != 0)
        << std::hex << c;
  }
}

TEST_F(Shaping, DirectionClassesOfEveryByte) {
  // Class 2: these take their direction from what stands around them.
  const std::string neutral = " ()-./:";
  for (int c = 1; c < 256; ++c) {
    uint16_t expected = 1;
    // Class 0 is right-to-left: the upper half of the code page and the line feed, but not the
    // non-joiner. Everything else starts as class 1, left-to-right, digits included. The neutral
    // test comes last because it overrides both.
    if ((c >= 0x80 && c != 0x9D) || c == '\n') expected = 0;
    if (neutral.find(static_cast<char>(c)) != std::string::npos) expected = 2;
    EXPECT_EQ(zel_str_KuvroEncoder_bTxtReverse(static_cast<uint8_t>(c)), expected) << std::hex << c;
  }
}

TEST_F(Shaping, PeaceShapesSeenInitialLamMedialAlefFinalMeemIsolated) {
  const std::string salam = zel_test_w1256("سلام");
  // Alef is joined from Lam, so it takes 69, but it does not join forward, which leaves Meem
  // standing alone.
  EXPECT_EQ(encoded(salam), (std::vector<int>{114, 163, 69, 168}));
  EXPECT_EQ(printed(salam, 2), (std::vector<int>{114, 163, 69, 168}));
  EXPECT_EQ(printed(salam, 1), (std::vector<int>{168, 69, 163, 114}));
}

TEST_F(Shaping, DigitsAndOrderFollowTheDefaultAlignment) {
  // Alignment 2 prints Persian digits, 56 + 1 and 56 + 2, with the whole left-to-right run turned
  // round. Alignments 1 and 0 keep the typed order and Latin digits, 46 + 1 and 46 + 2.
  EXPECT_EQ(printed("ab 12", 2), (std::vector<int>{58, 57, 1, 188, 187}));
  EXPECT_EQ(printed("ab 12", 1), (std::vector<int>{187, 188, 1, 47, 48}));
  EXPECT_EQ(printed("ab 12", 0), (std::vector<int>{187, 188, 1, 47, 48}));
}

TEST_F(Shaping, MarkedDigitsPrintLatinAndTheMarksPrintNothing) {
  // The bytes 0x0E and 0x0F open and close the marked part. The 3 outside it still follows the
  // alignment, 59 or 49, and the output is two codes shorter than the text. The literals are split
  // so that the digits do not become part of the hex escape.
  const std::string text = "\x0E" "12\x0F" " 3";
  EXPECT_EQ(printed(text, 2), (std::vector<int>{59, 1, 48, 47}));
  EXPECT_EQ(printed(text, 1), (std::vector<int>{47, 48, 1, 49}));
  // An address reads as typed: Latin digits and the Latin full stop.
  std::vector<char> ascii(8);
  // The ASCII table gives the full stop 27, the code page table 36. Equality with this result
  // shows that the marks switch the stop as well as the digits.
  ASSERT_EQ(zel_str_AsciiToPOSEncoding("1.0", ascii.data(), ascii.size()), 0);
  const std::vector<int> typed = zel_test_codes(ascii.data());
  EXPECT_EQ(printed("\x0E" "1.0\x0F", 1), typed);
  EXPECT_EQ(printed("\x0E" "1.0\x0F", 2), (std::vector<int>{typed[2], typed[1], typed[0]}));
  // The marks do not part the letters around them.
  EXPECT_EQ(printed(zel_test_text({kBeh, 0x0E, kBeh}), 2), printed(zel_test_text({kBeh, kBeh}), 2));
}

TEST_F(Shaping, LeftToRightLinesKeepTheirNeutralsWhereTheyStand) {
  const auto ascii = [](const std::string& text) {
    std::vector<char> out(text.size() + 1);
    EXPECT_EQ(zel_str_AsciiToPOSEncoding(text.c_str(), out.data(), out.size()), 0);
    return zel_test_codes(out.data());
  };
  // The ASCII encoder never reorders, so it serves as the reference. That works only for
  // characters with the same code in both tables: a text with a full stop, an asterisk or an
  // apostrophe would differ here.
  for (const char* text : {"Amount:", "Reference number:", "150,000 Rials", "-/5 R", ": a"}) {
    EXPECT_EQ(printed(text, 1), ascii(text)) << text;
    EXPECT_EQ(printed(text, 0), ascii(text)) << text;
  }
  EXPECT_EQ(printed("(ab)", 1), (std::vector<int>{20, 187, 188, 21}));
}

// Each character is first shaped, then runs of left-to-right glyphs are turned round in place.
// With "ab", a space and Beh under alignment 2, the codes 187, 188, 1, 75 become 188, 187, 1, 75:
// the space lies between two directions and stays outside the run.
TEST_F(Shaping, ReordersLeftToRightRunsInsidePersian) {
  const struct {
    std::vector<int> source;
    uint8_t alignment;
    std::vector<int> codes;
  } cases[] = {
      // A number between Persian words: the run is reversed, the spaces are not.
      {{kBeh, ' ', '1', '2', ' ', kBeh}, 2, {75, 1, 58, 57, 1, 75}},
      {{kBeh, ' ', '1', '2', ' ', kBeh}, 1, {75, 1, 47, 48, 1, 75}},
      // A neutral between two left-to-right characters joins their run.
      {{'a', '-', 'b'}, 2, {188, 7, 187}},
      // A neutral run at the start is right-to-left even before Latin text.
      {{'-', 'a', 'b'}, 2, {7, 188, 187}},
      // A neutral between Latin and Persian stays right-to-left.
      {{'a', 'b', ' ', kBeh}, 2, {188, 187, 1, 75}},
      // One left-to-right glyph is not a run.
      {{kBeh, 'a', kBeh}, 2, {75, 187, 75}},
      // Parentheses around Latin inside Persian.
      {{kBeh, ' ', '(', 'a', 'b', ')', ' ', kBeh}, 2, {75, 1, 20, 188, 187, 21, 1, 75}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(zel_test_text(c.source), c.alignment), c.codes);
  }
}

TEST_F(Shaping, WholeReverseReversesTheGlyphTextOnce) {
  // The glyphs 187, 188, 75 are reversed as a whole, and the Latin pair is not put back into
  // reading order. Forms are chosen before the reversal, so the Persian word below keeps the same
  // four glyphs.
  EXPECT_EQ(encoded(zel_test_text({'a', 'b', kBeh}), 1), (std::vector<int>{75, 188, 187}));
  EXPECT_EQ(encoded(zel_test_w1256("سلام"), 1), (std::vector<int>{168, 69, 163, 114}));
}

TEST_F(Shaping, OnePersianLetterTakesItsIsolatedForm) {
  // The ends of the text count as spaces, so a single letter has nothing to join.
  EXPECT_EQ(printed(zel_test_text({kBeh}), 2), (std::vector<int>{75}));
  EXPECT_EQ(printed(zel_test_text({kReh}), 1), (std::vector<int>{108}));
  EXPECT_EQ(printed("", 2), (std::vector<int>{}));
}

TEST_F(Shaping, CharacterWithoutGlyphBecomesABlankLoggedOncePerText) {
  std::vector<int> codes;
  const std::string log = zel_test_logged([&] { codes = printed("a$b$c", 1); });
  // The dollar sign has code 0, which would end the printed text at once, so a blank, 1, takes its
  // place.
  EXPECT_EQ(codes, (std::vector<int>{187, 1, 188, 1, 189}));
  EXPECT_NE(log.find("[WARN] "), std::string::npos);
  EXPECT_NE(log.find("No glyph for 24"), std::string::npos);
  // First and last line end are the same one, so a single line was logged for two missing glyphs.
  // The 24 in it is the dollar sign in hex.
  EXPECT_EQ(log.find("\n\r"), log.rfind("\n\r")) << log;
}

TEST_F(Shaping, EncoderStopsAtItsSizeAndFillsTheRestWithNuls) {
  const std::string beh3 = zel_test_text({kBeh, kBeh, kBeh});
  char out[8];
  std::memset(out, 0x55, sizeof out);
  // Cut after two letters: the last one shapes as if a space followed.
  EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(out, beh3.c_str(), 3, 0, 0), 0);
  EXPECT_EQ(zel_test_codes(out), (std::vector<int>{72, 74}));
  // A size of 3 means two codes and the terminator; the byte after them is not touched.
  EXPECT_EQ(out[3], 0x55);

  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(out, "ab", sizeof out, 0, 0), 0);
  // All eight bytes are compared, which a comparison of C strings would not do. The two codes are
  // b and a, as the encoder turns the run round by itself.
  EXPECT_EQ(std::string(out, sizeof out), std::string("\xBC\xBB\0\0\0\0\0\0", 8));

  EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(out, "ab", 0, 0, 0), 2);
  EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(nullptr, "ab", 8, 0, 0), 2);
  EXPECT_EQ(zel_str_KuvroEncoder_encodeW1256ToKuvro(out, nullptr, 8, 0, 0), 2);
}

TEST_F(Shaping, SourceLongerThanTheWorkAreasIsCut) {
  const std::string long_text(3000, static_cast<char>(kBeh));
  // Larger than the text, so the work area sets the limit and not the caller's buffer.
  std::vector<char> out(4096, '\x55');
  std::string log;
  for (uint8_t alignment : {1, 2}) {
    zel_str_setDefaultAlignment(alignment);
    log = zel_test_logged([&] {
      EXPECT_EQ(zel_str_StringToPOSEncoding(long_text.c_str(), out.data(), out.size()), 0);
    });
    ASSERT_EQ(std::strlen(out.data()), ZEL_SHAPING_WORK_AREA - 1);
    // The cut end shapes as a text end: initial form first, final last in
    // logical order, the other way round in visual order.
    const auto* codes = reinterpret_cast<const unsigned char*>(out.data());
    // Index 1022 is the last glyph for a work area of 1024; these numbers have to follow if that
    // constant changes.
    EXPECT_EQ(codes[alignment == 2 ? 0 : 1022], 72);
    EXPECT_EQ(codes[alignment == 2 ? 1022 : 0], 74);
    EXPECT_NE(log.find("cut"), std::string::npos);
  }
  std::vector<char> big(4096);
  // The encoder called directly has the same limit, whatever size it is given.
  EXPECT_EQ(
      zel_str_KuvroEncoder_encodeW1256ToKuvro(big.data(), long_text.c_str(), big.size(), 0, 0), 0);
  EXPECT_EQ(std::strlen(big.data()), ZEL_SHAPING_WORK_AREA - 1);
}

TEST_F(Shaping, PrintingIntoASmallBufferIsCutAndTerminated) {
  zel_str_setDefaultAlignment(1);
  char out[4];
  // Three codes and the terminator fit. The result is still 0, so a caller cannot tell from it
  // that "def" was dropped.
  EXPECT_EQ(zel_str_StringToPOSEncoding("abcdef", out, sizeof out), 0);
  EXPECT_EQ(zel_test_codes(out), (std::vector<int>{187, 188, 189}));
  EXPECT_EQ(zel_str_StringToPOSEncoding(nullptr, out, sizeof out), 2);
  EXPECT_EQ(zel_str_StringToPOSEncoding("a", nullptr, 4), 2);
}

TEST_F(Shaping, PubStrReverseReversesInPlace) {
  // An array and not a pointer to a literal, because the text is changed where it stands.
  char text[] = "abc";
  EXPECT_EQ(zel_str_KuvroEncoder_PubStrReverse(text), 0);
  EXPECT_STREQ(text, "cba");
  EXPECT_EQ(zel_str_KuvroEncoder_PubStrReverse(nullptr), 2);
}

TEST_F(Shaping, AsciiEncodingUsesItsOwnTable) {
  char out[64];
  // Some signs differ from the code page table: the apostrophe is 36 and not 22, the asterisk 9
  // and not 39, the full stop 27 and not 36.
  EXPECT_EQ(zel_str_AsciiToPOSEncoding("azAZ09\n '*+,-./:;<?", out, sizeof out), 0);
  EXPECT_EQ(zel_test_codes(out), (std::vector<int>{187, 212, 213, 238, 46, 55, 42, 1, 36, 9, 8,
                                                    24, 7, 27, 10, 25, 26, 5, 3}));
  EXPECT_EQ(zel_str_AsciiToPOSEncoding(nullptr, out, sizeof out), 2);
  EXPECT_EQ(zel_str_AsciiToPOSEncoding("a", nullptr, 4), 2);
}

TEST_F(Shaping, AsciiCharacterWithoutGlyphBecomesABlankLoggedOnce) {
  char out[16];
  const std::string log = zel_test_logged([&] {
    // This table has no glyph for '%' and '=', though the code page table has. Both become blanks,
    // but only the first, 25 in hex, is logged. The 5 is 46 + 5 and the x is 187 + 23.
    EXPECT_EQ(zel_str_AsciiToPOSEncoding("5%=x", out, sizeof out), 0);
  });
  EXPECT_EQ(zel_test_codes(out), (std::vector<int>{51, 1, 1, 210}));
  EXPECT_NE(log.find("zel_str_ConvertAsciiEncodingToPOSEncoding: Undefined symbol: 25"),
            std::string::npos);
  EXPECT_EQ(log.find("\n\r"), log.rfind("\n\r")) << log;

  char small[3];
  EXPECT_EQ(zel_str_AsciiToPOSEncoding("abcd", small, sizeof small), 0);
  EXPECT_EQ(zel_test_codes(small), (std::vector<int>{187, 188}));
}

TEST_F(Shaping, DefaultAlignmentStartsAtZero) {
  // Other tests here leave the alignment at 1 or 2, so this holds only when the value starts
  // afresh for the test.
  EXPECT_EQ(zel_str_getDefaultAlignment(), 0);
  zel_str_setDefaultAlignment(2);
  EXPECT_EQ(zel_str_getDefaultAlignment(), 2);
}

// With a line of 384 and a margin of 10, alignment 1 starts at the margin and 2 at 384 - 100 - 10
// = 274. Alignment 3 centres without the margin, (384 - 100) / 2 = 142, and 0 does the same: (384
// - 101) / 2 is cut to 141. A width of 380 is refused at either edge, since 390 is more than 384,
// but still fits when centred.
TEST_F(Shaping, HorizontalAlignmentIndex) {
  const struct {
    uint8_t alignment;
    uint16_t width;
    ResultCode result;
    uint16_t start;
  } cases[] = {
      {1, 100, 0, 10}, {2, 100, 0, 274}, {3, 100, 0, 142}, {0, 101, 0, 141},
      {1, 380, 2, 0},  {2, 380, 2, 0},   {3, 380, 0, 2},   {3, 385, 2, 0},
  };
  for (const auto& c : cases) {
    // The odd starting value shows that a refusal sets the start to 0 instead of leaving it.
    uint16_t start = 999;
    EXPECT_EQ(zel_Str_GetHorizontalAlignmentIndex(c.alignment, 384, c.width, 10, &start), c.result)
        << int(c.alignment) << " " << c.width;
    EXPECT_EQ(start, c.start) << int(c.alignment) << " " << c.width;
  }
  const std::string log = zel_test_logged([] {
    uint16_t start = 0;
    zel_Str_GetHorizontalAlignmentIndex(1, 384, 380, 10, &start);
  });
  EXPECT_NE(log.find("[CRIT] "), std::string::npos);
  EXPECT_NE(log.find("Message width is more than max width"), std::string::npos);
}

}  // namespace
