/*
 * Checks the system services against a simulated device: a test prepares the simulator or a file,
 * calls the service, and reads its answer or what the simulator recorded, such as beeps, clock
 * settings and power events. Most failures answer with 2. The release step, the battery threshold,
 * the fixed clock and random bytes, the time zone and the signal handler belong to the whole
 * process, so the tests that change them put them back.
 */
#include "core/system.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/battery.h"
#include "core/debug.h"
#include "core/file.h"
#include "platform/sim.h"
#include "platform/system.h"
#include "storage/pos_config.h"
#include "support/zel_test.h"

namespace {

using SystemServices = ZelTest;

TEST_F(SystemServices, SerialNumberComesFromTheOverrideOrTheDevice) {
  char serial[64] = {};
  sim_set_serial("DEV123");
  EXPECT_EQ(zel_sys_getSN(serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "DEV123");

  // The override answers in place of the device's own number.
  zel_sys_set_fake_serial_number("FAKE-77");
  sim_set_serial("");
  EXPECT_EQ(zel_sys_getSN(serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "FAKE-77");

  zel_sys_set_fake_serial_number("");
  EXPECT_EQ(zel_sys_getSN(serial, sizeof serial), 121);
}

TEST_F(SystemServices, SimulatorSettingsComeFromTheHomeFileAndTheEnvironment) {
  zel_test_write_file(home_ + "/sim.conf", "serial=FROMFILE\nmachine=XX\nbattery=42\npower=battery\n");
  setenv("ZEL_SIM_MACHINE", "ENV-9000", 1);
  // The reset is what reads the file and the environment, so both have to be ready before it. The
  // variable can go right after, since its value has been taken over.
  sim_reset();
  unsetenv("ZEL_SIM_MACHINE");
  char text[64] = {};
  zel_sys_getSN(text, sizeof text);
  EXPECT_STREQ(text, "FROMFILE");
  EXPECT_EQ(zel_sys_device_model_name(text, 20), 0);
  // The environment wins over the file, which says XX.
  EXPECT_STREQ(text, "ENV-9000");
  uint8_t percent = 0;
  zel_bat_get_battery_capacity(&percent);
  EXPECT_EQ(percent, 42);
  EXPECT_EQ(sim_battery().state, SIM_POWER_BATTERY);
}

TEST_F(SystemServices, IdentityFileGivesNameAndVersion) {
  // The first Name line counts and the second is ignored. The carriage returns of the line ends do
  // not become part of the values.
  write_identity_file("[Desktop Entry]\r\nName=zelapp\r\nVersion=1203\r\nName=second\n");
  char name[50] = {};
  EXPECT_EQ(zel_sys_getAPName(name, sizeof name), 0);
  EXPECT_STREQ(name, "zelapp");
  uint32_t version = 0;
  EXPECT_EQ(zel_sys_getAPVersion(&version), 0);
  EXPECT_EQ(version, 1203u);
  char value[20] = "kept";
  // A key that the file does not have leaves the output as it was.
  EXPECT_EQ(zel_sys_parse_info_file("Exec=", value, sizeof value), 2);
  EXPECT_STREQ(value, "kept");
}

TEST_F(SystemServices, MissingIdentityFileLeavesOutputs) {
  char name[50] = "kept";
  EXPECT_EQ(zel_sys_getAPName(name, sizeof name), 2);
  EXPECT_STREQ(name, "kept");
  uint32_t version = 0;
  EXPECT_EQ(zel_sys_getAPVersion(&version), 2);
  EXPECT_EQ(version, 0u);
}

// SIM-9000 is passed on as it is, while OTHER-100 becomes the general TERMINAL and gets a printer
// height of 8. The long name is cut to 19 characters and the terminator, and still counts as a
// known model, as its height of 0 shows.
TEST_F(SystemServices, ModelNameAndPrinterGap) {
  const struct {
    const char* machine;  // nullptr: the device has no such entry
    const char* name;
    ResultCode result;
    int16_t printer_height;
  } cases[] = {
      {"SIM-9000", "SIM-9000", 0, 0},
      {"OTHER-100", "TERMINAL", 0, 8},
      {"A-VERY-LONG-MODEL-9000-NAME", "A-VERY-LONG-MODEL-9", 0, 0},
  };
  for (const auto& c : cases) {
    sim_set_hardware("machine", c.machine);
    char name[20] = {};
    EXPECT_EQ(zel_sys_device_model_name(name, sizeof name), c.result);
    EXPECT_STREQ(name, c.name);
    // Cleared for every row, otherwise the 8 from the second one could carry over into the third.
    pos_config = PosConfig{};
    zel_sys_initial();
    EXPECT_EQ(pos_config.printer_height, c.printer_height) << c.machine;
    EXPECT_EQ(pos_config.portable_device, 1);
  }
}

TEST_F(SystemServices, ModelNameWhenTheDeviceCallFails) {
  sim_remove_hardware("machine");
  char name[20] = {};
  EXPECT_EQ(zel_sys_device_model_name(name, sizeof name), 2);
  // The name is filled in even though the result is 2, so a caller that only shows it needs no
  // text of its own.
  EXPECT_STREQ(name, "TERMINAL");
}

TEST_F(SystemServices, LinkKindsOfThisTerminal) {
  uint8_t kinds[ZEL_LINK_KINDS] = {};
  EXPECT_EQ(zel_sys_communication_supported(kinds), 0);
  // One flag for each link kind; this terminal has those at index 0 and 6.
  const uint8_t expected[ZEL_LINK_KINDS] = {1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(kinds, expected, sizeof kinds), 0);
  EXPECT_EQ(zel_sys_isPortableDevice(), 1);
  EXPECT_EQ(zel_sys_cradleAttached(), 2);
  EXPECT_EQ(zel_sys_wifi_supported(), 0);
}

TEST_F(SystemServices, TickCountsTenMillisecondsFromStart) {
  zel_sys_initial();
  const uint32_t first = zel_sys_get_tick();
  // Initialising starts the count, so right after it the tick is close to 0.
  EXPECT_LE(first, 5u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint32_t second = zel_sys_get_tick();
  // One second is 100 ticks of 10 ms. The sleep may last longer than asked but not shorter, hence
  // the room of 3 ticks upwards only.
  EXPECT_GE(second - first, 100u);
  EXPECT_LE(second - first, 103u);
}

TEST_F(SystemServices, DelaySleepsAboutThatLong) {
  // The steady clock does not jump when the wall clock is set. The lower bound is exact, while the
  // upper one is wide to allow for a busy machine.
  const auto start = std::chrono::steady_clock::now();
  zel_sys_delay(50);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_LT(waited, std::chrono::milliseconds(500));
}

// An empty handler is enough, but there has to be one: by default SIGUSR1 ends the process, and an
// ignored signal would not interrupt the sleep.
void count_signal(int) {}

// Signals arriving during the sleep (the terminal takes SIGTERM, SIGINT and
// SIGHUP) neither cut it short nor count as a failure.
TEST_F(SystemServices, DelayResumesASleepInterruptedByASignal) {
  struct sigaction action{};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  struct sigaction saved{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  zel_debug_init();
  // The log goes to standard output so that the capture below sees whatever the delay logs.
  zel_debug_set_output(ZEL_LOG_STDOUT);
  testing::internal::CaptureStdout();
  // Taken before the thread starts, so the signal goes to the sleeping thread and not to the one
  // that sends it.
  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    // Five signals 40 ms apart fall within about 200 ms, so they meet a sleep of 300 ms.
    for (int i = 0; i < 5 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (!done) pthread_kill(sleeper, SIGUSR1);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  zel_sys_delay(300);
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  // The thread has to end before the old handler comes back, since a late signal would then meet
  // the default action.
  interrupter.join();
  const std::string log = testing::internal::GetCapturedStdout();
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(log, "");
}

TEST_F(SystemServices, DateTimeIsTheLocalClock) {
  DateTimeRecord now{};
  const time_t before = time(nullptr);
  EXPECT_EQ(zel_sys_get_datetime(&now), 0);
  std::tm local{};
  localtime_r(&before, &local);
  // The C library counts years from 1900 and months from 0, the record holds the calendar values.
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
  EXPECT_EQ(now.day, local.tm_mday);
  EXPECT_EQ(now.day_of_week, local.tm_wday);
  // Only a bound, because the hour may change between the two readings.
  EXPECT_LT(now.hour, 24);
}

// The local time of a second is kept for the next reads of that second; a
// change of time zone within it is taken at once.
TEST_F(SystemServices, DateTimeFollowsAZoneChangeWithinTheSecond) {
  const char* old = std::getenv("TZ");
  // Copied, because the pointer may no longer be valid once the variable is set.
  const std::string previous = old != nullptr ? old : "";
  // Both readings must fall within one second to say anything about the kept time, so a try that
  // crosses a second is repeated.
  for (int attempt = 0; attempt < 20; ++attempt) {
    setenv("TZ", "UTC0", 1);
    tzset();
    const time_t first = time(nullptr);
    DateTimeRecord utc{};
    DateTimeRecord shifted{};
    ASSERT_EQ(zel_sys_get_datetime(&utc), 0);
    // In this notation the sign is reversed: -3:30 lies three and a half hours east of UTC, so the
    // minutes differ by 30.
    setenv("TZ", "ZEL-3:30", 1);
    tzset();
    ASSERT_EQ(zel_sys_get_datetime(&shifted), 0);
    if (time(nullptr) != first) continue;  // a new second: try again
    std::tm expected{};
    localtime_r(&first, &expected);
    EXPECT_EQ(shifted.hour, expected.tm_hour);
    EXPECT_EQ(shifted.minute, expected.tm_min);
    // Adding 60 keeps the difference from going negative: 45 past in UTC is 15 past here, and (15
    // + 60 - 45) % 60 is 30.
    EXPECT_EQ((shifted.minute + 60 - utc.minute) % 60, 30);
    break;
  }
  // A variable that was not set before is removed, not set to an empty text.
  if (old != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(SystemServices, SetDateTimeHandsTheDeviceABrokenDownTime) {
  DateTimeRecord when = zel_test_datetime(2024, 3, 20, 13, 5, 9);
  // The weekday is handed on from the record, so it has to be filled in here.
  when.day_of_week = 3;
  EXPECT_EQ(zel_sys_set_datetime(when), 0);
  const auto settings = sim_clock_settings();
  ASSERT_EQ(settings.size(), 1u);
  // 2024 - 1900 = 124, and March is month 2 when counting from 0.
  EXPECT_EQ(settings[0].tm_year, 124);
  EXPECT_EQ(settings[0].tm_mon, 2);
  EXPECT_EQ(settings[0].tm_mday, 20);
  EXPECT_EQ(settings[0].tm_hour, 13);
  EXPECT_EQ(settings[0].tm_min, 5);
  EXPECT_EQ(settings[0].tm_sec, 9);
  EXPECT_EQ(settings[0].tm_wday, 3);
}

TEST_F(SystemServices, SoundsAndKeypadSettings) {
  zel_sys_beep();
  // The duration is given in steps of 10 ms: 15 becomes 150 ms.
  zel_sys_sound(2000, 15);
  const auto beeps = sim_beeps();
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[0].frequency, 1000u);
  EXPECT_EQ(beeps[0].duration_ms, 40u);
  EXPECT_EQ(beeps[1].frequency, 2000u);
  EXPECT_EQ(beeps[1].duration_ms, 150u);

  zel_sys_sound_on();
  auto keyboard = sim_keyboard();
  ASSERT_TRUE(keyboard.has_value());
  EXPECT_EQ(keyboard->key_sound, 1);
  EXPECT_EQ(keyboard->tone_frequency, 4000);
  EXPECT_EQ(keyboard->tone_duration, 30);
  EXPECT_EQ(keyboard->key_volume, -20);
  EXPECT_EQ(keyboard->key_mode, 1);
  zel_sys_sound_off();
  keyboard = sim_keyboard();
  // Switching the sound off clears the switch and the duration but leaves the frequency at 4000.
  EXPECT_EQ(keyboard->key_sound, 0);
  EXPECT_EQ(keyboard->tone_frequency, 4000);
  EXPECT_EQ(keyboard->tone_duration, 0);
}

TEST_F(SystemServices, BatteryCapacityReportsNinetyNineAsFull) {
  const struct {
    int capacity;
    uint8_t reported;
  } cases[] = {{0, 0}, {4, 4}, {98, 98}, {99, 100}, {100, 100}};
  for (const auto& c : cases) {
    sim_set_battery({SIM_POWER_BATTERY, c.capacity, false});
    uint8_t percent = 255;
    EXPECT_EQ(zel_bat_get_battery_capacity(&percent), 0);
    EXPECT_EQ(percent, c.reported) << c.capacity;
  }
  sim_set_battery({SIM_POWER_BATTERY, 50, true});
  uint8_t percent = 255;
  EXPECT_EQ(zel_bat_get_battery_capacity(&percent), 2);
  EXPECT_EQ(percent, 0);
  // A failed read reports 0 percent, yet it must not count as an empty battery.
  EXPECT_EQ(zel_bat_is_critical(), 0);
}

TEST_F(SystemServices, BatteryScaleLevels) {
  const struct {
    uint8_t percent;
    uint8_t level;
    ResultCode result;
  } cases[] = {{0, 0, 0},  {19, 0, 0}, {20, 1, 0}, {49, 1, 0},  {50, 2, 0},
               {79, 2, 0}, {80, 3, 0}, {100, 3, 0}, {101, 0, 2}, {255, 0, 2}};
  for (const auto& c : cases) {
    uint8_t level = 9;
    EXPECT_EQ(zel_bat_scale_level(c.percent, &level), c.result) << int(c.percent);
    EXPECT_EQ(level, c.level) << int(c.percent);
  }
}

TEST_F(SystemServices, BatteryIsCriticalBelowTheThreshold) {
  zel_bat_set_threshold(5);
  sim_set_battery({SIM_POWER_BATTERY, 4, false});
  EXPECT_EQ(zel_bat_is_critical(), 1);
  // The charge has to be below the threshold, so 5 with a threshold of 5 is not critical.
  sim_set_battery({SIM_POWER_BATTERY, 5, false});
  EXPECT_EQ(zel_bat_is_critical(), 0);
  // A negative threshold turns the check off: not even 0 percent lies below -1.
  zel_bat_set_threshold(-1);
  sim_set_battery({SIM_POWER_BATTERY, 0, false});
  EXPECT_EQ(zel_bat_is_critical(), 0);
  zel_bat_set_threshold(5);
}

// The power source is 0 on battery and 3 in the other states. A battery may be present without
// charging, as with external power, so the three answers are checked one by one.
TEST_F(SystemServices, PowerSourceAndBatteryStates) {
  const struct {
    int state;
    uint8_t source;
    uint8_t exists;
    uint8_t charging;
  } cases[] = {{SIM_POWER_BATTERY, 0, 1, 0},
               {SIM_POWER_CHARGING, 3, 1, 1},
               {SIM_POWER_EXTERNAL, 3, 1, 0},
               {SIM_POWER_NO_BATTERY, 3, 0, 0}};
  for (const auto& c : cases) {
    sim_set_battery({c.state, 60, false});
    uint8_t source = 9;
    EXPECT_EQ(zel_sys_getPowerSource(&source), 0);
    EXPECT_EQ(source, c.source) << c.state;
    EXPECT_EQ(zel_bat_battery_exists(), c.exists) << c.state;
    EXPECT_EQ(zel_bat_battery_is_charging(), c.charging) << c.state;
  }
}

TEST_F(SystemServices, UpdateRenamesThePackageInstallsAndRestarts) {
  // The new file name is built from this Name: download.bin becomes zelapp.pkg.
  write_identity_file("Name=zelapp\r\nVersion=7\r\n");
  write_data_file("download.bin", "package");
  EXPECT_EQ(zel_sys_update_application("download.bin"), 0);
  EXPECT_EQ(read_data_file("zelapp.pkg"), "package");
  // The package was moved, not copied; 99 is the answer for a file that is not there.
  EXPECT_EQ(zel_file_exist("download.bin"), 99);
  const auto events = sim_power_events();
  // The order counts, since the restart must come after the installation.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "update zelapp.pkg");
  EXPECT_EQ(events[1], "reboot");
}

// The application registers what to release before the restart; core itself
// knows nothing of it.
int g_releases = 0;
// Registered as a plain function that takes no arguments, so it counts in a global, which the test
// sets to 0 first.
ResultCode count_release() {
  ++g_releases;
  return ZEL_OK;
}

TEST_F(SystemServices, UpdateRunsTheRegisteredReleaseStepBeforeTheRestart) {
  write_identity_file("Name=zelapp\r\nVersion=7\r\n");
  g_releases = 0;
  zel_sys_set_release_step(count_release);
  write_data_file("download.bin", "package");
  EXPECT_EQ(zel_sys_update_application("download.bin"), 0);
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(zel_sys_update_application("missing.bin"), 2);
  EXPECT_EQ(g_releases, 1) << "nothing released for an update that does not start";
  zel_sys_set_release_step(nullptr);
  // The first update renamed the package away, so it has to be written again.
  write_data_file("download.bin", "package");
  EXPECT_EQ(zel_sys_update_application("download.bin"), 0) << "no step registered";
  EXPECT_EQ(g_releases, 1);
}

TEST_F(SystemServices, UpdateRefusesMissingOrOutsidePackages) {
  write_identity_file("Name=zelapp\n");
  // The file is really written, so a refusal can come from its place and not from its absence.
  zel_test_write_file(home_ + "/ISO/outside.bin", "x");
  for (const char* name : {"missing.bin", "../outside.bin", "a/b"}) {
    EXPECT_EQ(zel_sys_update_application(name), 2) << name;
  }
  // A refused update must not restart the terminal either.
  EXPECT_TRUE(sim_power_events().empty());
  // The device call itself installs only plain files of the data directory.
  EXPECT_EQ(sys_software_update((home_ + "/ISO/outside.bin").c_str()), -1);
  EXPECT_EQ(sys_software_update((data_dir_ + "../outside.bin").c_str()), -1);
  EXPECT_EQ(sys_software_update((data_dir_ + "none.pkg").c_str()), -1);
  EXPECT_TRUE(sim_power_events().empty());
}

TEST_F(SystemServices, RestartPowerOffAndSleepReachTheDevice) {
  // The simulator only records these calls, so the test goes on after a restart or a power-off.
  zel_sys_restart();
  zel_sys_poweroff();
  EXPECT_EQ(zel_sys_sleep(), 0);
  const auto events = sim_power_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "reboot");
  EXPECT_EQ(events[1], "poweroff");
  EXPECT_EQ(events[2], "suspend");
}

TEST_F(SystemServices, RandomBytes) {
  uint8_t a[32] = {};
  uint8_t b[32] = {};
  EXPECT_EQ(zel_sys_random_bytes(a, sizeof a), 0);
  EXPECT_EQ(zel_sys_random_bytes(b, sizeof b), 0);
  // Two random draws of 32 bytes are equal so rarely that a match means the generator is not
  // working.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(zel_sys_random_bytes(nullptr, 8), 2);
  EXPECT_EQ(zel_sys_random_bytes(a, 0), 2);
}

TEST_F(SystemServices, TestsFixTheClockAndTheRandomBytes) {
  const DateTimeRecord fixed = zel_test_datetime(2026, 3, 5, 14, 7, 9, 4);
  zel_sys_set_test_datetime(&fixed);
  DateTimeRecord now{};
  ASSERT_EQ(zel_sys_get_datetime(&now), 0);
  // Comparing the raw bytes takes in all fields at once, the weekday too.
  EXPECT_EQ(std::memcmp(&now, &fixed, sizeof now), 0);
  zel_sys_set_test_datetime(nullptr);
  ASSERT_EQ(zel_sys_get_datetime(&now), 0);
  EXPECT_GE(now.year, 2024) << "the wall clock again";

  const uint8_t pattern[] = {0x11, 0x22, 0x33};
  zel_sys_set_test_random(pattern, sizeof pattern, 0);
  uint8_t bytes[7] = {};
  ASSERT_EQ(zel_sys_random_bytes(bytes, sizeof bytes), 0);
  // The three bytes are repeated until the request is filled, and the seventh is the first one
  // again.
  const uint8_t repeated[] = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11};
  EXPECT_EQ(std::memcmp(bytes, repeated, sizeof bytes), 0);
  ASSERT_EQ(zel_sys_random_bytes(bytes, 2), 0);
  // Going on after seven bytes would give 0x22, 0x33; starting again gives 0x11, 0x22.
  EXPECT_EQ(bytes[1], 0x22) << "every call starts the pattern again";
  // The last argument makes the next requests fail, so callers can be tested without random bytes.
  // The call after it, with 0 and no pattern, brings the generator back.
  zel_sys_set_test_random(nullptr, 0, 1);
  EXPECT_EQ(zel_sys_random_bytes(bytes, 4), 2);
  zel_sys_set_test_random(nullptr, 0, 0);
  uint8_t a[16] = {};
  uint8_t b[16] = {};
  ASSERT_EQ(zel_sys_random_bytes(a, sizeof a), 0);
  ASSERT_EQ(zel_sys_random_bytes(b, sizeof b), 0);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0) << "the generator again";
}

}  // namespace
