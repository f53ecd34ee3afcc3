// Process entry of the terminal application. For now it brings up the system
// services and the log, serves the simulator's control socket and runs until
// a "quit" command or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/system.h"
#include "platform/sim.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int signal_number) { g_stop_signal = signal_number; }

// The log goes to standard output until the configuration chooses; ZEL_LOG_OUTPUT
// picks another mode (5 writes "debug.log" in the data directory).
uint32_t initial_log_output() {
  const char* text = std::getenv("ZEL_LOG_OUTPUT");
  if (text == nullptr || text[0] == '\0') return ZEL_LOG_STDOUT;
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

int main() {
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);

  zel_sys_initial();
  zel_debug_init();
  zel_debug_set_output(initial_log_output());

  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  ZEL_LOG(ZEL_LOG_INFO, "terminal started, serial number %s", serial);

  const std::string socket_path = sim_control_default_path();
  if (!sim_control_start(socket_path)) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "cannot open the control socket %s", socket_path.c_str());
    zel_debug_close();
    return 1;
  }
  ZEL_LOG(ZEL_LOG_INFO, "control socket %s", socket_path.c_str());

  while (!sim_quit_requested() && g_stop_signal == 0) {
    zel_sys_delay(10);
  }

  ZEL_LOG(ZEL_LOG_INFO, "terminal stopping (%s)", g_stop_signal != 0 ? "signal" : "quit");
  sim_control_stop();
  zel_debug_close();
  return 0;
}
