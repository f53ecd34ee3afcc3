// Conversions between the terminal's text encodings: glyph texts
// (POSEncoding, from the hosts or the shaper) back to Windows-1256 or ASCII,
// right-to-left reordering of host texts, the Iran System code page, UTF-8 to
// Windows-1256 and ASCII digits to Persian digits in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Decodes a glyph text code by code, in the same order, into `out`
// (`out_size` bytes, cut to fit) and terminates it. Parentheses are decoded
// by the neighbour test the shaper mirrors them with, so a shaped text
// decodes to its source. Answers the number of bytes written before the NUL.
size_t zel_str_convert_posencoding_to_w1256(const char* glyphs, char* out, size_t out_size);

// Decodes a host glyph text (at most 1023 codes; a longer one is cut) with
// zel_str_kuvro_to_w1256_byte and reorders it with
// zel_str_KuvroEncoder_reverseW1256 into `out`. 0, or 2 when an argument is
// missing.
ResultCode zel_str_kuvro_to_w1256(const char* glyphs, char* out, size_t out_size);

// One glyph code to Windows-1256; a code outside the table is logged and
// passed through.
uint8_t zel_str_kuvro_to_w1256_byte(uint8_t code);

// Reorders a Windows-1256 text for right-to-left drawing: left-to-right runs
// of two or more characters are reversed unless the run fills its line, a
// space goes before each line feed and after the text. All-ASCII text is
// copied unchanged. The destination needs the source's length, one more
// byte per line feed and two more; the source is cut to fit it and the
// 1024-entry work areas. 0, or 2 when an argument is missing.
ResultCode zel_str_KuvroEncoder_reverseW1256(char* destination, size_t destination_size,
                                             const char* source);

// True when no byte of the text is 0x80 or above (also for a missing text).
bool zel_str_is_ascci_string(const char* text);

// Decodes a glyph text to ASCII in reverse order (the last code becomes the
// first character) into `out` (`out_size` bytes, cut to fit) and terminates
// it. 0, or 2 when an argument is missing.
ResultCode zel_str_convert_posencoding_to_ascii(const char* glyphs, char* out, size_t out_size);

// True for a missing or empty text, a single word space or a word space and
// a line feed.
bool zel_str_is_empty_kuvro_string(const char* glyphs);

// One Iran System byte to Windows-1256 in `out` (lam-alef gives two bytes);
// answers the number of bytes written. `is_digit` (may be null) is set to 1
// for the ten digits, else 0.
size_t zel_str_iransystem_char_to_w1256(uint8_t code, char out[2], uint8_t* is_digit);

// Converts `*length` Iran System bytes into `out` (`out_size` bytes; a
// character that does not fit ends the conversion) and replaces `*length` by
// the output length. With `blank` set, 0xFF becomes a space. No NUL is
// written. 0, or 2 when an argument is missing.
ResultCode zel_str_encode_iransystem_to_w1256(char* out, size_t out_size, const char* source,
                                              uint32_t* length, uint8_t blank);

// Converts UTF-8 to Windows-1256 through iconv into at most 512 bytes of
// `out` (fewer when `out_size` is smaller). No NUL is written: callers pass a
// cleared buffer. 2 for an invalid or incomplete sequence, a character
// Windows-1256 lacks or output that does not fit (what was converted before
// stays in out); else 0. Safe to call from several threads at once.
ResultCode zel_str_convert_utf8_to_w1256(const char* utf8, char* out, size_t out_size);

// The digits of a text between these marks stay Latin where the language
// shows Persian digits (addresses and ports must read as typed); the marks
// themselves are never drawn or printed. A begin mark without its end holds
// to the end of the text.
inline constexpr char ZEL_LATIN_DIGITS_BEGIN = '\x0E';
inline constexpr char ZEL_LATIN_DIGITS_END = '\x0F';

// Copies a UTF-8 text with each ASCII digit replaced by its Persian digit
// (two bytes) into `out` (`out_size` bytes; twice the text's length always
// fits; a character that does not fit ends the copy). Digits between the
// Latin-digit marks are copied as they are and the marks are left out. No
// NUL is written. 0, or 2 when an argument is missing.
ResultCode zel_str_convert_utf_number_to_persian(const char* utf8, char* out, size_t out_size);

// Copies a text without its Latin-digit marks into `out` (`out_size` bytes,
// cut to fit, terminated). 0, or 2 when an argument is missing or size is 0.
ResultCode zel_str_drop_latin_digit_marks(const char* text, char* out, size_t out_size);
