// Selection lists and menus of the widget toolkit: the one-item-at-a-time
// list, the list menu of three rows and the grid menu of four cells that
// draw one level of the shell's menu tree, and the yes/no question over a
// full-screen picture. Touches come from the display's touch modules: page 1
// the grid cells (0-3), page 2 the list rows (4-6), page 3 the list's up and
// down arrows (8, 9). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "devices/display.h"

struct MenuRecord;

// The one-item-at-a-time list. `items` is a null-terminated list of at
// least one text; the list shows copies with their separators replaced and
// leaves the texts alone. *index is the item shown first (one outside the
// list starts at the nearest end) and receives the chosen one. 'D' and the
// down arrow go to the previous item, 'U' and the up arrow to the next, both
// wrapping; each key restarts the time-out. 0 with *index set (Enter), 4
// cancel, 10 time-out, and with list_keys 5, 6, 8 for 'W', 'X', 'Y'; 11 for
// an empty list.
ResultCode zel_widget_select(const char* title, const char* const* items, int32_t* index,
                             uint8_t list_keys, uint16_t font, uint32_t timeout_ms);

// The list menu: the menu's children three rows a page, then the input loop;
// *next_menu receives the id of the menu the shell shows next. The children
// look-up's failure is answered without drawing.
ResultCode zel_widget_show_menu(MenuRecord* menu, uint32_t* next_menu, uint32_t root_id,
                                uint8_t list_keys, uint8_t digit_keys, uint32_t timeout_ms);
// The grid menu: four cells a page, list keys off.
ResultCode zel_widget_show_grid_menu(MenuRecord* menu, uint32_t* next_menu, uint32_t root_id,
                                     uint8_t digit_keys, uint32_t timeout_ms);
// How a list-menu row shows its text (Windows-1256, "%d- title"): on one
// line when it fits; a row not selected is otherwise cut with an ellipsis,
// and the selected row wraps onto two lines, so that it is read whole. `cut`
// says the text lost its end (a selected text past two lines too).
struct MenuRowShape {
  int lines;
  bool cut;
};
MenuRowShape zel_widget_menu_row_shape(const char* text, bool selected);
// The text of the list-menu row of the child at `index` (from 0): "%d- title"
// with the 1-based number, cut to `size`.
void zel_widget_menu_row_text(uint32_t index, const MenuRecord* child, char* out, size_t size);
// Draw one page of the list or grid menu from the given children (a
// remembered selection at or past the end moves to the last child, with the
// last page shown) and flip; the flip result.
ResultCode zel_widget_draw_list_menu(MenuRecord* menu, MenuRecord* const* children,
                                     uint32_t count);
ResultCode zel_widget_draw_grid_menu(MenuRecord* menu, MenuRecord* const* children,
                                     uint32_t count);
// The input loop of both menus. A touch of a row or cell selects its child
// and enters it; keys go to the shell's menu handlers. Root menus 1 and 80
// share the date module's menu timer; display kind 3 waits ten times the
// time-out, kind 2 never times out and runs the idle work meanwhile. 0 (a
// handler ran or the menu is to be drawn again), 4 cancel, 10 time-out, and
// with list keys 5, 6, 8 and 7 for backspace.
ResultCode zel_widget_menu_loop(MenuRecord* menu, MenuRecord** children, uint32_t count,
                                uint32_t per_page, uint32_t* next_menu, uint32_t root_id,
                                uint8_t list_keys, uint8_t digit_keys, uint32_t timeout_ms,
                                uint8_t grid);
// One grid cell: the module's icon at its top-left corner and its label
// centred in its rectangle, in the small display font.
ResultCode zel_widget_draw_grid_item(TouchModule module);
// A question whose picture is the background: *answer 1 on Enter, 0 on
// backspace (result 0); 2 on cancel; 10 on a time-out (at once for 0).
ResultCode zel_widget_confirm_with_background_image(uint16_t background_id, const char* text,
                                                    uint8_t* answer, uint32_t timeout_ms);
