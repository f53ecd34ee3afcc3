// The Wi-Fi device. This terminal has none: every operation answers the
// fixed value its callers meet on such a terminal (0, or 1 for is-open), and
// a connect answers 175, so a Wi-Fi medium never passes for working.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The name of the connected network; 0, the text not written.
ResultCode zel_wifi_get_connected_ssid(char* name, size_t size);
// The signal quality of the connected network; 0, nothing written.
ResultCode zel_wifi_get_online_quality(const char* name, int16_t* quality);

// The Wi-Fi medium: open, is-open (1: up) and close for the network worker,
// the medium operations of Wi-Fi handles, the saved network's removal and
// the interface's addresses (each into size bytes when not null).
ResultCode zel_wifi_open(uint32_t timeout_ms);
ResultCode zel_wifi_scan();
uint8_t zel_wifi_is_open();
ResultCode zel_wifi_close();
// 175: there is no radio to carry the connection (logged once).
ResultCode zel_wifi_connect(int32_t* connection, uint8_t blocking, const char* host,
                            uint16_t port);
ResultCode zel_wifi_get_status(int32_t connection, uint32_t wait);
ResultCode zel_wifi_disconnect_ex(int32_t value);
ResultCode zel_wifi_forget(const char* name);
// 2: no interface, no addresses.
ResultCode zel_wifi_get_params(char* address, char* gateway, char* mask, size_t size);
// The settings screen's calls: a scan finds nothing, so the caller's count
// stays as the caller set it.
ResultCode zel_wifi_get_scanned_quality(int32_t index, int16_t* quality);
void zel_wifi_get_ssids(char (*names)[33], int32_t* count);
ResultCode zel_wifi_connect_to_ssid(const char* ssid, const char* password, int32_t dhcp,
                                    int32_t encryption, const char* address, const char* mask,
                                    const char* gateway, const char* dns);
ResultCode zel_wifi_get_encrypt_key(int32_t index, int32_t* key);
