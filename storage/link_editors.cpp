// Network and peripheral link editors of the settings.
#include "storage/link_editors.h"

#include <cstdint>

#include "core/pending.h"
#include "core/system.h"
#include "storage/config.h"

namespace {

constexpr int32_t kSecondSerialPort = 51;
constexpr int32_t kUsb = 52;
// These three are indexes into the array of link kinds, unlike the two above, which are values of
// "brcom".
constexpr int kFirstSerialKind = 4;
constexpr int kSecondSerialKind = 5;
constexpr int kUsbKind = 6;

}  // namespace

ResultCode zel_config_fix_barcode_port() {
  int32_t port = 0;
  const ResultCode read = zel_config_get_number("configuration", "brcom", &port);
  if (read != ZEL_OK) return read;
  // Any other port is left alone, 52 included, so running this again after a move changes nothing.
  if (port != kSecondSerialPort) return ZEL_OK;
  // Starts as all zeros, so a kind the query does not fill in counts as absent.
  uint8_t kinds[ZEL_LINK_KINDS] = {};
  zel_sys_communication_supported(kinds);
  // Both serial kinds must be missing: a terminal with kind 4 but not 5 keeps port 51, even if it
  // has USB.
  if (kinds[kFirstSerialKind] == 0 && kinds[kSecondSerialKind] == 0 && kinds[kUsbKind] != 0) {
    return zel_config_set_number("configuration", "brcom", kUsb);
  }
  return ZEL_OK;
}

ResultCode zel_config_task_get_comm_type(uint8_t) { ZEL_PENDING(); }

ResultCode zel_config_task_change_preferred_comm_type() { ZEL_PENDING(); }

ResultCode zel_config_task_get_ethernet_connection_type(uint8_t) { ZEL_PENDING(); }

ResultCode zel_config_task_get_apn() { ZEL_PENDING(); }

ResultCode zel_config_select_sim() { ZEL_PENDING(); }

ResultCode zel_config_select_ppp_speed() { ZEL_PENDING(); }

ResultCode zel_config_select_hdlc_speed() { ZEL_PENDING(); }

ResultCode zel_config_task_get_no_ettesal(uint32_t) { ZEL_PENDING(); }
