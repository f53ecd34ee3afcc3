// General byte and number routines: combining key and MAC blocks, check
// bytes, integers to and from byte arrays, hexadecimal and decimal renderings
// of numbers held in bytes, character-class tests, the coded form of
// contactless reader keys and running a shell command for its output.
// Everything here is stateless and cannot fail, except the command runner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Block operations on n bytes; the first buffer is changed in place.
void zel_general_xor(uint8_t* target, const uint8_t* source, uint32_t n);
void zel_general_and(uint8_t* target, const uint8_t* source, uint32_t n);
void zel_general_or(uint8_t* target, const uint8_t* source, uint32_t n);
void zel_general_not(uint8_t* buffer, uint32_t n);
// XOR of the n bytes; 0 for n = 0.
uint8_t zel_general_LRC(const uint8_t* buffer, uint32_t n);
// Rotates right by k: byte i moves to (i + k) modulo n. A negative k rotates
// left; k is taken modulo n, so any k is safe.
void zel_general_roll_array(uint8_t* buffer, uint32_t n, int32_t k);
// Copies length bytes, then zero-fills up to total when total is greater:
// target holds the larger of the two.
void zel_general_PadData(const uint8_t* source, uint8_t* target, uint32_t length, uint32_t total);
uint32_t zel_general_max(uint32_t a, uint32_t b);
uint32_t zel_general_min(uint32_t a, uint32_t b);

// Integers and bytes. Byte counts above 4 (8 for the 64-bit reader) fill
// the extra leading bytes with zeros when writing; when reading, only the
// last 4 (8) bytes of a big-endian array count and only the first 4 of a
// little-endian one.
void zel_general_ItoByteArray(int32_t value, uint8_t* target,
                              uint32_t n);  // most significant first
void zel_general_ItoByteArray_reverse(int32_t value, uint8_t* target,
                                      uint32_t n);  // least significant first
void zel_general_ulong_to_bytearray(uint32_t value, uint8_t target[4]);
uint32_t zel_general_bytearray_to_int(const uint8_t* bytes, uint32_t n);
uint32_t zel_general_bytearray_to_int_rev(const uint8_t* bytes, uint32_t n);
uint64_t zel_general_bytearray_to_longlong(const uint8_t* bytes, uint32_t n);
// Count of decimal digits; 0 for the value 0.
uint16_t zel_general_number_of_digits(uint32_t value);

// Text renderings. None of them adds a NUL unless it says so.
// '0'-'9' and 'A'-'F' for the low nibble of value.
char zel_general_nibble_to_hex(uint8_t value);
// 2n upper-case hexadecimal characters, high nibble first.
void zel_general_bin_array_to_ascii(const uint8_t* bytes, char* target, uint32_t n);
// Reads the first n (at most 8) characters as one hexadecimal number and
// writes its ten decimal digits, least significant first. Characters that are
// not hexadecimal digits count as 0.
void zel_general_ascii_array_to_int(const char* hex, uint32_t n, uint32_t digits[10]);
// The 5 bytes as one big-endian 40-bit number in 16 zero-padded decimal
// digits, then a NUL (target holds 17 bytes).
void zel_general_pan_to_card_number(const uint8_t bytes[5], char target[17]);
// "0", digits 7-9, "-x-" and digits 13-16 of the 16-digit rendering of the 5
// bytes: 11 characters, no NUL (9351118899 gives 0935-x-8899).
void zel_general_get_masked_mobile_number(const uint8_t bytes[5], char target[11]);
// The 7 bytes as one big-endian 56-bit number: its 16 lowest decimal digits,
// zero-padded, no NUL.
void zel_general_hex_serial_to_ascii(const uint8_t bytes[7], char target[16]);

// Character-class tests: 1 or 0.
uint8_t zel_general_is_all_numeric(const uint8_t* bytes, uint16_t n);  // 1 for n = 0
uint8_t zel_general_is_all_ascii(const uint8_t* bytes, uint32_t n);    // digits, '+', '-', ' '

// The contactless reader chip's coded key: each nibble v of the 6-byte key,
// high nibble first, becomes the byte (15 - v) * 16 + v.
void zel_general_convert_mifare_classic_key(const uint8_t key[6], uint8_t target[12]);
void zel_general_convert_key_to_rc5xx(const uint8_t key[6], uint8_t target[12]);

// Runs the command through the shell and stores at most size - 1 bytes of
// its standard output, then a NUL (the rest of the output is read and
// dropped). 0, or 2 after logging when the command cannot be started.
ResultCode zel_general_run_command(const char* command, char* target, size_t size);
