// System services: the terminal's serial number and the application's
// identity, the 10 ms tick and the wall clock, sleeping, sounds, restart and
// power, random bytes, the software update and the fixed facts of this
// terminal model. Everything above asks the device through this layer only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Hour, minute, second, year, month 1-12, day 1-31, day of week 0-6 (0 is
// Sunday); also used for Jalali dates. Three 32-bit words.
struct DateTimeRecord {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t pad;
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t day_of_week;
  uint8_t pad2[3];
};
static_assert(sizeof(DateTimeRecord) == 12);

// Link kinds of LinkKindTable, in order; a flag of 1 means present.
inline constexpr size_t ZEL_LINK_KINDS = 8;

// Identity and model.
// The override when set, else the device's serial: 0, or 121 when the device
// reports none. `serial` holds `size` bytes (64 expected).
ResultCode zel_sys_getSN(char* serial, size_t size);
ResultCode zel_sys_set_fake_serial_number(const char* serial);   // at most 63 characters
ResultCode zel_sys_getAPName(char* name, size_t size);           // "Name=" line; 0 or 2
ResultCode zel_sys_getAPVersion(uint32_t* version);              // "Version=" line; 0 or 2
// The rest of the first identity-file line starting with key, line end
// removed; 0, or 2 (the output is then untouched).
ResultCode zel_sys_parse_info_file(const char* key, char* value, size_t size);
// "TERMINAL" unless the device's "machine" entry contains "9000"; 2 when the
// device call fails. `name` holds 20 bytes.
ResultCode zel_sys_device_model_name(char* name, size_t size);
uint8_t zel_sys_isPortableDevice();     // 1
uint8_t zel_sys_deviceModelGet();       // 0
ResultCode zel_sys_cradleAttached();    // 2: never a cradle
ResultCode zel_sys_communication_supported(uint8_t kinds[ZEL_LINK_KINDS]);
uint8_t zel_sys_wifi_supported();       // 0

// Clock.
ResultCode zel_sys_initial();
// 10 ms units since zel_sys_initial, on the monotonic clock, modulo 2^32.
uint32_t zel_sys_get_tick();
ResultCode zel_sys_get_datetime(DateTimeRecord* datetime);
ResultCode zel_sys_set_datetime(DateTimeRecord datetime);   // 0, or 2
void zel_sys_delay(uint32_t milliseconds);
uint8_t zel_sys_dayofweek(uint16_t year, uint8_t month, uint8_t day);   // not provided: 0

// Sound and light.
void zel_sys_sound(uint16_t frequency, uint16_t duration_10ms);
void zel_sys_beep();          // 1000 Hz for 40 ms
void zel_sys_sound_on();
void zel_sys_sound_off();
void zel_sys_MultipleBeep(uint8_t count);
void zel_sys_LEDSet(uint8_t led, uint8_t on);
void zel_sys_turnOnBacklightByTimeout(uint32_t milliseconds);
void zel_sys_set_standby_timeout(uint32_t milliseconds);

// Power.
void zel_sys_restart();
void zel_sys_poweroff();
ResultCode zel_sys_sleep();
// 3 (external power) when the battery state is not 0, else 0; answers 0.
ResultCode zel_sys_getPowerSource(uint8_t* source);

// Software and security services.
// Installs the package `name` of the data directory, runs the release step
// and restarts; comes back only on failure, with 2.
ResultCode zel_sys_update_application(const char* name);
// What releases every resource of the application before an update; the
// application shell sets it at start (core knows nothing of the shell).
using ReleaseStep = ResultCode (*)();
void zel_sys_set_release_step(ReleaseStep release);
// What the power-off closes first (the printer); also set by the shell.
void zel_sys_set_poweroff_step(ReleaseStep step);
// 2 when the buffer is absent, the count 0 or the generator fails, else 0.
ResultCode zel_sys_random_bytes(uint8_t* buffer, uint16_t count);
ResultCode zel_sys_8_byte_random_num(uint8_t* buffer);   // not provided: 0
ResultCode zel_sys_setDefaultAP();
uint16_t zel_sys_get_system_applications_count();
ResultCode zel_sys_get_system_application_info(uint16_t index, char* name, char* version);
ResultCode zel_sys_get_key_hash(uint8_t index, uint8_t* hash);   // 2: no key hash
ResultCode zel_sys_hw_setting_get(const char* key, char* value, size_t size);
ResultCode zel_sys_hw_setting_reset();
uint32_t zel_sys_getFreeSpace();

// Back to a fresh process (no serial override, tick base cleared, the real
// clock), for tests.
void zel_sys_reset_state();
// Tests: with 1 the tick starts at 0 and moves only by the sleeps of
// zel_sys_delay (by any thread), which return at once; 0 is the real clock.
void zel_sys_set_test_clock(uint8_t on);
// Tests: zel_sys_get_datetime answers this record until it is called with
// null, which brings back the wall clock.
void zel_sys_set_test_datetime(const DateTimeRecord* fixed);
// Tests: zel_sys_random_bytes repeats the pattern from its start at every
// call instead of asking the generator; with `fails` 1 it answers 2 as a
// failing generator does. A null pattern (and fails 0) brings back the
// generator.
void zel_sys_set_test_random(const uint8_t* pattern, uint16_t length, uint8_t fails);
