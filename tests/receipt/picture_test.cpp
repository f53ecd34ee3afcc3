// Picture operations on the band format: the quarter turn, the bounded copy,
// the report table's grid and cell texts.
#include "receipt/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devices/font.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

using Picture = std::vector<uint8_t>;

// The getter answers the bit in its place, 4 for dot row 10 for instance, so the value is reduced
// to true or false before tests count with it.
bool dot(const Picture& picture, uint16_t width, uint16_t x, uint16_t y) {
  uint8_t value = 0;
  zel_hprint_get_pixel(picture.data(), width, x, y, &value);
  return value != 0;
}

// A picture is stored band by band, one byte a column, with the top dot row in bit 0. Dot (3, 10)
// lies in band 10 / 8 = 1, bit 10 % 8 = 2, so its byte is 1 * 16 + 3 = 19 and its value 1 << 2 =
// 4.
TEST(PictureDots, GetAnswersTheBitInPlaceAndSetClearsIt) {
  Picture picture(16 * 2);
  zel_hprint_set_pixel(picture.data(), 16, 3, 10, 1);
  EXPECT_EQ(picture[16 + 3], 1u << 2) << "dot row 10 is bit 2 of band 1";
  uint8_t value = 0;
  zel_hprint_get_pixel(picture.data(), 16, 3, 10, &value);
  EXPECT_EQ(value, 4u);
  zel_hprint_set_pixel(picture.data(), 16, 3, 10, 0);
  EXPECT_EQ(picture[16 + 3], 0u);
}

// The turn works in place on a square picture given by its width alone: 16 columns by 2 bands are
// 16 by 16 dots. A dot at (x, y) moves to (y, 15 - x), so (15, 0) lands on (0, 0) and (0, 0) on
// (0, 15).
TEST(PictureTurn, AQuarterTurnCounterClockwise) {
  Picture picture(16 * 2);
  zel_hprint_set_pixel(picture.data(), 16, 15, 0, 1);
  zel_hprint_rotate_pic(picture.data(), 16);
  EXPECT_TRUE(dot(picture, 16, 0, 0)) << "the top right dot goes to the top left";
  int black = 0;
  // Counting the whole picture shows that the dot was moved: a copy left at the old place would
  // give 2.
  for (uint16_t x = 0; x < 16; ++x) {
    for (uint16_t y = 0; y < 16; ++y) black += dot(picture, 16, x, y);
  }
  EXPECT_EQ(black, 1);

  Picture corner(16 * 2);
  zel_hprint_set_pixel(corner.data(), 16, 0, 0, 1);
  zel_hprint_rotate_pic(corner.data(), 16);
  EXPECT_TRUE(dot(corner, 16, 0, 15)) << "the top left dot goes to the bottom left";

  Picture pattern(384 * 48);
  // The bytes differ from column to column and from band to band, so swapped bytes or bands cannot
  // cancel out unseen.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + i / 384);
  Picture turned = pattern;
  // Four quarter turns are a full circle, so one lost or misplaced dot in the 384 by 384 picture
  // shows in the comparison.
  for (int turn = 0; turn < 4; ++turn) zel_hprint_rotate_pic(turned.data(), 384);
  EXPECT_EQ(turned, pattern) << "four turns give the picture back";
}

TEST(PictureCopy, ASourceIsCopiedWhereItFitsAndRefusedWhereNot) {
  const Picture logo(120 * 3, 0xFF);
  Picture line(384 * 8, 0);
  // The sizes are columns and bands: a line of 384 by 8 and a logo of 120 by 3, placed at column
  // 264 and band 0. 264 + 120 = 384, so the logo ends exactly at the right edge.
  ASSERT_EQ(zel_hprint_copy_pic_2d_to_1d(line.data(), logo.data(), 384, 8, 120, 3, 264, 0), 0);
  for (size_t band = 0; band < 8; ++band) {
    EXPECT_EQ(line[band * 384 + 263], 0u);
    EXPECT_EQ(line[band * 384 + 264], band < 3 ? 0xFF : 0x00);
    EXPECT_EQ(line[band * 384 + 383], band < 3 ? 0xFF : 0x00);
  }
  Picture untouched(384 * 8, 0);
  // One column too far: 265 + 120 = 385. The next call is one band too low, 6 + 3 = 9 of 8.
  EXPECT_EQ(zel_hprint_copy_pic_2d_to_1d(untouched.data(), logo.data(), 384, 8, 120, 3, 265, 0), 2);
  EXPECT_EQ(zel_hprint_copy_pic_2d_to_1d(untouched.data(), logo.data(), 384, 8, 120, 3, 0, 6), 2);
  // A refused copy must leave the line as it was; the part that would have fitted is not drawn
  // either.
  EXPECT_EQ(untouched, Picture(384 * 8, 0));
}

// Filling cells renders text, so the default fonts are loaded on top of the configuration; no
// printer is opened, since the pictures stay in memory.
class Table : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_font_initial_default_font();
  }
};

TEST_F(Table, GridEdgesAndRowLinesOfEveryCell) {
  // The filling 0xAA matches none of the values the grid writes (255, 1 and 128), so it shows
  // which bytes were left alone.
  Picture picture(ZEL_TABLE_PICTURE_SIZE, 0xAA);
  ASSERT_EQ(zel_Table_DrawPrinterTable(picture.data(), 384), 0);
  // The picture has 8 cells of 6 bands, 48 dot rows each, stored one below the other.
  for (size_t cell = 0; cell < 8; ++cell) {
    const uint8_t* bands = picture.data() + cell * 6 * 384;
    for (size_t band = 0; band < 6; ++band) {
      EXPECT_EQ(bands[band * 384 + 0], 255) << "left edge";
      EXPECT_EQ(bands[band * 384 + 383], 255) << "right edge";
    }
    // Bit 0 is the top dot of a band and bit 7 the bottom one, hence 1 and 128. The byte is
    // replaced, not combined: OR would have left 0xAB here.
    EXPECT_EQ(bands[0 * 384 + 100], 1) << "the top dot row, assigned";
    EXPECT_EQ(bands[5 * 384 + 100], 128) << "the bottom dot row, assigned";
    EXPECT_EQ(bands[2 * 384 + 100], 0xAA) << "inner bands are left as they were";
  }
  Picture narrow(ZEL_TABLE_PICTURE_SIZE, 0);
  ASSERT_EQ(zel_Table_DrawPrinterTable(narrow.data(), 100), 0);
  EXPECT_EQ(narrow[383], 255);
  // A table of 100 dots starts at 384 - 100 = 284 and ends at 383.
  EXPECT_EQ(narrow[284], 255);
  EXPECT_EQ(narrow[283], 0) << "the table stands at the right end";
  EXPECT_EQ(zel_Table_DrawPrinterTable(narrow.data(), 385), 2);
}

TEST_F(Table, CellTextsSitBetweenTheEdgesCutAroundTheCentre) {
  ASSERT_EQ(zel_config_set_number("configuration", "recfont", 6), 0);
  const std::string wide(20, 'W');   // about 200 dots
  const char* texts[8] = {"A", wide.c_str(), "", "", "", "", "", ""};
  const auto text_columns = [](const Picture& picture, size_t cell) {
    std::vector<int> columns;
    for (int x = 0; x < 384; ++x) {
      bool black = false;
      // Bands 0 and 5 hold the cell's horizontal lines, which would make all columns of the table
      // look black. Bands 1 to 4 leave the two vertical edges and the text.
      for (size_t band = 1; band <= 4; ++band) black |= picture[cell * 6 * 384 + band * 384 + x] != 0;
      if (black) columns.push_back(x);
    }
    return columns;
  };
  Picture full(ZEL_TABLE_PICTURE_SIZE, 0);
  ASSERT_EQ(zel_Table_DrawPrinterTable(full.data(), 384), 0);
  // The grid is drawn first and the texts are put into it; both calls take the same width, or the
  // texts would not meet the edges.
  ASSERT_EQ(zel_Table_FillCellDataPOSEncoding(texts, full.data(), 384), 0);
  const std::vector<int> a = text_columns(full, 0);
  // The two edges alone give 2 columns. More than that means text was drawn, so a[1] below is a
  // text column and not the right edge.
  ASSERT_GT(a.size(), 2u);
  EXPECT_EQ(a.front(), 0) << "the left edge";
  EXPECT_EQ(a.back(), 383) << "the right edge";
  EXPECT_GT(a[1], 150) << "a short text is centred";

  // A table of 100 dots: edges at 284 and 383, room for 96 columns of text
  // from 286, taken around the centre of the rendered line.
  Picture narrow(ZEL_TABLE_PICTURE_SIZE, 0);
  ASSERT_EQ(zel_Table_DrawPrinterTable(narrow.data(), 100), 0);
  ASSERT_EQ(zel_Table_FillCellDataPOSEncoding(texts, narrow.data(), 100), 0);
  const std::vector<int> w = text_columns(narrow, 1);
  ASSERT_GT(w.size(), 4u);
  EXPECT_EQ(w.front(), 284);
  EXPECT_EQ(w.back(), 383);
  // Edge 284, blank 285, text from 286 to 381 (96 columns), blank 382, edge 383.
  EXPECT_GE(w[1], 286) << "one blank column inside the left edge";
  EXPECT_LE(w[w.size() - 2], 381) << "one blank column inside the right edge";
  EXPECT_LE(w[1], 292) << "the text is cut, not shrunk: it reaches the left end";
  EXPECT_GE(w[w.size() - 2], 375) << "and the right end";
}

}  // namespace
