// Simulated device SDK: system calls. Serial number, hardware entries and the
// battery come from the simulator's settings; clock settings, power events
// and software updates are recorded.
#include "platform/system.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/control.h"
#include "platform/sim.h"
#include "platform/support.h"

int sys_get_sn(char* serial, int size) {
  const std::string value = sim_serial();
  if (value.empty()) return 0;
  sim_copy_text(serial, size > 0 ? static_cast<size_t>(size) : 0, value);
  return 1;
}

int sys_get_hardware_config(const char* key, char* value, int size) {
  if (key == nullptr) return -1;
  const auto entry = sim_hardware(key);
  if (!entry) return -1;
  sim_copy_text(value, size > 0 ? static_cast<size_t>(size) : 0, *entry);
  return 0;
}

int sys_get_time(struct tm* time) {
  if (time == nullptr) return -1;
  if (const std::optional<std::tm> frozen = sim_frozen_clock()) {
    *time = *frozen;
    // The weekday of the date, which no zone changes: timegm reads no zone
    // state (mktime would, beside other threads' conversions).
    std::tm copy = *frozen;
    if (timegm(&copy) != -1) time->tm_wday = copy.tm_wday;
    return 0;
  }
  // Asked at every idle pass: the local time of a second is worked out once
  // (the conversion walks the zone's rules), again after a change of zone.
  struct Converted {
    time_t second = -1;
    long zone = 0;
    int daylight = 0;
    const char* names[2] = {};
    std::tm local{};
  };
  thread_local Converted last;
  const time_t now = std::time(nullptr);
  if (now == last.second && last.zone == timezone && last.daylight == daylight &&
      last.names[0] == tzname[0] && last.names[1] == tzname[1]) {
    *time = last.local;
    return 0;
  }
  if (localtime_r(&now, time) == nullptr) return -1;
  last = Converted{now, timezone, daylight, {tzname[0], tzname[1]}, *time};
  return 0;
}

int sys_set_time(const struct tm* time) {
  if (time == nullptr) return -1;
  std::tm copy = *time;
  if (timegm(&copy) == -1) return -1;
  sim_record_clock(*time);
  return 0;
}

int sys_battery_info(sys_battery_info_t* info) {
  const SimBattery battery = sim_battery();
  if (info == nullptr || battery.fails) return -1;
  std::memset(info, 0, sizeof *info);
  info->state = battery.state;
  info->capacity = battery.capacity;
  info->voltage_mv = battery.state == SIM_POWER_NO_BATTERY ? 0 : 7400;
  info->temperature = 25;
  return 0;
}

int sys_reboot() {
  sim_halt("reboot");
  return 0;
}

int sys_poweroff() {
  sim_halt("poweroff");
  return 0;
}

int sys_suspend_now() {
  sim_record_power_event("suspend");
  return 0;
}

int sys_software_update(const char* path) {
  // Only a package file directly in the data directory is installed.
  const std::string dir = sim_data_dir();
  if (path == nullptr || std::strncmp(path, dir.c_str(), dir.size()) != 0) return -1;
  const char* name = path + dir.size();
  if (!sim_plain_file_name(name)) return -1;
  struct stat info{};
  if (stat((dir + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  // The package is installed while the device restarts, which the
  // application asks for next.
  sim_record_power_event(std::string("update ") + name);
  return 0;
}

std::string sim_command_battery(const SimWords& words) {
  if (words.size() != 1) return "usage: battery <percent>";
  char* end = nullptr;
  const long percent = std::strtol(words[0].c_str(), &end, 10);
  if (end == words[0].c_str() || *end != '\0' || percent < 0 || percent > 100) {
    return "battery wants a percentage from 0 to 100";
  }
  SimBattery battery = sim_battery();
  battery.capacity = static_cast<int>(percent);
  sim_set_battery(battery);
  return "";
}

std::string sim_command_power(const SimWords& words) {
  if (words.size() != 1) return "usage: power <battery|charging|external|none>";
  const int power = sim_power_state_from_name(words[0]);
  if (power < 0) return "unknown power source: " + words[0];
  SimBattery battery = sim_battery();
  battery.state = power;
  sim_set_battery(battery);
  return "";
}
