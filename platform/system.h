// Device SDK: system calls of the terminal (serial number, hardware entries,
// clock, battery, power and software update). Simulated on the desktop.
#pragma once

#include <cstdint>
#include <ctime>

// Writes the serial number (at most size bytes, NUL included); non-zero when
// the device reports one, 0 when it has none.
int sys_get_sn(char* serial, int size);
// Looks up a hardware configuration entry ("machine" is the model); 0 with
// the value written, -1 when the entry is unknown.
int sys_get_hardware_config(const char* key, char* value, int size);
// Reads the device clock as local broken-down time; 0 or -1.
int sys_get_time(struct tm* time);
// Sets the device clock from a broken-down time; 0 or -1.
int sys_set_time(const struct tm* time);

struct sys_battery_info_t {
  int32_t state;        // 0 on the battery, 1 charging, 3 no battery, other: external power
  int32_t voltage_mv;
  int32_t temperature;
  int32_t health;
  int32_t capacity;     // remaining capacity in percent
  int32_t reserved[3];
};
// 0 with the record filled, -1 when the battery cannot be read.
int sys_battery_info(sys_battery_info_t* info);

// These end the running application on success.
int sys_reboot();
int sys_poweroff();
int sys_suspend_now();
// Installs the package file at path; -1 when it is refused or missing.
int sys_software_update(const char* path);
