// The menu tree: one node record for the 228 static menus (shell/menu_def.h)
// and the up to 500 menus of the menu database, the look-up of a node's
// visible children, the key handlers the toolkit's menu screens call, and the
// menu loop that follows submenus down to the item it runs. Main thread only:
// the tree has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/financial.h"

inline constexpr uint32_t ZEL_MENU_STATIC_COUNT = 228;
inline constexpr uint32_t ZEL_MENU_DYNAMIC_MAX = 500;
inline constexpr size_t ZEL_MENU_MAX_CHILDREN = 250;

// Function types (what the dispatcher does with a node) that the shell and
// the toolkit test by name; the whole list is the dispatcher's table.
inline constexpr uint32_t ZEL_MENU_SETTINGS_ITEM = 1;
inline constexpr uint32_t ZEL_MENU_DYNAMIC_ITEM = 4;
inline constexpr uint32_t ZEL_MENU_EXIT = 5;
inline constexpr uint32_t ZEL_MENU_SUBMENU = 9;
inline constexpr uint32_t ZEL_MENU_BACK = 10;
inline constexpr uint32_t ZEL_MENU_LAST_FUNCTION_TYPE = 27;

// Display kinds of a menu. Every static node is kind 1.
inline constexpr uint32_t ZEL_MENU_KIND_PLAIN = 0;        // exit goes back one level
inline constexpr uint32_t ZEL_MENU_KIND_NORMAL = 1;       // exit leaves the tree
inline constexpr uint32_t ZEL_MENU_KIND_BACKGROUND = 2;   // never times out, runs the idle work
inline constexpr uint32_t ZEL_MENU_KIND_LONG = 3;         // ten times the given time-out; stays

// Menus other modules open by id.
inline constexpr uint32_t ZEL_MENU_NONE = 0;
inline constexpr uint32_t ZEL_MENU_SERVICES = 1;
inline constexpr uint32_t ZEL_MENU_ULMIR = 80;
inline constexpr uint32_t ZEL_MENU_MAIN = 82;
inline constexpr uint32_t ZEL_MENU_SHORTCUT = 213;
inline constexpr uint32_t ZEL_MENU_DEVELOPER = 221;
inline constexpr uint32_t ZEL_MENU_CONTACTLESS = 225;

struct MagCardData;
struct NetworkHandle;

// One node of the tree.
struct MenuRecord {
  uint32_t id;              // 0-227 static, 228 + position for a database menu
  MenuRecord* parent;       // the roots point to node 0, node 0 to itself
  uint32_t permission;      // role needed to enter, 0-7 (0: anybody)
  uint32_t function_type;   // 0-27, see the dispatcher
  uint32_t parameter;       // transaction type, settings item, report subtype...
  int64_t amount;           // rials (or a ticket count); 0 when none
  uintptr_t extra;          // static: a further value; database menus: their DynamicMenuRow
  uint8_t hidden;           // 1: left out of the parent's list
  uint32_t display_kind;
  int32_t priority;         // higher first among siblings
  uint32_t destination;     // network destination of the item's transaction
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN];   // static children, stored order
  int32_t child_count;
  char title[64];
  int32_t selected;         // index of the highlighted child
  int32_t first_visible;    // index of the first child on screen
  int32_t grid_page;        // from 1 when shown as a grid
  char parent_name[128];    // database menus: the parent as the database names it
};

// What a database menu carries besides its node.
struct DynamicMenuRow {
  char id[128];
  uint8_t second_receipt;
  char account[220];
  char company_id[30];
  char invoice[41];
  FinancialAskFunction ask_function;   // null when the item names none
  uint8_t mark;             // chosen in a cash-register run
};

// The database menus: node i has id 228 + i and row i; `count` are loaded.
struct DynamicMenuStore {
  MenuRecord menus[ZEL_MENU_DYNAMIC_MAX];
  int32_t count;
  DynamicMenuRow rows[ZEL_MENU_DYNAMIC_MAX];
};
DynamicMenuStore* zel_menu_dynamic_store();
// Empties the store (every node and row zero, count 0), for tests and
// before a reload.
void zel_menu_dynamic_clear_store();
// The number of loaded database menus (never above 500).
uint32_t zel_menu_dynamic_count();
// The row of a database menu; null for a static node.
DynamicMenuRow* zel_menu_dynamic_row(const MenuRecord* menu);

// The node of an id: static ids from the static table, others from the
// loaded database menus; null for an id past the loaded ones.
MenuRecord* zel_menu_get_menu(uint32_t id);
// The node, and in *number_keys whether digit keys select lines in it
// ("numkeye" 0: never; 1: everywhere but the services menu; else always).
MenuRecord* zel_menu_get_by_id(uint32_t id, uint8_t* number_keys);
// The visible children: the static ones in stored order, then the database
// menus under the node, at most `capacity` (and 250), sorted by priority,
// higher first, equal ones keeping that order. 0, or 257 when none is
// visible or the node is missing (*count 0).
ResultCode zel_menu_get_children(MenuRecord* menu, MenuRecord** children, size_t capacity,
                                 uint32_t* count);

// Titles of the static menus, selection state reset; the menu database
// follows.
ResultCode zel_menu_init();
// Selection state back to its start for every node, the static menus a
// loop of database items only hid shown as before, no item marked, and the
// second-version credit-purchase menus hidden again; 0.
ResultCode zel_menu_reset();
// Shows menu `start_id` and follows the choices: submenus are shown, an item
// runs through the dispatcher. With a card the item's result ends the loop;
// without one its parent menu shows again. An item of amount 0 runs with
// `amount`. `dynamic_only` hides the static children of the shown menu;
// `mark` marks the chosen database item (a single child standing in for its
// parent). Answers the last item's result, 4 when the tree is left, or the
// menu screen's failure (257 for a menu id that names no node).
ResultCode zel_menu_show_and_do_tasks(uint32_t start_id, MagCardData* card, NetworkHandle* handle,
                                      uint32_t timeout_ms, int64_t amount, uint8_t dynamic_only,
                                      uint8_t mark);
// The loop with amount 0 and no flags, then zel_menu_reset.
ResultCode zel_menu_handle_to_tasks(uint32_t menu_id, MagCardData* card, NetworkHandle* handle,
                                    uint32_t timeout_ms);

// The handlers of the menu screens. Each moves the selection state of the
// menu and answers the id of the menu shown next (0 for a null menu).
// Enter: the selected child when its permission is granted, else the menu.
uint32_t zel_menu_handle_enter(MenuRecord* menu, MenuRecord** children, uint32_t count);
// Cancel or time-out, by display kind: 2 climbs its kind-2 ancestors, 3
// stays, 0 goes to the parent, any other kind leaves the tree (0).
uint32_t zel_menu_handle_exit(MenuRecord* menu);
// The parent (selection cleared), or the menu itself for display kind 3.
uint32_t zel_menu_handle_back(MenuRecord* menu);
// Digit 1..count selects that line, scrolls it into view and enters it.
uint32_t zel_menu_handle_number(MenuRecord* menu, MenuRecord** children, uint32_t count,
                                uint32_t per_page, uint32_t number);
// Selection one row down or up, wrapping at the ends; 0 (257 for no menu).
ResultCode zel_menu_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page);
ResultCode zel_menu_handle_up(MenuRecord* menu, uint32_t count, uint32_t per_page);
// The next or previous page of a grid menu; 0 (257 for no menu).
ResultCode zel_menu_grid_handle_down(MenuRecord* menu, uint32_t count, uint32_t per_page);
ResultCode zel_menu_grid_handle_up(MenuRecord* menu);

// Sets the hidden flag of every loaded database menu whose id begins with
// `prefix` (exactly, case-sensitive); 0.
ResultCode zel_menu_set_hidden_by_prefix(const char* prefix, uint8_t hidden);
// Shows and hides nodes by the configuration and moves the operator top-up
// menus between their two parents; the menu loop runs it before every
// screen.
void zel_menu_apply_feature_switches();
// The hidden flag of a node (nothing for an id that names none).
void zel_menu_set_hidden(uint32_t id, uint8_t hidden);
// Makes `parent_id` the node's parent: out of the old parent's children (the
// others keep their order), appended to the new one's (while it has room).
// Nothing when it is there already.
void zel_menu_move_to_parent(uint32_t id, uint32_t parent_id);
// Of a top-up menu (9, 17, 25 or 33): every child hidden, then the children
// whose amounts its configured list names shown; 33 keeps its free-amount
// item (the last child).
void zel_menu_apply_topup_amounts(uint32_t menu_id);
// The hidden flag of every static child of a menu.
void zel_menu_set_children_hidden(uint32_t menu_id, uint8_t hidden);
// The hidden flag of the menu's first static child of that amount.
void zel_menu_show_child_by_amount(uint32_t menu_id, int32_t amount, uint8_t hidden);

// Deletes the database menus whose id begins with the prefix ("ulmir-" or
// "ulmir2-"), then reloads; the delete's result.
ResultCode zel_menu_clear_ulmir_menus(const char* prefix);
