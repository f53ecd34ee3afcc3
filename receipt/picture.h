// Pictures composed before they are printed, in the print primitives' band
// format (width W, bands of 8 dot rows, byte of band b and column c at
// b x W + c, bit k the band's dot row k): single dots, the quarter turn of a
// square, the copy of a small picture into a larger one, the 8-cell table
// grid with its texts, and a key and value drawn instead of printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr uint16_t ZEL_TABLE_SIDE = 384;
inline constexpr uint16_t ZEL_TABLE_CELLS = 8;
inline constexpr uint16_t ZEL_TABLE_CELL_BANDS = 6;
inline constexpr size_t ZEL_TABLE_PICTURE_SIZE = ZEL_TABLE_SIDE / 8 * ZEL_TABLE_SIDE;   // 48 bands

// The dot's bit in place within its byte: 0 white, its bit value black.
void zel_hprint_get_pixel(const uint8_t* picture, uint16_t width, uint16_t x, uint16_t y,
                          uint8_t* value);
// A non-zero value blackens the dot, zero whitens it.
void zel_hprint_set_pixel(uint8_t* picture, uint16_t width, uint16_t x, uint16_t y, uint8_t value);
// A quarter turn counter-clockwise in place of a square of side N dots (a
// multiple of 8): the dot at (N - 1 - y, x) moves to (x, y).
void zel_hprint_rotate_pic(uint8_t* picture, uint16_t side);
// Copies the source's bands into the destination from column x, band y:
// 0, or 2 (destination unchanged) when the source does not fit.
ResultCode zel_hprint_copy_pic_2d_to_1d(uint8_t* destination, const uint8_t* source,
                                        uint16_t destination_width, uint16_t destination_bands,
                                        uint16_t source_width, uint16_t source_bands, uint16_t x,
                                        uint16_t y);
// Draws the grid of a table T dots wide into the 384 x 384 table picture:
// eight cells of 6 bands from the top, the table at columns 384 - T to 383.
// 2 when T passes 384.
ResultCode zel_Table_DrawPrinterTable(uint8_t* picture, uint16_t table_width);
// Renders the eight texts (terminal character set) centred in the receipt
// font into bands 1 to 4 of their cells, cut to the cell around the line's
// centre: 0, or the first rendering failure (later cells untouched).
ResultCode zel_Table_FillCellDataPOSEncoding(const char* const texts[ZEL_TABLE_CELLS],
                                             uint8_t* picture, uint16_t table_width);
// Key and value in the receipt font, each on one line, as one line when they
// fit with twice the margin, else two, into `out` (two text lines of 384
// dots, `out_size` bytes); nothing printed.
ResultCode zel_hprint_get_key_value_pic(const char* key, const char* value, uint8_t key_alignment,
                                        uint16_t margin, uint8_t reverse, uint8_t* out,
                                        size_t out_size);
