// The multi-line page: one screenful of named values with an optional hint
// box, waiting for a key or a scanned goods code; and the read-only views
// that page through a receipt, a list, one or two numbers, or a hint-box
// band. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/display.h"

inline constexpr size_t ZEL_MULTILINE_MAX_LINES = 60;

// One line of a page: the name is drawn on the right, the quantity text is
// the value shown beside it.
struct MultilineLine {
  char text[256];       // not drawn
  char name[64];
  char quantity[256];
  uint8_t encoded;      // 1: quantity is in the terminal's glyph encoding
  uint8_t alignment;    // 1 left or 2 right of the centre; see the page
  uint8_t highlight;    // non-zero: drawn in the highlight colour
  uint8_t cut;          // 1: only the first 30 bytes of the value
};

// A page of lines, and the whole text of the fixed scrollable view. A line
// count beyond the 60 lines held is cut to 60.
struct MultilineText {
  char title[256];
  char footer[128];     // when not empty, it takes the last line of a page
  int32_t line_count;
  uint16_t page_option; // the page's background id
  MultilineLine lines[ZEL_MULTILINE_MAX_LINES];
};

// Where an inline icon goes beside its hint text.
inline constexpr uint8_t ZEL_ICON_AFTER_TEXT = 1;
inline constexpr uint8_t ZEL_ICON_BEFORE_TEXT = 2;

struct IconPlacement {
  int32_t origin;       // 0
  int16_t margin;       // pixels between the icon and the text
  int16_t rise;         // pixels the icon stands above the text line
};

// An image of the display module's image store beside a hint text; the
// pixels belong to the image request it was made from.
struct InlineIcon {
  uint8_t width;
  uint8_t height;
  uint8_t kind;         // ZEL_ICON_AFTER_TEXT or ZEL_ICON_BEFORE_TEXT
  IconPlacement placement;
  const uint8_t* pixels;
};

struct HintEntry {
  InlineIcon icon;
  uint16_t kind;        // its low byte aligns the text
  int16_t gap;          // pixels after the entry
  char text[32];
};

// The box of up and down hints at the foot of a page: 275 x 29 pixels at
// x 22, at most two entries (down first).
inline constexpr size_t ZEL_HINT_BOX_ENTRIES = 2;
struct HintBox {
  int16_t x;
  uint16_t width;
  uint16_t height;
  uint8_t bottom_margin; // pixels between the box and the screen's foot
  uint8_t padding;
  uint8_t border;
  uint8_t count;
  HintEntry entries[ZEL_HINT_BOX_ENTRIES];
};

// One page of the receipt view: up to 5 label and value lines.
inline constexpr size_t ZEL_RECEIPT_PAGE_LINES = 5;
struct ReceiptPage {
  char labels[ZEL_RECEIPT_PAGE_LINES][256];
  char values[ZEL_RECEIPT_PAGE_LINES][256];
  int32_t line_count;
};

// Draws the page (background page_option, title, lines at y 70 + 25 i,
// footer at y 210, the hint box when it has entries) and waits through
// zel_widget_get_key_and_barcode_by_timeout for the yes key (*choice 1),
// 'C' (0), 'U', 'D', or with scanning 'c', '0' and a code scanned into
// scan_buffer ('b'); its result is answered, a flip failure before waiting.
// A line with a name ends up with alignment 2 (value ending at the centre),
// one without with 1 (value starting there); a line of another alignment
// and no name keeps it. These bytes of the caller's page are the only ones
// written, so a second drawing is the same.
ResultCode zel_widget_show_multiline(MultilineText* page, uint8_t* choice, uint8_t beep_flag,
                                     uint8_t yes_key, char* scan_buffer, size_t scan_size,
                                     uint8_t scan_enabled, uint32_t timeout_ms,
                                     const HintBox* hint_box, uint8_t ignored);
// Does nothing; 0.
ResultCode zel_widget_show_multiline_small_number(MultilineText* page, uint8_t* choice,
                                                  uint8_t beep_flag, uint8_t yes_key,
                                                  char* scan_buffer, size_t scan_size,
                                                  uint8_t scan_enabled, uint32_t timeout_ms,
                                                  const HintBox* hint_box, uint8_t ignored);

// The text of a receipt page: "value\n" for a line without label, else
// "label value\n". 0, or 2 with out empty when it does not fit in size.
ResultCode zel_widget_compose_receipt_page(const ReceiptPage* page, char* out, size_t size);
// Pages through the receipt, each page's lines right-aligned one under the
// other over background 6, with 'U' and 'D'; any other key ends it and is
// left in *last_key ('c' when none came). 0, also on the time-out; 2 without
// pages; a flip failure answers its code.
ResultCode zel_widget_show_receipt(const void* ignored, const ReceiptPage* pages,
                                   uint32_t page_count, uint8_t* last_key, uint32_t timeout_ms);
// Two 60-byte texts at a time, 'U' and 'D' moving by two: 0 on 'E', 4 on
// 'C' or without texts, 10 on the time-out.
ResultCode zel_widget_show_lines(const char (*lines)[60], uint32_t count, uint32_t timeout_ms);
// The title (highlighted) near the top and the text near the foot of the
// panel of background 10; the flip result.
ResultCode zel_widget_show_list(const char* title, const char* text);
// Renders the hint box's entries, with their inline icons, into one band
// of the screen's width from the box's x plus x_offset; 0 at once for an
// empty box, else the first failure of the glyph conversion or rendering.
ResultCode zel_widget_show_pos_text(const HintBox* hint_box, int16_t x_offset);
