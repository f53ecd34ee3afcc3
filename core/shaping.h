// Persian text shaping into the terminal's one-byte glyph encoding
// (POSEncoding), which the printer and the bitmap text areas draw: letter
// forms from their neighbours, glyph codes for digits, Latin and punctuation,
// and the drawing order. Also the process-wide default alignment, which
// decides the reading direction here and in the renderer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Direction classes of zel_str_KuvroEncoder_bTxtReverse.
inline constexpr uint16_t ZEL_DIRECTION_RTL = 0;
inline constexpr uint16_t ZEL_DIRECTION_LTR = 1;
inline constexpr uint16_t ZEL_DIRECTION_NEUTRAL = 2;

// Values of Default_Alignment; any other value centres.
inline constexpr uint8_t ZEL_ALIGN_LEFT = 1;
inline constexpr uint8_t ZEL_ALIGN_RIGHT = 2;
inline constexpr uint8_t ZEL_ALIGN_CENTRE = 3;

// The encoders' work areas hold this many entries: a longer source is cut to
// one less (its NUL) and the cut is logged.
inline constexpr size_t ZEL_SHAPING_WORK_AREA = 1024;

// The printing entry point: Windows-1256 text (logical order) to a glyph
// text in `out` (`out_size` bytes, length + 1 needed; a longer text is cut).
// With Default_Alignment 2 the glyph text keeps Persian in logical order with
// Persian digits, for a renderer that draws it last code first; otherwise it
// is in visual left-to-right order with Latin digits. 0, or 2 when an
// argument is missing.
ResultCode zel_str_StringToPOSEncoding(const char* text, char* out, size_t out_size);

// Shapes and orders `source` into `out` of `size` bytes (NUL included): at
// most size - 1 glyphs, the rest of `size` filled with NULs. `whole_reverse`
// reverses the whole glyph text instead of only its left-to-right runs. A
// character without a glyph becomes a word space (logged once per text);
// the Latin-digit marks of core/text_encoding.h take no place and keep the
// digits between them Latin.
// 0, or 2 when an argument is missing or size is 0.
ResultCode zel_str_KuvroEncoder_encodeW1256ToKuvro(char* out, const char* source, size_t size,
                                                   uint8_t persian_digits, uint8_t whole_reverse);

// The glyph code of `current` between `previous` and `next`; 0 when the
// character has no glyph, the character itself when no table holds it.
uint16_t zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(uint16_t previous, uint16_t current,
                                                        uint16_t next, uint8_t persian_digits);
// True for a dual-joining letter: a letter after it joins it.
bool zel_str_KuvroEncoder_LetterIsConnectedToBeforeLetter(uint16_t character);
// True for a letter that joins the letter before it (dual or right-joining).
bool zel_str_KuvroEncoder_LetterIsConnectedToAfterLetter(uint16_t character);
uint16_t zel_str_KuvroEncoder_bTxtReverse(uint8_t character);
// Reverses the text in place; 2 (and nothing done) for a missing text.
ResultCode zel_str_KuvroEncoder_PubStrReverse(char* text);

// Turns each neutral run of `classes` into left-to-right when both its
// neighbours are left-to-right, else into right-to-left (a run at either end
// of the array has no neighbour there).
void zel_shaping_resolve_neutral_runs(uint16_t* classes, size_t count);

// ASCII text to glyph codes one by one, without shaping or reordering, into
// `out` (`out_size` bytes; cut to fit). A character without a glyph becomes a
// word space (logged once per text). 0, or 2 when an argument is missing.
ResultCode zel_str_AsciiToPOSEncoding(const char* ascii, char* out, size_t out_size);

uint8_t zel_str_getDefaultAlignment();
void zel_str_setDefaultAlignment(uint8_t alignment);

// Windows-1256 has only the Arabic yeh and kaf: in Persian they stand for
// the Persian letters, which the screen draws (U+06CC, U+06A9) and whose
// final yeh has no dots. Set with the language, as the alignment is; Arabic
// and the other languages keep the letters as they are.
bool zel_str_getPersianLetters();
void zel_str_setPersianLetters(bool persian);

// Where a line of `width` starts inside `max_width`: the margin counts for
// alignments 1 and 2 only. 0, or 2 when width and margin exceed max_width
// (start is then 0).
ResultCode zel_Str_GetHorizontalAlignmentIndex(uint8_t alignment, uint16_t max_width,
                                               uint16_t width, uint16_t margin, uint16_t* start);

// Back to a fresh process (Default_Alignment 0, no Persian letters), for tests.
void zel_shaping_reset_state();
