// The glyph tables of the three built-in printer fonts, generated at build
// time from a TrueType font by tools/make_font_tables.cpp. Glyphs 0 to 238,
// one per code of the glyph code page.
#pragma once

#include <cstdint>

inline constexpr int ZEL_FONT_GLYPH_COUNT = 239;

// Printer font: 4 bands, cells 39 dots wide.
extern const uint8_t zel_font_printer_widths[ZEL_FONT_GLYPH_COUNT];
extern const uint8_t zel_font_printer_bitmaps[ZEL_FONT_GLYPH_COUNT * 4 * 39];
// Small font: 3 bands, cells 39 dots wide.
extern const uint8_t zel_font_small_widths[ZEL_FONT_GLYPH_COUNT];
extern const uint8_t zel_font_small_bitmaps[ZEL_FONT_GLYPH_COUNT * 3 * 39];
// Big font: 7 bands, cells 51 dots wide.
extern const uint8_t zel_font_big_widths[ZEL_FONT_GLYPH_COUNT];
extern const uint8_t zel_font_big_bitmaps[ZEL_FONT_GLYPH_COUNT * 7 * 51];
