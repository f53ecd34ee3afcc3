// Process run of the terminal application: the crash handler, the start-up
// sequence and the idle loop. On the simulated terminal the loop also ends on
// the simulator's "quit" command or on SIGTERM or SIGINT (within a second,
// wherever the terminal is), and the simulator's control socket is served.
#include <semaphore.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread.h"
#include "devices/display.h"
#include "platform/sim.h"
#include "shell/action.h"
#include "shell/init.h"
#include "shell/pos_main.h"

namespace {

// A stop signal ends the process within this time wherever it is (with the
// log line's wait, under a second).
constexpr uint32_t kStopLimitMs = 800;

volatile std::sig_atomic_t g_stop_signal = 0;
sem_t g_stop_posted;
// The control socket this process serves, removed by the watchdog; a plain
// array, as the watchdog may read it while the process ends.
char g_socket_path[4096] = {};

void on_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  sem_post(&g_stop_posted);   // async-signal-safe
}

// The idle loop stops cleanly at its next pass; the start-up's questions and
// waits, or a long operation, may hold the main thread far longer. This
// thread ends the process when the clean stop has not done so in time: what
// is lost is no more than a power cut loses, which the terminal survives.
void* stop_watchdog(void*) {
  while (sem_wait(&g_stop_posted) != 0) {
  }
  zel_sys_delay(kStopLimitMs);
  ZEL_LOG(ZEL_LOG_WARNING, "terminal stopping (signal, not stopped within %u ms)",
          static_cast<unsigned>(kStopLimitMs));
  if (g_socket_path[0] != '\0') unlink(g_socket_path);
  _exit(0);
}

void start_stop_watchdog() {
  sem_init(&g_stop_posted, 0, 0);
  ZelThread thread;
  if (zel_thread_run(&thread, stop_watchdog, nullptr) == ZEL_OK) zel_thread_detach(thread);
}

bool stop_requested() { return g_stop_signal != 0 || sim_quit_requested(); }

}  // namespace

int zel_pos_main(void (*after_start)()) {
  zel_init_signals();
  start_stop_watchdog();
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
  if (controlled) zel_str_copy(g_socket_path, sizeof g_socket_path, socket_path.c_str());
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);

  zel_init_all_POS();
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  ZEL_LOG(ZEL_LOG_INFO, "terminal started, serial number %s", serial);
  if (controlled) {
    ZEL_LOG(ZEL_LOG_INFO, "control socket %s", socket_path.c_str());
  } else {
    ZEL_LOG(ZEL_LOG_CRITICAL, "cannot open the control socket %s", socket_path.c_str());
  }

  if (after_start != nullptr) after_start();
  zel_action_run_until(stop_requested);

  ZEL_LOG(ZEL_LOG_INFO, "terminal stopping (%s)", g_stop_signal != 0 ? "signal" : "quit");
  sim_control_stop();
  zel_init_free_all_resources();
  zel_dis_close();
  return 0;
}
