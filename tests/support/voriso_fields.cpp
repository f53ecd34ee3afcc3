/*
 * Walks a packed request once from front to back: a bitmap tells which fields follow, and each
 * field's size comes from a table or from a length in front of it. The fields are returned when
 * the walk ends exactly on the last byte.
 */
#include "support/voriso_fields.h"

#include "support/zel_test.h"

// Fixed sizes, else a one-byte length, or two bytes for fields 23 and 37 to
// 39.
std::map<uint32_t, std::string> zel_test_voriso_fields(const uint8_t* m, uint32_t n) {
  static const std::map<uint32_t, uint32_t> kFixed = {
      {2, 2}, {3, 4}, {5, 4}, {6, 8}, {8, 2}, {10, 1}, {12, 6}, {13, 4}, {14, 2}, {15, 2},
      {16, 4}, {17, 4}, {19, 1}, {20, 1}, {24, 2}, {25, 4}, {26, 1}, {40, 4}};
  std::map<uint32_t, std::string> out;
  // The type byte and the five bitmap bytes must be there before the bitmap is read.
  if (n < 6) return out;
  out[0] = zel_test_to_hex(m, 1);
  uint32_t at = 6;
  for (uint32_t f = 2; f <= 40 && at <= n; ++f) {
    // Field 2 is bit 0x40 of m[1], field 10 bit 0x40 of m[2].
    if ((m[1 + (f - 1) / 8] & (0x80 >> ((f - 1) % 8))) == 0) continue;
    uint32_t size = 0;
    if (kFixed.count(f)) {
      size = kFixed.at(f);
    } else if (f == 23 || (f >= 37 && f <= 39)) {
      if (at + 2 > n) return {};
      // High byte first: 01 2C is 300 bytes.
      size = uint32_t{m[at]} << 8 | m[at + 1];
      at += 2;
    } else {
      if (at + 1 > n) return {};
      size = m[at++];
    }
    if (at + size > n) return {};
    out[f] = zel_test_to_hex(m + at, size);
    at += size;
  }
  return at == n ? out : std::map<uint32_t, std::string>{};
}
