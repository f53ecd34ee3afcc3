// The terminal's glyph code page (POSEncoding) as data. The rows below are
// written to be checked line by line against the code page; the 256-entry
// look-up tables the shaper and the decoders use are compiled from them.
#pragma once

#include <array>
#include <cstdint>

namespace zel_posencoding {

// Glyph codes with a meaning of their own.
inline constexpr uint8_t kNoGlyph = 0;        // also ends a glyph text
inline constexpr uint8_t kWordSpace = 1;
inline constexpr uint8_t kNonJoinerBlank = 2;
inline constexpr uint8_t kOpenGlyph = 20;     // the "(" shape
inline constexpr uint8_t kCloseGlyph = 21;    // the ")" shape
inline constexpr uint8_t kLineFeedGlyph = 42;
inline constexpr uint8_t kYehFirst = 179;
inline constexpr uint8_t kYehLast = 182;
inline constexpr uint8_t kCarriageReturnGlyph = 254;

// Windows-1256 bytes the rules below name.
inline constexpr uint8_t kNonJoiner = 0x9D;
inline constexpr uint8_t kAlefMaksura = 0xEC;

// ---------------------------------------------------------------------------
// Shaper: Windows-1256 byte to glyph code.

// A dual-joining letter has the forms initial, medial, final, isolated; a
// letter that joins only the letter before it has two: not joined, joined.
enum class Joining : uint8_t { kBeforeOnly, kDual };

struct LetterRow {
  uint8_t byte;
  Joining joining;
  uint8_t forms[4];
};

inline constexpr LetterRow kLetterRows[] = {
    {0xC2, Joining::kBeforeOnly, {70, 71}},       // alef with madda
    {0xC3, Joining::kBeforeOnly, {66, 67}},       // alef with hamza above
    {0xC5, Joining::kBeforeOnly, {66, 67}},       // alef with hamza below
    {0xC7, Joining::kBeforeOnly, {68, 69}},       // alef
    {0xC8, Joining::kDual, {72, 73, 74, 75}},     // beh
    {0x81, Joining::kDual, {76, 77, 78, 79}},     // peh
    {0xCA, Joining::kDual, {80, 81, 82, 83}},     // teh
    {0xCB, Joining::kDual, {84, 85, 86, 87}},     // theh
    {0xCC, Joining::kDual, {88, 89, 90, 91}},     // jeem
    {0x8D, Joining::kDual, {92, 93, 94, 95}},     // tcheh
    {0xCD, Joining::kDual, {96, 97, 98, 99}},     // hah
    {0xCE, Joining::kDual, {100, 101, 102, 103}}, // khah
    {0xCF, Joining::kBeforeOnly, {104, 105}},     // dal
    {0xD0, Joining::kBeforeOnly, {106, 107}},     // thal
    {0xD1, Joining::kBeforeOnly, {108, 109}},     // reh
    {0xD2, Joining::kBeforeOnly, {110, 111}},     // zain
    {0x8E, Joining::kBeforeOnly, {112, 113}},     // jeh
    {0xD3, Joining::kDual, {114, 115, 116, 117}}, // seen
    {0xD4, Joining::kDual, {118, 119, 120, 121}}, // sheen
    {0xD5, Joining::kDual, {122, 123, 124, 125}}, // sad
    {0xD6, Joining::kDual, {126, 127, 128, 129}}, // dad
    {0xD8, Joining::kDual, {130, 131, 132, 133}}, // tah
    {0xD9, Joining::kDual, {134, 135, 136, 137}}, // zah
    {0xDA, Joining::kDual, {138, 139, 140, 141}}, // ain
    {0xDB, Joining::kDual, {142, 143, 144, 145}}, // ghain
    {0xDD, Joining::kDual, {146, 147, 148, 149}}, // feh
    {0xDE, Joining::kDual, {150, 151, 152, 153}}, // qaf
    {0x98, Joining::kDual, {154, 155, 156, 157}}, // keheh
    {0xDF, Joining::kDual, {154, 155, 156, 157}}, // Arabic kaf
    {0x90, Joining::kDual, {158, 159, 160, 161}}, // gaf
    {0xE1, Joining::kDual, {162, 163, 164, 165}}, // lam
    {0xE3, Joining::kDual, {166, 167, 168, 168}}, // meem
    {0xE4, Joining::kDual, {169, 170, 171, 172}}, // noon
    {0xC4, Joining::kBeforeOnly, {173, 174}},     // waw with hamza
    {0xE6, Joining::kBeforeOnly, {173, 174}},     // waw
    {0xE5, Joining::kDual, {175, 176, 177, 178}}, // heh
    {0xC9, Joining::kDual, {175, 176, 177, 178}}, // teh marbuta
    {0xEC, Joining::kDual, {179, 180, 181, 182}}, // alef maksura
    {0xED, Joining::kDual, {179, 180, 181, 182}}, // yeh
    {0xC6, Joining::kDual, {183, 184, 185, 186}}, // yeh with hamza
};

struct CharRow {
  uint8_t byte;
  uint8_t code;
};

// Characters with one code whatever their neighbours. Code 0: no glyph.
inline constexpr CharRow kCharRows[] = {
    {0x0A, 42}, {0x0D, 254}, {' ', 1},    {0x9D, 2},   {'!', 11},  {'"', 23},
    {'#', 14},  {'%', 15},   {'&', 18},   {'\'', 22},  {'*', 39},  {'+', 8},
    {',', 24},  {'-', 7},    {'.', 36},   {'/', 10},   {':', 25},  {';', 26},
    {'<', 5},   {'=', 6},    {'>', 4},    {'?', 3},    {'@', 13},  {'^', 16},
    {'_', 19},  {'|', 17},   {'~', 12},   {0xAB, 33},  {0xBB, 34}, {0xD7, 9},
    {0xDC, 7},  {0xA1, 35},  {0xBF, 32},
    {'$', 0},   {'[', 0},    {'\\', 0},   {']', 0},    {'`', 0},   {'{', 0},
    {'}', 0},   {0x7F, 0},   {0x95, 0},
};

// Runs of characters whose code is the byte plus an offset.
struct OffsetRow {
  uint8_t first;
  uint8_t last;
  int16_t offset;
};

inline constexpr OffsetRow kLatinRows[] = {
    {'A', 'Z', 148},
    {'a', 'z', 90},
};
inline constexpr int16_t kLatinDigitOffset = -2;    // 46 to 55
inline constexpr int16_t kPersianDigitOffset = 8;   // 56 to 65

// How the shaper picks the code of a byte.
enum class ShapeKind : uint8_t {
  kFixed,       // codes[0]
  kDigit,       // codes[0] Latin shape, codes[1] Persian shape
  kDual,        // codes[] initial, medial, final, isolated
  kBeforeOnly,  // codes[0] not joined, codes[1] joined to the letter before
  kOpenParen,   // codes[0] when the next byte is below 0x80, else codes[1]
  kCloseParen,  // codes[0] when the previous byte is above 0x7F, else codes[1]
};

struct ShapeEntry {
  ShapeKind kind;
  uint8_t codes[4];
};

constexpr uint8_t offset_code(unsigned byte, int16_t offset) {
  return static_cast<uint8_t>(static_cast<int>(byte) + offset);
}

constexpr std::array<ShapeEntry, 256> build_shape_table() {
  std::array<ShapeEntry, 256> table{};
  // A byte found in no row is its own code.
  for (unsigned b = 0; b < 256; ++b) table[b] = {ShapeKind::kFixed, {static_cast<uint8_t>(b)}};
  for (const CharRow& row : kCharRows) table[row.byte] = {ShapeKind::kFixed, {row.code}};
  for (const OffsetRow& row : kLatinRows) {
    for (unsigned b = row.first; b <= row.last; ++b) {
      table[b] = {ShapeKind::kFixed, {offset_code(b, row.offset)}};
    }
  }
  for (unsigned b = '0'; b <= '9'; ++b) {
    table[b] = {ShapeKind::kDigit,
                {offset_code(b, kLatinDigitOffset), offset_code(b, kPersianDigitOffset)}};
  }
  table['('] = {ShapeKind::kOpenParen, {kOpenGlyph, kCloseGlyph}};
  table[')'] = {ShapeKind::kCloseParen, {kOpenGlyph, kCloseGlyph}};
  for (const LetterRow& row : kLetterRows) {
    const ShapeKind kind =
        row.joining == Joining::kDual ? ShapeKind::kDual : ShapeKind::kBeforeOnly;
    table[row.byte] = {kind, {row.forms[0], row.forms[1], row.forms[2], row.forms[3]}};
  }
  return table;
}

inline constexpr std::array<ShapeEntry, 256> kShapeTable = build_shape_table();

// ---------------------------------------------------------------------------
// Direction classes of Windows-1256 bytes.

inline constexpr uint16_t kRightToLeft = 0;
inline constexpr uint16_t kLeftToRight = 1;
inline constexpr uint16_t kNeutral = 2;

inline constexpr uint8_t kNeutralBytes[] = {' ', '(', ')', '-', '.', '/', ':'};

constexpr std::array<uint16_t, 256> build_direction_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = b >= 0x80 ? kRightToLeft : kLeftToRight;
  }
  table[0x0A] = kRightToLeft;
  table[kNonJoiner] = kLeftToRight;
  for (uint8_t b : kNeutralBytes) table[b] = kNeutral;
  return table;
}

inline constexpr std::array<uint16_t, 256> kDirectionTable = build_direction_table();

// ---------------------------------------------------------------------------
// Decoders: glyph code back to Windows-1256 (the text decoder and the byte
// mapper share these rows; each applies its own differences) and to ASCII.

// Every code from first to last decodes to byte.
struct DecodeRow {
  uint8_t first;
  uint8_t last;
  uint8_t byte;
};

inline constexpr OffsetRow kDecodeOffsetRows[] = {
    {187, 212, -90},   // a to z
    {213, 238, 108},   // A to Z, modulo 256
    {46, 55, 2},       // Latin digits
    {56, 65, -8},      // Persian digits
};

inline constexpr DecodeRow kDecodeRows[] = {
    {1, 1, ' '},        {2, 2, 0x9D},       {3, 3, '?'},        {4, 4, '>'},
    {5, 5, '<'},        {6, 6, '='},        {7, 7, '-'},        {8, 8, '+'},
    {9, 9, 0xD7},       {10, 10, '/'},      {11, 11, '!'},      {12, 12, '~'},
    {13, 13, '@'},      {14, 14, '#'},      {15, 15, '%'},      {16, 16, '^'},
    {17, 17, '|'},      {18, 18, '&'},      {19, 19, '_'},      {20, 20, '('},
    {21, 21, ')'},      {22, 22, '\''},     {23, 23, '"'},      {24, 24, ','},
    {25, 25, ':'},      {26, 26, ';'},      {32, 32, 0xBF},     {33, 33, 0xAB},
    {34, 34, 0xBB},     {35, 35, 0xA1},     {36, 36, '.'},      {39, 39, '*'},
    {42, 42, '\n'},
    {66, 67, 0xC3},     {68, 69, 0xC7},     {70, 71, 0xC2},
    {72, 75, 0xC8},     {76, 79, 0x81},     {80, 83, 0xCA},     {84, 87, 0xCB},
    {88, 91, 0xCC},     {92, 95, 0x8D},     {96, 99, 0xCD},     {100, 103, 0xCE},
    {104, 105, 0xCF},   {106, 107, 0xD0},   {108, 109, 0xD1},   {110, 111, 0xD2},
    {112, 113, 0x8E},
    {114, 117, 0xD3},   {118, 121, 0xD4},   {122, 125, 0xD5},   {126, 129, 0xD6},
    {130, 133, 0xD8},   {134, 137, 0xD9},   {138, 141, 0xDA},   {142, 145, 0xDB},
    {146, 149, 0xDD},   {150, 153, 0xDE},
    {154, 157, 0x98},   {158, 161, 0x90},   {162, 165, 0xE1},
    {166, 168, 0xE3},   {169, 172, 0xE4},   {173, 174, 0xE6},   {175, 178, 0xE5},
    {179, 182, 0xED},   {183, 186, 0xC6},
    {254, 254, '\r'},
};

// Entry 0: the code is in no row (no code decodes to NUL).
constexpr std::array<uint8_t, 256> build_decode_table() {
  std::array<uint8_t, 256> table{};
  for (const OffsetRow& row : kDecodeOffsetRows) {
    for (unsigned c = row.first; c <= row.last; ++c) table[c] = offset_code(c, row.offset);
  }
  for (const DecodeRow& row : kDecodeRows) {
    for (unsigned c = row.first; c <= row.last; ++c) table[c] = row.byte;
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kDecodeTable = build_decode_table();

// Glyph code to ASCII; a code in no row becomes "!".
inline constexpr OffsetRow kAsciiDecodeOffsetRows[] = {
    {187, 212, -90},
    {213, 238, 108},
    {46, 55, 2},
};

inline constexpr DecodeRow kAsciiDecodeRows[] = {
    {1, 1, ' '},   {42, 45, ' '}, {3, 3, '?'},   {5, 5, '<'},   {6, 6, '='},
    {7, 7, '-'},   {8, 8, '+'},   {9, 9, '*'},   {10, 10, '/'}, {15, 15, '%'},
    {24, 24, ','}, {25, 25, ':'}, {26, 26, ';'}, {27, 27, '.'}, {36, 36, '\''},
};

constexpr std::array<uint8_t, 256> build_ascii_decode_table() {
  std::array<uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = '!';
  for (const OffsetRow& row : kAsciiDecodeOffsetRows) {
    for (unsigned c = row.first; c <= row.last; ++c) table[c] = offset_code(c, row.offset);
  }
  for (const DecodeRow& row : kAsciiDecodeRows) {
    for (unsigned c = row.first; c <= row.last; ++c) table[c] = row.byte;
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kAsciiDecodeTable = build_ascii_decode_table();

// ASCII to glyph code without shaping; code 0: no glyph. It differs from the
// shaper for the apostrophe, the asterisk and the full stop.
inline constexpr OffsetRow kAsciiEncodeOffsetRows[] = {
    {'a', 'z', 90},
    {'A', 'Z', 148},
    {'0', '9', -2},
};

inline constexpr CharRow kAsciiEncodeRows[] = {
    {0x0A, 42}, {' ', 1},  {'\'', 36}, {'*', 9},  {'+', 8},  {',', 24}, {'-', 7},
    {'.', 27},  {'/', 10}, {':', 25},  {';', 26}, {'<', 5},  {'?', 3},
};

constexpr std::array<uint8_t, 256> build_ascii_encode_table() {
  std::array<uint8_t, 256> table{};
  for (const OffsetRow& row : kAsciiEncodeOffsetRows) {
    for (unsigned c = row.first; c <= row.last; ++c) table[c] = offset_code(c, row.offset);
  }
  for (const CharRow& row : kAsciiEncodeRows) table[row.byte] = row.code;
  return table;
}

inline constexpr std::array<uint8_t, 256> kAsciiEncodeTable = build_ascii_encode_table();

}  // namespace zel_posencoding
