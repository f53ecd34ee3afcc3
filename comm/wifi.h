// The Wi-Fi device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The name of the connected network into `size` bytes; 0, 2 when none.
ResultCode zel_wifi_get_connected_ssid(char* name, size_t size);
// The signal quality (0 to 5) of the connected network.
ResultCode zel_wifi_get_online_quality(const char* name, int16_t* quality);

// The Wi-Fi medium: open, is-open (1: up) and close for the network worker,
// the medium operations of Wi-Fi handles, the saved network's removal and
// the interface's addresses (each into size bytes when not null).
ResultCode zel_wifi_open(uint32_t timeout_ms);
uint8_t zel_wifi_is_open();
ResultCode zel_wifi_close();
ResultCode zel_wifi_connect(int32_t* connection, uint8_t blocking, const char* host,
                            uint16_t port);
ResultCode zel_wifi_get_status(int32_t connection, uint32_t wait);
ResultCode zel_wifi_forget(const char* name);
ResultCode zel_wifi_get_params(char* address, char* gateway, char* mask, size_t size);
