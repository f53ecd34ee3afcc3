// Shared test fixture.
#include "support/zel_test.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/gprs.h"
#include "comm/network.h"
#include "comm/usb.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "core/status_icons.h"
#include "core/system.h"
#include "devices/cash.h"
#include "devices/contactless.h"
#include "devices/font.h"
#include "devices/keypad.h"
#include "devices/logo.h"
#include "devices/magstripe.h"
#include "devices/printer.h"
#include "devices/touch.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "receipt/report.h"
#include "security/keys.h"
#include "shell/lower_calls.h"
#include "shell/menu_def.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/deployment.h"
#include "storage/i18n.h"
#include "storage/permission.h"
#include "storage/pos_config.h"
#include "ui/dialogs.h"
#include "ui/idle.h"

namespace {

// Every test, a plain TEST too, starts with the static menu table as a new
// process has it: run whole, a binary's earlier tests relink its records.
class FreshStaticMenus : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { zel_menu_def_reset_state(); }
};

// The initializer of this constant runs before main, so the listener is in place before the first
// test. GoogleTest takes ownership of the listener and deletes it.
const bool kFreshStaticMenus = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStaticMenus);
  return true;
}();

}  // namespace

void ZelTest::SetUp() {
  char pattern[] = "/tmp/zel-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  home_ = pattern;
  // The closing slash matters: data_path() appends a name to it directly.
  data_dir_ = home_ + "/ISO/fs_data/";
  std::filesystem::create_directories(data_dir_);
  std::filesystem::create_directories(home_ + "/Desktop");
  setenv("ZEL_HOME", home_.c_str(), 1);
  unsetenv("ZEL_SIM_SOCKET");

  // A tone pattern of the test before plays on in its own thread: its
  // beeps would be counted as this test's.
  zel_widget_wait_for_patterns();
  sim_reset();
  sim_set_exit_on_halt(false);
  zel_debug_reset_state();
  zel_sys_reset_state();
  zel_shaping_reset_state();
  zel_datetime_reset_state();
  zel_usb_reset_state();
  zel_gprs_reset_state();
  zel_network_reset_state();
  zel_cash_reset_state();
  zel_kb_ClearBuffer();
  zel_touch_reset_state();
  zel_font_reset_state();
  zel_mag_reset_state();
  zel_contactless_reset_state();
  zel_print_reset_state();
  zel_logo_reset_state();
  zel_status_icons_reset_state();
  zel_widget_idle_reset_state();
  // This global record outlives a test, so a freshly initialized one is assigned over it.
  pos_config = PosConfig{};
  zel_deployment_reset_state();
  zel_permission_reset_state();
  zel_configuration_reset_state();
  // The key types in force: a test that injected the default keys leaves
  // them chosen, and the next one's PIN entry would ask for absent keys.
  zel_enc_reset_state();
  // The wiring the start-up makes, so that every test runs the terminal's.
  zel_init_lower_calls();
}

// The stores are closed before their folder is removed. ZelConfigTest and ZelShippedTextsTest have
// closed theirs by the time they call this, so the close functions must bear a second call.
void ZelTest::TearDown() {
  zel_report_close();
  zel_i18n_close();
  zel_config_close();
  zel_debug_reset_state();
  std::error_code ignored;
  // The error_code form does not throw, so a leftover that cannot be removed does not fail the
  // test.
  std::filesystem::remove_all(home_, ignored);
}

std::string ZelTest::data_path(const std::string& name) const { return data_dir_ + name; }

void ZelTest::write_data_file(const std::string& name, const std::string& content) const {
  zel_test_write_file(data_path(name), content);
}

std::string ZelTest::read_data_file(const std::string& name) const {
  return zel_test_read_file(data_path(name));
}

void ZelTest::write_identity_file(const std::string& content) const {
  zel_test_write_file(home_ + "/Desktop/ISO.desktop", content);
}

// One fgets reads the line, so at most 511 characters come back. A command that cannot be started
// gives "" as well, like one that writes nothing.
std::string zel_test_command_line(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "";
  char text[512] = {};
  const bool read = fgets(text, sizeof text, pipe) != nullptr;
  pclose(pipe);
  std::string out = read ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Stops at the first step that fails and leaves the earlier ones in effect; the time zone set here
// is not put back.
ResultCode zel_test_software_keys(const std::string& data_dir, const char* serial) {
  setenv("TZ", "UTC", 1);
  // The C library keeps the zone it has worked out, and tzset makes it read TZ again.
  tzset();
  std::error_code failed;
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_dir + "deployment.conf",
                             std::filesystem::copy_options::overwrite_existing, failed);
  if (failed) return ZEL_FAILURE;
  // The serial has to be set before the injection below, because the default keys belong to it.
  sim_set_serial(serial);
  const ResultCode stored = zel_config_set_number("configuration", "kmse", 0);
  if (stored != ZEL_OK) return stored;
  // The reset clears the key type in force, so it must come before the choice of type 0 and not
  // after it.
  zel_enc_reset_state();
  zel_enc_set_key_type(0);
  return zel_enc_InjectDefaultKey(0);
}

// A file that cannot be opened reads as "", so a caller cannot tell it from an empty one.
std::string zel_test_read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The assertion on the printer's job leaves this function but not the calling test, which goes on
// after it.
void zel_test_expect_paper(const std::string& actual, const std::string& name) {
  ASSERT_EQ(sim_printer_write_paper(actual, false), "");
  const std::string expected =
      std::string(ZEL_SOURCE_DIR) + "/tests/receipt/expected/" + name + ".pbm";
  // A missing expected picture reads as empty and therefore counts as a difference; the kept copy
  // then shows what was printed.
  if (zel_test_read_file(actual) == zel_test_read_file(expected)) return;
  // TearDown deletes the test's home folder and a picture written there, so the copy goes into the
  // temporary folder. A later mismatch of the same name replaces it.
  const auto kept = std::filesystem::temp_directory_path() / (name + "-actual.pbm");
  std::filesystem::copy_file(actual, kept, std::filesystem::copy_options::overwrite_existing);
  ADD_FAILURE() << name << " differs from " << expected << "; printed: " << kept;
}

// Replaces a file that is there. The folder must exist already, since the stream creates none and
// a failed write goes unreported.
void zel_test_write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

// The base set-up comes first because it makes the data directory and resets the modules; a store
// opened before it would belong to the previous test's state.
void ZelConfigTest::SetUp() {
  ZelTest::SetUp();
  ASSERT_EQ(zel_config_open(), 0);
}

void ZelConfigTest::TearDown() {
  zel_config_close();
  ZelTest::TearDown();
}

void ZelShippedTextsTest::SetUp() {
  ZelConfigTest::SetUp();
  // Without an overwrite option the copy throws if the target exists; it relies on the data
  // directory being fresh.
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
}

// Undoes the set-up in reverse: the texts first, then the configuration store, then the folder
// that held both.
void ZelShippedTextsTest::TearDown() {
  zel_i18n_close();
  ZelConfigTest::TearDown();
}

std::string ZelShippedTextsTest::text(const char* key) {
  // zel_i18n_gettext is given no size, so the buffer must have the full ZEL_I18N_TEXT_SIZE.
  char buffer[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext(key, buffer);
  return buffer;
}

void ZelLogTest::SetUp() {
  ZelTest::SetUp();
  // This has to follow the base set-up, which resets the debug module and would undo it.
  zel_debug_init();
}

void ZelLogTest::TearDown() {
  zel_debug_close();
  ZelTest::TearDown();
}

DateTimeRecord zel_test_datetime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                                 uint8_t minute, uint8_t second, uint8_t day_of_week) {
  DateTimeRecord record{};
  record.year = year;
  record.month = month;
  record.day = day;
  record.hour = hour;
  record.minute = minute;
  record.second = second;
  record.day_of_week = day_of_week;
  return record;
}

// Takes the digits in pairs: "0A1B" gives 10 and 27. An odd last digit is dropped, so "0A1" gives
// the single byte 10, and a pair such as "zz" makes stoi throw.
std::vector<uint8_t> zel_test_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string zel_test_to_hex(const uint8_t* bytes, size_t count) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // The high half of the byte comes first, so 0x4D is written "4D" and zel_test_hex reads it
    // back to the same byte.
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}
