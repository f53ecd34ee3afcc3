// The Wi-Fi device of a terminal without one.
#include "comm/wifi.h"

#include <atomic>

#include "core/debug.h"

namespace {

// A connect that "succeeded" without a socket would let every send and
// receive on it fail far from the cause; it is refused where it happens.
void log_no_radio() {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) ZEL_LOG(ZEL_LOG_WARNING, "no Wi-Fi radio: connections refused");
}

}  // namespace

ResultCode zel_wifi_get_connected_ssid(char*, size_t) { return ZEL_OK; }

ResultCode zel_wifi_get_online_quality(const char*, int16_t*) { return ZEL_OK; }

ResultCode zel_wifi_open(uint32_t) { return ZEL_OK; }

ResultCode zel_wifi_scan() { return ZEL_OK; }

uint8_t zel_wifi_is_open() { return 1; }

ResultCode zel_wifi_close() { return ZEL_OK; }

ResultCode zel_wifi_connect(int32_t*, uint8_t, const char*, uint16_t) {
  log_no_radio();
  return ZEL_NOT_CONNECTED;
}

ResultCode zel_wifi_get_status(int32_t, uint32_t) { return ZEL_OK; }

ResultCode zel_wifi_disconnect_ex(int32_t) { return ZEL_OK; }

ResultCode zel_wifi_forget(const char*) { return ZEL_OK; }

ResultCode zel_wifi_get_params(char*, char*, char*, size_t) { return ZEL_FAILURE; }

ResultCode zel_wifi_get_scanned_quality(int32_t, int16_t*) { return ZEL_OK; }

void zel_wifi_get_ssids(char (*)[33], int32_t*) {}

ResultCode zel_wifi_connect_to_ssid(const char*, const char*, int32_t, int32_t, const char*,
                                    const char*, const char*, const char*) {
  return ZEL_OK;
}

ResultCode zel_wifi_get_encrypt_key(int32_t, int32_t*) { return ZEL_OK; }
