/*
 * Runs the factory reset on a populated data directory and checks which files remain, what it
 * returns and that the simulator recorded exactly one reboot. The fixture initializes the
 * configuration store and adds three more databases as plain files; each test then adds or removes
 * files before its single reset call. In the checks, zel_file_exist answers 99 for a missing path
 * and 0 for one still there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "platform/sim.h"
#include "settings/config_task.h"
#include "storage/configuration.h"
#include "storage/startup_fixture.h"

namespace {

class FactoryReset : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_EQ(zel_config_initialize(), 0);
    for (const char* name : {"report.db", "profiling.db", "dynamic-menu.db"}) {
      write_data_file(name, "data");
    }
  }
};

TEST_F(FactoryReset, DeletesEveryDatabaseAndRestarts) {
  // The fixture leaves shift.db out, so each test decides whether it is a file, a directory or
  // absent.
  write_data_file("shift.db", "data");
  EXPECT_EQ(zel_config_reset_configuration(), 0);
  for (const char* name :
       {"config.db", "shift.db", "report.db", "profiling.db", "dynamic-menu.db"}) {
    EXPECT_EQ(zel_file_exist(name), 99) << name;
  }
  EXPECT_EQ(sim_power_events(), std::vector<std::string>{"reboot"});
}

TEST_F(FactoryReset, DeletesTheLogsAndJournalsBesideTheDatabases) {
  // shift.db itself does not exist here, so its journal has to go even without the database beside
  // it.
  for (const char* name : {"report.db-wal", "report.db-shm", "config.db-wal", "shift.db-journal"}) {
    write_data_file(name, "left by a cut");
  }
  EXPECT_EQ(zel_config_reset_configuration(), 0);
  for (const char* name : {"report.db-wal", "report.db-shm", "config.db-wal", "shift.db-journal"}) {
    EXPECT_EQ(zel_file_exist(name), 99) << name;
  }
}

TEST_F(FactoryReset, MissingFilesCountAsDeleted) {
  std::filesystem::remove(data_path("report.db"));
  EXPECT_EQ(zel_config_reset_configuration(), 0);
  EXPECT_EQ(zel_file_exist("config.db"), 99);
  EXPECT_EQ(zel_file_exist("dynamic-menu.db"), 99);
}

TEST_F(FactoryReset, UndeletableFileIsReportedAndTheRestStillGoes) {
  // A directory that holds a file cannot be removed by a plain delete, which forces the 96 below.
  std::filesystem::create_directory(data_path("shift.db"));
  write_data_file("shift.db/held", "x");
  EXPECT_EQ(zel_config_reset_configuration(), 96);
  EXPECT_EQ(zel_file_exist("config.db"), 99);
  EXPECT_EQ(zel_file_exist("shift.db"), 0);
  for (const char* name : {"report.db", "profiling.db", "dynamic-menu.db"}) {
    EXPECT_EQ(zel_file_exist(name), 99) << name;
  }
  EXPECT_EQ(sim_power_events(), std::vector<std::string>{"reboot"});
}

}  // namespace
