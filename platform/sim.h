// The simulated terminal behind the device SDK layer: one in-process state
// holding the input event queue (keys, touches, swipes, taps), the device
// settings (serial number, hardware entries, battery) and the records of what
// the application did to the device (beeps, keypad settings, clock, power).
// Tests drive it through these calls; a running zelpos also takes commands
// from the control socket (see sim_control_start).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"

enum class SimEventKind { Key, Touch, Swipe, Tap };

// A key event is a whole stroke (press, then release) unless it says otherwise.
enum class SimKeyAction { Stroke, Press, Release };

struct SimEvent {
  SimEventKind kind = SimEventKind::Key;
  char key = 0;                      // Key: the key code it stands for
  SimKeyAction action = SimKeyAction::Stroke;   // Key
  int x = 0, y = 0;                  // Touch
  bool pressed = false;              // Touch
  std::time_t time = 0;              // Touch: sample time, 0 for the moment it is read
  std::vector<std::string> words;    // Swipe tracks, Tap card file
};

struct SimBeep {
  unsigned frequency;
  unsigned duration_ms;
};

// Battery states as the device reports them.
inline constexpr int SIM_POWER_BATTERY = 0;
inline constexpr int SIM_POWER_CHARGING = 1;
inline constexpr int SIM_POWER_EXTERNAL = 2;
inline constexpr int SIM_POWER_NO_BATTERY = 3;

struct SimBattery {
  int state = SIM_POWER_EXTERNAL;
  int capacity = 100;
  bool fails = false;   // the battery call reports an error
};

// Back to a fresh terminal: empty queue and records, the card readers and
// the printer closed and in their first state, the PED's keys read again
// from its key file (as a restart does), settings read again
// from the environment (ZEL_SIM_SERIAL, ZEL_SIM_MACHINE, ZEL_SIM_BATTERY,
// ZEL_SIM_POWER, ZEL_SIM_CLOCK, ZEL_SIM_DEVICES) over the file
// $ZEL_HOME/sim.conf (lines "key=value" with the keys serial, machine,
// battery, power, clock, modem, or a
// device name such as "/dev/ttyS3" whose value is the path standing for it)
// over the built-in defaults. ZEL_SIM_DEVICES holds "name=path" pairs
// separated by commas.
void sim_reset();

// Device settings.
void sim_set_serial(const std::string& serial);   // empty: the device has none
std::string sim_serial();
// The device clock's reading when the "clock" setting ("YYYY-MM-DD
// HH:MM:SS", ZEL_SIM_CLOCK) freezes it, so that screens and receipts show
// the same time on every run; none while the clock runs.
std::optional<std::tm> sim_frozen_clock();
void sim_set_hardware(const std::string& key, const std::string& value);
void sim_remove_hardware(const std::string& key);
std::optional<std::string> sim_hardware(const std::string& key);
void sim_set_battery(const SimBattery& battery);
SimBattery sim_battery();
// "battery", "charging", "external" or "none" to a state; -1 when unknown.
int sim_power_state_from_name(const std::string& name);

// Device files: the terminal's serial devices ("/dev/ttyS3", "/dev/ttyGS0")
// are pseudo-terminals of the desktop, whose other end a test or a peer
// program holds. An empty path removes the device; an unmapped device does
// not exist.
void sim_set_device_path(const std::string& device, const std::string& path);
std::optional<std::string> sim_device_path(const std::string& device);
// The values of sim.conf's "modem=" lines in file order: modem commands
// (platform/modem.h) that set the modem up.
std::vector<std::string> sim_modem_settings();

// Input events, taken in order per kind.
void sim_push_event(const SimEvent& event);
void sim_push_key(char key);
void sim_push_key_action(char key, SimKeyAction action);
void sim_push_keys(const std::string& keys);
// A pressed touch sample at (x, y); time 0 stamps it when it is read.
void sim_push_touch(int x, int y, std::time_t time = 0);
bool sim_take_event(SimEventKind kind, SimEvent* event);
size_t sim_pending_events();

// The device that takes key events as they come, as the keypad driver does
// once it is open: while a sink is set, key events go to it (those already
// queued first) instead of the queue. It is called under the simulator's
// lock and must not call back into it. Null sets the queue back; sim_reset
// keeps the sink, which belongs to the device wiring, not to a test's state.
using SimKeySink = void (*)(const SimEvent& event);
void sim_set_key_sink(SimKeySink sink);
// The sink set now, null for the queue: a device that takes the keys for a
// while (the PED's PIN entry) sets it back afterwards.
SimKeySink sim_key_sink();

// What the application did to the device. The record_ calls are made by the
// SDK layer itself.
void sim_record_beep(unsigned frequency, unsigned duration_ms);
std::vector<SimBeep> sim_beeps();
void sim_record_keyboard(const kbd_setting_t& setting);
std::optional<kbd_setting_t> sim_keyboard();
void sim_record_clock(const std::tm& time);
std::vector<std::tm> sim_clock_settings();
void sim_record_power_event(const std::string& what);
std::vector<std::string> sim_power_events();   // "reboot", "poweroff", "suspend", "update <name>"

// A reboot, power-off or software update: recorded, then the process ends
// cleanly (exit status 0) unless ending was switched off, as tests do.
void sim_halt(const std::string& what);
void sim_set_exit_on_halt(bool exit);

// The end of a simulated run, asked by the "quit" command.
void sim_request_quit();
bool sim_quit_requested();
// Called (from the control thread) by every quit request after it is set;
// null for none.
void sim_set_quit_hook(void (*hook)());

// The control socket: a Unix socket taking one text command per line and
// answering one line, "ok [...]" or "error <why>". The path is ZEL_SIM_SOCKET
// or $ZEL_HOME/sim.sock. Start answers false when the socket cannot be made,
// and leaves alone a socket another process still serves (only a socket
// left by an ended run is replaced).
std::string sim_control_default_path();
// True when a process accepts connections on the socket at `path`.
bool sim_control_answers(const std::string& path);
bool sim_control_start(const std::string& path);
void sim_control_stop();
// The help text of the commands, their arguments and the key codes.
std::string sim_control_usage();
// Runs one command line as the socket would and answers its reply.
std::string sim_control_execute(const std::string& line);
