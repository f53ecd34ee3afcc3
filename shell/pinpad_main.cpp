// Process entry of the pin-pad program: this terminal's start-up for the
// pin-pad role, then the serving loop for ever. It answers the requests of
// the terminal at the other end of the pin-pad link with its own screen,
// PED, keys and files.
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/system.h"
#include "devices/display.h"
#include "security/pinpad.h"
#include "shell/init.h"
#include "shell/process.h"
#include "storage/database.h"

namespace {

constexpr uint32_t kServeTimeoutMs = 5000;
constexpr uint32_t kIdleSliceMs = 10;
constexpr uint32_t kReconnectPauseMs = 1000;

// A TCP client link is connected at start and closed when its peer goes:
// it is opened again, so that the pin pad may start before the terminal.
bool link_down() {
  return g_pinpad_handle.kind == 0 ||
         (g_pinpad_handle.kind == ZEL_CHANNEL_TCP_CLIENT && g_pinpad_handle.client < 0);
}

}  // namespace

int main() {
  zel_datetime_take_zone();
  if (!zel_process_start("zelpinpad")) return 1;
  zel_database_initialize();
  const ResultCode started = zel_init_all_PinPad();
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  ZEL_LOG(ZEL_LOG_INFO, "pin pad started (%d), serial number %s", static_cast<int>(started),
          serial);

  while (!zel_process_stop_requested()) {
    if (link_down()) {
      zel_sys_delay(kReconnectPauseMs);
      if (g_pinpad_handle.kind != 0) zel_pinpad_close();
      zel_pinpad_init();
      continue;
    }
    if (zel_pinpad_is_ready()) {
      zel_pinpad_handle_request(kServeTimeoutMs);
    } else {
      zel_sys_delay(kIdleSliceMs);
    }
  }

  ZEL_LOG(ZEL_LOG_INFO, "pin pad stopping (%s)", zel_process_stop_reason());
  zel_process_stop_control();
  zel_pinpad_close();
  zel_dis_close();
  return 0;
}
