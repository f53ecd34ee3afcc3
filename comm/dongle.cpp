// The network dongle link.
#include "comm/dongle.h"

#include "core/pending.h"

ResultCode zel_dongle_close() { ZEL_PENDING(); }

ResultCode zel_dongle_get_signal(uint8_t*) { ZEL_PENDING(); }

ResultCode zel_dongle_open() { ZEL_PENDING(); }

uint8_t zel_dongle_is_open() { ZEL_PENDING(); }

ResultCode zel_dongle_connect(int32_t*, uint8_t, const char*, uint16_t) { ZEL_PENDING(); }

ResultCode zel_dongle_status(int32_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_dongle_disconnect(int32_t) { ZEL_PENDING(); }

ResultCode zel_dongle_send(int32_t, const uint8_t*, uint32_t, uint32_t, uint8_t) { ZEL_PENDING(); }

ResultCode zel_dongle_receive(int32_t, uint8_t*, uint32_t*, uint32_t, uint8_t) { ZEL_PENDING(); }

ResultCode zel_dongle_flushRx(int32_t) { ZEL_PENDING(); }

ResultCode zel_dongle_tms() { ZEL_PENDING(); }

ResultCode zel_dongle_restart() { ZEL_PENDING(); }

ResultCode zel_dongle_sleep() { ZEL_PENDING(); }

ResultCode zel_dongle_get_net_config() { ZEL_PENDING(); }

ResultCode zel_dongle_show_device_status() { ZEL_PENDING(); }

ResultCode zel_dongle_show_net_status() { ZEL_PENDING(); }
