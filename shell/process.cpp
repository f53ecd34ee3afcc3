// Process start and stop on the simulated device. A stop signal ends the
// process within a second: the idle loop stops cleanly at its next pass, and
// a watchdog ends the process when a long wait holds the main thread.
#include "shell/process.h"

#include <semaphore.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread.h"
#include "platform/sim.h"
#include "shell/init.h"

namespace {

// A stop signal ends the process within this time wherever it is (with the
// log line's wait, under a second).
constexpr uint32_t kStopLimitMs = 800;

volatile std::sig_atomic_t g_stop_signal = 0;
sem_t g_stop_posted;
// The control socket this process serves, removed by the watchdog; a plain
// array, as the watchdog may read it while the process ends.
char g_socket_path[4096] = {};
std::string g_socket;
bool g_controlled = false;

void on_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  sem_post(&g_stop_posted);   // async-signal-safe
}

// A quit from the control socket is a stop request as a signal is: the
// terminal may be waiting in a menu, an entry or the PED, which only see it
// at their time-out, so the watchdog ends the run if the main loop has not.
void on_quit_request() { sem_post(&g_stop_posted); }

// What is lost when this ends the process is no more than a power cut
// loses, which the terminal survives.
void* stop_watchdog(void*) {
  while (sem_wait(&g_stop_posted) != 0) {
  }
  zel_sys_delay(kStopLimitMs);
  ZEL_LOG(ZEL_LOG_WARNING, "terminal stopping (%s, not stopped within %u ms)",
          g_stop_signal != 0 ? "signal" : "quit", static_cast<unsigned>(kStopLimitMs));
  if (g_socket_path[0] != '\0') unlink(g_socket_path);
  _exit(0);
}

void start_stop_watchdog() {
  sem_init(&g_stop_posted, 0, 0);
  ZelThread thread;
  if (zel_thread_run(&thread, stop_watchdog, nullptr) == ZEL_OK) zel_thread_detach(thread);
}

}  // namespace

bool zel_process_start(const char* program) {
  zel_init_signals();
  start_stop_watchdog();
  // Two processes on one socket: the second would take the socket over and
  // leave the first unreachable.
  g_socket = sim_control_default_path();
  if (sim_control_answers(g_socket)) {
    std::fprintf(stderr,
                 "%s: another terminal is running on %s; stop it first (zelctl quit), "
                 "or give this one its own ZEL_HOME or ZEL_SIM_SOCKET\n",
                 program, g_socket.c_str());
    return false;
  }
  g_controlled = sim_control_start(g_socket);
  if (g_controlled) zel_str_copy(g_socket_path, sizeof g_socket_path, g_socket.c_str());
  sim_set_quit_hook(on_quit_request);
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
  return true;
}

bool zel_process_controlled() { return g_controlled; }

const std::string& zel_process_socket_path() { return g_socket; }

bool zel_process_stop_requested() { return g_stop_signal != 0 || sim_quit_requested(); }

const char* zel_process_stop_reason() { return g_stop_signal != 0 ? "signal" : "quit"; }

void zel_process_stop_control() { sim_control_stop(); }
