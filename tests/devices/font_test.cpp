/*
 * Draws glyph-coded text into pixmaps with the built-in fonts and checks widths, alignment, line
 * breaks and limits. A pixmap is a run of bands, each 384 bytes wide with one byte per dot column,
 * and a font's height is counted in bands. The tests of the one-line function compare with the
 * font's own bitmaps or with separately drawn glyphs. The wrapping tests then compare each line of
 * a longer text with the same line drawn alone, so they rest on the one-line function being right.
 * The default font and default alignment are shared state that the fixture sets before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/shaping.h"
#include "devices/font.h"
#include "support/screen.h"
#include "storage/config.h"
#include "support/text_support.h"

namespace {

// Bytes in a band, and so the line width in dots. At 15 dots a digit, 25 digits take 375 dots and
// fit; 26 take 390 and do not.
constexpr uint16_t kWidth = 384;
// Codes of the glyph encoding, not ASCII: the digit 0 is code 46.
constexpr uint8_t kDigit0 = 46;
constexpr uint8_t kDigit1 = 47;
constexpr uint8_t kLetterA = 213;

class Font : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    ASSERT_EQ(zel_font_initial_default_font(), 0);
    // Some tests switch the default alignment to the right, so each test starts by putting it back
    // to the left.
    zel_str_setDefaultAlignment(ZEL_ALIGN_LEFT);
  }

  // Goes from the code to a glyph index and from there to the width. Only codes below 239 may be
  // passed, because the map gives 255 for the rest, which is no glyph.
  uint8_t width_of(uint8_t code) const {
    const FontSlot* font = zel_font_get_default_font();
    return font->widths[font->code_map[code]];
  }
};

std::string codes(const std::vector<int>& list) { return zel_test_text(list); }

std::string repeat(uint8_t code, size_t count) {
  return std::string(count, static_cast<char>(code));
}

// The bands of one line drawn alone, to compare a wrapped line with.
std::vector<uint8_t> alone(const std::string& text, uint8_t alignment, uint16_t margin) {
  // Uses the font that is the default at the time of the call, so a comparison must be made before
  // another font is chosen. The band starts out zeroed, like the pixmaps it is compared with.
  const FontSlot* font = zel_font_get_default_font();
  std::vector<uint8_t> band(static_cast<size_t>(font->height) * kWidth);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, text.data(),
                                                static_cast<uint16_t>(text.size()), band.data(),
                                                alignment, margin, kWidth, band.size()),
            0);
  return band;
}

std::vector<uint8_t> line_of(const std::vector<uint8_t>& pixmap, int line) {
  const size_t size = static_cast<size_t>(zel_font_get_height()) * kWidth;
  return {pixmap.begin() + static_cast<ptrdiff_t>(size * line),
          pixmap.begin() + static_cast<ptrdiff_t>(size * (line + 1))};
}

bool blank(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// First and last dot columns drawn in a band image; -1, -1 when empty.
std::pair<int, int> inked_columns(const std::vector<uint8_t>& band) {
  int first = -1;
  int last = -1;
  for (size_t i = 0; i < band.size(); ++i) {
    if (band[i] == 0) continue;
    // The remainder folds all bands onto the same columns, so the result covers the full height of
    // the line.
    const int column = static_cast<int>(i % kWidth);
    if (first < 0 || column < first) first = column;
    last = std::max(last, column);
  }
  return {first, last};
}

TEST_F(Font, BuiltInFontsFillSlotsFourToSix) {
  struct Case {
    uint8_t slot;
    uint8_t height;
    uint8_t cell_width;
    uint8_t space;
    uint8_t digit;
    std::vector<int> zero_width;
  };
  // The rows are slot, height in bands, cell width, width of the space, width of a digit, and the
  // codes that have no width. Slot 4, the big font, has more of these than the other two.
  const Case cases[] = {
      {5, 4, 39, 8, 15, {42, 43, 44, 45}},
      {6, 3, 39, 6, 12, {42, 43, 44, 45}},
      {4, 7, 51, 8, 24, {0, 28, 29, 30, 31, 37, 40, 41, 42, 43, 44, 45}},
  };
  EXPECT_EQ(zel_font_get_default_font()->id, 5u);
  // Empty slots can be chosen without an error; they only have no bitmaps. Drawing with one is
  // refused, as a later test shows.
  for (uint8_t empty = 0; empty < 4; ++empty) {
    ASSERT_EQ(zel_font_set_default_font(empty), 0);
    EXPECT_EQ(zel_font_get_default_font()->bitmaps, nullptr);
  }
  for (const Case& c : cases) {
    ASSERT_EQ(zel_font_set_default_font(c.slot), 0);
    const FontSlot* font = zel_font_get_default_font();
    EXPECT_EQ(font->id, c.slot);
    EXPECT_EQ(font->glyph_count, 239);
    EXPECT_EQ(font->height, c.height);
    EXPECT_EQ(zel_font_get_height(), c.height);
    EXPECT_EQ(font->cell_width, c.cell_width);
    for (int code = 0; code < 256; ++code) {
      // Codes 0 to 238 map to themselves and 255 marks a code without a glyph.
      EXPECT_EQ(font->code_map[code], code < 239 ? code : 255) << code;
    }
    EXPECT_EQ(width_of(1), c.space);
    EXPECT_EQ(width_of(2), 1);
    EXPECT_EQ(width_of(kDigit0), c.digit);
    EXPECT_GT(width_of(kLetterA), c.digit);   // A is a little wider than 0
    EXPECT_LT(width_of(kLetterA), c.digit * 2);
    for (int code = 0; code < 239; ++code) {
      const bool zero = std::find(c.zero_width.begin(), c.zero_width.end(), code) !=
                        c.zero_width.end();
      // Checks both directions: the listed codes have width 0, and no other code does.
      EXPECT_EQ(width_of(static_cast<uint8_t>(code)) == 0, zero) << int(c.slot) << " " << code;
      EXPECT_LE(width_of(static_cast<uint8_t>(code)), c.cell_width);
    }
  }
}

TEST_F(Font, FillingASlotLeavesAFilledOneAlone) {
  FontSlot slot{};
  ASSERT_EQ(zel_defaultfonts_initPrinterBigFont(&slot), 0);
  EXPECT_EQ(slot.id, 4u);
  // The slot already holds the big font, so the second call answers 0 but does not replace it, and
  // the id stays 4.
  ASSERT_EQ(zel_defaultfonts_initPrinterFont(&slot), 0);
  EXPECT_EQ(slot.id, 4u);
  EXPECT_EQ(zel_defaultfonts_initPrinterFont(nullptr), 2);
  FontSlot display{};
  // Answers success yet puts no bitmaps in the slot.
  EXPECT_EQ(zel_defaultfonts_initDisplayFont_320x240(&display), 0);
  EXPECT_EQ(display.bitmaps, nullptr);
  // A refused slot number leaves the earlier choice in place.
  EXPECT_EQ(zel_font_set_default_font(7), 2);
  EXPECT_EQ(zel_font_get_default_font()->id, 5u);
}

TEST_F(Font, ReceiptFontComesFromTheConfiguration) {
  // The configuration has to be open before the receipt font is read or stored. The stored number
  // takes effect on the next call, without reloading.
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(zel_font_get_selected_font(), 6);
  ASSERT_EQ(zel_config_set_number("configuration", "recfont", 5), 0);
  EXPECT_EQ(zel_font_get_selected_font(), 5);
}

TEST_F(Font, WidthSumsGlyphsAndSkipsAlignmentCodes) {
  uint32_t width = 99;
  // 15 is the digit and 8 the space in slot 5, the default font.
  const uint32_t expected = width_of(kLetterA) + 15 + 8;
  EXPECT_EQ(zel_font_get_width(codes({kLetterA, kDigit0, 1}).c_str(), &width), 0);
  EXPECT_EQ(width, expected);
  EXPECT_EQ(zel_font_get_width(codes({43, kLetterA, 44, kDigit0, 45, 1}).c_str(), &width), 0);
  EXPECT_EQ(width, expected);
  // Measuring stops at a line feed (42) or at a code without a glyph (239) and answers 257. The
  // width then holds what came before, here one digit of 15 dots.
  EXPECT_EQ(zel_font_get_width(codes({kDigit0, 42, kDigit0}).c_str(), &width), 257);
  EXPECT_EQ(width, 15u);
  EXPECT_EQ(zel_font_get_width(codes({kDigit0, 239, kDigit0}).c_str(), &width), 257);
  EXPECT_EQ(width, 15u);
  // An empty text must still write the width, replacing the value of the call before.
  EXPECT_EQ(zel_font_get_width("", &width), 0);
  EXPECT_EQ(width, 0u);
}

TEST_F(Font, OneLineCopiesGlyphCellsFromTheStartColumn) {
  const FontSlot* font = zel_font_get_default_font();
  // Filled with 0xFF so that a column the drawing did not touch can be told from a blank one it
  // copied.
  std::vector<uint8_t> band(4 * kWidth, 0xFF);
  const std::string text = codes({kDigit0, kDigit1});
  ASSERT_EQ(zel_font_OneLinePOSencodingToPixmap(font, text.data(), 2, band.data(), 1, 10, kWidth,
                                                band.size()),
            0);
  const uint8_t w1 = width_of(kDigit1);
  for (uint8_t b = 0; b < 4; ++b) {
    // Each glyph's bands lie one after another, 39 bytes each, so band b of a code starts at (code
    // * 4 + b) * 39; for the digit 0 that is 7176 at band 0. The code serves as the index because
    // the map leaves it unchanged.
    const uint8_t* zero = font->bitmaps + (static_cast<size_t>(kDigit0) * 4 + b) * 39;
    const uint8_t* one = font->bitmaps + (static_cast<size_t>(kDigit1) * 4 + b) * 39;
    const uint8_t* row = band.data() + b * kWidth;
    EXPECT_EQ(row[9], 0xFF);   // untouched before the margin
    EXPECT_TRUE(std::equal(zero, zero + 15, row + 10)) << int(b);
    // The second glyph starts right after the first one's 15 dots, at 10 + 15 = 25, with no gap.
    // Only its own width is copied, not the full cell.
    EXPECT_TRUE(std::equal(one, one + w1, row + 25)) << int(b);
    EXPECT_EQ(row[25 + w1], 0xFF);
  }
}

TEST_F(Font, RightToLeftDrawsTheFirstCodeAgainstTheRightEdge) {
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  const std::string text = codes({kDigit0, kDigit1});
  const std::vector<uint8_t> drawn = alone(text, 2, 20);
  const std::vector<uint8_t> zero = alone(codes({kDigit0}), 2, 20);
  // The second digit alone, moved left by the first one's width: a margin of 20 + 15. The two do
  // not overlap, so combining them must give the picture drawn in one go.
  const std::vector<uint8_t> one = alone(codes({kDigit1}), 2, 20 + 15);
  for (size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], zero[i] | one[i]) << i;
  EXPECT_LE(inked_columns(drawn).second, kWidth - 20 - 1);
  // The first digit takes columns 384 - 20 - 15 = 349 to 363.
  EXPECT_GE(inked_columns(zero).first, kWidth - 20 - 15);
}

TEST_F(Font, OneLineRefusesWhatDoesNotFit) {
  const FontSlot* font = zel_font_get_default_font();
  std::vector<uint8_t> band(4 * kWidth);
  const std::string wide = repeat(kDigit0, 26);   // 390 dots
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, wide.data(), 26, band.data(), 1, 0, kWidth,
                                                band.size()),
            2);
  // A line that is too wide is refused as a whole, with no glyphs drawn up to the edge.
  EXPECT_TRUE(blank(band));
  const std::string logged = zel_test_logged([&] {
    // 25 digits fit by themselves, but 375 + 10 for the margin is 385, one dot too many.
    EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, wide.data(), 25, band.data(), 1, 10,
                                                  kWidth, band.size()),
              2);
  });
  EXPECT_NE(logged.find("Message width is more than max width"), std::string::npos);
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, wide.data(), 25, band.data(), 3, 10, kWidth,
                                                band.size()),
            0);   // centred: the margin does not count
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, wide.data(), 2, band.data(), 1, 0, kWidth,
                                                band.size() - 1),
            2);   // the bands do not fit the buffer
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(nullptr, wide.data(), 2, band.data(), 1, 0,
                                                kWidth, band.size()),
            2);
  // Slot 0 is empty, so there is a font to pass but no bitmap to copy from.
  ASSERT_EQ(zel_font_set_default_font(0), 0);
  EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(zel_font_get_default_font(), wide.data(), 2,
                                                band.data(), 1, 0, kWidth, band.size()),
            2);
}

TEST_F(Font, CodesWithoutGlyphAreLoggedAndSkipped) {
  const FontSlot* font = zel_font_get_default_font();
  std::vector<uint8_t> band(4 * kWidth);
  const std::string text = codes({kDigit0, 240, kDigit0});
  std::string logged = zel_test_logged([&] {
    EXPECT_EQ(zel_font_OneLinePOSencodingToPixmap(font, text.data(), 3, band.data(), 1, 0, kWidth,
                                                  band.size()),
              0);
  });
  EXPECT_NE(logged.find(" cannot use this font for requested message !, f0"), std::string::npos);
  // The skipped code leaves no gap: the digits stand side by side. Drawing goes on past such a
  // code, unlike measuring, which stops there.
  EXPECT_EQ(band, alone(codes({kDigit0, kDigit0}), 1, 0));
}

// Four words of six digits and three spaces: 4 x 90 + 3 x 8 = 384 dots.
TEST_F(Font, AFullLineFitsAndOneMoreGlyphMovesTheLastWordDown) {
  const std::string word = repeat(kDigit0, 6);
  const std::string space(1, '\x01');
  const std::string full = word + space + word + space + word + space + word;
  std::vector<uint8_t> pixmap(10 * 4 * kWidth);
  uint16_t lines = 0;
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(full.c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), 0, &lines),
            0);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(line_of(pixmap, 0), alone(full, 1, 0));
  // The last digit takes columns 369 to 383, so the line reaches the right edge.
  EXPECT_EQ(inked_columns(line_of(pixmap, 0)).second >= 384 - 15, true);

  // Cleared so that nothing from the first drawing is left to disturb the comparisons.
  std::fill(pixmap.begin(), pixmap.end(), 0);
  // The last word now has seven digits, 105 dots. After three words, 3 * 90 + 2 * 8 = 286, and a
  // space it would end at 399, so the whole word moves to the next line and is not split.
  const std::string longer = full + std::string(1, static_cast<char>(kDigit0));
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(longer.c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), 0, &lines),
            0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(line_of(pixmap, 0), alone(word + space + word + space + word, 1, 0));
  EXPECT_EQ(line_of(pixmap, 1), alone(repeat(kDigit0, 7), 1, 0));
  EXPECT_TRUE(blank(line_of(pixmap, 2)));
}

TEST_F(Font, AWordLongerThanTheLineIsCutAtGlyphBoundaries) {
  const std::string word = repeat(kDigit0, 60);   // 900 dots: 25, 25 and 10 digits
  std::vector<uint8_t> pixmap(10 * 4 * kWidth);
  uint16_t lines = 0;
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(word.c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), 0, &lines),
            0);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(line_of(pixmap, 0), alone(repeat(kDigit0, 25), 1, 0));
  EXPECT_EQ(line_of(pixmap, 1), alone(repeat(kDigit0, 25), 1, 0));
  EXPECT_EQ(line_of(pixmap, 2), alone(repeat(kDigit0, 10), 1, 0));
}

TEST_F(Font, LineFeedsBreakLinesAndATrailingOneAddsNone) {
  // Two line feeds but two lines: the last one ends a line without opening an empty third.
  const std::string text = codes({kDigit0, 42, kDigit1, kDigit1, 42});
  std::vector<uint8_t> pixmap(10 * 4 * kWidth);
  uint16_t lines = 0;
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(text.c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), 0, &lines),
            0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(line_of(pixmap, 0), alone(codes({kDigit0}), 1, 0));
  EXPECT_EQ(line_of(pixmap, 1), alone(codes({kDigit1, kDigit1}), 1, 0));
  EXPECT_TRUE(blank(line_of(pixmap, 2)));
}

TEST_F(Font, AlignmentCodesSetTheWholeLine) {
  std::vector<uint8_t> pixmap(10 * 4 * kWidth);
  // Code 43 stands after two digits yet aligns the whole line to the right, those digits included.
  // In the second line, 45 does the same to the left.
  const std::string right = codes({kDigit0, kDigit0, 43, kDigit1, 42, kDigit0, 45, kDigit0});
  ASSERT_EQ(zel_font_POSencodingToPixmap(right.c_str(), 1, 5, kWidth, 40, pixmap.data()), 0);
  EXPECT_EQ(line_of(pixmap, 0), alone(codes({kDigit0, kDigit0, kDigit1}), 2, 5));
  EXPECT_EQ(line_of(pixmap, 1), alone(codes({kDigit0, kDigit0}), 1, 5));   // 45: left

  std::fill(pixmap.begin(), pixmap.end(), 0);
  const std::string centred = codes({kDigit0, 44, kDigit0, 42, 45, kDigit1});
  ASSERT_EQ(zel_font_POSencodingToPixmap(centred.c_str(), 1, 30, kWidth, 40, pixmap.data()), 0);
  // Centring drops the margin of 30, and the later switch to the left does not bring it back.
  EXPECT_EQ(line_of(pixmap, 0), alone(codes({kDigit0, kDigit0}), 3, 0));
  EXPECT_EQ(line_of(pixmap, 1), alone(codes({kDigit1}), 1, 0));   // the margin stays 0
}

TEST_F(Font, AFullPixmapDropsOrdinaryTextButFailsOnALineFeed) {
  // 8 bands hold two lines of the printer font.
  std::vector<uint8_t> pixmap(8 * kWidth);
  // Each word is 300 dots, so each needs its own line. The third has no room left; it is dropped
  // without an error and the line count stays at 2.
  const std::string words = repeat(kDigit0, 20) + "\x01" + repeat(kDigit0, 20) + "\x01" +
                            repeat(kDigit0, 20);
  uint16_t lines = 0;
  EXPECT_EQ(zel_font_POSencodingToPixmap_LineNumbered(words.c_str(), 1, 0, kWidth, 8,
                                                      pixmap.data(), 0, &lines),
            0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(line_of(pixmap, 1), alone(repeat(kDigit0, 20), 1, 0));
  const std::string fed = codes({kDigit0, 42, kDigit0, 42, kDigit0, 42});
  // The same shortage met through explicit line feeds is an error. A null pixmap gives 2 as well.
  EXPECT_EQ(zel_font_POSencodingToPixmap(fed.c_str(), 1, 0, kWidth, 8, pixmap.data()), 2);
  EXPECT_EQ(zel_font_POSencodingToPixmap(fed.c_str(), 1, 0, kWidth, 8, nullptr), 2);
}

TEST_F(Font, TextsStackFromTheirStartLine) {
  std::vector<uint8_t> pixmap(10 * 4 * kWidth);
  uint16_t lines = 0;
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(codes({kDigit0}).c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), 0, &lines),
            0);
  ASSERT_EQ(lines, 1);
  // The line count includes the start line, so the value returned by one call is the start line of
  // the next: 0 to 1, then 1 to 2.
  ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(codes({kDigit1}).c_str(), 1, 0, kWidth, 40,
                                                      pixmap.data(), lines, &lines),
            0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(line_of(pixmap, 0), alone(codes({kDigit0}), 1, 0));
  EXPECT_EQ(line_of(pixmap, 1), alone(codes({kDigit1}), 1, 0));
  std::vector<uint8_t> again(pixmap.size());
  // For a text that fits the width this variant draws the same picture.
  ASSERT_EQ(zel_font_POSencodingToPixmapViolatePicWidth(codes({kDigit0}).c_str(), 1, 0, kWidth,
                                                        40, again.data()),
            0);
  EXPECT_EQ(line_of(again, 0), line_of(pixmap, 0));
}

// A receipt-like picture: Persian and Latin text, shaped into the glyph
// encoding and drawn in each font, right to left as for a Persian terminal.
TEST_F(Font, RendersPersianTextInEachFont) {
  // Shaping and drawing both run with the right-hand default, so it is set before the text is
  // converted.
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  const std::string persian =
      zel_test_w1256("خريد موفق\nمبلغ: 125,000 ريال\nسلام Zel 1403");
  std::vector<char> glyphs(persian.size() + 1);
  // The text is converted once and its codes drawn in each font, which works because the built-in
  // fonts share one code map.
  ASSERT_EQ(zel_str_StringToPOSEncoding(persian.c_str(), glyphs.data(), glyphs.size()), 0);
  for (const auto& [slot, name] : {std::pair{ZEL_FONT_PRINTER, "printer"},
                                   {ZEL_FONT_SMALL, "small"}, {ZEL_FONT_BIG, "big"}}) {
    ASSERT_EQ(zel_font_set_default_font(slot), 0);
    const uint8_t height = zel_font_get_height();
    // Exactly three lines high, 21 bands for the big font, so one wrapped line too many would not
    // fit.
    std::vector<uint8_t> pixmap(static_cast<size_t>(height) * 3 * kWidth);
    uint16_t lines = 0;
    ASSERT_EQ(zel_font_POSencodingToPixmap_LineNumbered(glyphs.data(), 2, 8, kWidth,
                                                        static_cast<uint16_t>(height * 3),
                                                        pixmap.data(), 0, &lines),
              0)
        << name;
    EXPECT_EQ(lines, 3) << name;
    for (int line = 0; line < 3; ++line) {
      const auto [first, last] = inked_columns(line_of(pixmap, line));
      EXPECT_GT(first, 40) << name << " " << line;   // right-aligned
      EXPECT_LE(last, kWidth - 8) << name << " " << line;
      // With a margin of 8 the ink must end between columns 370 and 376; the spare dots allow for
      // blank columns at the edge of the first glyph.
      EXPECT_GE(last, kWidth - 8 - 6) << name << " " << line;
    }
    keep_pixmap_picture(std::string("font-") + name, pixmap, kWidth, height * 3);
  }
}

}  // namespace
