// Switch and mode choice editors of the settings: a choice from a short
// fixed list whose position is stored (the credit-purchase version stores
// its version number, the same). Each answers an editor result (0 stored, 2
// the store failed, 4, 10, and 5, 6, 8 where navigation is on). A stored
// value outside its list starts the list on its first line. Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

// An on/off switch ("gheire faal" 0, "faal" 1) of any section and key.
ResultCode zel_config_task_get_enable(const char* section, const char* key, const char* label_key,
                                      uint8_t navigation);
ResultCode zel_config_task_get_kalabarg_status();
ResultCode zel_config_task_get_kalabarg_class();
ResultCode zel_config_task_get_quenlor_status();
ResultCode zel_config_task_get_shaparak2_status();
ResultCode zel_config_task_get_shift_status();
ResultCode zel_config_task_get_pcpos_status();
ResultCode zel_config_task_get_multipayment_account_type(uint8_t navigation);
ResultCode zel_config_task_get_number_keys_status();
ResultCode zel_config_task_get_touch_status();
ResultCode zel_config_task_get_menu_type();
// Item 97 the approved-transaction tone (local "aokt"), 98 the error tone
// (local "aerrort"); 257 for any other item, nothing stored.
ResultCode zel_config_task_get_transaction_beep(uint32_t item);
// The credit-purchase service version "ulmir" (0 off, 1, 2); a success
// message after the store, the error and 2 when it failed.
ResultCode zel_config_select_ulmir_status();

