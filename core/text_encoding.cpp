// Text encoding conversions. The glyph decoders use the tables of
// core/posencoding_tables.h; the Iran System code page is the table below.
// The UTF-8 converter opens its iconv descriptor per call, so callers on
// different threads never share one.
#include "core/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/posencoding_tables.h"
#include "core/shaping.h"

namespace {

using namespace zel_posencoding;

// The UTF-8 converter writes at most this many bytes, however large the caller's buffer is.
constexpr size_t kUtf8OutputRoom = 512;

// ---------------------------------------------------------------------------
// Iran System to Windows-1256.

struct IranSystemRow {
  // An inclusive range of codes that all become one byte. The code page has separate codes for the
  // shapes of a letter, Windows-1256 has one: 0xE1 to 0xE4 all give 0xDA.
  uint8_t first;
  uint8_t last;
  uint8_t byte;
};

constexpr IranSystemRow kIranSystemRows[] = {
    {0x8A, 0x8A, 0xA1}, {0x8B, 0x8B, 0xDC}, {0x8C, 0x8C, 0xBF}, {0x8D, 0x8D, 0xC2},
    {0x8E, 0x8E, 0xC6}, {0x8F, 0x8F, 0xC1}, {0x90, 0x91, 0xC7}, {0x92, 0x93, 0xC8},
    {0x94, 0x95, 0x81}, {0x96, 0x97, 0xCA}, {0x98, 0x99, 0xCB}, {0x9A, 0x9B, 0xCC},
    {0x9C, 0x9D, 0x8D}, {0x9E, 0x9F, 0xCD}, {0xA0, 0xA1, 0xCE}, {0xA2, 0xA2, 0xCF},
    {0xA3, 0xA3, 0xD0}, {0xA4, 0xA4, 0xD1}, {0xA5, 0xA5, 0xD2}, {0xA6, 0xA6, 0x8E},
    {0xA7, 0xA8, 0xD3}, {0xA9, 0xAA, 0xD4}, {0xAB, 0xAC, 0xD5}, {0xAD, 0xAE, 0xD6},
    {0xAF, 0xAF, 0xD8}, {0xE0, 0xE0, 0xD9}, {0xE1, 0xE4, 0xDA}, {0xE5, 0xE8, 0xDB},
    {0xE9, 0xEA, 0xDD}, {0xEB, 0xEC, 0xDE}, {0xED, 0xEE, 0xDF}, {0xEF, 0xF0, 0x90},
    {0xF1, 0xF1, 0xE1}, {0xF3, 0xF3, 0xE1}, {0xF4, 0xF5, 0xE3}, {0xF6, 0xF7, 0xE4},
    {0xF8, 0xF8, 0xE6}, {0xF9, 0xFB, 0xE5}, {0xFC, 0xFE, 0xEC}, {0xFF, 0xFF, 0xA0},
};
constexpr uint8_t kIranSystemDigitFirst = 0x80;
constexpr uint8_t kIranSystemDigitLast = 0x89;
// One code for two letters. It is in no row, because a table entry holds a single byte;
// zel_str_iransystem_char_to_w1256 handles it before the lookup.
constexpr uint8_t kIranSystemLamAlef = 0xF2;
constexpr uint8_t kIranSystemBlank = 0xFF;
constexpr uint8_t kLam = 0xE1;
constexpr uint8_t kAlef = 0xC7;

constexpr std::array<uint8_t, 256> build_iransystem_table() {
  std::array<uint8_t, 256> table{};
  // A byte in no row is unchanged.
  for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
  for (unsigned b = kIranSystemDigitFirst; b <= kIranSystemDigitLast; ++b) {
    // The digits become ASCII digits: 0x80 - 0x50 = 0x30, which is "0", and 0x89 gives "9".
    table[b] = static_cast<uint8_t>(b - 0x50);
  }
  // Rows are applied over the identity values, so a later row would win where two overlap. None
  // touches the digits, as the first starts at 0x8A.
  for (const IranSystemRow& row : kIranSystemRows) {
    for (unsigned b = row.first; b <= row.last; ++b) table[b] = row.byte;
  }
  return table;
}

// Worked out by the compiler, so it needs no start-up step and can be read from several threads.
constexpr std::array<uint8_t, 256> kIranSystemTable = build_iransystem_table();

// ---------------------------------------------------------------------------

// Windows-1256 of a neighbour code, for the context rules of the decoder
// (0 for a code outside the table, which is below 0x80 like its "!").
uint8_t neighbour_byte(uint8_t code) { return kDecodeTable[code]; }

// The text decoder's byte for the code at `index`. Parentheses invert the
// shaper's mirroring with the same neighbour tests: "(" takes the closing
// shape before a Persian character and ")" takes the opening shape after
// one.
uint8_t decode_in_context(const uint8_t* glyphs, size_t index) {
  const uint8_t code = glyphs[index];
  // The start of the text counts as a space, so an opening parenthesis there has no letter before
  // it.
  const uint8_t previous = index == 0 ? kWordSpace : glyphs[index - 1];
  // Within the text even for the last code, where it reads the NUL; this is why the caller must
  // stop at the terminator and never pass its index.
  const uint8_t next = glyphs[index + 1];
  if (code == kOpenGlyph) return neighbour_byte(previous) > 0x7F ? ')' : '(';
  if (code == kCloseGlyph) return neighbour_byte(next) > 0x7F ? '(' : ')';
  // A yeh at the end of a word, with a space or the non-joining blank after it, becomes alef
  // maksura; elsewhere it goes through the table.
  if (code >= kYehFirst && code <= kYehLast &&
      (next == kWordSpace || next == kNonJoinerBlank)) {
    return kAlefMaksura;
  }
  const uint8_t byte = kDecodeTable[code];
  // A code without a table entry shows as "!", since a zero byte would end the result early.
  return byte != 0 ? byte : '!';
}

bool is_digit(uint8_t character) { return character >= '0' && character <= '9'; }

// How many source characters fit into `limit` bytes of reordered text: each
// character, a space before each line feed that is neither first nor last,
// and a space and the NUL at the end.
size_t reorder_fit(const uint8_t* source, size_t limit) {
  size_t count = 0;
  size_t line_feeds = 0;
  while (source[count] != '\0') {
    // A line feed is charged its extra space only when a character after it is considered, as only
    // then is it known not to be the last. The first character is exempt.
    const size_t next_line_feeds = line_feeds + (count >= 2 && source[count - 1] == '\n' ? 1 : 0);
    // The 2 stands for the closing space and the NUL. With limit 7, "ab", a line feed and "cd"
    // give 4: a, b, space, line feed, c, space and NUL fill the 7 bytes, and "d" no longer fits.
    if (count + 1 + next_line_feeds + 2 > limit) break;
    ++count;
    line_feeds = next_line_feeds;
  }
  return count;
}

// Reverses each left-to-right run of two or more characters except one that
// makes up a whole line.
void reverse_runs_within_lines(uint8_t* text, const uint16_t* classes, size_t count) {
  size_t start = 0;
  while (start < count) {
    if (classes[start] != ZEL_DIRECTION_LTR) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < count && classes[end] == ZEL_DIRECTION_LTR) ++end;
    // The text always ends with a right-to-left space, so end < count and
    // text[end + 1] is at most the NUL.
    const bool starts_line = start == 0 || text[start - 1] == '\n';
    // The line feed is looked for one place beyond the run because the reordering put a space
    // before it, and that space ended the run.
    const bool ends_line = text[end + 1] == '\0' || text[end + 1] == '\n';
    // A line holding nothing but "abc" stays readable as it is, while "abc" beside Persian text on
    // the same line turns into "cba".
    if (end - start >= 2 && !(starts_line && ends_line)) {
      std::reverse(text + start, text + end);
    }
    start = end;
  }
}

// Closes the descriptor however the conversion ends.
struct IconvHandle {
  // Owned by one handle only: a copy would close the same descriptor a second time.
  iconv_t descriptor;
  ~IconvHandle() {
    if (descriptor != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor);
  }
};

}  // namespace

// Keeps the order of the codes and writes one byte for each. Returns the length without the NUL,
// or 0 with nothing written when a pointer is null or there is no room at all.
size_t zel_str_convert_posencoding_to_w1256(const char* glyphs, char* out, size_t out_size) {
  if (glyphs == nullptr || out == nullptr || out_size == 0) return 0;
  const auto* codes = reinterpret_cast<const uint8_t*>(glyphs);
  size_t i = 0;
  // A cut does not change the last byte kept, because its right neighbour is read from the glyphs
  // and not from the output.
  for (; codes[i] != 0 && i + 1 < out_size; ++i) {
    out[i] = static_cast<char>(decode_in_context(codes, i));
  }
  out[i] = '\0';
  return i;
}

uint8_t zel_str_kuvro_to_w1256_byte(uint8_t code) {
  if (code == kNoGlyph) return ' ';
  const uint8_t byte = kDecodeTable[code];
  // A code the table cannot decode, and the carriage return glyph, come back unchanged with a
  // warning, so the text keeps its length and order.
  if (byte == 0 || code == kCarriageReturnGlyph) {
    ZEL_LOG(ZEL_LOG_WARNING, "Invalid character: %02x", code);
    return code;
  }
  return byte;
}

ResultCode zel_str_kuvro_to_w1256(const char* glyphs, char* out, size_t out_size) {
  if (glyphs == nullptr || out == nullptr || out_size == 0) return ZEL_FAILURE;
  char work[ZEL_SHAPING_WORK_AREA];
  // Reads no further than the work area, so an overlong or unterminated input is cut instead of
  // being followed to its end.
  const size_t length = strnlen(glyphs, ZEL_SHAPING_WORK_AREA);
  if (length == ZEL_SHAPING_WORK_AREA) {
    ZEL_LOG(ZEL_LOG_WARNING, "Glyph text of more than %u codes cut",
            static_cast<unsigned>(ZEL_SHAPING_WORK_AREA - 1));
  }
  const size_t count = std::min(length, ZEL_SHAPING_WORK_AREA - 1);
  for (size_t i = 0; i < count; ++i) {
    work[i] = static_cast<char>(zel_str_kuvro_to_w1256_byte(static_cast<uint8_t>(glyphs[i])));
  }
  work[count] = '\0';
  // The bytes are decoded first and put in order afterwards, since the direction rules work on
  // Windows-1256 characters and not on glyph codes.
  return zel_str_KuvroEncoder_reverseW1256(out, out_size, work);
}

ResultCode zel_str_KuvroEncoder_reverseW1256(char* destination, size_t destination_size,
                                             const char* source) {
  if (destination == nullptr || source == nullptr || destination_size == 0) return ZEL_FAILURE;
  // Pure ASCII needs no reordering and is copied without the closing space that the path below
  // adds. An empty text ends here too, so s[1] can be read further down.
  if (zel_str_is_ascci_string(source)) {
    zel_str_copy(destination, destination_size, source);
    return ZEL_OK;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  if (s[1] == '\0') {
    // The character only with room for its terminator, as every cut text.
    const size_t kept = destination_size > 1 ? 1 : 0;
    std::memcpy(destination, source, kept);
    destination[kept] = '\0';
    return ZEL_OK;
  }

  // The output must also fit the two local arrays, so a larger destination gains nothing beyond
  // the work area.
  const size_t limit = std::min(destination_size, ZEL_SHAPING_WORK_AREA);
  const size_t count = reorder_fit(s, limit);
  if (s[count] != '\0') {
    ZEL_LOG(ZEL_LOG_WARNING, "Text cut to %u characters", static_cast<unsigned>(count));
  }
  // Two characters need a limit of 4, with the closing space and the NUL. A destination of 3 bytes
  // therefore receives one character and no space.
  if (count < 2) {
    // Too little room to reorder: what fits, as it is.
    const size_t kept = std::min(count, destination_size - 1);
    std::memcpy(destination, source, kept);
    destination[kept] = '\0';
    return ZEL_OK;
  }

  uint8_t text[ZEL_SHAPING_WORK_AREA];
  uint16_t classes[ZEL_SHAPING_WORK_AREA];
  // The first and the last character are handled outside the loop, which is what leaves a line
  // feed in either place without a space before it.
  text[0] = s[0];
  classes[0] = zel_str_KuvroEncoder_bTxtReverse(s[0]);
  size_t j = 1;
  for (size_t i = 1; i + 1 < count; ++i) {
    if (s[i] == '\n') {
      text[j] = ' ';
      classes[j] = ZEL_DIRECTION_RTL;
      ++j;
    }
    // Digits and minus signs that follow right-to-left text stay with it.
    const bool follows_rtl = classes[j - 1] == ZEL_DIRECTION_RTL && (is_digit(s[i]) || s[i] == '-');
    // The class given here is what the next character sees as its predecessor, so the rule carries
    // along a whole number: after a Persian letter, "1", "2" and "-" in turn become right-to-left.
    classes[j] = follows_rtl ? ZEL_DIRECTION_RTL : zel_str_KuvroEncoder_bTxtReverse(s[i]);
    text[j] = s[i];
    ++j;
  }
  text[j] = s[count - 1];
  classes[j] = zel_str_KuvroEncoder_bTxtReverse(s[count - 1]);
  ++j;
  // This space closes the last run, and reverse_runs_within_lines depends on it to stay inside the
  // text.
  text[j] = ' ';
  classes[j] = ZEL_DIRECTION_RTL;
  ++j;
  text[j] = '\0';

  // Must come before the reversal, which looks only for the left-to-right class and would
  // otherwise split runs at characters whose direction is still open.
  zel_shaping_resolve_neutral_runs(classes, j);
  reverse_runs_within_lines(text, classes, j);
  // j + 1 bytes, the NUL included, stay within the limit that reorder_fit counted with.
  std::memcpy(destination, text, j + 1);
  return ZEL_OK;
}

bool zel_str_is_ascci_string(const char* text) {
  // Null counts as ASCII, so callers that go on to read the text check for it themselves.
  if (text == nullptr) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<uint8_t>(*p) >= 0x80) return false;
  }
  return true;
}

ResultCode zel_str_convert_posencoding_to_ascii(const char* glyphs, char* out, size_t out_size) {
  if (glyphs == nullptr || out == nullptr || out_size == 0) return ZEL_FAILURE;
  const size_t length = std::strlen(glyphs);
  const size_t count = std::min(length, out_size - 1);
  for (size_t k = 0; k < count; ++k) {
    // Takes the codes from the end backwards, so the result is reversed. When room is short the
    // first glyphs are lost: three codes into 3 bytes give the third, then the second.
    out[k] = static_cast<char>(kAsciiDecodeTable[static_cast<uint8_t>(glyphs[length - 1 - k])]);
  }
  out[count] = '\0';
  return ZEL_OK;
}

// Besides null and no text, a single word space counts as empty, with or without one line feed
// glyph after it. Two spaces do not.
bool zel_str_is_empty_kuvro_string(const char* glyphs) {
  if (glyphs == nullptr || glyphs[0] == '\0') return true;
  if (glyphs[0] != static_cast<char>(kWordSpace)) return false;
  return glyphs[1] == '\0' || (glyphs[1] == static_cast<char>(kLineFeedGlyph) && glyphs[2] == '\0');
}

// Returns how many bytes of `out` were filled, 1 or 2; both must exist whatever the code. The
// digit flag is optional.
size_t zel_str_iransystem_char_to_w1256(uint8_t code, char out[2], uint8_t* is_digit) {
  if (is_digit != nullptr) {
    *is_digit = code >= kIranSystemDigitFirst && code <= kIranSystemDigitLast ? 1 : 0;
  }
  if (code == kIranSystemLamAlef) {
    out[0] = static_cast<char>(kLam);
    out[1] = static_cast<char>(kAlef);
    return 2;
  }
  out[0] = static_cast<char>(kIranSystemTable[code]);
  return 1;
}

// `length` is the number of source codes on entry and of bytes written on return. No NUL is looked
// for or added. The buffers must not overlap, since a lam-alef grows to two bytes and would
// overwrite codes not yet read.
ResultCode zel_str_encode_iransystem_to_w1256(char* out, size_t out_size, const char* source,
                                              uint32_t* length, uint8_t blank) {
  if (out == nullptr || source == nullptr || length == nullptr) return ZEL_FAILURE;
  size_t written = 0;
  for (uint32_t i = 0; i < *length; ++i) {
    const auto code = static_cast<uint8_t>(source[i]);
    char character[2];
    const size_t bytes = zel_str_iransystem_char_to_w1256(code, character, nullptr);
    // Replaces the no-break space 0xA0 of the table by a plain one when the caller asks for it.
    if (code == kIranSystemBlank && blank) character[0] = ' ';
    // A pair goes in whole or not at all: with 3 of 4 bytes used, a lam-alef ends the conversion
    // at 3.
    if (written + bytes > out_size) break;
    std::memcpy(out + written, character, bytes);
    written += bytes;
  }
  *length = static_cast<uint32_t>(written);
  return ZEL_OK;
}

// Adds no NUL and reports no length, so a caller that wants a C string clears the buffer
// beforehand and leaves a byte free.
ResultCode zel_str_convert_utf8_to_w1256(const char* utf8, char* out, size_t out_size) {
  if (utf8 == nullptr || out == nullptr) return ZEL_FAILURE;
  const IconvHandle handle{iconv_open("cp1256", "UTF-8")};
  if (handle.descriptor == reinterpret_cast<iconv_t>(-1)) {
    ZEL_LOG(ZEL_LOG_WARNING, "iconv open error %d", errno);
    return ZEL_FAILURE;
  }
  char* input = const_cast<char*>(utf8);   // iconv does not write through it
  size_t input_left = std::strlen(utf8);
  char* output = out;
  size_t output_left = std::min(out_size, kUtf8OutputRoom);
  const size_t result = iconv(handle.descriptor, &input, &input_left, &output, &output_left);
  // Malformed UTF-8, a character that Windows-1256 lacks and a full output all end here; the part
  // converted before that may already be in `out`.
  if (result == static_cast<size_t>(-1)) {
    ZEL_LOG(ZEL_LOG_WARNING, "iconv conversion error %d", static_cast<int>(result));
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_str_convert_utf_number_to_persian(const char* utf8, char* out, size_t out_size) {
  if (utf8 == nullptr || out == nullptr) return ZEL_FAILURE;
  size_t written = 0;
  bool latin = false;
  for (const char* p = utf8; *p != '\0'; ++p) {
    const auto character = static_cast<uint8_t>(*p);
    // The marks switch the mode and are not copied. Digits between them stay Latin; other
    // characters are the same in both modes.
    if (*p == ZEL_LATIN_DIGITS_BEGIN || *p == ZEL_LATIN_DIGITS_END) {
      latin = *p == ZEL_LATIN_DIGITS_BEGIN;
      continue;
    }
    if (is_digit(character) && !latin) {
      if (written + 2 > out_size) break;
      // The UTF-8 form of the Persian digits, U+06F0 onwards: "3" becomes 0xDB 0xB3. Each takes
      // two bytes, so the room for both is checked first and no digit is halved.
      out[written++] = static_cast<char>(0xDB);
      out[written++] = static_cast<char>(0xB0 + (character - '0'));
    } else {
      if (written + 1 > out_size) break;
      out[written++] = *p;
    }
  }
  return ZEL_OK;
}

ResultCode zel_str_drop_latin_digit_marks(const char* text, char* out, size_t out_size) {
  if (text == nullptr || out == nullptr || out_size == 0) return ZEL_FAILURE;
  size_t written = 0;
  // The result is never longer than the text, and writing never gets ahead of reading, so `out`
  // may be the same buffer as `text`.
  for (const char* p = text; *p != '\0' && written + 1 < out_size; ++p) {
    if (*p != ZEL_LATIN_DIGITS_BEGIN && *p != ZEL_LATIN_DIGITS_END) out[written++] = *p;
  }
  out[written] = '\0';
  return ZEL_OK;
}
