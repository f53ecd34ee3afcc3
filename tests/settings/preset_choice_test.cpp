#include "settings/preset_choice.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storage/config.h"
#include "storage/database.h"
#include "storage/startup_fixture.h"

namespace {

class PresetChoice : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_EQ(zel_config_open(), 0);
  }
};

TEST_F(PresetChoice, FailedChoiceLeavesThePresetUntouched) {
  // The list widget is not built here: its choice fails with 2.
  AccessPointPreset preset = 77;
  EXPECT_NE(zel_config_select_type(&preset), 0);
  EXPECT_EQ(preset, 77);
  EXPECT_EQ(zel_config_select_type(nullptr), 2);
}

TEST_F(PresetChoice, RemovingTheLogonKeysAnswersTheKeyLayer) {
  // Working keys kept in the store (no device key store), which refuses
  // every change.
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  EXPECT_EQ(zel_config_remove_logon_keys(), 0);
  ASSERT_EQ(zel_database_execute(zel_config_connection(), "PRAGMA query_only = 1"), 0);
  EXPECT_EQ(zel_config_remove_logon_keys(), SQLITE_READONLY);
  ASSERT_EQ(zel_database_execute(zel_config_connection(), "PRAGMA query_only = 0"), 0);
}

}  // namespace
