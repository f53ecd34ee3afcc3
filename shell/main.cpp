// Process entry of the terminal application: the crash handler, the start-up
// sequence and the idle loop. On the simulated terminal the loop also ends on
// the simulator's "quit" command or on SIGTERM, and the simulator's control
// socket is served.
#include <csignal>
#include <cstdio>
#include <string>

#include "core/debug.h"
#include "core/system.h"
#include "devices/display.h"
#include "platform/sim.h"
#include "shell/action.h"
#include "shell/init.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int signal_number) { g_stop_signal = signal_number; }

bool stop_requested() { return g_stop_signal != 0 || sim_quit_requested(); }

}  // namespace

int main() {
  zel_init_signals();
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);

  // Two terminals on one socket: the second would take the socket over and
  // leave the first unreachable.
  const std::string socket_path = sim_control_default_path();
  if (sim_control_answers(socket_path)) {
    std::fprintf(stderr,
                 "zelpos: another terminal is running on %s; stop it first (zelctl quit), "
                 "or give this one its own ZEL_HOME or ZEL_SIM_SOCKET\n",
                 socket_path.c_str());
    return 1;
  }
  const bool controlled = sim_control_start(socket_path);

  zel_init_all_POS();
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  ZEL_LOG(ZEL_LOG_INFO, "terminal started, serial number %s", serial);
  if (controlled) {
    ZEL_LOG(ZEL_LOG_INFO, "control socket %s", socket_path.c_str());
  } else {
    ZEL_LOG(ZEL_LOG_CRITICAL, "cannot open the control socket %s", socket_path.c_str());
  }

  zel_action_run_until(stop_requested);

  ZEL_LOG(ZEL_LOG_INFO, "terminal stopping (%s)", g_stop_signal != 0 ? "signal" : "quit");
  sim_control_stop();
  zel_init_free_all_resources();
  zel_dis_close();
  return 0;
}
