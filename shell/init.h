// Start-up of the terminal application and the release of its resources:
// every start-up step runs in its order and a failing step is only logged.
#pragma once

#include <csignal>
#include <cstdint>

#include "core/result.h"

struct NetworkHandle;

extern struct sigaction g_default_action_sigsegv;
extern struct sigaction g_default_action_sigpipe;
extern struct sigaction g_default_action_sighup;
extern uint8_t g_initial_disable_thread_kms;

// Saves the previous actions of SIGSEGV and SIGHUP and installs the crash
// handler for them; SIGPIPE is ignored (a peer that hangs up is a send
// failure, not a crash).
void zel_init_signals();
// Logs a backtrace with async-signal-safe calls, calls the saved handler and
// ends the process with status 1.
void signal_handler(int signal_number);

ResultCode zel_init_all_POS();
// The start-up of a process that serves only as a pin pad: no idle loop, no
// host links. The pin pad takes the PIN itself: "pinactivate" is set to 0,
// or its PIN entry would send the request back over its own link.
ResultCode zel_init_all_PinPad();
ResultCode zel_init_basic();
ResultCode zel_init_files();
void zel_init_configuration();
ResultCode zel_init_post_graphic();
ResultCode zel_init_common();
void zel_init_configLogLevel();
// The simulated terminal's ZEL_LOG_OUTPUT (4 standard output, 5 "debug.log"
// in the data directory) chooses the log output over the configuration's
// "log": applied as soon as the log exists and again after the
// configuration has set its own output, so the start-up is logged too.
void zel_init_log_override();
// Lists the data directory into the log; 0, or the directory error.
ResultCode zel_init_logFiles();
// Before a card transaction: logs on when "logon needed" is set or the
// destination's key set lacks its working keys; 221 from the key check is
// answered unchanged.
ResultCode zel_init_check_logon_and_do(uint32_t destination, NetworkHandle* handle);
// The SIM-information step of a management call on GPRS: the modem's IMEI,
// IMSI and ICCID and the SIM's own number (at most 19 characters) go to
// section "configuration" ("imei", "imsi", "iccid", "simnum"); "iccidchange"
// of section "local" becomes 1 when the ICCID read differs from the stored
// one, else 0. A value that cannot be read is left as stored. 0, or the
// ICCID read's failure.
ResultCode zel_init_get_sim_info();
// Releases every resource before an application update; the log's close result.
ResultCode zel_init_free_all_resources();
void* zel_init_clear_kms_flag(void* argument);
