// Shared test fixture.
#include "support/zel_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/debug.h"
#include "core/shaping.h"
#include "core/system.h"
#include "devices/font.h"
#include "devices/keypad.h"
#include "devices/touch.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "storage/pos_config.h"

void ZelTest::SetUp() {
  char pattern[] = "/tmp/zel-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  home_ = pattern;
  data_dir_ = home_ + "/ISO/fs_data/";
  std::filesystem::create_directories(data_dir_);
  std::filesystem::create_directories(home_ + "/Desktop");
  setenv("ZEL_HOME", home_.c_str(), 1);
  unsetenv("ZEL_SIM_SOCKET");

  sim_reset();
  sim_set_exit_on_halt(false);
  zel_debug_reset_state();
  zel_sys_reset_state();
  zel_shaping_reset_state();
  zel_kb_ClearBuffer();
  zel_touch_reset_state();
  zel_font_reset_state();
  pos_config = PosConfig{};
}

void ZelTest::TearDown() {
  zel_i18n_close();
  zel_config_close();
  zel_debug_reset_state();
  std::error_code ignored;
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

std::string zel_test_read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void zel_test_write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}
