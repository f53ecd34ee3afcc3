// Network and peripheral link editors of the settings.
#pragma once

#include "core/result.h"

// A barcode scanner set on the second serial port ("brcom" 51) moves to USB
// (52) on a terminal without serial ports but with USB. The read's result (2)
// when "brcom" is absent, the store's when it moved, else 0.
ResultCode zel_config_fix_barcode_port();

// The settings editors of the links; each answers an editor result (0
// stored, 2 store failure, 4, 10, and the navigation keys where the flag is
// on).
ResultCode zel_config_task_get_comm_type(uint8_t navigation);
ResultCode zel_config_task_change_preferred_comm_type();
ResultCode zel_config_task_get_ethernet_connection_type(uint8_t navigation);
ResultCode zel_config_task_get_apn();
ResultCode zel_config_select_sim();
ResultCode zel_config_select_ppp_speed();
ResultCode zel_config_select_hdlc_speed();
// The link of a peripheral: item 64 the cash register, 65 the signal port,
// 73 the pin pad, any other the barcode scanner.
ResultCode zel_config_task_get_no_ettesal(uint32_t item);
