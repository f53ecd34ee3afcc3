// The life of a terminal process on the simulated device: the crash
// handler, the simulator's control socket, and the stop on the simulator's
// "quit" command or on SIGTERM or SIGINT (within a second, wherever the
// process is). Shared by the terminal and the pin-pad program.
#pragma once

#include <string>

// Installs the handlers and opens the control socket. false, after telling
// the user, when another process already answers on that socket.
bool zel_process_start(const char* program);
// Whether the control socket could be opened.
bool zel_process_controlled();
const std::string& zel_process_socket_path();
bool zel_process_stop_requested();
// "signal" or "quit": what asked the process to stop.
const char* zel_process_stop_reason();
void zel_process_stop_control();
