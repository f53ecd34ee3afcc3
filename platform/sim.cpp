// The simulated terminal's state: the one place that knows the device is
// simulated. Guarded by one mutex; every call copies in or out.
#include "platform/sim.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/contactless.h"
#include "platform/netif.h"
#include "platform/magstripe.h"
#include "platform/modem.h"
#include "platform/ped.h"
#include "platform/printer.h"
#include "platform/support.h"

namespace {

// Holds the simulated terminal in one object: input events, settings, and records of what the
// application did. Nearly every call goes through locked(), which takes the mutex and loads the
// settings on first use; sim_reset loads them afresh and then resets the other simulated devices.
// Key events go straight to a sink when one is set; otherwise they wait in the queue with the
// other kinds until sim_take_event fetches them. sim_halt records a power event and may end the
// process, while sim_request_quit sets a flag and calls a hook.
struct SimState {
  std::mutex mutex;
  std::deque<SimEvent> events;
  SimKeySink key_sink = nullptr;
  std::string serial;
  std::map<std::string, std::string> hardware;
  std::map<std::string, std::string> devices;
  std::vector<std::string> modem_lines;
  SimBattery battery;
  std::vector<SimBeep> beeps;
  std::optional<kbd_setting_t> keyboard;
  std::vector<std::tm> clock_settings;
  std::optional<std::tm> frozen_clock;  // "clock" setting: the device clock stands still
  std::vector<std::string> power_events;
  bool exit_on_halt = true;
  bool quit = false;
  bool loaded = false;
};

SimState& state() {
  static SimState instance;
  return instance;
}

void set_device(SimState& s, const std::string& device, const std::string& path) {
  if (path.empty()) {
    s.devices.erase(device);
  } else {
    s.devices[device] = path;
  }
}

// Needs the mutex held. A later value for a key takes over from an earlier one, except "modem",
// whose values add up in order; an unknown key or power name changes nothing.
void apply_setting(SimState& s, const std::string& key, const std::string& value) {
  if (key == "serial") {
    s.serial = value;
  } else if (key == "machine") {
    s.hardware["machine"] = value;
  } else if (key == "battery") {
    s.battery.capacity = std::atoi(value.c_str());
  } else if (key == "power") {
    const int power = sim_power_state_from_name(value);
    if (power >= 0) s.battery.state = power;
  } else if (key == "clock") {
    std::tm time{};
    const char* end = strptime(value.c_str(), "%Y-%m-%d %H:%M:%S", &time);
    // The whole text must fit the pattern. Anything else thaws the clock, so an empty
    // ZEL_SIM_CLOCK undoes a time frozen in sim.conf.
    if (end != nullptr && *end == '\0') {
      s.frozen_clock = time;
    } else {
      s.frozen_clock.reset();
    }
  } else if (key == "modem") {
    s.modem_lines.push_back(value);
  } else if (key.rfind("/dev/", 0) == 0) {
    set_device(s, key, value);
  }
}

// "name=path,name=path" into the device map.
void apply_device_list(SimState& s, const std::string& list) {
  size_t start = 0;
  // With "a=1,b=2" the first comma is at 3, so "a=1" is taken and start moves to 4; then end is 7,
  // "b=2" is taken and start 8 ends the loop. An empty piece, as after a trailing comma, has no
  // '=' and is skipped.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string pair = list.substr(start, end - start);
    const size_t equals = pair.find('=');
    // Only the first '=' splits, so a path may hold one. Names need not be devices: "serial=X"
    // sets the serial here too.
    if (equals != std::string::npos) apply_setting(s, pair.substr(0, equals), pair.substr(equals + 1));
    start = end + 1;
  }
}

// Defaults, then $ZEL_HOME/sim.conf, then the environment. Called with the
// mutex held.
void load_settings(SimState& s) {
  // Each load starts from the defaults; without the clearing, modem lines would pile up on every
  // sim_reset.
  s.serial = "ZEL0000000001";
  s.hardware.clear();
  s.hardware["machine"] = "SIM-9000";
  s.battery = SimBattery{};
  s.devices.clear();
  s.modem_lines.clear();
  s.frozen_clock.reset();
  std::ifstream file(sim_home() + "/sim.conf");
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    apply_setting(s, line.substr(0, equals), line.substr(equals + 1));
  }
  const std::pair<const char*, const char*> variables[] = {
      {"ZEL_SIM_SERIAL", "serial"},
      {"ZEL_SIM_MACHINE", "machine"},
      {"ZEL_SIM_BATTERY", "battery"},
      {"ZEL_SIM_POWER", "power"},
      {"ZEL_SIM_CLOCK", "clock"},
  };
  for (const auto& [variable, key] : variables) {
    // A variable that is set but empty still applies, so ZEL_SIM_SERIAL set to nothing leaves the
    // terminal without a serial.
    if (const char* value = std::getenv(variable)) apply_setting(s, key, value);
  }
  if (const char* devices = std::getenv("ZEL_SIM_DEVICES")) apply_device_list(s, devices);
  s.loaded = true;
}

// The lock moves to the caller and lasts until its variable goes out of scope. The mutex is not
// recursive, so code holding it must not call a function that uses locked(), or it can wait on
// itself forever.
std::unique_lock<std::mutex> locked(SimState& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.loaded) load_settings(s);
  return lock;
}

}  // namespace

void sim_reset() {
  {
    SimState& s = state();
    // Not locked(), which on first use would load the settings only for load_settings to load them
    // again below. The block ends before the device resets, so one that asks for a setting does
    // not wait on this lock.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.events.clear();
    s.beeps.clear();
    s.keyboard.reset();
    s.clock_settings.clear();
    s.power_events.clear();
    s.exit_on_halt = true;
    s.quit = false;
    load_settings(s);
  }
  // The card readers, the printer and the PED keep their own state, under
  // their own locks.
  sim_magstripe_reset();
  sim_contactless_reset();
  sim_printer_reset();
  sim_modem_reset();
  sim_ped_reset();
  sim_netif_reset();
}

void sim_set_serial(const std::string& serial) {
  auto& s = state();
  auto lock = locked(s);
  s.serial = serial;
}

std::string sim_serial() {
  auto& s = state();
  auto lock = locked(s);
  return s.serial;
}

std::optional<std::tm> sim_frozen_clock() {
  auto& s = state();
  auto lock = locked(s);
  return s.frozen_clock;
}

void sim_set_hardware(const std::string& key, const std::string& value) {
  auto& s = state();
  auto lock = locked(s);
  s.hardware[key] = value;
}

void sim_remove_hardware(const std::string& key) {
  auto& s = state();
  auto lock = locked(s);
  s.hardware.erase(key);
}

std::optional<std::string> sim_hardware(const std::string& key) {
  auto& s = state();
  auto lock = locked(s);
  const auto found = s.hardware.find(key);
  if (found == s.hardware.end()) return std::nullopt;
  return found->second;
}

void sim_set_battery(const SimBattery& battery) {
  auto& s = state();
  auto lock = locked(s);
  s.battery = battery;
}

SimBattery sim_battery() {
  auto& s = state();
  auto lock = locked(s);
  return s.battery;
}

// Takes no lock, so apply_setting can call it while the mutex is held.
int sim_power_state_from_name(const std::string& name) {
  if (name == "battery") return SIM_POWER_BATTERY;
  if (name == "charging") return SIM_POWER_CHARGING;
  if (name == "external") return SIM_POWER_EXTERNAL;
  if (name == "none") return SIM_POWER_NO_BATTERY;
  return -1;
}

void sim_set_device_path(const std::string& device, const std::string& path) {
  auto& s = state();
  auto lock = locked(s);
  set_device(s, device, path);
}

std::vector<std::string> sim_modem_settings() {
  auto& s = state();
  auto lock = locked(s);
  return s.modem_lines;
}

std::optional<std::string> sim_device_path(const std::string& device) {
  auto& s = state();
  auto lock = locked(s);
  const auto found = s.devices.find(device);
  if (found == s.devices.end()) return std::nullopt;
  return found->second;
}

void sim_push_event(const SimEvent& event) {
  auto& s = state();
  auto lock = locked(s);
  // Test and delivery share one lock, so the sink cannot be swapped between them and keys arrive
  // in the order pushed.
  if (event.kind == SimEventKind::Key && s.key_sink != nullptr) {
    s.key_sink(event);
    return;
  }
  s.events.push_back(event);
}

void sim_push_key(char key) { sim_push_key_action(key, SimKeyAction::Stroke); }

void sim_push_key_action(char key, SimKeyAction action) {
  SimEvent event;
  event.kind = SimEventKind::Key;
  event.key = key;
  event.action = action;
  sim_push_event(event);
}

void sim_push_touch(int x, int y, std::time_t time) {
  SimEvent event;
  event.kind = SimEventKind::Touch;
  event.x = x;
  event.y = y;
  event.pressed = true;
  event.time = time;
  sim_push_event(event);
}

void sim_set_key_sink(SimKeySink sink) {
  auto& s = state();
  auto lock = locked(s);
  s.key_sink = sink;
  if (sink == nullptr) return;
  // Queued keys are handed over under the lock that set the sink, so no newer key overtakes them.
  // Touches, swipes and taps stay queued in order.
  for (auto it = s.events.begin(); it != s.events.end();) {
    if (it->kind == SimEventKind::Key) {
      sink(*it);
      it = s.events.erase(it);
    } else {
      ++it;
    }
  }
}

SimKeySink sim_key_sink() {
  auto& s = state();
  auto lock = locked(s);
  return s.key_sink;
}

void sim_push_keys(const std::string& keys) {
  for (char key : keys) sim_push_key(key);
}

bool sim_take_event(SimEventKind kind, SimEvent* event) {
  auto& s = state();
  auto lock = locked(s);
  // Finds the oldest event of the kind and steps over others, so an unread touch does not hold up
  // a swipe. With a null event it is removed unseen.
  for (auto it = s.events.begin(); it != s.events.end(); ++it) {
    if (it->kind == kind) {
      if (event != nullptr) *event = *it;
      s.events.erase(it);
      return true;
    }
  }
  return false;
}

size_t sim_pending_events() {
  auto& s = state();
  auto lock = locked(s);
  return s.events.size();
}

void sim_record_beep(unsigned frequency, unsigned duration_ms) {
  auto& s = state();
  auto lock = locked(s);
  s.beeps.push_back({frequency, duration_ms});
}

std::vector<SimBeep> sim_beeps() {
  auto& s = state();
  auto lock = locked(s);
  return s.beeps;
}

void sim_record_keyboard(const kbd_setting_t& setting) {
  auto& s = state();
  auto lock = locked(s);
  // Only the latest keypad setting is kept, unlike the beeps and clock settings, which are
  // appended.
  s.keyboard = setting;
}

std::optional<kbd_setting_t> sim_keyboard() {
  auto& s = state();
  auto lock = locked(s);
  return s.keyboard;
}

void sim_record_clock(const std::tm& time) {
  auto& s = state();
  auto lock = locked(s);
  s.clock_settings.push_back(time);
}

std::vector<std::tm> sim_clock_settings() {
  auto& s = state();
  auto lock = locked(s);
  return s.clock_settings;
}

void sim_record_power_event(const std::string& what) {
  auto& s = state();
  auto lock = locked(s);
  s.power_events.push_back(what);
}

std::vector<std::string> sim_power_events() {
  auto& s = state();
  auto lock = locked(s);
  return s.power_events;
}

void sim_set_exit_on_halt(bool exit) {
  auto& s = state();
  auto lock = locked(s);
  s.exit_on_halt = exit;
}

void sim_halt(const std::string& what) {
  sim_record_power_event(what);
  bool end_process = false;
  {
    auto& s = state();
    auto lock = locked(s);
    end_process = s.exit_on_halt;
  }
  // With ending switched off the call returns, so the caller's code after sim_halt does run. The
  // lock is free again before the control socket is stopped.
  if (!end_process) return;
  fprintf(stderr, "simulator: %s, the terminal stops\n", what.c_str());
  sim_control_stop();
  // The device would go down here: flush what was written and leave without
  // running static destructors under threads that may still be running.
  fflush(nullptr);
  _exit(0);
}

namespace {
// Kept outside SimState and its mutex: it is read without the lock, and sim_reset leaves it set.
std::atomic<void (*)()> g_quit_hook{nullptr};
}  // namespace

void sim_request_quit() {
  {
    auto& s = state();
    auto lock = locked(s);
    s.quit = true;
  }
  // Called after the lock is freed, so the hook may call sim_quit_requested and finds true.
  // Loading once into a local keeps a hook cleared meanwhile from being called as null.
  if (void (*hook)() = g_quit_hook.load()) hook();
}

void sim_set_quit_hook(void (*hook)()) { g_quit_hook.store(hook); }

// The answer stays true until sim_reset clears the flag.
bool sim_quit_requested() {
  auto& s = state();
  auto lock = locked(s);
  return s.quit;
}
