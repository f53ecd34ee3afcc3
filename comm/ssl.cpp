// The secure-socket layer.
#include "comm/ssl.h"

#include "core/pending.h"

ResultCode zel_ssl_init() { return ZEL_OK; }

ResultCode zel_ssl_set_communication(uint32_t) { ZEL_PENDING(); }

uint32_t zel_ssl_get_communication() { ZEL_PENDING(); }

ResultCode zel_ssl_connect(int32_t*, uint8_t, const char*, uint16_t) { ZEL_PENDING(); }

ResultCode zel_ssl_get_status(int32_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_ssl_disconnect(int32_t) { ZEL_PENDING(); }

ResultCode zel_ssl_send(int32_t, const uint8_t*, uint32_t, uint32_t, uint8_t) { ZEL_PENDING(); }

ResultCode zel_ssl_receive(int32_t, uint8_t*, uint32_t*, uint32_t, uint8_t) { ZEL_PENDING(); }

ResultCode zel_ssl_flush(int32_t) { ZEL_PENDING(); }
