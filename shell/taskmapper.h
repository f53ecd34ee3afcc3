// The task mapper: a menu item to an operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "comm/network.h"

struct MagCardData;
struct MenuRecord;
struct DynamicMenuRow;

// The logon of a destination's host, on `handle` or one of its own; with
// show_result the outcome is shown.
ResultCode zel_taskmapper_logon(uint8_t show_result, uint32_t destination, NetworkHandle* handle);
// Shows the battery and device state.
ResultCode zel_taskmapper_display_config();
// One transaction of a type, with its key and logon check and card read; the
// option is the engine's per-type value (pointer-sized: a few types take a
// text); a handle of its own for `destination` when `handle` is null.
ResultCode zel_taskmapper_transaction(uint32_t type, uintptr_t option, uint32_t destination,
                                      NetworkHandle* handle);
// An item of the menu database: the amount comes as its low and high 32-bit
// halves.
ResultCode zel_taskmapper_dynamic_menu(uint32_t type, uint32_t amount_low, uint32_t amount_high,
                                       DynamicMenuRow* row, MenuRecord* record, MagCardData* card,
                                       NetworkHandle* handle);

// Merchant menu items.
ResultCode zel_taskmapper_add_dynamic_menu();
ResultCode zel_taskmapper_delete_dynamic_menu();

// Administrative items.
ResultCode zel_taskmapper_config(uint32_t item);
ResultCode zel_taskmapper_dongle(uint32_t operation);
ResultCode zel_taskmapper_not_implemented();
ResultCode zel_taskmapper_report(uint32_t subtype);
ResultCode zel_taskmapper_reset_password();
ResultCode zel_taskmapper_reset_tms();
ResultCode zel_taskmapper_set_account_number();
// City ticket purchase: `count` tickets of city `city`.
ResultCode zel_taskmapper_shahr(uint32_t city, uint32_t count, MagCardData* card,
                                NetworkHandle* handle);
ResultCode zel_taskmapper_shift(uint32_t operation);
ResultCode zel_taskmapper_tms();
ResultCode zel_taskmapper_turn_off();

// SIM-card items.
ResultCode zel_taskmapper_simcard_balance();
ResultCode zel_taskmapper_simcard_charge();
ResultCode zel_taskmapper_simcard_informations();
ResultCode zel_taskmapper_simcard_number();
