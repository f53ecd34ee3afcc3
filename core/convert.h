// Conversions between numbers, decimal and hexadecimal text, packed BCD,
// dotted IPv4 text and byte blocks, and the small text routines of the string
// module. Stateless; the caller owns every buffer. Texts are NUL-terminated
// unless a routine says otherwise. Routines whose output length depends on
// the data take the output buffer's size and never write past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Numbers and text.

// Value of the text's leading number in `base` (the second argument is the
// base, not a length), read as strtoul reads it on the 32-bit terminal:
// leading blanks and a sign are accepted (a negative value wraps), base 0
// chooses by prefix, a value beyond 32 bits gives 4294967295. 0 for a
// missing text or a base strtoul refuses.
uint32_t zel_str_Atoi(const char* text, uint16_t base);
uint64_t zel_str_Atoull(const char* text, uint16_t base);  // strtoull; 0 for a missing text
double zel_str_atod(const char* text);                     // strtod; 0.0 for a missing text
// The value zero-padded to at least width characters in base 10, 16 (upper
// case) or 8. 257 for any other base, 11 for a missing out, 2 when it does
// not fit in size bytes; out is untouched in these cases. Else 0.
ResultCode zel_str_Itoa(uint32_t value, char* out, size_t size, uint16_t base, uint16_t width);
// "%.*g" of the value; 0 with out written when the text has at most
// max_length characters (out holds max_length + 1 bytes), else 2 and out
// untouched.
ResultCode zel_str_double_to_ascii(double value, uint16_t precision, char* out,
                                   uint16_t max_length);
// Signed value of exactly count characters: digits accumulate, other
// characters are skipped, a '-' makes the value negative; a '-' after a
// non-zero digit or after another '-' makes the result 0 ("00-5" is -5).
int32_t zel_str_zpad_string_to_int(const char* chars, uint32_t count);
// Exactly width characters, no NUL: the magnitude's digits right-aligned and
// zero-filled (digits beyond the width are cut on the left), a negative
// value's '-' just left of the most significant digit when there is room
// (-5 in width 4 is "00-5", -42 in width 2 is "42").
void zel_str_int_to_zpad_string(int32_t value, char* out, uint32_t width);
// Zeroes length bytes and packs the decimal digits from the last byte
// backwards, low nibble first. *count (may be null) receives the number of
// leading bytes left without digits (length for the value 0). 0, or 2 when
// the value has more digits than the bytes hold: the low digits are written
// and the rest is lost.
ResultCode zel_str_number_to_bcd(uint32_t value, uint8_t* out, uint16_t length, uint16_t* count);
// Packed BCD, most significant byte first, into a number; a nibble above 9
// counts with its own value. 0.
ResultCode zel_str_bcd_to_number(const uint8_t* bytes, uint16_t length, uint32_t* value);

// Byte blocks.

// Packs count digits (each character - '0'); with an odd count the first
// digit stands alone in the low nibble of the first byte, its high nibble 0
// (or `pad`). *byte_count = (count + 1) / 2, exactly that many bytes written.
void zel_str_ASCII2BCD(const char* digits, uint16_t count, uint8_t* out, uint16_t* byte_count);
void zel_str_ASCII2BCD_withSpecefiedPaddingHexNibble(const char* digits, uint16_t count,
                                                     uint8_t* out, uint16_t* byte_count,
                                                     uint8_t pad);
// Unpacks nibbles, high first, as nibble + '0' until max_chars are written or
// the bytes are used up; with skip_leading_zeros, zero nibbles are dropped
// until the first non-zero one. Writes no NUL; answers the characters written.
uint16_t zel_str_BCD2ASCII(const uint8_t* bytes, uint16_t byte_count, char* out, uint16_t max_chars,
                           uint8_t skip_leading_zeros);
// Packs character pairs ('A'-'F', 'a'-'f' are 10-15, anything else is
// character - '0'); *byte_count = count / 2. With an odd count the last
// character fills the high nibble of one further, uncounted byte: out holds
// (count + 1) / 2 bytes.
void zel_str_ASCII2HEX(const char* hex, uint16_t count, uint8_t* out, uint16_t* byte_count);
// Packs strlen / 2 pairs, as many as fit before a closing 0 byte in size
// bytes, and answers the number of bytes packed.
uint16_t zel_str_HEX2BIN(const char* hex, uint8_t* out, size_t size);
uint8_t zel_str_byte2num(char c);  // hex value of the character, 0 for any other
// "%02X" per byte and a NUL: out holds 2 * count + 1 bytes.
void zel_str_BIN2HEX(const uint8_t* bytes, uint32_t count, char* out);
// The text followed by p bytes of value p, p = 16 - length mod 16, then a
// NUL. 0, or 2 (out untouched) when that does not fit in size bytes.
ResultCode zel_str_pkcs5_padding(const char* text, uint8_t* out, size_t size);
// Parts of the first 20 characters of the dotted text, split at '.', into the
// 4 bytes (low 8 bits of each part in base 10). 11 for a missing argument, a
// part longer than 3 characters or a fifth part; the bytes already written
// stay. Else 0.
ResultCode zel_str_IPstr2byte(const char* text, uint8_t out[4]);
// "%d.%d.%d.%d" into out (16 bytes); 11 when an argument is missing.
ResultCode zel_str_byte2IPstr(const uint8_t bytes[4], char out[16]);

// Small text routines, in place unless they name an out buffer. Unless a
// routine says otherwise, those that take a size answer 2 when the whole
// result did not fit (the buffer then holds what fit, NUL-terminated) and 11
// for a missing argument.

// Copies as much of the text as fits into `size` bytes and always ends it
// (nothing for a null or empty buffer; a null text copies as empty).
void zel_str_copy(char* out, size_t size, const char* text);
// Copies the characters before the first separator (or the whole text), as
// many as fit, and answers how many were copied (0 for a missing argument).
uint16_t zel_str_split(const char* text, char separator, char* out, size_t size);
bool zel_str_starts_with(const char* text, const char* prefix);
bool zel_str_ends_with(const char* text, const char* suffix);
void zel_str_remove_none_number_chars(char* text);
void zel_str_removeChar(char* text, char c);
// The digits after their leading '0' characters; an all-zero or empty text
// gives "0".
ResultCode zel_str_remove_leading_zeros(char* out, size_t size, const char* digits);
// Append to text, whose buffer holds size bytes.
ResultCode zel_str_addChar(char* text, size_t size, char c);
ResultCode zel_str_putSpace(char* text, size_t size, uint32_t count);
// width - length '0' characters (none when the text is as long or longer),
// then the text, without a NUL. 2 with nothing written when that is more than
// size characters.
ResultCode zel_str_leftpadtzero(const char* text, char* out, size_t size, uint32_t width);
void zel_str_toUpperCase(char* text);
// Lower-case form of at most maximum characters and a NUL (out holds
// maximum + 1 bytes); a missing text or out, or a maximum of 0, leave out
// untouched.
void zel_str_toLowerCase(const char* text, char* out, uint16_t maximum);
// The run of non-blank characters after the first occurrence of key and the
// blanks after it. 0; 257 after logging when the key is absent.
ResultCode zel_str_get_space_separated(const char* text, const char* key, char* out, size_t size);
// The first "-x-" becomes "x", then every '*' becomes 'x'. 0.
ResultCode zel_str_replace_separator(char* text);
// Out = first, then (space set) the byte 1, the blank of the terminal's glyph
// encoding, then second. 2 with out empty when it does not fit.
ResultCode zel_str_ConcatMessage(const char* first, const char* second, uint8_t space, char* out,
                                 size_t size);
