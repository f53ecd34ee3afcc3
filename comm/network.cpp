// The network manager.
#include "comm/network.h"

#include "comm/gprs.h"
#include "core/pending.h"
#include "storage/config.h"

ResultCode zel_network_reload() { ZEL_PENDING(); }

ResultCode zel_network_reset_hw() { ZEL_PENDING(); }

uint8_t zel_network_using_ethernet() {
  int32_t type = 0;
  zel_config_get_number("configuration", "ct", &type);
  return type == 1 || type == 6 || type == 10 ? 1 : 0;
}

ResultCode zel_network_wait_init_done() { ZEL_PENDING(); }

ResultCode zel_network_ethernet_open() { ZEL_PENDING(); }

ResultCode zel_network_initialize() { ZEL_PENDING(); }

ResultCode zel_network_wait_dual_connection_check() { ZEL_PENDING(); }

// Until the manager runs its own media, the type in force is the configured one.
uint32_t zel_network_get_type() {
  int32_t type = 0;
  zel_config_get_number("configuration", "ct", &type);
  return static_cast<uint32_t>(type);
}
int32_t zel_network_save_gprs_operator() {
  const auto mobile_operator = static_cast<int32_t>(zel_gprs_get_operator());
  // The status bar asks often: the store is written only when it changes.
  int32_t stored = -1;
  if (zel_config_get_number("local", "curop", &stored) != ZEL_OK || stored != mobile_operator) {
    zel_config_set_number("local", "curop", mobile_operator);
  }
  return mobile_operator;
}
