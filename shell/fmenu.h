// The menu database ("dynamic-menu.db", table `menus`) and every writer of
// it: downloaded SQL scripts and TMS menu files, the credit-purchase
// service's menus and the merchant's own items. Each writer clears and
// reloads the database menus afterwards, so a node id or pointer held across
// a change names another node (or none). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Loads the rows of the table into the store (at most 500; it must be empty:
// at start or after zel_menu_clear_dynamic_menus), hangs each under its
// parent, shows the parents and hides the "ulmir2-" menus. The result of
// resetting the select statement.
ResultCode zel_menu_load_dynamic_menus();
// Hides the parents that would show an empty list, then empties the store.
void zel_menu_clear_dynamic_menus();

// Replaces the table by an SQL script of the data directory (`file_name`,
// whose first line is its version). The script may only write to `menus`;
// the delete of the old rows and the script are one transaction, so a
// failing script keeps the old rows. Clears and reloads; the script's result.
ResultCode zel_menu_update(const char* file_name);
// Replaces the table by a TMS menu file of the data directory (at most 4096
// bytes, CR LF lines of at most 511 characters). One transaction: the first
// refused line rolls the whole file back and is answered. 2 when the file
// cannot be read or is too long. Clears and reloads. The file stays; the
// caller deletes it.
ResultCode zel_menu_load_tms_menu(const char* file_name);
// Inserts one TMS line `title|transaction|amount|data|second receipt|parent
// [|function]` of `length` bytes; 0, 257 for a refused line, or the field
// reader's failure. No reload.
ResultCode zel_menu_add_tms_menu(const char* line, size_t length);

// Adds one credit-purchase menu: "ulmir-" ids for type 4144, "ulmir2-" for
// 199, 201 and 0; the parent is the prefixed parent id, or the service's
// root when it is empty. The title may be rewritten in place (64 bytes).
// An empty amount makes a submenu. With reload set the menu tree is loaded
// again. 0.
ResultCode zel_menu_add_ulmir_menu(uint32_t type, char* title, const char* id,
                                   const char* parent_id, const char* amount, uint8_t reload,
                                   int32_t priority);
// Shows the loaded menu whose id is `prefix` + `id`, and its parent; 0, or 2
// when there is none.
ResultCode zel_menu_show_ulmir_menu_by_id(const char* prefix, const char* id);

// Adds a merchant purchase item under the services menu (asking the count
// when `ask_count` is set; an empty account is none), then reloads; the
// insert's result.
ResultCode zel_menu_add_dynamic_menu(const char* title, int32_t amount, uint8_t ask_count,
                                     const char* account);
// Deletes the loaded menu at `position` of the store and the rows hanging
// under it, then reloads; the delete's result, 257 for a position outside
// the loaded ones.
ResultCode zel_menu_delete_dynamic_menu(int32_t position);
// out[i] is the title of loaded menu i, followed by one null entry; at most
// `capacity` entries in all (capacity 0 writes nothing). The pointers live
// until the next reload.
void zel_menu_list_dynamic_menu(const char** out, size_t capacity);
// The node id of a name: 228 + i for the first loaded menu whose id is the
// name, else the static menu of that name (0 when unknown).
uint32_t zel_menu_find_id_by_name(const char* name);
// Kept for callers of the old group-voucher menu; does nothing.
void zel_menu_pimostrela_refreshGroupVoucherMenu();

// For tests: how often a writer reloaded the menus since the reset below.
uint32_t zel_menu_db_reload_count();
// For tests: closes the menu database and empties the store, so that
// zel_menu_init opens it again.
void zel_menu_db_reset();
