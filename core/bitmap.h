// Printer bitmaps: PBM images, QR codes and Aztec codes turned into the
// printer's band form, and QR and Aztec files written through the barcode
// library for the screen and the receipt code.
//
// Band bitmap: bands of 8 dot rows, top band first; a band is one byte per
// dot column, left to right, bit 0 the top dot and bit 7 the bottom one, a
// set bit black. W dots by B bands take W x B bytes at byte b x W + x.
//
// Codes are drawn turned a quarter turn: module (x, y) of the symbol lands in
// the band row n - 1 - x at column margin + y (in module units), centred in
// the width. Every drawing takes the target's size and answers 2, drawing
// nothing, when the symbol would not fit in it. A missing pointer answers 11.
#pragma once

#include <qrencode.h>

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_AZTEC_GRID = 50;         // characters between grid rows, and most rows
inline constexpr uint32_t ZEL_PBM_FILE_MAX = 1024000;  // bytes of a PBM file read
inline constexpr uint32_t ZEL_QRCODE_MAX_TEXT = 213;   // bytes of a QR bitmap's text

// The first 8 x bands rows of a PBM raster (rows of ceil(width / 8) bytes,
// leftmost dot in the top bit) as width x bands bytes of band bitmap. 0, or 2
// when they do not fit in target_size.
ResultCode zel_general_bitmap_to_bands(const uint8_t* raster, uint8_t* target, size_t target_size,
                                       uint32_t width, uint32_t bands);

// The same rows as raster rows: a byte holding the row count modulo 256,
// then per row a byte 0, a byte width / 8 and the row's first width / 8
// bytes. 0, or 2 when width / 8 passes a byte or the result does not fit.
ResultCode zel_general_bitmap_to_raster_rows(const uint8_t* raster, uint8_t* target,
                                             size_t target_size, uint32_t width, uint32_t bands);

// Reads a raw PBM (P4) image into a band bitmap of height / 8 bands (the rows
// below the last full band are dropped). With *bitmap null a bitmap of
// ceil(width / 8) x height + 1 bytes is allocated here and belongs to the
// caller, who releases it with free(); otherwise *bitmap holds bitmap_size
// bytes. Width and height are set on success only. 0; 2 for a missing magic,
// number or whitespace after the height, a raster shorter than the header
// says, a caller bitmap too small or a failed allocation.
ResultCode zel_general_pbm_to_image(const uint8_t* data, uint32_t length, uint8_t** bitmap,
                                    size_t bitmap_size, uint32_t* width, uint32_t* height);

// The PBM file of the data directory (at most ZEL_PBM_FILE_MAX bytes) through
// zel_general_pbm_to_image. 2, after writing "ERROR read file_auto" to
// standard output, when nothing could be read.
ResultCode zel_general_load_pbm_image(const char* name, uint8_t** bitmap, size_t bitmap_size,
                                      uint32_t* width, uint32_t* height);

// Clears width x width bytes of the target (as many as it holds) and draws a
// QR code of the text: up to 53 bytes as version 3, level L, 4 dots a
// module; up to 213 bytes as version 10, level M, 8 dots a module, or the
// most whole dots that fit the width. *count receives the module count (29
// or 57). 0; 2 for a longer text (logged "QR code byte length not
// supported"), an empty one or a target too small.
ResultCode zel_general_qrcode_bitmap(const char* text, uint32_t width, uint32_t* count,
                                     uint8_t* target, size_t target_size);

// Dots a module of the QR bitmap of a text of `length` bytes: 4 for the
// small symbol, 8 for the large one (before shrinking to fit).
uint32_t zel_general_qrcode_module_dots(size_t length);
// Height in bands of a symbol of `count` modules drawn at `preferred` dots a
// module into `width` dots, with fewer dots a module when it would not fit,
// as the drawings here do it; 0 when it cannot be drawn.
uint32_t zel_general_symbol_bands(uint32_t count, uint32_t preferred, uint32_t width);
inline constexpr uint32_t ZEL_AZTEC_MODULE_DOTS = 8;

// Draw an encoded symbol into the target at 8 (4) dots a module, or at the
// most whole dots that fit the width when the symbol is wider. The dots are
// ORed in: the target is not cleared.
ResultCode zel_general_qrcode_draw_8px(const QRcode* symbol, uint8_t* target, size_t target_size,
                                       uint32_t width);
ResultCode zel_general_qrcode_draw_4bpp(const QRcode* symbol, uint8_t* target, size_t target_size,
                                        uint32_t width);

// Draws the count x count Aztec grid (row r at matrix + r x ZEL_AZTEC_GRID,
// '1' a dark module) like zel_general_qrcode_draw_8px: grid row r, column c
// lands in band row count - 1 - c at column 8 x r, shifted right by
// (width - 8 x count) / 2. 2 for a count above ZEL_AZTEC_GRID.
ResultCode zel_general_aztec_to_pic(const char* matrix, uint8_t* target, size_t target_size,
                                    uint32_t count, uint32_t width);

// Writes a QR Code image (PNG by the name's extension) of the text into the
// data directory through the barcode library at the given scale, and reports
// the image's width and height in pixels. Any older file of that name is
// removed first, so a failure never leaves a stale image. 0, or 2.
ResultCode zel_general_generate_qr_code(const char* text, const char* name, int32_t scale,
                                        uint32_t* width, uint32_t* height);

// Encodes the text as an Aztec Code and writes its module matrix as text into
// the data-directory file: the three characters "[\n[", then row after row
// each module as '1' (dark) or '0' followed by ',' (by "]" after the row's
// last module), a line end and a "[" between rows, and "\n]" at the end.
// Reports the symbol's width and height in modules (its module count: the
// symbol is square). The scale is not used. As the QR file, removed first;
// 0, or 2.
ResultCode zel_general_generate_aztec_code(const char* text, const char* name, int32_t scale,
                                           uint32_t* width, uint32_t* height);
