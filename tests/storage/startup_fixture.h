// Shared fixture of the configuration start-up tests: the shipped deployment
// data copied into the fresh data directory, a store filled before the start
// as an older run left it, and the store's content read back whole.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "storage/config.h"
#include "storage/database.h"
#include "storage/deployment.h"
#include "support/zel_test.h"

class StartupTest : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    install_deployment();
  }

  void install_deployment() {
    std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                               data_path("deployment.conf"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The deployment value the shipped file gives.
  static std::string deployed(const char* section, const char* key) {
    char value[256] = "<absent>";
    zel_deployment_get(section, key, value, sizeof value);
    return value;
  }

  // Runs `fill` on the store as an earlier run of the terminal left it.
  template <typename Fill>
  void before_start(Fill fill) {
    ASSERT_EQ(zel_config_open(), 0);
    fill();
    zel_config_close();
  }

  static std::string text(const char* section, const char* key) {
    char value[512] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }

  static int32_t number(const char* section, const char* key, int32_t absent = -999) {
    int32_t value = absent;
    zel_config_get_number(section, key, &value);
    return value;
  }

  static bool exists(const char* section, const char* key) {
    char value[512];
    return zel_config_get_text(section, key, value, sizeof value) == 0;
  }

  using Row = std::pair<std::string, std::string>;
  // Every row as "section|key" to "type:value".
  static std::map<std::string, std::string> dump() {
    std::map<std::string, std::string> rows;
    DbStatement all = nullptr;
    EXPECT_EQ(zel_database_query_prepare(zel_config_connection(),
                                         "SELECT Section, Key, typeof(Value), Value FROM config",
                                         &all),
              0);
    while (zel_database_query_run(all) == 3) {
      char section[128], key[128], type[16], value[512];
      zel_database_query_get_text(all, 0, section, sizeof section);
      zel_database_query_get_text(all, 1, key, sizeof key);
      zel_database_query_get_text(all, 2, type, sizeof type);
      zel_database_query_get_text(all, 3, value, sizeof value);
      rows[std::string(section) + "|" + key] = std::string(type) + ":" + value;
    }
    zel_database_query_close(all);
    return rows;
  }

  // The keys of each section.
  static std::map<std::string, std::set<std::string>> keys_by_section() {
    std::map<std::string, std::set<std::string>> sections;
    for (const auto& [name, value] : dump()) {
      const size_t bar = name.find('|');
      sections[name.substr(0, bar)].insert(name.substr(bar + 1));
    }
    return sections;
  }
};
