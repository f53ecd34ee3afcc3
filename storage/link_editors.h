// Network and peripheral link editors of the settings.
#pragma once

#include <array>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// The terminal's link kinds (GPRS, LAN, Wi-Fi, dial-up, COM1, COM2, USB,
// listener), through a replaceable query so that tests can pose as another
// terminal. Null puts the device's own query back.
using LinkKindsQuery = ResultCode (*)(uint8_t kinds[ZEL_LINK_KINDS]);
void zel_config_set_link_kinds_query(LinkKindsQuery query);
ResultCode zel_config_link_kinds(uint8_t kinds[ZEL_LINK_KINDS]);

// A link choice list holds at most this many entries of 64-byte texts.
inline constexpr uint32_t ZEL_LINK_LIST_MAX = 12;
using LinkMask = std::array<uint8_t, ZEL_LINK_KINDS>;

// Fills the entries the mask and the terminal both allow, in the list's
// fixed order, from *count on; *chosen is the entry of the current code
// (left alone when none is). 0; 2 when no kind is left (a message shown).
ResultCode zel_config_build_comm_type_list(LinkMask mask, char (*texts)[64], uint32_t* count,
                                           uint8_t* chosen, uint32_t current, uint32_t* codes);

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
// The baud rate of the same peripherals (section "local").
ResultCode zel_config_select_baud_rate(uint32_t item);
