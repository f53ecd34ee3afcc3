// The static menu table: the 228 built-in menu records, complete with their
// parent and child links before any code runs, their id names, and the
// dispatcher that runs a menu item by its function type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "shell/menu.h"

// The static record of an id below 228; null for any other id.
MenuRecord* zel_menu_def_get_menu(uint32_t id);
// Every static record's title from the language database (cut to 63 bytes).
void zel_menu_def_load_titles();
// Every static record's selection: line 0, first line 0, grid page 1.
void zel_menu_def_reset();
// The id of a name that downloaded menus may hang under (exact and
// case-sensitive); 0 for any other text, as for "id-none".
int32_t zel_menu_def_get_id(const char* name);
// The id name of a static record into `out` (`size` bytes, cut to fit); the
// empty text for an id of 228 or more. Answers `out`.
char* zel_def_menu_get_menu_text(char* out, size_t size, uint32_t id);
// Runs the operation of the record's function type with the fields the type
// uses, the card and the handle; its result. 2 for exit, submenu and back
// (the menu loop handles those itself), 257 for a type above 27 (nothing
// runs) and for a transaction amount that does not fit 32 bits.
ResultCode zel_menu_def_handle(MenuRecord* menu, MagCardData* card, NetworkHandle* handle);

// For tests: the transaction engine entry the dispatcher calls for function
// type 6 (null: zel_financial).
using MenuFinancialEntry = ResultCode (*)(uint32_t type, uint32_t amount, uintptr_t option,
                                          MagCardData* card, NetworkHandle* handle,
                                          TransactionRequest* request, TransactionRecord* record);
void zel_menu_def_set_financial_entry(MenuFinancialEntry entry);
// For tests: every static record as built (links, fields and hidden flags,
// no titles) and the engine's entry back, as in a new process.
void zel_menu_def_reset_state();
