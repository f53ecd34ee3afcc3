// Process run of the terminal application: the crash handler, the start-up
// sequence and the idle loop. On the simulated terminal the loop also ends on
// the simulator's "quit" command or on SIGTERM or SIGINT (within a second,
// wherever the terminal is), and the simulator's control socket is served.
#include "shell/pos_main.h"

#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/system.h"
#include "devices/display.h"
#include "shell/action.h"
#include "shell/init.h"
#include "shell/process.h"

int zel_pos_main(void (*after_start)()) {
  // Before the control socket's and the worker's threads convert times.
  zel_datetime_take_zone();
  if (!zel_process_start("zelpos")) return 1;

  zel_init_all_POS();
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  ZEL_LOG(ZEL_LOG_INFO, "terminal started, serial number %s", serial);
  if (zel_process_controlled()) {
    ZEL_LOG(ZEL_LOG_INFO, "control socket %s", zel_process_socket_path().c_str());
  } else {
    ZEL_LOG(ZEL_LOG_CRITICAL, "cannot open the control socket %s",
            zel_process_socket_path().c_str());
  }

  if (after_start != nullptr) after_start();
  zel_action_run_until(zel_process_stop_requested);

  ZEL_LOG(ZEL_LOG_INFO, "terminal stopping (%s)", zel_process_stop_reason());
  zel_process_stop_control();
  zel_init_free_all_resources();
  zel_dis_close();
  return 0;
}
