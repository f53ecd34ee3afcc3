// The menu tree: the static menu table and the menu database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_MENU_SETTINGS_ITEM = 1;
inline constexpr uint32_t ZEL_MENU_SUBMENU = 9;
inline constexpr size_t ZEL_MENU_MAX_CHILDREN = 250;

// Display kinds of a menu.
inline constexpr uint32_t ZEL_MENU_KIND_PLAIN = 0;
inline constexpr uint32_t ZEL_MENU_KIND_BACKGROUND = 2;   // never times out, runs the idle work
inline constexpr uint32_t ZEL_MENU_KIND_LONG = 3;         // ten times the given time-out

// A menu node, as far as the toolkit, the dialogs and the settings read it.
struct MenuRecord {
  uint32_t id;
  MenuRecord* parent;
  uint32_t function_type;
  uint32_t display_kind;
  uint8_t hidden;
  MenuRecord** children;
  uint32_t child_count;
  char title[64];
  int32_t selected;
  int32_t first_visible;
  int32_t grid_page;
};

// The record of a menu id; null when there is none.
MenuRecord* zel_menu_get_menu(uint32_t id);

// Menu titles, selection state, the menu database and its updates.
ResultCode zel_menu_init();
struct MagCardData;
struct NetworkHandle;
// Runs the menu loop from a menu down to the chosen item's task.
ResultCode zel_menu_handle_to_tasks(uint32_t menu_id, MagCardData* card, NetworkHandle* handle,
                                    uint32_t timeout_ms);
// The visible children of a menu, highest priority first, into `capacity`
// slots; 0, or 257 when the menu has no visible child.
ResultCode zel_menu_get_children(MenuRecord* menu, MenuRecord** children, size_t capacity,
                                 uint32_t* count);

// The handlers of the menu screens. Each moves the selection state of the
// menu and answers the id of the menu the shell shows next.
uint32_t zel_menu_handle_enter(MenuRecord* menu, MenuRecord** children, uint32_t count);
uint32_t zel_menu_handle_exit(MenuRecord* menu);
uint32_t zel_menu_handle_back(MenuRecord* menu);
uint32_t zel_menu_handle_number(MenuRecord* menu, MenuRecord** children, uint32_t count,
                                uint32_t per_page, uint32_t number);
// Selection one row down or up, wrapping at the ends; answer 0.
ResultCode zel_menu_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page);
ResultCode zel_menu_handle_up(MenuRecord* menu, uint32_t count, uint32_t per_page);
// The next or previous page of a grid menu; answer 0.
ResultCode zel_menu_grid_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page);
ResultCode zel_menu_grid_handle_up(MenuRecord* menu);
