// Print primitives: every printed line is a 384-dot picture drawn here and
// sent through one gate, zel_receipt_print_bitmap, which also keeps the
// paper-consumption counter "cnsmroll". Texts are Windows-1256 unless an
// operation says they are already in the printer's glyph encoding.
// Alignment codes: 1 left, 2 right, 3 centred (the margin is then ignored).
// One thread prints at a time; the operations never log what they print.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/printer.h"

inline constexpr uint16_t ZEL_HPRINT_WIDTH = 384;
inline constexpr uint8_t ZEL_HPRINT_TEXT_LINES = 10;   // lines of a text; more are dropped
inline constexpr uint8_t ZEL_SEPARATOR_DOTS = 60;      // dot rows 2 to 5 of a band

// Prints the picture (band format) and stores the printer's band counter as
// "cnsmroll", also when the print failed; answers the printer's result.
ResultCode zel_receipt_print_bitmap(const Pixmap* picture, uint16_t x, uint16_t width,
                                    uint16_t height);

// Takes the pictures in place of the printer and the counter, for measuring
// the drawing alone; null puts the printer back.
using ReceiptBitmapSink = ResultCode (*)(const Pixmap* picture, uint16_t width, uint16_t height);
void zel_receipt_set_bitmap_sink(ReceiptBitmapSink sink);

// A text in the receipt font (one size up with `larger`), wrapped into at
// most ten lines. Reverse 0 none, 1 the whole picture, 2 a strip 2 dots
// wider than the text on each side, centred (the whole line when the text
// is wider than the line). An empty text prints nothing and answers 0.
ResultCode zel_hprint_text(const char* text, uint8_t alignment, uint16_t margin, uint8_t reverse,
                           uint8_t larger);
// Inverts, in every 384-byte band of the picture's `size` bytes, the
// `strip` columns centred on the line (all of them when strip >= 384).
void zel_hprint_invert_band(uint8_t* picture, size_t size, uint16_t strip);
// Centred, one size up.
ResultCode zel_hprint_title(const char* text);
// Key and value at opposite ends of one line when they fit with twice the
// margin, else the key's lines then the value's. The encode flags say the
// text still has to be turned into glyph codes; `normal_font` picks slot 5
// instead of the receipt font.
ResultCode zel_hprint_key_value_ex(const char* key, const char* value, uint8_t key_alignment,
                                   uint16_t margin, uint8_t reverse, uint8_t encode_key,
                                   uint8_t encode_value, uint8_t normal_font);
ResultCode zel_hprint_key_value(const char* key, const char* value, uint8_t key_alignment,
                                uint16_t margin, uint8_t reverse);
// Three one-line texts in columns of 378 - W3 - W2, W2 and W3 dots with
// 3-dot bars between them: first left, second centred, third right. 257
// when W2 + W3 + 6 passes the line.
ResultCode zel_hprint_print_three_part(const char* first, const char* second, const char* third,
                                       uint16_t third_width, uint16_t second_width);
// A text already in glyph codes, receipt font; reverse non-zero inverts it all.
ResultCode zel_hprint_farsi_message(const char* glyph_text, uint8_t alignment, uint16_t margin,
                                    uint8_t reverse);
// A separator line 4 dots thick: style 1 from the margin to the right end,
// 2 from the left end to the margin, others between the margins.
ResultCode zel_hprint_line(uint8_t style, uint16_t margin);
// 2 for a text of 214 characters or more.
ResultCode zel_hprint_qrcode(const char* text);
// 2 when the symbol cannot be drawn or read back.
ResultCode zel_hprint_aztec(const char* text);
// The module grid of an "aztec.txt" text (50 x 50 characters, '1' dark)
// from its fourth character: a '0' or '1' is the next module of the row and
// takes the character after it along; a ']' starts the next row. False when
// the grid passes 50 x 50.
bool zel_hprint_read_aztec_grid(const char* text, size_t length, char* grid);
