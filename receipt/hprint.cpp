// Print primitives: texts, key and value lines, three-column lines,
// separators, QR and Aztec codes drawn into full-width band pictures and
// printed through the one gate that keeps the paper counter.
#include "receipt/hprint.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/bitmap.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/shaping.h"
#include "devices/font.h"
#include "storage/config.h"

namespace {

// A picture holds one byte for each column of a band, so this is both the line width in dots and
// the distance in bytes from one band to the next.
constexpr size_t kLine = ZEL_HPRINT_WIDTH;
constexpr size_t kTextSize = 1024;
constexpr size_t kPartSize = 128;
constexpr uint16_t kTextBands = 100;          // ten lines of any printer font
constexpr uint16_t kPartBands = 10;           // a column picture of a three-part line
constexpr uint16_t kSymbolBands = 384;
// The grid reader spends two characters on a module, so a full 50 x 50 grid takes about 5000 and
// fits.
constexpr uint32_t kAztecFileMax = 10000;
constexpr const char* kAztecFile = "aztec.txt";
constexpr uint16_t kReverseMargin = 4;         // the strip's extra dots, both sides

// The pictures are large and one printing runs at a time: they are kept
// here and used under the module's lock.
struct HprintState {
  // Not recursive: the public operations that draw into these pictures take it and hold it until
  // the print returns, so the helpers they call must not lock again.
  std::mutex lock;
  Pixmap text[kTextBands * kLine];
  Pixmap key[kTextBands * kLine];
  Pixmap value[kTextBands * kLine];
  Pixmap parts[3][kPartBands * kLine];
  Pixmap symbol[kSymbolBands * kLine];
  char aztec_file[kAztecFileMax + 1];
  char aztec_grid[ZEL_AZTEC_GRID * ZEL_AZTEC_GRID];
  ReceiptBitmapSink sink = nullptr;
};
HprintState g_hprint;

// The receipt font ("recfont" 6: slot 6, one up 5; else 5, one up 4), made current.
void select_font(bool larger) {
  // The font calls below take no font argument and work with the current font, so this has to run
  // before anything is measured or wrapped.
  const bool small = zel_font_get_selected_font() == ZEL_FONT_SMALL;
  const uint8_t slot = small ? (larger ? ZEL_FONT_PRINTER : ZEL_FONT_SMALL)
                             : (larger ? ZEL_FONT_BIG : ZEL_FONT_PRINTER);
  zel_font_set_default_font(slot);
}

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Glyph codes of a text, or the text itself when it already is glyph codes;
// cut to what the buffer holds.
ResultCode encode(const char* text, bool convert, char* out, size_t size) {
  // strncpy stops at size - 1, so the last byte cleared here stays zero and ends a text that was
  // cut. Without conversion the text must not be null; callers reject empty texts first or pass
  // "".
  std::memset(out, 0, size);
  if (convert) return zel_str_StringToPOSEncoding(text, out, size);
  std::strncpy(out, text, size - 1);
  return ZEL_OK;
}

uint32_t glyph_width(const char* glyphs) {
  uint32_t width = 0;
  zel_font_get_width(glyphs, &width);
  return width;
}

// Renders glyph codes into a full-width picture of at most ten lines of the
// current font; *lines the number drawn.
ResultCode render(const char* glyphs, uint8_t alignment, uint16_t margin, Pixmap* picture,
                  size_t picture_size, uint16_t* lines) {
  // The picture still holds the previous printing, and the caller may print any band that gets
  // drawn.
  std::memset(picture, 0, picture_size);
  *lines = 0;
  // Room is checked for all ten lines, not for the lines the text needs. A font 10 bands high
  // takes 10 x 10 x 384 = 38400 bytes, exactly the text picture; one of 11 bands would need 42240
  // and is refused before drawing.
  const auto bands = static_cast<uint16_t>(zel_font_get_height() * ZEL_HPRINT_TEXT_LINES);
  if (static_cast<size_t>(bands) * kLine > picture_size) return ZEL_FAILURE;
  // Lines past the tenth (forced breaks included) are dropped, not a failure.
  return zel_font_wrap_to_pixmap_dropping(glyphs, alignment, margin, ZEL_HPRINT_WIDTH, bands,
                                          picture, 0, lines);
}

void invert(Pixmap* picture, size_t size) {
  for (size_t i = 0; i < size; ++i) picture[i] = static_cast<Pixmap>(~picture[i]);
}

// Text and glyph message share this: render, reverse, print.
ResultCode print_glyphs(const char* glyphs, uint8_t alignment, uint16_t margin, uint8_t reverse) {
  uint16_t lines = 0;
  const ResultCode rendered = render(glyphs, alignment, margin, g_hprint.text, sizeof g_hprint.text, &lines);
  if (rendered != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing Text");
    return rendered;
  }
  // Only the lines really drawn are reversed and printed. Two lines of a 3-band font give 6 bands,
  // or 2304 bytes, and the rest of the picture is left alone.
  const auto height = static_cast<uint16_t>(zel_font_get_height() * lines);
  const size_t used = static_cast<size_t>(height) * kLine;
  if (reverse == 1) {
    invert(g_hprint.text, used);
  } else if (reverse == 2) {
    // The width is that of the whole text, not of one wrapped line. A text of 100 dots gives a
    // strip of 104, columns 140 to 243. The limit to 384 comes before the cast, as a large width
    // would otherwise wrap round in 16 bits.
    const uint32_t strip = glyph_width(glyphs) + kReverseMargin;
    zel_hprint_invert_band(g_hprint.text, used,
                           static_cast<uint16_t>(std::min<uint32_t>(strip, ZEL_HPRINT_WIDTH)));
  }
  return zel_receipt_print_bitmap(g_hprint.text, 0, ZEL_HPRINT_WIDTH, height);
}

// One column of a three-part line: one line of text into a picture as wide
// as the column.
ResultCode render_part(const char* text, uint8_t alignment, uint16_t width, Pixmap* picture) {
  // The column is stored packed, with `width` bytes to a band instead of 384; the caller has to
  // step through it by the same width. Clearing for the full line covers any column width.
  std::memset(picture, 0, kPartBands * kLine);
  char glyphs[kPartSize];
  // A null text counts as an empty column, so a caller may leave a part out.
  const ResultCode encoded = encode(text != nullptr ? text : "", true, glyphs, sizeof glyphs);
  if (encoded != ZEL_OK) return encoded;
  if (width == 0) return ZEL_OK;
  uint16_t lines = 0;
  // The height allowed is one font line, so whatever wraps past the first line is dropped.
  return zel_font_wrap_to_pixmap_dropping(glyphs, alignment, 0, width, zel_font_get_height(),
                                          picture, 0, &lines);
}

// Reads the stored value first and skips the flash write when nothing has changed. If the value
// cannot be read, it is written anyway.
void store_paper_counter(uint32_t consumed_bands) {
  int32_t stored = 0;
  if (zel_config_get_number("configuration", "cnsmroll", &stored) == ZEL_OK &&
      static_cast<uint32_t>(stored) == consumed_bands) {
    return;
  }
  zel_config_set_number("configuration", "cnsmroll", static_cast<int32_t>(consumed_bands));
}

}  // namespace

bool zel_hprint_read_aztec_grid(const char* text, size_t length, char* grid) {
  // Modules the text never mentions stay light. The fill is the character '0', not a zero byte,
  // and the grid has no terminator.
  std::memset(grid, '0', ZEL_AZTEC_GRID * ZEL_AZTEC_GRID);
  uint32_t row = 0, column = 0;
  // Takes "xyz1,0][1,1]" as follows: '1' goes to index 0 and takes the comma along, '0' goes to
  // index 1 and its ']' opens row 1, '[' is passed over, and the next two modules go to indexes 50
  // and 51. A text of three characters or fewer gives an all-light grid and true.
  for (size_t i = 3; i < length; ++i) {
    // Tested before every character is looked at, which keeps the store below inside the grid.
    if (row >= ZEL_AZTEC_GRID || column >= ZEL_AZTEC_GRID) return false;
    const char c = text[i];
    if (c == '0' || c == '1') {
      grid[row * ZEL_AZTEC_GRID + column] = c;
      ++column;
      ++i;
      // The character taken along may itself be the end of the row, so it has to be tested here;
      // the loop would step past it and the next row would run on in this one.
      if (i < length && text[i] == ']') {
        ++row;
        column = 0;
      }
    } else if (c == ']') {
      ++row;
      column = 0;
    }
  }
  return true;
}

void zel_receipt_set_bitmap_sink(ReceiptBitmapSink sink) { g_hprint.sink = sink; }

ResultCode zel_receipt_print_bitmap(const Pixmap* picture, uint16_t x, uint16_t width,
                                    uint16_t height) {
  // The sink replaces both printing and counting and is not told x. It may be called with the
  // module's lock held, so it must not call the operations that take that lock.
  if (g_hprint.sink != nullptr) return g_hprint.sink(picture, width, height);
  // The paper counter is a flash write: stored when the job ends (or the
  // paper runs out), not after every band, so a cut loses one job's count.
  zel_printer_set_job_end_hook(store_paper_counter);
  // The hook must be in place before this call, because the job may end during it.
  const ResultCode printed = zel_print_printBitmap(picture, x, width, height);
  // A failed print may end the job without its end being reached.
  if (printed != ZEL_OK) store_paper_counter(zel_printer_get_consumed_roll());
  return printed;
}

void zel_hprint_invert_band(uint8_t* picture, size_t size, uint16_t strip) {
  if (picture == nullptr) return;
  const size_t width = std::min<size_t>(strip, kLine);
  // For an odd strip the spare column falls on the right: a strip of 101 leaves 141 columns before
  // it and 142 after.
  const size_t first = (kLine - width) / 2;
  // Works on whole bands only; bytes left over after the last full band are not touched.
  for (size_t band = 0; band + kLine <= size; band += kLine) {
    invert(picture + band + first, width);
  }
}

ResultCode zel_hprint_text(const char* text, uint8_t alignment, uint16_t margin, uint8_t reverse,
                           uint8_t larger) {
  if (is_empty(text)) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing Text, empty Text");
    return ZEL_OK;
  }
  // Held until the print has returned, because the printer is handed the shared picture itself.
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  select_font(larger != 0);
  char glyphs[kTextSize];
  const ResultCode encoded = encode(text, true, glyphs, sizeof glyphs);
  if (encoded != ZEL_OK) return encoded;
  return print_glyphs(glyphs, alignment, margin, reverse);
}

// Takes no lock of its own: zel_hprint_text does, and locking twice on one thread is not allowed.
ResultCode zel_hprint_title(const char* text) { return zel_hprint_text(text, ZEL_ALIGN_CENTRE, 0, 0, 1); }

ResultCode zel_hprint_farsi_message(const char* glyph_text, uint8_t alignment, uint16_t margin,
                                    uint8_t reverse) {
  if (is_empty(glyph_text)) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing Farsi Message, empty message");
    return ZEL_OK;
  }
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
  char glyphs[kTextSize];
  // The result can be ignored: without conversion encode only copies and answers ZEL_OK.
  encode(glyph_text, false, glyphs, sizeof glyphs);
  // Any non-zero value becomes 1, so the centred strip of reverse 2 is not available here.
  return print_glyphs(glyphs, alignment, margin, reverse != 0 ? 1 : 0);
}

ResultCode zel_hprint_key_value_ex(const char* key, const char* value, uint8_t key_alignment,
                                   uint16_t margin, uint8_t reverse, uint8_t encode_key,
                                   uint8_t encode_value, uint8_t normal_font) {
  // Both are needed: if either is empty, the other is not printed either, and the answer is still
  // ZEL_OK.
  if (is_empty(key) || is_empty(value)) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing key value, empty key/value");
    return ZEL_OK;
  }
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  zel_font_set_default_font(normal_font ? ZEL_FONT_PRINTER
                                        : static_cast<uint8_t>(zel_font_get_selected_font()));
  // Only a left key puts the value on the right; a right or centred key puts it on the left.
  const uint8_t value_alignment = key_alignment == ZEL_ALIGN_LEFT ? ZEL_ALIGN_RIGHT : ZEL_ALIGN_LEFT;
  char key_glyphs[kPartSize];
  char value_glyphs[kPartSize];
  // Only the flag value 1 asks for conversion; anything else copies the text as glyph codes, cut
  // to 127 bytes.
  ResultCode result = encode(key, encode_key == 1, key_glyphs, sizeof key_glyphs);
  if (result == ZEL_OK) result = encode(value, encode_value == 1, value_glyphs, sizeof value_glyphs);
  if (result != ZEL_OK) return result;

  uint16_t key_lines = 0, value_lines = 0;
  // Key and value are drawn into separate full-width pictures, so the choice between one line and
  // two can be made afterwards without drawing again.
  result = render(key_glyphs, key_alignment, margin, g_hprint.key, sizeof g_hprint.key, &key_lines);
  if (result == ZEL_OK) {
    result = render(value_glyphs, value_alignment, margin, g_hprint.value, sizeof g_hprint.value,
                    &value_lines);
  }
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing key value");
    return result;
  }
  const uint16_t font_height = zel_font_get_height();
  const size_t line_bytes = static_cast<size_t>(font_height) * kLine;
  const uint32_t width = glyph_width(key_glyphs) + glyph_width(value_glyphs);
  // With a key of 120 dots and a value of 200, a margin of 10 gives 340 and one line, while a
  // margin of 40 gives 400 and separate prints.
  if (width + 2u * margin <= ZEL_HPRINT_WIDTH) {
    // Both pictures have the same layout, so OR lays the value into the key's blank columns. The
    // inversion has to follow: inverted blanks are all ones and would cover the other text.
    for (size_t i = 0; i < line_bytes; ++i) g_hprint.key[i] |= g_hprint.value[i];
    if (reverse) invert(g_hprint.key, line_bytes);
    return zel_receipt_print_bitmap(g_hprint.key, 0, ZEL_HPRINT_WIDTH, font_height);
  }
  if (reverse) {
    invert(g_hprint.key, line_bytes);
    invert(g_hprint.value, line_bytes);
  }
  result = zel_receipt_print_bitmap(g_hprint.key, margin, ZEL_HPRINT_WIDTH,
                                    static_cast<uint16_t>(font_height * key_lines));
  // The value is not printed without its key.
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "problem in printing key");
    return result;
  }
  return zel_receipt_print_bitmap(g_hprint.value, 0, ZEL_HPRINT_WIDTH,
                                  static_cast<uint16_t>(font_height * value_lines));
}

ResultCode zel_hprint_key_value(const char* key, const char* value, uint8_t key_alignment,
                                uint16_t margin, uint8_t reverse) {
  return zel_hprint_key_value_ex(key, value, key_alignment, margin, reverse, 1, 1, 0);
}

// Mind the order of the widths: the third column's comes before the second's.
ResultCode zel_hprint_print_three_part(const char* first, const char* second, const char* third,
                                       uint16_t third_width, uint16_t second_width) {
  ZEL_LOG(ZEL_LOG_INFO, "zel receipt print three part");
  // The 6 is the two bars. Passing this test also keeps the subtraction below from going negative:
  // at most 378 dots are taken, which leaves a first column of width 0.
  if (static_cast<uint32_t>(third_width) + second_width + 6 > ZEL_HPRINT_WIDTH) {
    ZEL_LOG(ZEL_LOG_WARNING, "printer Width Exceeded");
    return ZEL_GENERIC_FAILURE;
  }
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  const auto first_width = static_cast<uint16_t>(378 - third_width - second_width);
  zel_font_set_default_font(static_cast<uint8_t>(zel_font_get_selected_font()));
  const struct {
    const char* text;
    uint8_t alignment;
    uint16_t width;
    const char* failure;
  } parts[3] = {{first, ZEL_ALIGN_LEFT, first_width, "problem in printing Part1"},
                {second, ZEL_ALIGN_CENTRE, second_width, "problem in printing Part2"},
                {third, ZEL_ALIGN_RIGHT, third_width, "problem in printing Part3"}};
  // All three columns are drawn before anything is printed, so a failure in one leaves no partial
  // line on the paper.
  for (int i = 0; i < 3; ++i) {
    const ResultCode rendered = render_part(parts[i].text, parts[i].alignment, parts[i].width,
                                            g_hprint.parts[i]);
    if (rendered != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "%s", parts[i].failure);
      return rendered;
    }
  }
  const uint16_t font_height = zel_font_get_height();
  // The text picture serves as the assembled line; the lock is held, so no text is using it.
  std::memset(g_hprint.text, 0, static_cast<size_t>(font_height) * kLine);
  // With W2 = 100 and W3 = 120 the first column is 158 wide: bar at 158 to 160, second column from
  // 161, bar at 261 to 263, third column from 264 to 383.
  const size_t bar1 = first_width;
  const size_t second_start = bar1 + 3;
  const size_t bar2 = second_start + second_width;
  const size_t third_start = bar2 + 3;
  for (size_t band = 0; band < font_height; ++band) {
    Pixmap* line = g_hprint.text + band * kLine;
    // The source steps by the column's own width and the target by 384, matching how render_part
    // packed the columns.
    std::memcpy(line, g_hprint.parts[0] + band * first_width, first_width);
    // 0xFF sets all eight dots of a column, so the bars run unbroken from band to band.
    std::memset(line + bar1, 0xFF, 3);
    std::memcpy(line + second_start, g_hprint.parts[1] + band * second_width, second_width);
    std::memset(line + bar2, 0xFF, 3);
    // The length left on the line equals third_width, because the columns and bars add up to 384.
    std::memcpy(line + third_start, g_hprint.parts[2] + band * third_width, kLine - third_start);
  }
  return zel_receipt_print_bitmap(g_hprint.text, 0, ZEL_HPRINT_WIDTH, font_height);
}

ResultCode zel_hprint_line(uint8_t style, uint16_t margin) {
  // Drawn on the stack, so this operation needs neither the shared pictures nor the lock.
  Pixmap band[kLine] = {};
  // A margin past the line leaves the band blank, but it is still printed and takes up paper.
  if (margin <= kLine) {
    size_t first = 0, end = 0;
    if (style == 1) {
      first = margin;
      end = kLine;
    } else if (style == 2) {
      end = kLine - margin;
    } else if (2u * margin < kLine) {
      // With a margin of 12 this fills columns 12 to 371; style 1 fills 12 to 383 and style 2
      // fills 0 to 371. From a margin of 192 on, nothing lies between the two margins and the band
      // stays blank.
      first = margin;
      end = kLine - margin;
    }
    for (size_t column = first; column < end; ++column) band[column] = ZEL_SEPARATOR_DOTS;
  }
  return zel_receipt_print_bitmap(band, 0, ZEL_HPRINT_WIDTH, 1);
}

ResultCode zel_hprint_qrcode(const char* text) {
  if (text == nullptr) return ZEL_FAILURE;
  const size_t length = std::strlen(text);
  // The length is counted in bytes, and it also decides the module size used below.
  if (length > ZEL_QRCODE_MAX_TEXT) {
    ZEL_LOG(ZEL_LOG_WARNING, "QR code byte length not supported");
    return ZEL_FAILURE;
  }
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  uint32_t count = 0;
  const ResultCode drawn = zel_general_qrcode_bitmap(text, ZEL_HPRINT_WIDTH, &count,
                                                     g_hprint.symbol, sizeof g_hprint.symbol);
  if (drawn != ZEL_OK) return drawn;
  // The symbol shrinks to fit the line: print the bands it was drawn into.
  const uint32_t bands =
      zel_general_symbol_bands(count, zel_general_qrcode_module_dots(length), ZEL_HPRINT_WIDTH);
  return zel_receipt_print_bitmap(g_hprint.symbol, 0, ZEL_HPRINT_WIDTH,
                                  static_cast<uint16_t>(bands));
}

ResultCode zel_hprint_aztec(const char* text) {
  if (is_empty(text)) return ZEL_FAILURE;
  // The lock covers the file as well: every call uses the same file name, and another printing
  // must not replace it between writing and reading back.
  std::lock_guard<std::mutex> guard(g_hprint.lock);
  uint32_t count = 0, height = 0;
  if (zel_general_generate_aztec_code(text, kAztecFile, 0, &count, &height) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // Goes in as the most the buffer may take and comes back as the length read. The buffer is one
  // byte longer and cleared, so the text stays terminated.
  uint32_t read = kAztecFileMax;
  std::memset(g_hprint.aztec_file, 0, sizeof g_hprint.aztec_file);
  if (zel_file_read_file_auto(kAztecFile, 0, g_hprint.aztec_file, &read) != WholeFile::Done ||
      read == 0) {
    return ZEL_FAILURE;
  }
  if (!zel_hprint_read_aztec_grid(g_hprint.aztec_file, read, g_hprint.aztec_grid)) return ZEL_FAILURE;
  // The QR code uses this picture too, and dots left from an earlier symbol would show around this
  // one.
  std::memset(g_hprint.symbol, 0, sizeof g_hprint.symbol);
  if (zel_general_aztec_to_pic(g_hprint.aztec_grid, g_hprint.symbol, sizeof g_hprint.symbol,
                               count, ZEL_HPRINT_WIDTH) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // Uses the count the generator returned, the same one the drawing was given, so the printed
  // height matches the symbol.
  const uint32_t bands = zel_general_symbol_bands(count, ZEL_AZTEC_MODULE_DOTS, ZEL_HPRINT_WIDTH);
  return zel_receipt_print_bitmap(g_hprint.symbol, 0, ZEL_HPRINT_WIDTH,
                                  static_cast<uint16_t>(bands));
}
