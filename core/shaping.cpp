// Persian shaping into the glyph encoding: every code comes from the tables
// of core/posencoding_tables.h; this file only picks forms from neighbours,
// resolves direction classes and reorders runs.
#include "core/shaping.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/debug.h"
#include "core/posencoding_tables.h"
#include "core/text_encoding.h"

namespace {

using namespace zel_posencoding;

struct ShapingState {
  // Written when the language changes, read by every print; atomic only to
  // keep the unlocked read defined.
  std::atomic<uint8_t> Default_Alignment{0};
  std::atomic<bool> persian_letters{false};
};

ShapingState& state() {
  static ShapingState instance;
  return instance;
}

constexpr uint8_t kSpace = ' ';

bool joins_forward(uint16_t previous) {
  return zel_str_KuvroEncoder_LetterIsConnectedToBeforeLetter(previous);
}

bool joins_backward(uint16_t next) {
  return zel_str_KuvroEncoder_LetterIsConnectedToAfterLetter(next);
}

// Reverses each maximal run of left-to-right positions of two or more glyphs.
void reverse_left_to_right_runs(uint8_t* glyphs, const uint16_t* classes, size_t count) {
  size_t start = 0;
  while (start < count) {
    if (classes[start] == ZEL_DIRECTION_RTL) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < count && classes[end] != ZEL_DIRECTION_RTL) ++end;
    if (end - start >= 2) std::reverse(glyphs + start, glyphs + end);
    start = end;
  }
}

// Shapes `source` (at most size - 1 characters, and the work area) into
// glyph codes and their direction classes in logical order; the count.
size_t shape(const char* source, size_t size, uint8_t persian_digits, uint8_t* glyphs,
             uint16_t* classes) {
  const size_t length = strnlen(source, ZEL_SHAPING_WORK_AREA);
  if (length == ZEL_SHAPING_WORK_AREA) {
    ZEL_LOG(ZEL_LOG_WARNING, "Text of more than %u characters cut",
            static_cast<unsigned>(ZEL_SHAPING_WORK_AREA - 1));
  }
  // The Latin-digit marks print nothing: the text is shaped without them,
  // each character remembering whether a mark keeps its digit Latin.
  uint8_t text[ZEL_SHAPING_WORK_AREA];
  bool latin[ZEL_SHAPING_WORK_AREA];
  size_t count = 0;
  bool in_latin = false;
  for (size_t i = 0; i < length && count < std::min(ZEL_SHAPING_WORK_AREA - 1, size - 1); ++i) {
    if (source[i] == ZEL_LATIN_DIGITS_BEGIN || source[i] == ZEL_LATIN_DIGITS_END) {
      in_latin = source[i] == ZEL_LATIN_DIGITS_BEGIN;
      continue;
    }
    text[count] = static_cast<uint8_t>(source[i]);
    latin[count++] = in_latin;
  }

  bool reported = false;
  for (size_t i = 0; i < count; ++i) {
    // The text's ends shape as if a space stood beyond them.
    const uint16_t previous = i == 0 ? kSpace : text[i - 1];
    const uint16_t next = i + 1 < count ? text[i + 1] : kSpace;
    uint16_t code = zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(
        previous, text[i], next, latin[i] ? 0 : persian_digits);
    // A marked run is ASCII as typed: its points are the Latin full stop,
    // not the Persian separator that reads as a middle dot.
    if (latin[i] && text[i] < 0x80 && kAsciiEncodeTable[text[i]] != kNoGlyph) {
      code = kAsciiEncodeTable[text[i]];
    }
    if (code == kNoGlyph) {
      // A 0 would end the glyph text and drop the rest of the line.
      if (!reported) ZEL_LOG(ZEL_LOG_WARNING, "No glyph for %02x: printed as a blank", text[i]);
      reported = true;
      code = kWordSpace;
    }
    glyphs[i] = static_cast<uint8_t>(code);
    classes[i] = zel_str_KuvroEncoder_bTxtReverse(text[i]);
  }

  return count;
}

// A left-to-right line in visual order with Latin digits. A line without
// Persian is already in that order, its neutrals where they stand (the colon
// of "Amount:" after its label). A line with Persian is the right-to-left
// order reversed whole: Persian reads in visual order and the runs reversed
// by the encoder come back to reading order.
ResultCode encode_left_to_right(char* out, const char* text, size_t size) {
  uint8_t glyphs[ZEL_SHAPING_WORK_AREA];
  uint16_t classes[ZEL_SHAPING_WORK_AREA];
  const size_t count = shape(text, size, 0, glyphs, classes);
  if (std::find(classes, classes + count, ZEL_DIRECTION_RTL) == classes + count) {
    std::memcpy(out, glyphs, count);
    std::memset(out + count, 0, size - count);
    return ZEL_OK;
  }
  const ResultCode result = zel_str_KuvroEncoder_encodeW1256ToKuvro(out, text, size, 0, 0);
  if (result != ZEL_OK) return result;
  return zel_str_KuvroEncoder_PubStrReverse(out);
}

}  // namespace

uint16_t zel_str_KuvroEncoder_ConvertLetterW1256ToKuvro(uint16_t previous, uint16_t current,
                                                        uint16_t next, uint8_t persian_digits) {
  if (current > 0xFF) return current;
  const ShapeEntry& entry = kShapeTable[current];
  const bool before = joins_forward(previous);
  const bool after = joins_backward(next);
  switch (entry.kind) {
    case ShapeKind::kFixed:
      return entry.codes[0];
    case ShapeKind::kDigit:
      return entry.codes[persian_digits ? 1 : 0];
    case ShapeKind::kDual:
      if (before && after) return entry.codes[1];   // medial
      if (before) return entry.codes[2];            // final
      if (after) return entry.codes[0];             // initial
      return entry.codes[3];                        // isolated
    case ShapeKind::kBeforeOnly:
      return entry.codes[before ? 1 : 0];
    case ShapeKind::kOpenParen:
      return entry.codes[next < 0x80 ? 0 : 1];
    case ShapeKind::kCloseParen:
      return entry.codes[previous > 0x7F ? 0 : 1];
  }
  return current;
}

bool zel_str_KuvroEncoder_LetterIsConnectedToBeforeLetter(uint16_t character) {
  return character >= 0x80 && character <= 0xFF &&
         kShapeTable[character].kind == ShapeKind::kDual;
}

bool zel_str_KuvroEncoder_LetterIsConnectedToAfterLetter(uint16_t character) {
  if (character < 0x80 || character > 0xFF) return false;
  const ShapeKind kind = kShapeTable[character].kind;
  return kind == ShapeKind::kDual || kind == ShapeKind::kBeforeOnly;
}

uint16_t zel_str_KuvroEncoder_bTxtReverse(uint8_t character) {
  return kDirectionTable[character];
}

ResultCode zel_str_KuvroEncoder_PubStrReverse(char* text) {
  if (text == nullptr) return ZEL_FAILURE;
  std::reverse(text, text + std::strlen(text));
  return ZEL_OK;
}

void zel_shaping_resolve_neutral_runs(uint16_t* classes, size_t count) {
  size_t start = 0;
  while (start < count) {
    if (classes[start] != ZEL_DIRECTION_NEUTRAL) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < count && classes[end] == ZEL_DIRECTION_NEUTRAL) ++end;
    const bool between_ltr = start > 0 && end < count && classes[start - 1] == ZEL_DIRECTION_LTR &&
                             classes[end] == ZEL_DIRECTION_LTR;
    std::fill(classes + start, classes + end, between_ltr ? ZEL_DIRECTION_LTR : ZEL_DIRECTION_RTL);
    start = end;
  }
}

ResultCode zel_str_KuvroEncoder_encodeW1256ToKuvro(char* out, const char* source, size_t size,
                                                   uint8_t persian_digits, uint8_t whole_reverse) {
  if (out == nullptr || source == nullptr || size == 0) return ZEL_FAILURE;
  uint8_t glyphs[ZEL_SHAPING_WORK_AREA];
  uint16_t classes[ZEL_SHAPING_WORK_AREA];
  const size_t count = shape(source, size, persian_digits, glyphs, classes);
  zel_shaping_resolve_neutral_runs(classes, count);
  if (whole_reverse) {
    std::reverse(glyphs, glyphs + count);
  } else {
    reverse_left_to_right_runs(glyphs, classes, count);
  }
  std::memcpy(out, glyphs, count);
  std::memset(out + count, 0, size - count);
  return ZEL_OK;
}

ResultCode zel_str_StringToPOSEncoding(const char* text, char* out, size_t out_size) {
  if (text == nullptr || out == nullptr || out_size == 0) return ZEL_FAILURE;
  const size_t size = std::min(strnlen(text, ZEL_SHAPING_WORK_AREA) + 1, out_size);
  if (state().Default_Alignment == ZEL_ALIGN_RIGHT) {
    return zel_str_KuvroEncoder_encodeW1256ToKuvro(out, text, size, 1, 0);
  }
  return encode_left_to_right(out, text, size);
}

ResultCode zel_str_AsciiToPOSEncoding(const char* ascii, char* out, size_t out_size) {
  if (ascii == nullptr || out == nullptr || out_size == 0) return ZEL_FAILURE;
  bool reported = false;
  size_t i = 0;
  for (; ascii[i] != '\0' && i + 1 < out_size; ++i) {
    const auto character = static_cast<uint8_t>(ascii[i]);
    uint8_t code = kAsciiEncodeTable[character];
    if (code == kNoGlyph) {
      if (!reported) {
        ZEL_LOG(ZEL_LOG_WARNING,
                "zel_str_ConvertAsciiEncodingToPOSEncoding: Undefined symbol: %02x", character);
      }
      reported = true;
      code = kWordSpace;
    }
    out[i] = static_cast<char>(code);
  }
  out[i] = '\0';
  return ZEL_OK;
}

uint8_t zel_str_getDefaultAlignment() { return state().Default_Alignment; }

void zel_str_setDefaultAlignment(uint8_t alignment) { state().Default_Alignment = alignment; }

bool zel_str_getPersianLetters() { return state().persian_letters; }

void zel_str_setPersianLetters(bool persian) { state().persian_letters = persian; }

ResultCode zel_Str_GetHorizontalAlignmentIndex(uint8_t alignment, uint16_t max_width,
                                               uint16_t width, uint16_t margin, uint16_t* start) {
  if (start == nullptr) return ZEL_FAILURE;
  *start = 0;
  const bool with_margin = alignment == ZEL_ALIGN_LEFT || alignment == ZEL_ALIGN_RIGHT;
  const uint32_t used_margin = with_margin ? margin : 0;
  if (uint32_t{width} + used_margin > max_width) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Message width is more than max width");
    return ZEL_FAILURE;
  }
  switch (alignment) {
    case ZEL_ALIGN_LEFT:
      *start = static_cast<uint16_t>(used_margin);
      break;
    case ZEL_ALIGN_RIGHT:
      *start = static_cast<uint16_t>(max_width - width - used_margin);
      break;
    default:
      *start = static_cast<uint16_t>((max_width - width) / 2);
      break;
  }
  return ZEL_OK;
}

void zel_shaping_reset_state() {
  state().Default_Alignment = 0;
  state().persian_letters = false;
}
