// Network and peripheral link editors of the settings.
#pragma once

#include <array>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"
#include "storage/configuration.h"

// A link choice list holds at most this many entries of 64-byte texts.
inline constexpr uint32_t ZEL_LINK_LIST_MAX = 12;
using LinkMask = std::array<uint8_t, ZEL_LINK_KINDS>;

// Fills the entries the mask and the terminal both allow, in the list's
// fixed order, from *count on; *chosen is the entry of the current code
// (left alone when none is). 0; 2 when no kind is left (a message shown).
ResultCode zel_config_build_comm_type_list(LinkMask mask, char (*texts)[64], uint32_t* count,
                                           uint8_t* chosen, uint32_t current, uint32_t* codes);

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
// The keys those two editors keep: the link code (section "configuration")
// and the baud rate (section "local") of the item's peripheral.
const char* zel_config_peripheral_key(uint32_t item);
const char* zel_config_peripheral_baud_key(uint32_t item);
