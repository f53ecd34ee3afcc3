// Power cuts during configuration writes: a child process is killed at every
// sync and deletion of the write in turn, and what it left is checked after
// a restart on the same data directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/file.h"
#include "storage/database.h"
#include "startup_fixture.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/presets.h"
#include "support/kill_points.h"
#include "tms/manager.h"

namespace {

constexpr int kDeliveredRows = 500;
constexpr int kMaxPoints = 200;

class PowerCut : public StartupTest {
 protected:
  void write_update_db() {
    DbConnection update = zel_database_open("update.db", data_path("update.db").c_str(), 0);
    ASSERT_NE(update, nullptr);
    ASSERT_EQ(zel_database_execute(update, "CREATE TABLE config (Section TEXT, Key TEXT, Value BLOB)"),
              0);
    ASSERT_EQ(zel_database_begin(update), 0);
    for (int i = 0; i < kDeliveredRows; ++i) {
      const std::string row = "INSERT INTO config VALUES('delivered', 'k" + std::to_string(i) +
                              "', " + std::to_string(i) + ")";
      ASSERT_EQ(zel_database_execute(update, row.c_str()), 0);
    }
    ASSERT_EQ(zel_database_commit(update), 0);
    zel_database_close(update);
  }

  static int merged_rows() {
    int count = 0;
    for (int i = 0; i < kDeliveredRows; ++i) {
      if (number("delivered", ("k" + std::to_string(i)).c_str()) == i) ++count;
    }
    return count;
  }
};

TEST_F(PowerCut, DeliveredUpdateIsNeverLostWhereverTheMergeIsKilled) {
  bool finished = false;
  for (int point = 1; point <= kMaxPoints && !finished; ++point) {
    std::filesystem::remove(data_path("config.db"));
    write_update_db();
    finished = !zel_test_run_killed_at(point, [this] {
      zel_config_open();
      zel_config_load_file("update.db", data_path("update.db").c_str());
      zel_config_close();
    });
    ASSERT_EQ(zel_config_open(), 0);
    const int merged = merged_rows();
    const bool kept = zel_file_exist("update.db") == ZEL_OK;
    // The file goes only with all its rows committed; while it is kept the
    // next start merges it whole.
    EXPECT_TRUE(merged == kDeliveredRows || (kept && merged == 0))
        << "killed at point " << point << ": " << merged << " rows, file kept " << kept;
    if (kept) {
      EXPECT_EQ(zel_config_load_file("update.db", data_path("update.db").c_str()), 0);
      EXPECT_EQ(merged_rows(), kDeliveredRows) << "point " << point;
    }
    EXPECT_EQ(zel_file_exist("update.db"), 99) << "point " << point;
    zel_config_close();
  }
  EXPECT_TRUE(finished);
}

// Writes that belong together land together or not at all.
TEST_F(PowerCut, PresetAndLoaderAddressAreWrittenWhole) {
  const std::set<std::string> preset_keys = {"tmu", "tmp", "tsmip", "fmn", "fsn", "tsg", "tsmg",
                                             "bcid", "scn", "amtcheck", "ulmir2port", "ulmir2nii",
                                             "fsip", "fsp", "tsip", "apn"};
  const struct {
    const char* name;
    std::function<void()> fill;
    std::function<void()> write;
    std::set<std::string> keys;
  } cases[] = {
      {"preset", [] { zel_config_change(ZEL_PRESET_GROUP_APN); },
       [] { zel_config_change(ZEL_PRESET_OTHER_BANKS); }, preset_keys},
      {"loader address",
       [this] {
         zel_config_set_text("configuration", "fsip", "010.104.010.020");
         zel_config_set_number("configuration", "fsp", 7600);
         zel_config_set_text("configuration", "ldip", "192.0.2.1");
         zel_config_set_number("configuration", "ldp", 15000);
       },
       [] { zel_config_migration(); }, {"ldip", "ldp"}},
  };
  for (const auto& c : cases) {
    const auto read = [&c] {
      std::map<std::string, std::string> values;
      for (const std::string& key : c.keys) values[key] = text("configuration", key.c_str());
      return values;
    };
    const auto fresh_store = [&] {
      std::filesystem::remove(data_path("config.db"));
      before_start(c.fill);
    };
    fresh_store();
    ASSERT_EQ(zel_config_open(), 0);
    const auto before = read();
    c.write();
    const auto after = read();
    zel_config_close();
    ASSERT_NE(before, after) << c.name;

    bool finished = false;
    for (int point = 1; point <= kMaxPoints && !finished; ++point) {
      fresh_store();
      finished = !zel_test_run_killed_at(point, [&c] {
        zel_config_open();
        c.write();
        zel_config_close();
      });
      ASSERT_EQ(zel_config_open(), 0);
      const auto now = read();
      zel_config_close();
      EXPECT_TRUE(now == before || now == after) << c.name << " killed at point " << point;
    }
    EXPECT_TRUE(finished) << c.name;
  }
}

// A quit that finds the terminal waiting ends the process at once (the stop
// watchdog's _exit), so the store's write-ahead log stays behind; the
// configuration tool is then run on the home before the next start, as
// scripts/run does. Nothing the terminal committed may be lost or hidden on
// the way: the numbers it sent, a settle step's batch, across the log's
// checkpoints and restarts.
TEST_F(PowerCut, WhatAProcessEndedAtQuitCommittedOutlivesTheConfigurationTool) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  // Enough commits for the log to be checkpointed and started again twice.
  constexpr int kNumbered = 2500;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (zel_config_open() != 0) _exit(2);
    // No power cut here: the flushes only make the loop slow.
    zel_database_execute(zel_config_connection(), "PRAGMA synchronous = OFF");
    for (int i = 1; i <= kNumbered; ++i) {
      if (zel_config_set_number("financial", "seq num", i) != 0) _exit(3);
      if (i % 100 != 0) continue;
      if (zel_config_start() != 0) _exit(4);
      zel_config_set_number("local", "settle-counter", i);
      zel_config_set_number("local", "settle-time", i);
      if (zel_config_end(1) != 0) _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_TRUE(std::filesystem::exists(data_path("config.db-wal")));

  const std::string tool = std::string(ZELCONF_PATH) +
                           " --new local brstatus 1 financial 'logon needed' 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(tool.c_str()), 0);
  ASSERT_EQ(std::system(tool.c_str()), 0);

  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(number("financial", "seq num"), kNumbered);
  EXPECT_EQ(number("local", "settle-counter"), kNumbered);
  EXPECT_EQ(number("local", "settle-time"), kNumbered);
  EXPECT_EQ(number("local", "brstatus"), 1);
  EXPECT_EQ(number("financial", "logon needed"), 1);
  zel_config_close();
}

// The management call reports a version of every file of the data directory,
// a digest of its bytes, and the pin pad lists its files the same way. The
// digest of "config.db" took a descriptor of the store's file, and closing
// it dropped every lock the process held on it: the configuration tool then
// opened the store beside the running terminal, checkpointed and removed its
// log, and what the terminal wrote after lived in a removed file, gone at
// the next start.
TEST_F(PowerCut, ListingTheDataDirectoryKeepsTheStoreLockedAgainstTheConfigurationTool) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  write_data_file("app.bin", "new version");
  write_identity_file("Name=zel\nVersion=100\n");
  int listed[2];
  int resume[2];
  ASSERT_EQ(pipe(listed), 0);
  ASSERT_EQ(pipe(resume), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (zel_config_open() != 0) _exit(2);
    if (zel_config_set_number("financial", "seq num", 1) != 0) _exit(3);
    // The versions as the management call walks them.
    TmsVersionCursor* cursor = nullptr;
    if (zel_tms_manager_versions_start(&cursor) != 0) _exit(4);
    char name[64];
    char version[32];
    std::string report;
    while (zel_tms_manager_versions_next(cursor, name, sizeof name, version, sizeof version) ==
           ZEL_MORE) {
      report += std::string(name) + "=" + version + "\n";
    }
    zel_tms_manager_versions_end(&cursor);
    // The size alone, as the management client also asks.
    uint32_t size = 0;
    if (zel_file_getSize("config.db", &size) != 0 || size == 0) _exit(5);
    if (write(listed[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      _exit(6);
    }
    close(listed[1]);
    char go = 0;
    if (read(resume[0], &go, 1) != 1) _exit(7);
    // Written after the tool's attempt; the quit then finds the terminal
    // waiting and ends the process at once.
    if (zel_config_set_number("financial", "seq num", 2) != 0) _exit(8);
    _exit(0);
  }
  close(listed[1]);
  close(resume[0]);
  std::string report;
  char chunk[512];
  ssize_t got = 0;
  while ((got = read(listed[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  close(listed[0]);
  if (report.empty()) {
    // The child ended before its listing: its status says where.
    int early = 0;
    ASSERT_EQ(waitpid(child, &early, 0), child);
    FAIL() << "child status " << early;
  }

  const std::string tool = std::string(ZELCONF_PATH) + " local brstatus 1 >/dev/null 2>&1";
  const int beside = std::system(tool.c_str());
  ASSERT_EQ(write(resume[1], "g", 1), 1);
  close(resume[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  // A file of its own is still listed with its digest: SHA-1("new version").
  EXPECT_NE(report.find("app.bin=AA4697E513E67A8113F3"), std::string::npos) << report;
  EXPECT_NE(beside, 0) << "the configuration tool opened the store of a running terminal";
  ASSERT_EQ(std::system(tool.c_str()), 0);
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(number("financial", "seq num"), 2);
  EXPECT_EQ(number("local", "brstatus"), 1);
  zel_config_close();
}

}  // namespace
