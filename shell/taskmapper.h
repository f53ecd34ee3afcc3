// The task mapper: a menu item to an operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "comm/network.h"
#include "financial/financial.h"

struct MagCardData;
struct MenuRecord;
struct DynamicMenuRow;

// The engine, network, card and menu calls of the banking entry and the task
// mapper. A null member is the real call; tests put recording stand-ins in
// its place.
struct TaskmapperCalls {
  decltype(&zel_financial) financial;
  decltype(&zel_financial_special) special;
  decltype(&zel_financial_do_parted_transaction) parted;
  decltype(&zel_financial_extract_chm_info) extract_chm_info;
  ResultCode (*settle_owed)(uint8_t show_when_none, uint8_t asynchronous);
  NetworkHandle* (*get_handle)(uint32_t destination);
  ResultCode (*close_handle)(NetworkHandle* handle, uint8_t cancel);
  // The card manager's magnetic read with an empty prompt.
  ResultCode (*read_card)(MagCardData* card);
  ResultCode (*swipe_card)(MagCardData* card, const char* prompt, uint32_t timeout_ms);
  // The status indicators' pattern of a state (LEDs and tones).
  ResultCode (*indicate)(uint8_t state);
  ResultCode (*menu_loop)(uint32_t menu_id, MagCardData* card, NetworkHandle* handle,
                          uint32_t timeout_ms);
  // Stands in for the message screens of these modules: it is given the
  // language key of each message (a composed text where there is no key,
  // null and the code for the error box of a result code) and nothing is
  // drawn.
  void (*shown)(const char* key, ResultCode code);
  // The merchant dialogs' name entry and settlement-account choice.
  ResultCode (*get_text)(const char* prompt, char* text, size_t size, uint32_t max_chars,
                         uint32_t timeout_ms);
  ResultCode (*choose_account)(char* account, size_t size);
  // The USSD runner of the SIM-card items, and their yes/no question.
  ResultCode (*ussd)(NetworkUssdQuery query, char* out, size_t size);
  ResultCode (*confirm)(const char* title, const char* text, uint8_t* answer, uint32_t timeout_ms);
};
// Replaces the calls (null: the real ones again).
void zel_taskmapper_set_calls(const TaskmapperCalls* calls);
// The calls in force, every member set.
TaskmapperCalls zel_taskmapper_calls();
// Messages of these modules: the key's text under a title, under a
// transaction type's phrase, or the text of a result code.
void zel_taskmapper_show_key(const char* title, const char* key, uint8_t kind);
void zel_taskmapper_show_phrase(uint32_t type, const char* key, uint8_t kind);
void zel_taskmapper_show_error(ResultCode code);

// The logon of a destination's host, on `handle` or one of its own; with
// show_result the outcome is shown.
ResultCode zel_taskmapper_logon(uint8_t show_result, uint32_t destination, NetworkHandle* handle);
// Shows the battery state for 10 s (nothing without a battery); 0.
ResultCode zel_taskmapper_display_config();
// The same screen, which a swiped card ends as well: the card is read into
// *card and *swiped becomes 1 (nulls: only keys end it). 0.
ResultCode zel_taskmapper_display_config_or_card(MagCardData* card, uint8_t* swiped);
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

// The second credit-purchase host's menu (type 193), with its outcome shown.
ResultCode zel_taskmapper_get_ulmir_v2_menu(NetworkHandle* handle);
// Deletes the downloaded credit-purchase menus and fetches `pages` pages
// again from the channel manager; 2 at the first refused page, 0 for no page.
ResultCode zel_taskmapper_refresh_ulmir_menus(int32_t pages);

// Merchant menu items. Adding asks name, amount, whether to ask a count and,
// in the multi-account mode ("mae"), the settlement account, then stores a
// purchase item under the services menu; deleting lets the merchant pick a
// loaded menu and confirm. Each shows its outcome and answers the dialog's
// or the database's result: 0 also when there is nothing to delete, 2 when
// the delete is not confirmed.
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
ResultCode zel_taskmapper_multipay_shaba_switch();
// 0 when contactless transactions may run, else 2 after a message.
ResultCode zel_taskmapper_afc_general_access();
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

// Loads the master key (index 0) and the MAC key (index 2, enciphered under
// it) from the key server (destination 7) behind a wait message. Nothing in
// the application starts it; the simulation's key-injection driver does.
ResultCode zel_taskmapper_inject_keys();
// The exchange on a handle: 0 when both keys were written; 2 for a refused
// or malformed answer, nothing written; else the network's or the key
// store's result.
ResultCode zel_taskmapper_inject_keys_send_receive(NetworkHandle* handle);
