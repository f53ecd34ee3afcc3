// The Wi-Fi device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The name of the connected network into `size` bytes; 0, 2 when none.
ResultCode zel_wifi_get_connected_ssid(char* name, size_t size);
// The signal quality (0 to 5) of the connected network.
ResultCode zel_wifi_get_online_quality(const char* name, int16_t* quality);
