// Versions of delivered files that are consumed at once (menus, templates,
// the issuer script), kept in section "virtualversions" after the file goes,
// and the fixed build switches of this terminal.
#pragma once

#include <cstdint>

#include "core/result.h"

// Records the file's version (digest 0: its first 5 bytes; otherwise the
// first 10 bytes of its SHA-1 in upper-case hex) and deletes the file;
// answers the deletion's result, 2 when no byte of the head can be read, or
// the size, digest or version write failure (the file then stays).
ResultCode zel_config_update_virtual_file(const char* name, uint8_t digest);
ResultCode zel_config_is_virtual_file(const char* name);   // 0 when recorded, else 2

uint8_t zel_config_is_card_nfc_enable();
uint8_t zel_config_is_mobile_nfc_enable();
uint8_t zel_config_is_taxi_enable();
uint8_t zel_config_is_parkban_enable();
uint8_t zel_config_is_banking_enable();
uint8_t zel_config_is_printer_enable();
uint8_t zel_config_is_contactless_enable();
uint8_t zel_config_is_ipgd_discount_enable();   // low byte of "afcipgd", 0 when absent
