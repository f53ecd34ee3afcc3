// The buffer parser: a cursor over a byte buffer for field-oriented messages
// and texts. Every operation takes the buffer and the offset (advanced by
// each successful read or write) first; readers then take the total of valid
// data and never read at or past it, writers the buffer's capacity and never
// write past it. A failed operation leaves the offset where it was unless
// said otherwise. Integers on the wire are unsigned big-endian of 1 to 4
// bytes; date-time parts are fixed-width decimal digits chosen by a mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// Date-time parts, written and read in this order.
inline constexpr uint8_t ZEL_PARSER_YEAR4 = 1;
inline constexpr uint8_t ZEL_PARSER_YEAR2 = 2;   // only when YEAR4 is clear
inline constexpr uint8_t ZEL_PARSER_MONTH = 4;
inline constexpr uint8_t ZEL_PARSER_DAY = 8;
inline constexpr uint8_t ZEL_PARSER_HOUR = 16;
inline constexpr uint8_t ZEL_PARSER_MINUTE = 32;
inline constexpr uint8_t ZEL_PARSER_SECOND = 64;

// Reading.
// Copies count bytes (and a NUL after them with `terminate`); 2 when fewer
// than count remain.
ResultCode zel_parser_read_buffer(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                  void* out, uint32_t count, uint8_t terminate);
// The bytes up to the separator, NUL-terminated in `out` (out_size bytes),
// their count in `length`; the separator is consumed. 2 when the separator
// does not come before the total or the field does not fit.
ResultCode zel_parser_read_seperated(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                     uint8_t separator, char* out, size_t out_size,
                                     uint32_t* length);
// The same up to the first of ESC, FS, GS, RS or US.
ResultCode zel_parser_read_separated_any(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                         char* out, size_t out_size, uint32_t* length);
// Up to the separator (consumed) or the total, so the last field needs no
// separator. More than `maximum` bytes: 2, with maximum + 1 bytes in out and
// no NUL; out must hold maximum + 1 bytes.
ResultCode zel_parser_read_seperated_end(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                         uint8_t separator, char* out, uint32_t* length,
                                         uint32_t maximum);
// count bytes, the last source byte first.
ResultCode zel_parser_read_reverse(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                   void* out, uint32_t count);
// All the rest; 2 when more than `maximum` bytes remain.
ResultCode zel_parser_read_end_max_length(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                          void* out, uint32_t maximum, uint8_t terminate);
// A big-endian unsigned integer of count (1 to 4) bytes.
ResultCode zel_parser_read_integer(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                   uint32_t* out, uint32_t count);
// A field of at most 19 characters up to the separator, as a number in base.
// The number is stored in any case (0 when the field could not be read).
ResultCode zel_parser_read_number_seperated(const uint8_t* buffer, uint32_t* offset,
                                            uint32_t total, uint8_t separator, uint32_t* out,
                                            uint16_t base);
// Exactly count (at most 19) characters as a number in base (0 when the read
// failed).
ResultCode zel_parser_read_number_fixed(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                        uint32_t count, uint32_t* out, uint16_t base);
// Up to 9 decimal digits; 2 when there is none.
ResultCode zel_parser_read_number(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                  uint32_t* out, uint16_t base);
// Clears the record and reads the mask's parts; the first failure answers.
ResultCode zel_parser_read_date_time(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                     DateTimeRecord* out, uint8_t mask);
// 0 when at least one blank was skipped, else 2.
ResultCode zel_parser_skip_whitespace(const uint8_t* buffer, uint32_t* offset, uint32_t total);

// Writing. Each answers 2, writing nothing, when it would pass the capacity.
ResultCode zel_parser_write_buffer(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   const void* data, uint32_t count);
ResultCode zel_parser_write_string(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   const char* text);
// Pad characters, then the text, so that the text ends at the field's end;
// 2 when the text is longer than the field.
ResultCode zel_parser_write_string_padded(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                          const char* text, uint8_t pad, uint32_t length);
ResultCode zel_parser_write_reverse(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                    const void* data, uint32_t count);
ResultCode zel_parser_write_integer(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                    uint32_t value, uint32_t count);
// Bases 8, 10 and 16 (upper-case), zero-padded to at least width; 257 for
// another base.
ResultCode zel_parser_write_number_padded(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                          uint32_t value, uint16_t base, uint16_t width);
ResultCode zel_parser_write_number(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   uint32_t value, uint16_t base);
ResultCode zel_parser_write_date_time(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                      DateTimeRecord datetime, uint8_t mask);
ResultCode zel_parser_skip(uint8_t* buffer, uint32_t* offset, uint32_t capacity, uint32_t count);
