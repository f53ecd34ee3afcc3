// Process entry of the terminal application: the crash handler, the start-up
// sequence and the idle loop. On the simulated terminal the loop also ends on
// the simulator's "quit" command or on SIGTERM, and the simulator's control
// socket is served.
#include <csignal>
#include <cstdlib>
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

// ZEL_LOG_OUTPUT chooses the log output over the configuration's "log"
// (4 standard output, 5 "debug.log" in the data directory).
void apply_log_override() {
  const char* text = std::getenv("ZEL_LOG_OUTPUT");
  if (text != nullptr && text[0] != '\0') {
    zel_debug_set_output(static_cast<uint32_t>(std::strtoul(text, nullptr, 10)));
  }
}

}  // namespace

int main() {
  zel_init_signals();
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);

  const std::string socket_path = sim_control_default_path();
  const bool controlled = sim_control_start(socket_path);

  zel_init_all_POS();
  apply_log_override();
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
