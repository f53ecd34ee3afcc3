// Picture operations on the band format: dots, the quarter turn, the bounded
// copy, the report table's grid and cells, and the key/value picture.
#include "receipt/picture.h"

#include <cstring>

#include "core/debug.h"
#include "core/shaping.h"
#include "devices/font.h"

namespace {

// Builds and edits dot pictures in memory and prints nothing. Single-dot access carries the
// quarter turn, which moves dots four at a time, while the bounded copy moves whole rows of bytes.
// The report table takes two passes over one picture, grid and texts, and these write different
// bytes, so either may run first. Texts are converted to glyph codes, rendered into zeroed line
// buffers on the stack, and from there copied or merged into the caller's picture.
constexpr uint16_t kLine = ZEL_TABLE_SIDE;
constexpr size_t kCellBytes = static_cast<size_t>(ZEL_TABLE_CELL_BANDS) * kLine;
constexpr uint16_t kTextBands = 4;
constexpr size_t kPartSize = 128;
constexpr size_t kLineBands = 7;   // the tallest printer font

// Both text functions call this before they measure or render anything. The default font stays
// changed after they return.
void select_receipt_font() {
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
}

uint32_t glyph_width(const char* glyphs) {
  uint32_t width = 0;
  zel_font_get_width(glyphs, &width);
  return width;
}

}  // namespace

void zel_hprint_get_pixel(const uint8_t* picture, uint16_t width, uint16_t x, uint16_t y,
                          uint8_t* value) {
  // Row 13 lies in band 13 / 8 = 1 under the mask 1 << 5 = 32, so a black dot there reads as 32,
  // not 1. Callers should test for non-zero.
  const auto bit = static_cast<uint8_t>(1u << (y % 8));
  *value = static_cast<uint8_t>(picture[static_cast<size_t>(y / 8) * width + x] & bit);
}

void zel_hprint_set_pixel(uint8_t* picture, uint16_t width, uint16_t x, uint16_t y, uint8_t value) {
  const auto bit = static_cast<uint8_t>(1u << (y % 8));
  uint8_t& byte = picture[static_cast<size_t>(y / 8) * width + x];
  byte = value != 0 ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// Each pass moves four dots round one cycle, and `saved` keeps the dot the first write covers. For
// side 8 and dot (0, 1): it takes (6, 0), which takes (7, 6), which takes (1, 7), which takes the
// saved dot. The bit read in one row may land in another because the setter tests only for
// non-zero.
void zel_hprint_rotate_pic(uint8_t* picture, uint16_t side) {
  const uint16_t n = side;
  const auto get = [picture, n](uint16_t x, uint16_t y) {
    uint8_t value = 0;
    zel_hprint_get_pixel(picture, n, x, y, &value);
    return value;
  };
  const auto set = [picture, n](uint16_t x, uint16_t y, uint8_t value) {
    zel_hprint_set_pixel(picture, n, x, y, value);
  };
  // Half the columns and half the rows, rounded up, start each cycle once. A run over the whole
  // square would turn every dot four times and end where it began.
  for (uint16_t i = 0; i < n / 2; ++i) {
    for (uint16_t j = 0; j < n / 2 + n % 2; ++j) {
      const uint8_t saved = get(i, j);
      set(i, j, get(n - 1 - j, i));
      set(n - 1 - j, i, get(n - 1 - i, n - 1 - j));
      set(n - 1 - i, n - 1 - j, get(j, n - 1 - i));
      set(j, n - 1 - i, saved);
    }
  }
}

ResultCode zel_hprint_copy_pic_2d_to_1d(uint8_t* destination, const uint8_t* source,
                                        uint16_t destination_width, uint16_t destination_bands,
                                        uint16_t source_width, uint16_t source_bands, uint16_t x,
                                        uint16_t y) {
  // The sum is formed in 32 bits, so 65000 + 1000 stays 66000 and is refused instead of wrapping
  // to a small number.
  if (static_cast<uint32_t>(x) + source_width > destination_width) {
    ZEL_LOG(ZEL_LOG_WARNING, "source width larger than destination width.");
    return ZEL_FAILURE;
  }
  if (static_cast<uint32_t>(y) + source_bands > destination_bands) {
    ZEL_LOG(ZEL_LOG_WARNING, "source height larger than destination height.");
    return ZEL_FAILURE;
  }
  // With width 384, x = 10 and y = 2, the first source band lands at byte 2 * 384 + 10 = 778. The
  // two pictures must not overlap, as memcpy requires.
  for (uint16_t band = 0; band < source_bands; ++band) {
    std::memcpy(destination + static_cast<size_t>(y + band) * destination_width + x,
                source + static_cast<size_t>(band) * source_width, source_width);
  }
  return ZEL_OK;
}

ResultCode zel_Table_DrawPrinterTable(uint8_t* picture, uint16_t table_width) {
  if (table_width > kLine) return ZEL_FAILURE;
  for (uint16_t c = 0; c < table_width; ++c) {
    const size_t x = kLine - 1 - c;
    const bool edge = c == 0 || c == table_width - 1;
    for (size_t cell = 0; cell < ZEL_TABLE_CELLS; ++cell) {
      uint8_t* bands = picture + cell * kCellBytes + x;
      if (edge) {
        for (size_t band = 0; band < ZEL_TABLE_CELL_BANDS; ++band) bands[band * kLine] = 255;
      } else {
        // Between the edges a column gets only the cell's top dot row (bit 0 of band 0) and its
        // bottom one (bit 7 of band 5). Bands 1 to 4 are left as they were, so a blank interior
        // has to come from the caller.
        bands[0] = 1;
        bands[5 * kLine] = 128;
      }
    }
  }
  return ZEL_OK;
}

ResultCode zel_Table_FillCellDataPOSEncoding(const char* const texts[ZEL_TABLE_CELLS],
                                             uint8_t* picture, uint16_t table_width) {
  select_receipt_font();
  // Below 4 the count would wrap below zero, and above 384 the offsets would. Such widths draw no
  // text and still answer ZEL_OK.
  if (table_width < 4 || table_width > kLine) return ZEL_OK;
  const size_t count = table_width - 4u;
  const size_t from = (kLine - table_width) / 2u;
  // Two columns stay free at each side, the outer one being the grid's edge. For a table 300 wide,
  // 296 bytes go from column 42 of the rendering to columns 86 to 381, inside edges at 84 and 383.
  const size_t to = kLine + 2u - table_width;
  for (size_t cell = 0; cell < ZEL_TABLE_CELLS; ++cell) {
    char glyphs[kPartSize] = {};
    uint8_t rendering[kTextBands * kLine] = {};
    zel_str_StringToPOSEncoding(texts[cell] != nullptr ? texts[cell] : "", glyphs, sizeof glyphs);
    const ResultCode drawn =
        zel_font_POSencodingToPixmap(glyphs, ZEL_ALIGN_CENTRE, 0, kLine, kTextBands, rendering);
    if (drawn != ZEL_OK) return drawn;
    for (size_t band = 0; band < kTextBands; ++band) {
      std::memcpy(picture + cell * kCellBytes + (band + 1) * kLine + to,
                  rendering + band * kLine + from, count);
    }
  }
  return ZEL_OK;
}

ResultCode zel_hprint_get_key_value_pic(const char* key, const char* value, uint8_t key_alignment,
                                        uint16_t margin, uint8_t reverse, uint8_t* out,
                                        size_t out_size) {
  if (key == nullptr || value == nullptr || out == nullptr) return ZEL_FAILURE;
  select_receipt_font();
  const uint16_t height = zel_font_get_height();
  const size_t line_bytes = static_cast<size_t>(height) * kLine;
  // The two line buffers below hold 7 bands, so a taller font must be turned away before
  // rendering.
  if (height > kLineBands) return ZEL_FAILURE;
  const uint8_t value_alignment = key_alignment == ZEL_ALIGN_LEFT ? ZEL_ALIGN_RIGHT : ZEL_ALIGN_LEFT;
  char key_glyphs[kPartSize] = {};
  char value_glyphs[kPartSize] = {};
  zel_str_StringToPOSEncoding(key, key_glyphs, sizeof key_glyphs);
  zel_str_StringToPOSEncoding(value, value_glyphs, sizeof value_glyphs);
  uint8_t a[kLineBands * kLine] = {};
  uint8_t b[kLineBands * kLine] = {};
  ResultCode result = zel_font_POSencodingToPixmap(key_glyphs, key_alignment, margin, kLine, height, a);
  if (result == ZEL_OK) {
    result = zel_font_POSencodingToPixmap(value_glyphs, value_alignment, margin, kLine, height, b);
  }
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing key value");
    return result;
  }
  const auto invert = [line_bytes](uint8_t* line) {
    for (size_t i = 0; i < line_bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
  };
  // Widths 100 and 150 with margin 10 need 270 dots and share a line; 200 and 190 need 410 and
  // take two. The answer does not tell the caller which layout was used.
  if (glyph_width(key_glyphs) + glyph_width(value_glyphs) + 2u * margin <= kLine) {
    if (out_size < line_bytes) return ZEL_FAILURE;
    for (size_t i = 0; i < line_bytes; ++i) a[i] |= b[i];
    // Inverting has to follow the merge: two inverted lines OR-ed together would come out black
    // nearly everywhere.
    if (reverse) invert(a);
    std::memcpy(out, a, line_bytes);
    return ZEL_OK;
  }
  if (out_size < 2 * line_bytes) return ZEL_FAILURE;
  if (reverse) {
    invert(a);
    invert(b);
  }
  std::memcpy(out, a, line_bytes);
  std::memcpy(out + line_bytes, b, line_bytes);
  return ZEL_OK;
}
