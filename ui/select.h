// Selection lists and menus of the widget toolkit.
#pragma once

#include <cstdint>

#include "core/result.h"

// The one-item-at-a-time list. `items` is a null-terminated list of texts,
// which the list may change in place; *index is the item shown first and
// receives the chosen one. 0 with *index set (Enter), 4 cancel, 10 time-out,
// and with list_keys set 5, 6, 8 for the navigation keys.
ResultCode zel_widget_select(const char* title, char** items, int32_t* index, uint8_t list_keys,
                             uint16_t font, uint32_t timeout_ms);

struct MenuRecord;

// The list menu and its input loop, 3 rows a page; *next_menu receives the
// menu id the shell shows next.
ResultCode zel_widget_show_menu(MenuRecord* menu, uint32_t* next_menu, uint32_t root_id,
                                uint8_t list_keys, uint8_t digit_keys, uint32_t timeout_ms);
