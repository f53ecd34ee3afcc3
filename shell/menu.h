// The menu tree: the static menu table and the menu database.
#pragma once

#include <cstdint>

#include "core/result.h"

inline constexpr uint32_t ZEL_MENU_SETTINGS_ITEM = 1;
inline constexpr uint32_t ZEL_MENU_SUBMENU = 9;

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
