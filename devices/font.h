// Fonts and glyph rendering: the font slots with the three built-in printer
// bitmap fonts, the current font, and the renderers that draw a glyph text
// (the terminal's glyph encoding, see core/shaping.h) into a Pixmap: one
// line with its alignment and reading direction, or a whole text wrapped at
// spaces, line feeds and inside over-long words.
//
// A Pixmap is `height` bands of 8 dot rows, each band `width` bytes, one per
// dot column from the left; bit k of a byte is dot row k from the top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// One bitmap font. Glyph g's band b is the cell_width bytes at
// bitmaps + (g * height + b) * cell_width; only its first widths[g] columns
// are drawn. code_map gives the glyph of each code, 255 for none.
struct FontSlot {
  uint32_t id;
  uint8_t glyph_count;
  uint8_t height;       // in bands
  uint8_t cell_width;   // in dots
  const uint8_t* code_map;
  const uint8_t* widths;
  const uint8_t* bitmaps;
};

inline constexpr uint8_t ZEL_FONT_SLOT_COUNT = 7;
inline constexpr uint8_t ZEL_FONT_BIG = 4;
inline constexpr uint8_t ZEL_FONT_PRINTER = 5;
inline constexpr uint8_t ZEL_FONT_SMALL = 6;

// Glyph codes with a layout meaning in a glyph text.
inline constexpr uint8_t ZEL_GLYPH_SPACE = 1;
inline constexpr uint8_t ZEL_GLYPH_LINE_FEED = 42;
inline constexpr uint8_t ZEL_GLYPH_ALIGN_RIGHT = 43;
inline constexpr uint8_t ZEL_GLYPH_ALIGN_CENTRE = 44;
inline constexpr uint8_t ZEL_GLYPH_ALIGN_LEFT = 45;

// Clears the slots, fills 5 (printer), 6 (small) and 4 (big) and makes 5
// current.
ResultCode zel_font_initial_default_font();
// Fill a slot with a built-in font when its bitmaps and widths are both
// unset; a filled slot is left alone. 2 for a missing slot.
ResultCode zel_defaultfonts_initPrinterFont(FontSlot* slot);
ResultCode zel_defaultfonts_initPrinterSmallFont(FontSlot* slot);
ResultCode zel_defaultfonts_initPrinterBigFont(FontSlot* slot);
// No display bitmap fonts are built in: these do nothing.
ResultCode zel_defaultfonts_initDisplayFont_320x240(FontSlot* slot);
ResultCode zel_defaultfonts_initDisplayFont_128x64(FontSlot* slot);
ResultCode zel_defaultfonts_initFarsiNumbersFont_320x240(FontSlot* slot);
ResultCode zel_defaultfonts_initFarsiNumbersFont_128x64(FontSlot* slot);

// The current slot.
const FontSlot* zel_font_get_default_font();
// Makes slot 0 to 6 current; 2 (nothing changed) for other numbers.
ResultCode zel_font_set_default_font(uint8_t slot);
uint8_t zel_font_get_height();   // the current font's height in bands
// Configuration "recfont" (section "configuration"), 6 when absent.
int32_t zel_font_get_selected_font();
// Sums the glyph widths of a glyph text in the current font, skipping the
// alignment codes: 0, or 257 at a line feed or a code without a glyph
// (with the width summed so far).
ResultCode zel_font_get_width(const char* text, uint32_t* width);

// Draws `count` codes of a glyph text as one line into the pixmap bands at
// `band` (band_size bytes from there, font height x width needed), aligned
// by zel_Str_GetHorizontalAlignmentIndex and read right to left while the
// default alignment is 2. 2 without a font, when the line does not fit or
// the bands do not fit band_size; else 0.
ResultCode zel_font_OneLinePOSencodingToPixmap(const FontSlot* font, const char* text,
                                               uint16_t count, uint8_t* band,
                                               uint8_t alignment, uint16_t margin,
                                               uint16_t width, size_t band_size);
// Wraps a glyph text into a pixmap of width x height bands with the current
// font from line `start_line`; *line_count (may be null) receives the number
// of the line after the last drawn. 0; 2 when a line feed finds no room, a
// line cannot be drawn or there is no pixmap.
ResultCode zel_font_wrap_to_pixmap(const char* text, uint8_t alignment, uint16_t margin,
                                   uint16_t width, uint16_t height, uint8_t* pixmap,
                                   uint16_t start_line, uint16_t* line_count);
// The same, except that a line feed finding no room ends the text: the lines
// past the pixmap are dropped without a failure, as printed texts need.
ResultCode zel_font_wrap_to_pixmap_dropping(const char* text, uint8_t alignment, uint16_t margin,
                                            uint16_t width, uint16_t height, uint8_t* pixmap,
                                            uint16_t start_line, uint16_t* line_count);
ResultCode zel_font_POSencodingToPixmap(const char* text, uint8_t alignment, uint16_t margin,
                                        uint16_t width, uint16_t height, uint8_t* pixmap);
ResultCode zel_font_POSencodingToPixmap_LineNumbered(const char* text, uint8_t alignment,
                                                     uint16_t margin, uint16_t width,
                                                     uint16_t height, uint8_t* pixmap,
                                                     uint16_t start_line,
                                                     uint16_t* line_count);
ResultCode zel_font_POSencodingToPixmapViolatePicWidth(const char* text, uint8_t alignment,
                                                       uint16_t margin, uint16_t width,
                                                       uint16_t height, uint8_t* pixmap);

// Back to empty slots with slot 5 current, for tests.
void zel_font_reset_state();
