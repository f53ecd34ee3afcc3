// The secure-socket layer of a terminal without a TLS library. Its handles
// connect, send and receive nothing: a connect answers 175, a send 172 and a
// receive 173 with nothing received, so no caller takes a silent no-op for
// a secure exchange.
#include "comm/ssl.h"

#include <atomic>

#include "core/debug.h"

namespace {

constexpr uint32_t kTlsType = 58;

void log_no_tls() {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) ZEL_LOG(ZEL_LOG_WARNING, "no TLS library: secure connections refused");
}

}  // namespace

ResultCode zel_ssl_init() { return ZEL_OK; }

ResultCode zel_ssl_close() { return ZEL_OK; }

ResultCode zel_ssl_set_communication(uint32_t) { return ZEL_OK; }

uint32_t zel_ssl_get_communication() { return kTlsType; }

ResultCode zel_ssl_connect(int32_t*, uint8_t, const char*, uint16_t) {
  log_no_tls();
  return ZEL_NOT_CONNECTED;
}

ResultCode zel_ssl_get_status(int32_t, uint32_t) { return ZEL_OK; }

ResultCode zel_ssl_connected(int32_t) { return ZEL_OK; }

ResultCode zel_ssl_disconnect(int32_t) { return ZEL_OK; }

ResultCode zel_ssl_send(int32_t, const uint8_t*, uint32_t, uint32_t, uint8_t) {
  return ZEL_SEND_FAILED;
}

ResultCode zel_ssl_receive(int32_t, uint8_t*, uint32_t* size, uint32_t, uint8_t) {
  if (size != nullptr) *size = 0;
  return ZEL_RECEIVE_FAILED;
}

ResultCode zel_ssl_flush(int32_t) { return ZEL_OK; }
