// Scrollable views over the multi-line page: a fixed text of up to 60 lines
// and a list that changes while it is shown (the goods-coupon purchase
// list), both with up and down hints when the material passes one page; and
// the goods-coupon list editor that changes that list. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/display.h"
#include "ui/multiline.h"

inline constexpr size_t ZEL_GOODS_LIST_MAX = 50;
inline constexpr size_t ZEL_SCAN_BUFFER_SIZE = 1024;

inline constexpr uint8_t ZEL_GOODS_UNIT_NONE = 0;
inline constexpr uint8_t ZEL_GOODS_BY_WEIGHT = 1;   // quantity in grams
inline constexpr uint8_t ZEL_GOODS_BY_COUNT = 5;

// One line of the changing list; the text, name, quantity and the four
// display bytes go to the page line as they stand.
struct GoodsEntry {
  char text[256];
  char name[64];
  char quantity[256];   // decimal: grams or a count
  char code[258];       // the goods code (barcode text)
  uint8_t unit_kind;    // ZEL_GOODS_UNIT_NONE, ZEL_GOODS_BY_WEIGHT or ZEL_GOODS_BY_COUNT
  uint8_t encoded;
  uint8_t alignment;
  uint8_t highlight;
  uint8_t cut;
};

// The changing list: the head of a MultilineText and up to 50 entries. A
// count beyond them is read as 50.
struct GoodsList {
  char title[256];
  char footer[128];
  int32_t count;
  uint16_t page_option;
  GoodsEntry entries[ZEL_GOODS_LIST_MAX];
};

// Draws one page and waits: zel_widget_show_multiline is the toolkit's page
// function. *choice comes in as 1 and says what the user did: 1 accepted,
// 0 cancelled, 'U', 'D', or another key or event.
using MultilinePageFunction = ResultCode (*)(MultilineText* page, uint8_t* choice,
                                             uint8_t beep_flag, uint8_t yes_key,
                                             char* scan_buffer, size_t scan_size,
                                             uint8_t scan_enabled, uint32_t timeout_ms,
                                             const HintBox* hint_box, uint8_t ignored);

// Changes the list after a page answered `result` (not accepted, cancelled,
// 'U' or 'D'); code holds what was scanned. *count is the list's entry
// count, *first_line the first entry shown.
using GoodsChangeHandler = ResultCode (*)(GoodsList* list, void* context, char* code,
                                          size_t code_size, uint8_t auto_scroll, int32_t* count,
                                          uint32_t lines_per_page, int32_t* first_line,
                                          uint8_t result);

// Pages through the text one line at a time with 'U' and 'D': 8 lines a page,
// 7 with a footer, one fewer again for the hint box shown when the lines do
// not fit and the time-out is not 0. 0 with *accepted 1 (yes key) or 0
// ('C'); any other answer of the page function (10 after its time-out) is
// returned with *accepted unchanged; 2 for a missing argument.
ResultCode zel_widget_show_multiline_scrollable(const MultilineText* text, uint8_t* accepted,
                                                uint8_t beep_flag, uint8_t yes_key,
                                                uint32_t timeout_ms,
                                                MultilinePageFunction page_function);

// The same over the changing list, 7 entries a page (6 with a footer), the
// hint box whenever the entries pass a page, scanning on; every other
// answer of a page goes to the change handler with the context and the
// handler flag, and the page is built again from the list.
ResultCode zel_widget_show_dynamic_multiline_scrollable(GoodsList* list, void* context,
                                                        uint8_t* accepted, uint8_t beep_flag,
                                                        uint8_t yes_key, uint8_t handler_flag,
                                                        uint32_t timeout_ms,
                                                        MultilinePageFunction page_function,
                                                        GoodsChangeHandler handler);

// The goods-coupon list editor, a GoodsChangeHandler whose context is the
// catalogue (a KalabargList, services/kalabarg.h). 'b' adds the scanned code,
// '0' a code chosen from the catalogue menu: a code already listed counts
// one more (by count) or asks its weight again (by weight); a new one asks
// its unit when the catalogue has none, then its weight, or counts 1. 'c'
// takes one off the last entry, removing it when it is by weight or its
// count is 1. The list never passes 50 entries: further new codes are
// ignored, as are codes longer than an entry holds. With auto_scroll the
// first line follows the list's end. 0; 2 when a scanned code is empty.
ResultCode zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function(
    GoodsList* list, void* goods_table, char* code, size_t code_size, uint8_t auto_scroll,
    int32_t* count, uint32_t lines_per_page, int32_t* first_line, uint8_t result);

// Fills an inline icon from an image request that zel_dis_get_image filled:
// its width and height (low bytes), the kind, the placement and the
// request's pixel buffer (which must outlive the icon). 2 for a missing
// argument.
ResultCode zel_widget_create_inline_icon(const ImageRequest* image, const IconPlacement* placement,
                                         uint8_t kind, InlineIcon* icon);
// The pixels of the hint box's two icons (images 1 and 2 of the image
// store); they must outlive the box that points at them.
inline constexpr size_t ZEL_HINT_ICON_PIXELS = 12 * 12 * 3;
struct HintImages {
  uint8_t up[ZEL_HINT_ICON_PIXELS];
  uint8_t down[ZEL_HINT_ICON_PIXELS];
};
// The standard box at the foot of a page: image 2 beside the down text,
// image 1 beside the up text (language keys), images read into `images`.
void zel_widget_build_hint_box(HintBox* box, HintImages* images, const char* down_key,
                               const char* up_key);
// Empties the box, then appends a copy of the down entry when first is 1
// and of the up entry when second is 1. 2 for a missing box or entry.
ResultCode zel_widget_hintbox_add_texts(uint8_t first, uint8_t second, HintBox* hint_box,
                                        const HintEntry* up, const HintEntry* down);
