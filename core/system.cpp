// System services over the device SDK: identity, tick and wall clock, sound,
// power, random bytes and the application update. Many operations exist for
// other terminal models and are empty here, so callers can be written against
// the whole set.
#include "core/system.h"

#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "storage/pos_config.h"

namespace {

// Room for a serial number with its terminator, in the override as well as in the device's answer,
// so either holds at most 63 characters.
constexpr size_t kSerialSize = 64;
constexpr const char* kGenericModel = "TERMINAL";

struct SystemState {
  timespec tick_base{};
  char serial_override[kSerialSize] = {};
  ReleaseStep release_step = nullptr;
  ReleaseStep poweroff_step = nullptr;
};

// Built on first use, so a caller running during static initialisation still finds it ready. Its
// fields carry no lock of their own, unlike the test fixtures below.
SystemState& state() {
  static SystemState instance;
  return instance;
}

// The simulated clock of tests: milliseconds that only sleeps move, so that
// schedules of minutes run in an instant and the same way every time.
struct TestClock {
  std::atomic<bool> on{false};
  std::atomic<uint64_t> milliseconds{0};
};

// The two fields are atomic because sleeping threads add to the time while others read the tick.
TestClock& test_clock() {
  static TestClock instance;
  return instance;
}

// Fixed answers of the wall clock and the random generator, so that tests
// can compare whole records that carry a date or random bytes. Any thread
// may ask while a test sets them.
struct TestFixtures {
  // Guards the record and the pattern, which are too large to be atomic. The two flags are atomic
  // so that normal calls can skip the lock when nothing is fixed.
  std::mutex lock;
  std::atomic<bool> datetime_fixed{false};
  DateTimeRecord datetime{};
  std::atomic<bool> random_fixed{false};
  std::vector<uint8_t> random_pattern;
  bool random_fails = false;
};

TestFixtures& test_fixtures() {
  static TestFixtures instance;
  return instance;
}

// The whole setting goes to the keyboard each time, so tone, volume and mode are set again even
// when the sound is only switched off. Off clears both the switch and the duration.
void set_key_sound(bool on) {
  kbd_setting_t setting{};
  setting.key_sound = on ? 1 : 0;
  setting.tone_frequency = 4000;
  setting.tone_duration = on ? 30 : 0;
  setting.key_volume = -20;
  setting.key_mode = 1;
  sys_kbd_set(&setting);
}

}  // namespace

ResultCode zel_sys_getSN(char* serial, size_t size) {
  const SystemState& s = state();
  // An empty override means none is set, so passing null or "" to the setter brings the device's
  // own number back.
  if (s.serial_override[0] != '\0') {
    zel_str_copy(serial, size, s.serial_override);
    return ZEL_OK;
  }
  char device[kSerialSize] = {};
  // This call answers 0 when there is no serial number, unlike most SDK calls here, where 0 is
  // success.
  if (sys_get_sn(device, sizeof device) == 0) return ZEL_NO_SERIAL_NUMBER;
  zel_str_copy(serial, size, device);
  return ZEL_OK;
}

ResultCode zel_sys_set_fake_serial_number(const char* serial) {
  zel_str_copy(state().serial_override, kSerialSize, serial != nullptr ? serial : "");
  return ZEL_OK;
}

// The file is opened anew for each question, so nothing is cached. The key must include its "=",
// since whatever follows it is taken as the value: with "Version=", the line "Version=120"
// followed by CR LF gives "120".
ResultCode zel_sys_parse_info_file(const char* key, char* value, size_t size) {
  FILE* file = fopen(zel_path_identity_file().c_str(), "r");
  if (file == nullptr) return ZEL_FAILURE;
  const size_t key_length = std::strlen(key);
  char* line = nullptr;
  size_t capacity = 0;
  ResultCode result = ZEL_FAILURE;
  while (getline(&line, &capacity, file) > 0) {
    // Only the start of a line counts, so a key found further along a line does not match.
    if (std::strncmp(line, key, key_length) != 0) continue;
    std::string rest(line + key_length);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    zel_str_copy(value, size, rest.c_str());
    result = ZEL_OK;
    break;
  }
  // getline allocates and grows this buffer, and it has to be freed even when no line was read or
  // none matched.
  free(line);
  fclose(file);
  return result;
}

ResultCode zel_sys_getAPName(char* name, size_t size) {
  return zel_sys_parse_info_file("Name=", name, size);
}

ResultCode zel_sys_getAPVersion(uint32_t* version) {
  // The text is read as decimal up to the first character that is no digit: "0120" gives 120 and
  // "12b" gives 12.
  char text[30] = {};
  if (zel_sys_parse_info_file("Version=", text, sizeof text) != ZEL_OK) return ZEL_FAILURE;
  *version = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return ZEL_OK;
}

ResultCode zel_sys_device_model_name(char* name, size_t size) {
  char machine[128] = {};
  // The name is filled in on failure too, so a caller that ignores the result, as zel_sys_initial
  // does, still has a usable string.
  if (sys_get_hardware_config("machine", machine, sizeof machine) != 0) {
    zel_str_copy(name, size, kGenericModel);
    return ZEL_FAILURE;
  }
  if (std::strstr(machine, "9000") == nullptr) {
    zel_str_copy(name, size, kGenericModel);
    return ZEL_OK;
  }
  // Cut to 19 characters and the NUL, to fit the 20 bytes of the caller. This comes after the
  // search, so "9000" is found even beyond that point.
  machine[19] = '\0';
  zel_str_copy(name, size, machine);
  return ZEL_OK;
}

uint8_t zel_sys_isPortableDevice() { return 1; }
uint8_t zel_sys_deviceModelGet() { return 0; }
ResultCode zel_sys_cradleAttached() { return ZEL_FAILURE; }

ResultCode zel_sys_communication_supported(uint8_t kinds[ZEL_LINK_KINDS]) {
  // GPRS, LAN, Wi-Fi, dial-up, COM1, COM2, USB, listener.
  static constexpr uint8_t kThisTerminal[ZEL_LINK_KINDS] = {1, 0, 0, 0, 0, 0, 1, 0};
  // Copies all eight flags, so the caller's array needs that much room; the size in the parameter
  // is not enforced by the language.
  std::memcpy(kinds, kThisTerminal, ZEL_LINK_KINDS);
  return ZEL_OK;
}

uint8_t zel_sys_wifi_supported() { return 0; }

ResultCode zel_sys_initial() {
  // Every later tick counts from this moment, so calling this again moves the tick back to 0 and
  // upsets waits in progress.
  clock_gettime(CLOCK_MONOTONIC, &state().tick_base);
  pos_config.portable_device = zel_sys_isPortableDevice();
  pos_config.printer_height = 0;
  char model[20] = {};
  zel_sys_device_model_name(model, sizeof model);
  // The generic name also stands for a failed device call, so such a terminal gets height 8 as
  // well; a "9000" model keeps 0.
  if (std::strcmp(model, kGenericModel) == 0) pos_config.printer_height = 8;
  return ZEL_OK;
}

uint32_t zel_sys_get_tick() {
  const TestClock& clock = test_clock();
  if (clock.on) return static_cast<uint32_t>(clock.milliseconds.load() / 10);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec& base = state().tick_base;
  // The differences are taken in signed 64 bits because the nanoseconds may go negative. From 3.9
  // s to 5.2 s they are 2 s and -700000000 ns, so 200 - 70 = 130 ticks.
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) - base.tv_sec;
  const int64_t nanoseconds = static_cast<int64_t>(now.tv_nsec) - base.tv_nsec;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds * 100 + nanoseconds / 10000000));
}

ResultCode zel_sys_get_datetime(DateTimeRecord* datetime) {
  TestFixtures& fixtures = test_fixtures();
  if (fixtures.datetime_fixed) {
    const std::lock_guard<std::mutex> guard(fixtures.lock);
    // Asked again under the lock, since a test may have brought back the wall clock between the
    // first look and here; the call then goes on to the device.
    if (fixtures.datetime_fixed) {
      *datetime = fixtures.datetime;
      return ZEL_OK;
    }
  }
  std::tm local{};
  if (sys_get_time(&local) != 0) return ZEL_FAILURE;
  *datetime = DateTimeRecord{};
  datetime->hour = static_cast<uint8_t>(local.tm_hour);
  datetime->minute = static_cast<uint8_t>(local.tm_min);
  datetime->second = static_cast<uint8_t>(local.tm_sec);
  // A tm counts years from 1900 and months from 0, while the record holds the full year and months
  // from 1.
  datetime->year = static_cast<uint16_t>(local.tm_year + 1900);
  datetime->month = static_cast<uint8_t>(local.tm_mon + 1);
  datetime->day = static_cast<uint8_t>(local.tm_mday);
  datetime->day_of_week = static_cast<uint8_t>(local.tm_wday);
  return ZEL_OK;
}

ResultCode zel_sys_set_datetime(DateTimeRecord datetime) {
  const std::tm time = zel_datetime_broken_down(datetime, 1900);
  return sys_set_time(&time) == 0 ? ZEL_OK : ZEL_FAILURE;
}

void zel_sys_delay(uint32_t milliseconds) {
  TestClock& clock = test_clock();
  if (clock.on) {
    // At least a millisecond, so that a wait polling with shorter sleeps
    // still reaches its deadline.
    clock.milliseconds += milliseconds > 0 ? milliseconds : 1;
    // Lets other threads run, since a polling loop never really sleeps on the simulated clock.
    std::this_thread::yield();
    return;
  }
  timespec request{};
  // Split because nanosleep refuses a nanosecond part of a full second or more: 1500 ms becomes 1
  // s and 500000000 ns.
  request.tv_sec = static_cast<time_t>(milliseconds / 1000);
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal cuts the sleep short: sleep what is left of it.
  timespec left{};
  while (nanosleep(&request, &left) != 0) {
    if (errno != EINTR) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "Nano sleep system call failed.");
      return;
    }
    request = left;
  }
}

uint8_t zel_sys_dayofweek(uint16_t, uint8_t, uint8_t) { return 0; }

void zel_sys_sound(uint16_t frequency, uint16_t duration_10ms) {
  // Widened before the multiplication, as the result in milliseconds can exceed 16 bits: 65535
  // units are 655350 ms.
  beep(frequency, static_cast<unsigned>(duration_10ms) * 10u);
}

void zel_sys_beep() { zel_sys_sound(1000, 4); }
void zel_sys_sound_on() { set_key_sound(true); }
void zel_sys_sound_off() { set_key_sound(false); }
void zel_sys_MultipleBeep(uint8_t) {}
void zel_sys_LEDSet(uint8_t, uint8_t) {}
void zel_sys_turnOnBacklightByTimeout(uint32_t) {}
void zel_sys_set_standby_timeout(uint32_t) {}

void zel_sys_restart() { sys_reboot(); }

void zel_sys_poweroff() {
  // The step runs first, while the terminal still has power; without one the power-off goes
  // straight ahead.
  if (state().poweroff_step != nullptr) state().poweroff_step();
  sys_poweroff();
}

ResultCode zel_sys_sleep() { return static_cast<ResultCode>(sys_suspend_now()); }

ResultCode zel_sys_getPowerSource(uint8_t* source) {
  // Starts zeroed, so a state the SDK leaves unfilled reads as 0.
  sys_battery_info_t info{};
  sys_battery_info(&info);
  *source = info.state != 0 ? 3 : 0;
  return ZEL_OK;
}

ResultCode zel_sys_update_application(const char* name) {
  ZEL_LOG(ZEL_LOG_INFO, "Starting to update ...");
  if (zel_file_exist(name) != ZEL_OK) return ZEL_FAILURE;
  char package[50] = {};
  zel_sys_getAPName(package, sizeof package);
  const std::string package_name = std::string(package) + ".pkg";
  // The package takes the application's own name before the installation, so the caller may have
  // stored it under another one.
  if (zel_file_rename(name, package_name.c_str()) != ZEL_OK) return ZEL_FAILURE;
  const std::string path = zel_path_data_dir() + package_name;
  if (sys_software_update(path.c_str()) != 0) return ZEL_FAILURE;
  // Released only after the installation succeeded; on every earlier return the application keeps
  // its resources and can carry on.
  if (state().release_step != nullptr) state().release_step();
  zel_sys_restart();
  return ZEL_OK;
}

ResultCode zel_sys_random_bytes(uint8_t* buffer, uint16_t count) {
  if (buffer == nullptr || count == 0) return ZEL_FAILURE;
  TestFixtures& fixtures = test_fixtures();
  if (fixtures.random_fixed) {
    const std::lock_guard<std::mutex> guard(fixtures.lock);
    if (fixtures.random_fails) return ZEL_FAILURE;
    if (fixtures.random_fixed) {
      const std::vector<uint8_t>& pattern = fixtures.random_pattern;
      // A request longer than the pattern wraps round: pattern 1, 2, 3 with count 5 gives 1, 2, 3,
      // 1, 2. The pattern is never empty here, because its setter stores one zero byte in place of
      // nothing, which keeps the remainder defined.
      for (uint16_t i = 0; i < count; ++i) buffer[i] = pattern[i % pattern.size()];
      return ZEL_OK;
    }
  }
  return RAND_bytes(buffer, count) == 1 ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_sys_8_byte_random_num(uint8_t*) { return ZEL_OK; }
ResultCode zel_sys_setDefaultAP() { return ZEL_OK; }
uint16_t zel_sys_get_system_applications_count() { return 0; }
ResultCode zel_sys_get_system_application_info(uint16_t, char*, char*) { return ZEL_OK; }
ResultCode zel_sys_get_key_hash(uint8_t, uint8_t*) { return ZEL_FAILURE; }
ResultCode zel_sys_hw_setting_get(const char*, char*, size_t) { return ZEL_OK; }
ResultCode zel_sys_hw_setting_reset() { return ZEL_OK; }
uint32_t zel_sys_getFreeSpace() { return 0; }

void zel_sys_set_release_step(ReleaseStep release) { state().release_step = release; }

void zel_sys_set_poweroff_step(ReleaseStep step) { state().poweroff_step = step; }

void zel_sys_reset_state() {
  // Drops the release and power-off steps too, so a test that needs them must set them again
  // afterwards.
  state() = SystemState{};
  zel_sys_set_test_clock(0);
  zel_sys_set_test_datetime(nullptr);
  zel_sys_set_test_random(nullptr, 0, 0);
}

void zel_sys_set_test_clock(uint8_t on) {
  TestClock& clock = test_clock();
  // The time is cleared before the switch goes on, so a thread that sees the clock on never reads
  // the time of an earlier test.
  clock.milliseconds = 0;
  clock.on = on != 0;
}

void zel_sys_set_test_datetime(const DateTimeRecord* fixed) {
  TestFixtures& fixtures = test_fixtures();
  const std::lock_guard<std::mutex> guard(fixtures.lock);
  fixtures.datetime = fixed != nullptr ? *fixed : DateTimeRecord{};
  // The flag is set last, so a reader that sees it and then takes the lock finds the complete
  // record.
  fixtures.datetime_fixed = fixed != nullptr;
}

void zel_sys_set_test_random(const uint8_t* pattern, uint16_t length, uint8_t fails) {
  TestFixtures& fixtures = test_fixtures();
  const std::lock_guard<std::mutex> guard(fixtures.lock);
  if (pattern != nullptr && length > 0) {
    fixtures.random_pattern.assign(pattern, pattern + length);
  } else {
    fixtures.random_pattern.assign(1, 0);
  }
  fixtures.random_fails = fails != 0;
  // A wish to fail counts as fixed even without a pattern; otherwise zel_sys_random_bytes would
  // pass over the fixtures and ask the real generator.
  fixtures.random_fixed = fails != 0 || (pattern != nullptr && length > 0);
}
