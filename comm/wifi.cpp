// The Wi-Fi device.
#include "comm/wifi.h"

#include "core/pending.h"

ResultCode zel_wifi_get_connected_ssid(char*, size_t) { ZEL_PENDING(); }

ResultCode zel_wifi_get_online_quality(const char*, int16_t*) { ZEL_PENDING(); }
