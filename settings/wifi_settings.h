// Wi-Fi and network dongle settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The scan list holds at most this many networks.
inline constexpr int32_t ZEL_WIFI_LIST_MAX = 20;

// The Wi-Fi conversation: scan, choose a network, its password and
// addresses, connect (or forget a known one); the result of the step that
// ended it. Passwords are never logged.
ResultCode zel_config_show_ssids_to_connect();
// Orders the first min(count, 20) names strongest first (scan order within
// one quality); quality is asked by scan position. 0.
ResultCode zel_config_wifi_sort_by_quality(uint16_t count, char (*names)[33]);
// The address settings a connection takes: "dhcp", "etm", "fsip", "lsb",
// "fsg" (each into size bytes); the last read's result.
ResultCode zel_config_get_wifi_settings(char* dhcp, char* etm, char* fsip, char* lsb, char* fsg,
                                        size_t size);
// Item 113 asks the dongle for its network settings, 114 resets them; the
// dongle's result, 0 for any other item.
ResultCode zel_config_task_get_all_dongle_config(uint32_t item);

// The Wi-Fi layer's calls the conversation uses; a null member is the real
// one, tests script a scan.
struct WifiSettingsCalls {
  ResultCode (*open)(uint32_t timeout_ms);
  ResultCode (*scan)();
  void (*get_ssids)(char (*names)[33], int32_t* count);
  ResultCode (*get_scanned_quality)(int32_t index, int16_t* quality);
  ResultCode (*get_encrypt_key)(int32_t index, int32_t* key);
  ResultCode (*connect_to_ssid)(const char* ssid, const char* password, int32_t dhcp,
                                int32_t encryption, const char* address, const char* mask,
                                const char* gateway, const char* dns);
  ResultCode (*forget)(const char* name);
};
void zel_config_set_wifi_calls(const WifiSettingsCalls* calls);
