// Amounts as decimal texts: rial amounts outgrow 32-bit arithmetic, and the
// host, the journal and the receipts exchange them as digit strings. Adding,
// subtracting and comparing such texts of any length, grouping digits for
// display and filling entry masks with digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Out = a + b. The texts are added in halves small enough for 32-bit
// arithmetic, so their length is unbounded. Leading zeros pass through where
// a part is copied rather than added: an empty operand gives the other one
// unchanged, and "0000000000" + "1" gives "0000000001"; a sum of texts of at
// most 9 characters is written without leading zeros. Out may be a. 0; 11
// for a missing text; 2 with out empty when the sum does not fit in size
// bytes (one character more than the longer operand, and the NUL, is
// always enough).
ResultCode zel_str_add_number(const char* a, const char* b, char* out, size_t size);

// Out = |a - b| without leading zeros, with *sign 2 when a > b and 1
// otherwise (a = b gives "0"). An empty b gives out = a without its leading
// zeros and sign 2. Digit texts of any length. 0; 11 for a missing argument
// or a character that is not a digit (out and sign untouched); 2 with out
// empty when the result does not fit in size bytes.
ResultCode zel_str_subtract_number(const char* a, const char* b, char* out, size_t size,
                                   int32_t* sign);

// Compares the values of the two texts: 0 equal, 2 when a < b, 1 when a > b;
// 257 when either text is missing. Unsigned decimal texts (leading blanks and
// a '+' allowed) compare at any length; a text with a '-' sign is compared by
// its zel_str_Atoi value, as are the ones it is compared with.
ResultCode zel_str_NumberStrCmp(const char* a, const char* b);

// Out = the digits with the separator between groups of group_size counted
// from the right. 2 when out or digits is missing, the group size is 0 or the
// result does not fit in size bytes (out then empty); an empty text gives an
// empty out. Else 0.
ResultCode zel_str_AddSplitterToNumberString(char* out, size_t size, const char* digits,
                                             uint8_t separator, uint8_t group_size);

// The amount grouped by three with "," ("-" in front of a negative amount)
// and, with unit set, a blank and the language text of "rial". 0, or 2 with
// out empty when it does not fit in size bytes.
ResultCode zel_str_amount_add_comma(int64_t amount, char* out, size_t size, uint8_t unit);

// Walks the mask: each mask_char takes the next digit, or fill once the
// digits are used up; any other character is copied, except that with
// keep_literals clear the walk stops at the first one met after the digits
// are used up. NUL-terminated. 2 when out, digits or mask is missing or the
// result does not fit in size bytes (out then empty), else 0.
ResultCode zel_str_MaskNumberString(char* out, size_t size, const char* digits, const char* mask,
                                    uint8_t mask_char, uint8_t fill, uint8_t keep_literals);
