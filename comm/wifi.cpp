// The Wi-Fi device.
#include "comm/wifi.h"

#include "core/pending.h"

ResultCode zel_wifi_get_connected_ssid(char*, size_t) { ZEL_PENDING(); }

ResultCode zel_wifi_get_online_quality(const char*, int16_t*) { ZEL_PENDING(); }

ResultCode zel_wifi_open(uint32_t) { ZEL_PENDING(); }

uint8_t zel_wifi_is_open() { ZEL_PENDING(); }

ResultCode zel_wifi_close() { ZEL_PENDING(); }

ResultCode zel_wifi_connect(int32_t*, uint8_t, const char*, uint16_t) { ZEL_PENDING(); }

ResultCode zel_wifi_get_status(int32_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_wifi_forget(const char*) { ZEL_PENDING(); }

ResultCode zel_wifi_get_params(char*, char*, char*, size_t) { ZEL_PENDING(); }
