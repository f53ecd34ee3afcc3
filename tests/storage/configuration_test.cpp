/*
 * Exercises start-up of the configuration store: the tests lay files or rows in the data
 * directory, run the whole initialisation or single steps of it, and read back the store, globals
 * such as firstBoot and pos_config, and the simulated device. Rows that must be there before
 * start-up are written through before_start, while later writes go to the store that the
 * initialisation left open. Since those globals and files outlive a single start-up, tests that
 * loop over cases run TearDown and SetUp between them.
 */
#include "storage/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/file.h"
#include "platform/sim.h"
#include "startup_fixture.h"
#include "storage/config_defaults.h"
#include "storage/pos_config.h"

namespace {

class Startup : public StartupTest {};

TEST_F(Startup, FirstBootWhenNeitherStoreNorPackageExists) {
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(firstBoot, 1);
  // zel_file_exist answers 0 for a file that is present and 99 for one that is absent, so this
  // says the first boot has created the store.
  EXPECT_EQ(zel_file_exist("config.db"), 0);
}

TEST_F(Startup, ConfigurationPackageMeansNoFirstBoot) {
  write_data_file("genconf.zkg", "package");
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(firstBoot, 0);
}

TEST_F(Startup, ExistingStoreMeansNoFirstBoot) {
  // The callback writes no rows: the mere existence of a store has to be enough to keep firstBoot
  // at 0.
  before_start([] {});
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(firstBoot, 0);
}

TEST_F(Startup, StoreThatCannotOpenIsReported) {
  // A directory under the store's name exists on disk but cannot be opened as a database file,
  // which forces the open to fail.
  std::filesystem::create_directory(data_path("config.db"));
  EXPECT_NE(zel_config_initialize(), 0);
  EXPECT_EQ(firstBoot, 0);
}

TEST_F(Startup, RunsDefaultScriptKeepsItMergesUpdateAndClearsExceptions) {
  // The second row lands in the section that start-up has to empty. Without it the last check
  // would also pass on a store that had nothing to clear.
  write_data_file("default.sql",
                  "INSERT OR REPLACE INTO config VALUES\n"
                  "('configuration', 'lng', 'EN'),\n"
                  "('tms-config-exception', 'tc', '1');\n");
  {
    DbConnection update = zel_database_open("update.db", data_path("update.db").c_str(), 0);
    ASSERT_NE(update, nullptr);
    ASSERT_EQ(zel_database_execute(update,
                                   "CREATE TABLE config (Section TEXT, Key TEXT, Value BLOB);"
                                   "INSERT INTO config VALUES('configuration', 'logl', 400)"),
              0);
    // Closed before start-up, so that the update file is complete and no second connection holds
    // it during the merge.
    zel_database_close(update);
  }
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(text("configuration", "lng"), "EN");
  EXPECT_EQ(number("configuration", "logl"), 400);
  // The two inputs end differently: the default script is still there (0), the merged update file
  // is gone (99).
  EXPECT_EQ(zel_file_exist("default.sql"), 0);
  EXPECT_EQ(zel_file_exist("update.db"), 99);
  EXPECT_FALSE(exists("tms-config-exception", "tc"));
}

TEST_F(Startup, KeyMigrationCarriesOldNamesForward) {
  before_start([] {
    zel_config_set_number("configuration", "hport", 7000);
    // The trailing blank makes this a key of its own. Its 9 moves to "tto" while the 8 under "ttm"
    // stays; trimming names would let the second write replace the first.
    zel_config_set_number("configuration", "ttm ", 9);
    zel_config_set_number("configuration", "ttm", 8);
    zel_config_set_text("configuration", "edt", "0");
    zel_config_set_number("configuration", "dhcp", 1);
    zel_config_set_text("configuration", "dpass", "4321");
    // Both sections hold a "dpass". The 4321 from "configuration" has to win over this 1111, in
    // the store as well as in pos_config.
    zel_config_set_number("local", "dpass", 1111);
    zel_config_set_number("configuration", "tpcs ", 2);
    zel_config_set_number("local", "rcdp", 1);
    zel_config_set_number("configuration", "brcom", 51);
    zel_config_set_text("configuration", "gsmapn", "mcinet");
  });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(number("configuration", "fsp"), 7000);
  EXPECT_FALSE(exists("configuration", "hport"));
  EXPECT_EQ(number("configuration", "tto"), 9);
  EXPECT_FALSE(exists("configuration", "ttm "));
  EXPECT_EQ(number("configuration", "ttm"), 8);
  // The "0" of the old "edt" key replaces the 1 that was already stored under "dhcp".
  EXPECT_EQ(text("configuration", "dhcp"), "0");
  EXPECT_FALSE(exists("configuration", "edt"));
  EXPECT_EQ(text("local", "dpass"), "4321");
  EXPECT_FALSE(exists("configuration", "dpass"));
  EXPECT_STREQ(pos_config.developer_password, "4321");
  EXPECT_EQ(number("configuration", "pcs"), 2);
  EXPECT_EQ(number("configuration", "rcdp"), 1);
  EXPECT_FALSE(exists("local", "rcdp"));
  EXPECT_EQ(number("configuration", "brcom"), 52);
  EXPECT_EQ(text("configuration", "apn"), "mcinet");
}

TEST_F(Startup, OldNiiSwitchValueMovesToTheSwitchNii) {
  // 35 is the one value here that moves: it goes to "fmn" and "soni" falls back to 0. With 1 or 0
  // the switch keeps its value and "fmn" is not created.
  const struct {
    int32_t soni;
    int32_t soni_after;
    int32_t fmn_after;  // -999: absent
  } cases[] = {{35, 0, 35}, {1, 1, -999}, {0, 0, -999}};
  for (const auto& c : cases) {
    // The framework has already run SetUp once and will run TearDown at the end, so tearing down
    // first keeps the calls paired and gives every case a fresh store.
    TearDown();
    SetUp();
    before_start([&] { zel_config_set_number("configuration", "soni", c.soni); });
    ASSERT_EQ(zel_config_initialize(), 0);
    EXPECT_EQ(number("configuration", "soni"), c.soni_after) << c.soni;
    EXPECT_EQ(number("configuration", "fmn"), c.fmn_after) << c.soni;
  }
}

TEST_F(Startup, BarcodePortOnTheFirstSerialPortStays) {
  // 50 lies just below the 51 that the key migration raises to 52, so it guards against shifting
  // every port number.
  before_start([] { zel_config_set_number("configuration", "brcom", 50); });
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(number("configuration", "brcom"), 50);
}

TEST_F(Startup, OldLayoutIsConvertedAndSeedsTheDefaults) {
  before_start([] {
    zel_config_set_text("configuration", "mrn name", "Old Shop");
    zel_config_set_text("configuration", "mrn phone", "02155554444");
    zel_config_set_text("configuration", "tc", "12345678");
    zel_config_set_text("configuration", "mc", "000000123456789");
    zel_config_set_text("configuration", "seq num", "417");
    zel_config_set_text("configuration", "lst succ seq num", "416");
    zel_config_set_text("configuration", "confirm flag", "1");
    zel_config_set_text("configuration", "reverse flag", "0");
    zel_config_set_number("configuration", "hrt", 90000);
  });
  // The steps are called one by one because restore_old_config has to be seen in between: the
  // conversion sets it to 1, and the defaults put it back to 0 once they have used the old values.
  ASSERT_EQ(zel_config_open(), 0);
  ASSERT_EQ(zel_config_backward_compatibility(), 0);
  EXPECT_EQ(restore_old_config, 1);
  EXPECT_EQ(old_needToLogOnAfterOldConfigReBuild, 1);
  EXPECT_FALSE(exists("configuration", "hrt"));
  ASSERT_EQ(zel_config_init_pos_configuration(), 0);
  EXPECT_EQ(restore_old_config, 0);
  EXPECT_EQ(text("configuration", "tc"), "12345678");
  EXPECT_EQ(text("configuration", "mc"), "000000123456789");
  EXPECT_EQ(text("local", "mn"), "Old Shop");
  EXPECT_EQ(text("local", "mp"), "02155554444");
  EXPECT_EQ(text("financial", "seq num"), "417");
  EXPECT_EQ(text("financial", "lst succ seq num"), "416");
  EXPECT_EQ(text("confirmation", "flag"), "1");
  EXPECT_EQ(text("reversal", "flag"), "0");
  // The old 90000 is not carried over: the conversion removes the key and the defaults then write
  // 40000.
  EXPECT_EQ(number("configuration", "hrt"), 40000);
}

TEST_F(Startup, CurrentLayoutNeedsNoConversion) {
  ASSERT_EQ(zel_config_initialize(), 0);
  const auto before = dump();
  // 2 means there was nothing to convert, where 0 means a conversion took place. The equal dumps
  // show that no row was touched on the way.
  EXPECT_EQ(zel_config_backward_compatibility(), 2);
  EXPECT_EQ(restore_old_config, 0);
  EXPECT_EQ(dump(), before);
}

TEST_F(Startup, FormerSwitchAddressMovesToTheLoaderKeys) {
  const std::string former = deployed("migration", "former-switch-address");
  ASSERT_EQ(former, "10.104.10.20");
  const struct {
    const char* fsip;
    bool moves;
  } cases[] = {{"010.104.010.020", true}, {"10.104.10.20", true}, {"10.104.10.21", false},
               {"10.104.10.200", false}, {"", false}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(zel_config_initialize(), 0);
    ASSERT_EQ(zel_config_set_text("configuration", "fsip", c.fsip), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "fsp", 7507), 0);
    // Read before the migration, because a case that does not move has to keep whatever start-up
    // put here.
    const std::string ldip = text("configuration", "ldip");
    EXPECT_EQ(zel_config_migration(), 0);
    if (c.moves) {
      EXPECT_EQ(text("configuration", "ldip"), former) << c.fsip;
      EXPECT_EQ(number("configuration", "ldp"), 7507) << c.fsip;
    } else {
      EXPECT_EQ(text("configuration", "ldip"), ldip) << c.fsip;
      EXPECT_EQ(number("configuration", "ldp"), 15000) << c.fsip;
    }
  }
}

TEST_F(Startup, FormerSwitchAddressWithoutPortGivesPortZero) {
  ASSERT_EQ(zel_config_initialize(), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "fsip", "10.104.10.20"), 0);
  // With the port key gone, "ldp" becomes 0 instead of keeping the 15000 seen in the cases that do
  // not move.
  ASSERT_EQ(zel_config_remove_config("configuration", "fsp"), 0);
  EXPECT_EQ(zel_config_migration(), 0);
  EXPECT_EQ(number("configuration", "ldp"), 0);
}

TEST_F(Startup, ClearsTheWholeTerminalRecord) {
  pos_config.idle_time_ms = 5;
  pos_config.terminal_password[0] = '1';
  pos_config.current_shift_end.year = 2024;
  zel_config_clear_pos_config();
  EXPECT_EQ(pos_config.idle_time_ms, 0u);
  EXPECT_EQ(pos_config.terminal_password[0], '\0');
  EXPECT_EQ(pos_config.current_shift_end.year, 0);
}

TEST_F(Startup, SoundTogglesAndFollowsTheStore) {
  ASSERT_EQ(zel_config_initialize(), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 1);
  EXPECT_EQ(zel_config_changeSoundStatus(), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 0);
  EXPECT_EQ(sim_keyboard()->key_sound, 0);
  // Silence is not an error: the call answers 0 and the simulator records no beep.
  EXPECT_EQ(zel_config_beep(), 0);
  EXPECT_TRUE(sim_beeps().empty());
  EXPECT_EQ(zel_config_changeSoundStatus(), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 1);
  EXPECT_EQ(sim_keyboard()->key_sound, 1);
  EXPECT_EQ(zel_config_beep(), 0);
  EXPECT_EQ(sim_beeps().size(), 1u);

  // Written past the toggle, straight into the store: the next query has to see it, and 7 counts
  // as off although it is not zero.
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 7), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 0);
}

TEST_F(Startup, FailedSoundWriteLeavesTheDeviceSound) {
  ASSERT_EQ(zel_config_initialize(), 0);
  ASSERT_EQ(sim_keyboard()->key_sound, 1);
  // With the store closed the new setting cannot be saved, so the device has to keep its sound;
  // otherwise device and store would disagree.
  zel_config_close();
  EXPECT_NE(zel_config_changeSoundStatus(), 0);
  EXPECT_EQ(sim_keyboard()->key_sound, 1);
}

}  // namespace
