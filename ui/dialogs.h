// Common dialogs: the ready-made conversations every subsystem uses on top of
// the widget toolkit (message box, the texts of result codes, the access-level
// password check, questions, number and amount entry, the operator choice,
// brightness, LED and tone patterns, the main page's reload flag and the wait
// for a key or a scanned code). Texts are given already looked up, titles ""
// are empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Kinds of a message: the toolkit lights the LEDs by kind.
using MessageKind = uint8_t;
inline constexpr MessageKind ZEL_MESSAGE_ERROR = 1;
inline constexpr MessageKind ZEL_MESSAGE_HALT = 2;
inline constexpr MessageKind ZEL_MESSAGE_SUCCESS = 3;
inline constexpr MessageKind ZEL_MESSAGE_PLAIN = 4;

// The value check of number entry: kind 1 checks a numeric range, 0 nothing;
// the keys name the texts shown above the maximum and below the minimum.
struct InputLimits {
  uint32_t kind;
  int32_t maximum;
  int32_t minimum;
  const char* above_key;
  const char* below_key;
};

// State patterns of LEDs and tones.
inline constexpr uint8_t ZEL_STATE_NONE = 0;
inline constexpr uint8_t ZEL_STATE_FAILURE = 1;
inline constexpr uint8_t ZEL_STATE_SUCCESS = 2;
inline constexpr uint8_t ZEL_STATE_WAIT_CARD = 3;
inline constexpr uint8_t ZEL_STATE_WARNING = 4;
inline constexpr uint8_t ZEL_STATE_CARD_TAKEN = 5;
// Waits, up to the longest pattern, until no state pattern still plays.
void zel_widget_wait_for_patterns();

ResultCode zel_widget_initialize_common();

// The message box for 3000 ms with the kind's LEDs. Always 0.
ResultCode zel_widget_message(const char* title, const char* text, MessageKind kind);
ResultCode zel_widget_message_with_alarm(const char* title, const char* text);
// Titled with the transaction type's phrase; the body is the key's text.
ResultCode zel_widget_show_financial_phrase(uint32_t type, const char* key, MessageKind kind);
ResultCode zel_widget_confirm(const char* title, const char* text, uint8_t* answer,
                              uint32_t timeout_ms);
// Shows the text of a ResultCode that has one (an error box); 0.
ResultCode zel_widget_error_message(ResultCode code);
// A cancel that ends a transaction says so before the terminal goes back:
// the text of code 4, briefly (a key ends it sooner).
ResultCode zel_widget_cancelled_message();
// Asks the password of an access level (0 to 7) and sets *allowed.
ResultCode zel_widget_check_permission(uint8_t level, uint8_t* allowed);

ResultCode zel_widget_get_number(const char* title, const char* text, char* buffer, size_t size,
                                 uint16_t min_len, uint16_t max_len, uint8_t flag,
                                 uint32_t timeout_ms);
ResultCode zel_widget_get_amount(const char* title, const char* text, const char* text_below,
                                 char* amount, size_t size, uint16_t max_digits,
                                 uint32_t timeout_ms);
ResultCode zel_widget_show_normal_number(const char* first, const char* second, uint8_t ignored);
// An array of 64-byte texts (up to 63 are offered); *chosen is the initial
// item and receives the chosen one.
ResultCode zel_widget_select_old_api(const char* title, uint8_t* chosen, const char (*items)[64],
                                     uint32_t count, uint8_t initial, uint8_t flag,
                                     uint32_t timeout_ms);
ResultCode zel_widget_list_menu(const void* unused, uint32_t* menu_id, uint32_t timeout_ms,
                                void* context);
// The menu of *menu_id and its submenus until a leaf is chosen (its id in
// *menu_id); with list_keys 'W', 'X', 'Y' end it with 5, 6, 8. 257 for a
// menu without visible items.
ResultCode zel_widget_list_menu_ex(uint32_t* menu_id, uint8_t list_keys, uint32_t timeout_ms);
// Writes the top-up operator code ("9937", "9914", "9921") of the chosen
// mobile operator, preselected by the phone number's prefix.
ResultCode zel_widget_select_simcard_operator(const char* phone, char* code, size_t size);
ResultCode zel_widget_get_brightness();
ResultCode zel_widget_select_show_or_print_info(uint8_t* chosen, const char* title);
// 2 with the limit's text in `message` when a kind-1 check fails, else 0.
ResultCode zel_widget_validate(const char* text, const InputLimits* limits, char* message,
                               size_t size);
ResultCode zel_widget_show_dynamic_kalabarg_menu(void* table, int32_t* chosen, char* code);
// Waits for the yes or no key (also 'U', 'D', and with scanning 'c', '0') or
// a scanned goods-coupon code ('b'); 10 after the time-out.
ResultCode zel_widget_get_key_and_barcode_by_timeout(uint8_t* choice, uint8_t beep, uint8_t yes_key,
                                                     uint8_t no_key, char* scan, size_t scan_size,
                                                     uint8_t scan_enabled, uint32_t timeout_ms);
// Runs a state pattern on a detached thread of its own and returns at once.
ResultCode zel_widget_state_actions(uint8_t state);
// Asks the main page to redraw its status icons.
ResultCode zel_widget_refresh_icons();
ResultCode zel_widget_set_reload_main_page(uint8_t flag);
// The idle loop's redraw test: a changed settle reminder or battery state, or
// the reload flag.
uint8_t zel_widget_should_reload();
