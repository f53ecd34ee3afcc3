// The font slots and the glyph renderers. The built-in fonts' glyphs are
// generated tables (devices/font_tables.h); this file only places them.
#include "devices/font.h"

#include <array>
#include <cstring>

#include "core/debug.h"
#include "core/shaping.h"
#include "devices/font_tables.h"
#include "storage/config.h"

namespace {

// Can't clash with a real glyph: glyph_count is a uint8_t, so the largest number that passes the
// glyph < glyph_count test is 254.
constexpr uint8_t kNoGlyph = 255;
constexpr int32_t kDefaultReceiptFont = 6;

// Every built-in font maps code c to glyph c for codes 0 to 238.
constexpr std::array<uint8_t, 256> build_code_map() {
  std::array<uint8_t, 256> map{};
  for (unsigned code = 0; code < 256; ++code) {
    // Codes 239 to 255 have no glyph and get the marker instead.
    map[code] = code < ZEL_FONT_GLYPH_COUNT ? static_cast<uint8_t>(code) : kNoGlyph;
  }
  return map;
}
// Kept at namespace scope because the font slots store its bare data() pointer, which has to stay
// valid as long as any slot uses it.
constexpr std::array<uint8_t, 256> kCodeMap = build_code_map();

// Heights count bands of 8 dot rows: 4 bands make a glyph 32 dots tall, the small font's 3 make 24
// and the big font's 7 make 56.
constexpr FontSlot kPrinterFont = {ZEL_FONT_PRINTER, ZEL_FONT_GLYPH_COUNT, 4, 39,
                                   kCodeMap.data(), zel_font_printer_widths,
                                   zel_font_printer_bitmaps};
constexpr FontSlot kSmallFont = {ZEL_FONT_SMALL, ZEL_FONT_GLYPH_COUNT, 3, 39, kCodeMap.data(),
                                 zel_font_small_widths, zel_font_small_bitmaps};
constexpr FontSlot kBigFont = {ZEL_FONT_BIG, ZEL_FONT_GLYPH_COUNT, 7, 51, kCodeMap.data(),
                               zel_font_big_widths, zel_font_big_bitmaps};

// A zeroed slot is an empty one: its null pointers make usable() refuse it. `current` stays below
// ZEL_FONT_SLOT_COUNT, because the setter checks the number before storing it, so it can index
// slots directly.
struct FontState {
  FontSlot slots[ZEL_FONT_SLOT_COUNT] = {};
  uint8_t current = ZEL_FONT_PRINTER;
};

FontState& state() {
  static FontState instance;
  return instance;
}

// Guards the renderers, because an empty slot can legally be the current one: no built-in font
// fills slots 0 to 3, yet they can be selected.
bool usable(const FontSlot* font) {
  return font != nullptr && font->code_map != nullptr && font->widths != nullptr &&
         font->bitmaps != nullptr && font->height > 0;
}

// The glyph of a code, or kNoGlyph.
uint8_t glyph_of(const FontSlot& font, uint8_t code) {
  const uint8_t glyph = font.code_map[code];
  // Folds a map entry beyond the font's glyph count into kNoGlyph, so callers have a single value
  // to test before they index widths or bitmaps.
  return glyph < font.glyph_count ? glyph : kNoGlyph;
}

// The cast matters where char is signed: code 200 would otherwise become -56 and index before the
// start of the map.
uint8_t code_at(const char* text, size_t index) { return static_cast<uint8_t>(text[index]); }

// Copies only the descriptor; the slot then shares the code map, width and bitmap tables with the
// built-in font.
ResultCode fill_slot(FontSlot* slot, const FontSlot& font) {
  if (slot == nullptr) return ZEL_FAILURE;
  if (slot->bitmaps == nullptr && slot->widths == nullptr) *slot = font;
  return ZEL_OK;
}

// One line of the wrap: codes [first, end) at line `line` of the pixmap.
ResultCode draw_line(const FontSlot& font, const char* text, size_t first, size_t end,
                     uint8_t* pixmap, uint16_t line, uint8_t alignment, uint16_t margin,
                     uint16_t width, uint16_t height) {
  const size_t band = static_cast<size_t>(line) * font.height;
  const size_t offset = band * width;
  const size_t size = (static_cast<size_t>(height) - band) * width;
  const size_t count = end - first < 0xFFFF ? end - first : 0xFFFF;
  return zel_font_OneLinePOSencodingToPixmap(&font, text + first, static_cast<uint16_t>(count),
                                             pixmap + offset, alignment, margin, width, size);
}

}  // namespace

ResultCode zel_font_initial_default_font() {
  FontState& s = state();
  // Clearing comes first because the fill functions skip a slot that already has bitmaps or
  // widths; without it a second call would keep the old contents.
  std::memset(s.slots, 0, sizeof s.slots);
  zel_defaultfonts_initPrinterFont(&s.slots[ZEL_FONT_PRINTER]);
  zel_defaultfonts_initPrinterSmallFont(&s.slots[ZEL_FONT_SMALL]);
  zel_defaultfonts_initPrinterBigFont(&s.slots[ZEL_FONT_BIG]);
  s.current = ZEL_FONT_PRINTER;
  return ZEL_OK;
}

ResultCode zel_defaultfonts_initPrinterFont(FontSlot* slot) {
  return fill_slot(slot, kPrinterFont);
}

ResultCode zel_defaultfonts_initPrinterSmallFont(FontSlot* slot) {
  return fill_slot(slot, kSmallFont);
}

ResultCode zel_defaultfonts_initPrinterBigFont(FontSlot* slot) {
  return fill_slot(slot, kBigFont);
}

ResultCode zel_defaultfonts_initDisplayFont_320x240(FontSlot*) { return ZEL_OK; }

ResultCode zel_defaultfonts_initDisplayFont_128x64(FontSlot*) { return ZEL_OK; }

ResultCode zel_defaultfonts_initFarsiNumbersFont_320x240(FontSlot*) { return ZEL_OK; }

ResultCode zel_defaultfonts_initFarsiNumbersFont_128x64(FontSlot*) { return ZEL_OK; }

// Points at the live slot. Selecting another font later doesn't change a pointer already taken,
// but initialising or resetting the fonts changes what it points to.
const FontSlot* zel_font_get_default_font() {
  FontState& s = state();
  return &s.slots[s.current];
}

ResultCode zel_font_set_default_font(uint8_t slot) {
  // Only the number is checked, not whether the slot holds a font. Selecting empty slot 0
  // succeeds; the failure appears later, when a text is measured or drawn.
  if (slot >= ZEL_FONT_SLOT_COUNT) return ZEL_FAILURE;
  state().current = slot;
  return ZEL_OK;
}

uint8_t zel_font_get_height() { return zel_font_get_default_font()->height; }

int32_t zel_font_get_selected_font() {
  // Preset before the lookup, whose result is ignored, so this value stands unless the call stores
  // another. The number is only reported; the current slot doesn't change.
  int32_t font = kDefaultReceiptFont;
  zel_config_get_number("configuration", "recfont", &font);
  return font;
}

ResultCode zel_font_get_width(const char* text, uint32_t* width) {
  if (text == nullptr || width == nullptr) return ZEL_FAILURE;
  *width = 0;
  const FontSlot* font = zel_font_get_default_font();
  if (!usable(font)) return ZEL_GENERIC_FAILURE;
  for (size_t i = 0; code_at(text, i) != 0; ++i) {
    const uint8_t code = code_at(text, i);
    // Tested before the glyph lookup, because these codes have map entries too and their table
    // widths would otherwise be added.
    if (code == ZEL_GLYPH_ALIGN_RIGHT || code == ZEL_GLYPH_ALIGN_CENTRE ||
        code == ZEL_GLYPH_ALIGN_LEFT) {
      continue;
    }
    const uint8_t glyph = glyph_of(*font, code);
    // The line feed needs its own test since code 42 maps to a glyph. Unlike the renderers, which
    // skip a code without a glyph, measuring stops here.
    if (code == ZEL_GLYPH_LINE_FEED || glyph == kNoGlyph) return ZEL_GENERIC_FAILURE;
    *width += font->widths[glyph];
  }
  return ZEL_OK;
}

ResultCode zel_font_OneLinePOSencodingToPixmap(const FontSlot* font, const char* text,
                                               uint16_t count, uint8_t* band,
                                               uint8_t alignment, uint16_t margin,
                                               uint16_t width, size_t band_size) {
  if (!usable(font) || text == nullptr || band == nullptr) return ZEL_FAILURE;
  if (static_cast<size_t>(font->height) * width > band_size) return ZEL_FAILURE;
  // First pass: the whole width must be known before the alignment can give the first column.
  uint32_t line_width = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t glyph = glyph_of(*font, code_at(text, i));
    if (glyph == kNoGlyph) {
      ZEL_LOG(ZEL_LOG_WARNING, " cannot use this font for requested message !, %x",
              code_at(text, i));
      continue;
    }
    line_width += font->widths[glyph];
  }
  const bool right_to_left = zel_str_getDefaultAlignment() == ZEL_ALIGN_RIGHT;
  uint16_t column = 0;
  // Clamped rather than cut to 16 bits: a width of 65600 would otherwise turn into 64 and seem to
  // fit.
  const uint16_t measured = static_cast<uint16_t>(line_width < 0xFFFF ? line_width : 0xFFFF);
  const ResultCode placed =
      zel_Str_GetHorizontalAlignmentIndex(alignment, width, measured, margin, &column);
  // Nothing has been written yet, so a line that cannot be placed leaves the pixmap untouched.
  if (placed != ZEL_OK) return placed;
  for (uint16_t n = 0; n < count; ++n) {
    // Only the order of the codes is reversed; columns still grow from the left. With 5 codes read
    // right to left, code 4 is drawn first, at the leftmost column.
    const uint16_t i = right_to_left ? static_cast<uint16_t>(count - 1 - n) : n;
    const uint8_t glyph = glyph_of(*font, code_at(text, i));
    if (glyph == kNoGlyph) continue;
    const uint8_t glyph_width = font->widths[glyph];
    // A glyph's bands lie one after another in the font but `width` bytes apart in the pixmap. For
    // glyph 10, band 2 of the printer font the source is (10 * 4 + 2) * 39 = 1638; at column 100
    // of a 384-wide pixmap the target is 2 * 384 + 100 = 868. The copy replaces what those columns
    // held.
    for (uint8_t b = 0; b < font->height; ++b) {
      const uint8_t* source =
          font->bitmaps + (static_cast<size_t>(glyph) * font->height + b) * font->cell_width;
      std::memcpy(band + static_cast<size_t>(b) * width + column, source, glyph_width);
    }
    column = static_cast<uint16_t>(column + glyph_width);
  }
  return ZEL_OK;
}

namespace {

// What a line feed that finds the pixmap full does.
enum class FullAtLineFeed : uint8_t { kFail, kDropRest };

// Scans the text once, holding back a pending line [start, i) and its width until a line feed, an
// overflow or the end of the text settles where it stops; draw_line then renders it. Alignment and
// margin are therefore those in force when the line ends, not when it begins.
ResultCode wrap(const char* text, uint8_t alignment, uint16_t margin, uint16_t width,
                uint16_t height, uint8_t* pixmap, uint16_t start_line, uint16_t* line_count,
                FullAtLineFeed full) {
  if (pixmap == nullptr || text == nullptr) return ZEL_FAILURE;
  const FontSlot* current = zel_font_get_default_font();
  if (!usable(current)) return ZEL_FAILURE;
  const FontSlot& font = *current;
  if (alignment == ZEL_ALIGN_CENTRE) margin = 0;
  // Whether line `line` still fits the pixmap.
  auto room_for = [&font, height](uint16_t line) {
    return static_cast<uint32_t>(font.height) * (line + 1u) <= height;
  };

  size_t start = 0;          // the pending line's first code
  uint32_t pending = 0;      // its width
  bool has_space = false;    // a space in the pending line, at `space`
  size_t space = 0;
  bool started_by_cut = false;
  uint16_t line = start_line;
  // Resets everything known about the pending line, so whatever the new line already contains must
  // be set after this call.
  auto next_line = [&](size_t first) {
    ++line;
    start = first;
    pending = 0;
    has_space = false;
    started_by_cut = false;
  };

  size_t i = 0;
  while (code_at(text, i) != 0) {
    const uint8_t code = code_at(text, i);
    const uint8_t glyph = glyph_of(font, code);
    if (glyph == kNoGlyph) {
      // The code stays inside the pending range, so the line renderer meets it again, logs it and
      // skips it there.
      ++i;
      continue;
    }
    if (code == ZEL_GLYPH_ALIGN_LEFT || code == ZEL_GLYPH_ALIGN_RIGHT ||
        code == ZEL_GLYPH_ALIGN_CENTRE) {
      alignment = code == ZEL_GLYPH_ALIGN_LEFT    ? ZEL_ALIGN_LEFT
                  : code == ZEL_GLYPH_ALIGN_RIGHT ? ZEL_ALIGN_RIGHT
                                                  : ZEL_ALIGN_CENTRE;
      // The margin isn't restored by a later left or right code; it stays 0 for the rest of this
      // text.
      if (code == ZEL_GLYPH_ALIGN_CENTRE) margin = 0;
      ++i;
      continue;
    }
    if (code == ZEL_GLYPH_LINE_FEED) {
      if (!room_for(line)) {
        if (full == FullAtLineFeed::kFail) return ZEL_FAILURE;
        // The closing step draws nothing either, as the same room test fails there, but the line
        // count is still reported.
        break;  // the pixmap is full: the rest of the text is dropped
      }
      const ResultCode drawn =
          draw_line(font, text, start, i, pixmap, line, alignment, margin, width, height);
      if (drawn != ZEL_OK) return drawn;
      next_line(i + 1);
      ++i;
      continue;
    }
    const uint8_t glyph_width = font.widths[glyph];
    // A line may fill the width exactly: with width 384, margin 10 and 360 pending, a glyph of 14
    // still fits and one of 15 forces a break.
    if (pending + glyph_width + margin <= width) {
      pending += glyph_width;
      if (code == ZEL_GLYPH_SPACE) {
        has_space = true;
        space = i;
      }
      ++i;
      continue;
    }
    // The scan goes on instead of stopping because a later line feed must still decide between
    // failing and dropping the rest.
    if (!room_for(line)) {   // no further line: the code is dropped
      ++i;
      continue;
    }
    // Break at this space, or move the last word down, or cut the word
    // that has no space before it: the next line then starts with this code.
    size_t end = i;
    // If "AB CD" overflows at D, the space at index 2 gives end 2 and resume 3: "AB" is drawn, and
    // C and D are measured again on the next line. The space at the break belongs to neither line.
    size_t resume = i;
    bool cut = false;
    if (code == ZEL_GLYPH_SPACE) {
      resume = i + 1;
    } else if (has_space) {
      end = space;
      resume = space + 1;
    } else {
      cut = true;
    }
    const ResultCode drawn =
        draw_line(font, text, start, end, pixmap, line, alignment, margin, width, height);
    if (drawn != ZEL_OK) return drawn;
    next_line(resume);
    i = resume;
    // The cut code is accepted without a width test and stepped over, so a glyph wider than the
    // whole line can't hold the scan in place.
    if (cut) {
      pending = glyph_width;
      started_by_cut = true;
      ++i;
    }
  }
  // Text ending in a line feed leaves nothing pending and so adds no empty line. A drawing failure
  // here isn't returned, unlike those in the loop: the line just goes uncounted.
  if ((pending > 0 || started_by_cut) && room_for(line) &&
      draw_line(font, text, start, i, pixmap, line, alignment, margin, width, height) == ZEL_OK) {
    ++line;
  }
  if (line_count != nullptr) *line_count = line;
  return ZEL_OK;
}

}  // namespace

ResultCode zel_font_wrap_to_pixmap(const char* text, uint8_t alignment, uint16_t margin,
                                   uint16_t width, uint16_t height, uint8_t* pixmap,
                                   uint16_t start_line, uint16_t* line_count) {
  return wrap(text, alignment, margin, width, height, pixmap, start_line, line_count,
              FullAtLineFeed::kFail);
}

ResultCode zel_font_wrap_to_pixmap_dropping(const char* text, uint8_t alignment, uint16_t margin,
                                            uint16_t width, uint16_t height, uint8_t* pixmap,
                                            uint16_t start_line, uint16_t* line_count) {
  return wrap(text, alignment, margin, width, height, pixmap, start_line, line_count,
              FullAtLineFeed::kDropRest);
}

ResultCode zel_font_POSencodingToPixmap(const char* text, uint8_t alignment, uint16_t margin,
                                        uint16_t width, uint16_t height, uint8_t* pixmap) {
  return zel_font_wrap_to_pixmap(text, alignment, margin, width, height, pixmap, 0, nullptr);
}

ResultCode zel_font_POSencodingToPixmap_LineNumbered(const char* text, uint8_t alignment,
                                                     uint16_t margin, uint16_t width,
                                                     uint16_t height, uint8_t* pixmap,
                                                     uint16_t start_line,
                                                     uint16_t* line_count) {
  return zel_font_wrap_to_pixmap(text, alignment, margin, width, height, pixmap, start_line,
                                 line_count);
}

// Applies the same width and margin limits as zel_font_POSencodingToPixmap, whatever the name
// suggests.
ResultCode zel_font_POSencodingToPixmapViolatePicWidth(const char* text, uint8_t alignment,
                                                       uint16_t margin, uint16_t width,
                                                       uint16_t height, uint8_t* pixmap) {
  return zel_font_wrap_to_pixmap(text, alignment, margin, width, height, pixmap, 0, nullptr);
}

// Until the fonts are initialised again, every slot is empty and wrapping a text fails.
void zel_font_reset_state() {
  FontState& s = state();
  std::memset(s.slots, 0, sizeof s.slots);
  s.current = ZEL_FONT_PRINTER;
}
