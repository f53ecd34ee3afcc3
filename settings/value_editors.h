// Settings value editors: one configuration text typed by the operator
// (codes, addresses, ports, NII values, dial-up numbers and prefixes, the
// idle time, the credit-purchase product id, bounded numbers). Each asks for
// 20 s and answers an editor result: 0 stored, 2 the store or the code
// setter failed, 4 cancelled, 5, 6, 8 the navigation keys 'W', 'X', 'Y'
// (navigation flag on; 5 also for Enter without typing where the table says
// so), 7 Enter without typing, 10 time-out, 257 a key the editor does not
// list (nothing shown). Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

// Codes go through the identity setters, so a stored code other than "0"
// stays (a message, 2); they take any key.
ResultCode zel_config_task_get_terminal_code(const char* key, uint8_t navigation);
ResultCode zel_config_task_get_merchant_code(const char* key, uint8_t navigation);
// A dotted address, stored without leading zeros ("10.1.20.3").
ResultCode zel_config_task_get_ip(const char* key);
// A TCP port from 1 to 65535.
ResultCode zel_config_task_get_port(const char* key, uint8_t navigation);
// An NII value; Enter on the shown value stores it too (the channel
// manager's keys start from "fsn" when they hold none).
ResultCode zel_config_task_get_nii_port(const char* key);
// A dial-up number; "0" clears it.
ResultCode zel_config_task_get_phone_number(const char* key);
// A dial-up prefix of up to 5 digits; Enter without a digit clears it (0).
ResultCode zel_config_task_get_prephone_number(const char* key);
// The idle time "it" in minutes, also put in force in pos_config.
ResultCode zel_config_task_get_idle_time(uint8_t navigation);
// The credit-purchase product id "ulmirpid".
ResultCode zel_config_get_ulmir_product_id();
// A number of the table's section and key ("frct" within 3 to 30).
ResultCode zel_config_task_get_number(const char* section, const char* key, const char* label_key,
                                      uint8_t navigation);
