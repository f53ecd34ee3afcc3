/*
 * Applying a preset fills the "configuration" section from two sources: numbers that come with the
 * preset, and texts looked up in the deployment file's section for it. The tests apply presets and
 * compare the store with that file through the fixture's text, number and deployed helpers. The
 * rest covers the service switches, which can mark "logon needed" in the "financial" section, the
 * chmld mark that depends on it, and file deletion. The deployment data must be in place and the
 * store open before any of this.
 */
#include "storage/presets.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "core/file.h"
#include "startup_fixture.h"
#include "storage/config.h"
#include "storage/database.h"

namespace {

class Presets : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_EQ(zel_config_open(), 0);
  }
};

TEST_F(Presets, OtherBanksPresetWritesItsSettings) {
  // A value stored beforehand shows that the preset overwrites the access point with an empty
  // text; an untouched key would still read "mcinet".
  ASSERT_EQ(zel_config_set_text("configuration", "apn", "mcinet"), 0);
  EXPECT_EQ(zel_config_change(ZEL_PRESET_OTHER_BANKS), 0);
  EXPECT_EQ(number("configuration", "fmn"), 22);
  EXPECT_EQ(number("configuration", "fsn"), 22);
  EXPECT_EQ(number("configuration", "amtcheck"), 1);
  EXPECT_EQ(number("configuration", "fsp"), 12003);
  EXPECT_EQ(number("configuration", "ulmir2port"), 12003);
  EXPECT_EQ(number("configuration", "ulmir2nii"), 41);
  EXPECT_EQ(text("configuration", "apn"), "");
  for (const char* key : {"tmu", "tmp", "tsmip", "tsg", "tsmg", "bcid", "scn", "fsip", "tsip"}) {
    EXPECT_EQ(text("configuration", key), deployed("preset-2", key)) << key;
    // Both helpers return "<absent>" for a missing value, so without this line a key missing on
    // both sides would pass as equal.
    EXPECT_NE(deployed("preset-2", key), "<absent>") << key;
  }
}

TEST_F(Presets, BankGroupPresetsDifferInAddressAndAccessPoint) {
  const struct {
    AccessPointPreset preset;
    const char* section;
    bool private_apn;
  } cases[] = {{ZEL_PRESET_GROUP_INTERNET, "preset-0", false},
               {ZEL_PRESET_GROUP_APN, "preset-1", true}};
  // The shipped data point every preset's switch and management server at
  // the simulators on this machine; the bank group's two presets get switch
  // addresses of their own here.
  std::string deployment = zel_test_read_file(data_path("deployment.conf"));
  // Each pass changes the first fsip line that still holds the loopback address, so the first
  // address goes to the first such line and the second to the next. The search includes the line
  // break to match the whole value, but the replaced length leaves it out, so the line break
  // stays.
  for (const char* address : {"203.0.113.10", "10.104.10.30"}) {
    const size_t at = deployment.find("fsip = 127.0.0.1\n");
    ASSERT_NE(at, std::string::npos);
    deployment.replace(at, std::strlen("fsip = 127.0.0.1"), std::string("fsip = ") + address);
  }
  write_data_file("deployment.conf", deployment);
  // The reset comes after the write, so that the presets and the expected values below both come
  // from the edited file.
  zel_deployment_reset_state();
  for (const auto& c : cases) {
    EXPECT_EQ(zel_config_change(c.preset), 0);
    EXPECT_EQ(number("configuration", "fmn"), 23);
    EXPECT_EQ(number("configuration", "fsn"), 23);
    EXPECT_EQ(number("configuration", "amtcheck"), 0);
    EXPECT_EQ(number("configuration", "fsp"), 7507);
    EXPECT_EQ(number("configuration", "ulmir2port"), 7507);
    EXPECT_EQ(number("configuration", "ulmir2nii"), 40);
    EXPECT_EQ(text("configuration", "scn"), "");
    EXPECT_EQ(text("configuration", "fsip"), deployed(c.section, "fsip"));
    EXPECT_EQ(text("configuration", "tsip"), deployed(c.section, "tsip"));
    EXPECT_EQ(text("configuration", "tmu"), deployed(c.section, "tmu"));
    // The internet preset stores an empty access point; a key left out would read "<absent>" and
    // fail here.
    EXPECT_EQ(text("configuration", "apn"),
              c.private_apn ? deployed("preset-1", "apn") : std::string());
  }
  EXPECT_NE(deployed("preset-0", "fsip"), deployed("preset-1", "fsip"));
}

// Numbers on either side of the known presets are refused with 2, before even fmn is written.
TEST_F(Presets, UnknownPresetWritesNothing) {
  EXPECT_EQ(zel_config_change(3), 2);
  EXPECT_EQ(zel_config_change(-1), 2);
  EXPECT_FALSE(exists("configuration", "fmn"));
}

TEST_F(Presets, MissingDeploymentValueLeavesItsKey) {
  // With tmu as the only value in the section, a stored fsip keeps its old text and tmp is not
  // created. The port fsp is still set to 12003, since it does not come from the deployment file.
  write_data_file("deployment.conf", "[preset-2]\ntmu = someone\n");
  zel_deployment_load();
  ASSERT_EQ(zel_config_set_text("configuration", "fsip", "198.51.100.99"), 0);
  EXPECT_EQ(zel_config_change(ZEL_PRESET_OTHER_BANKS), 0);
  EXPECT_EQ(text("configuration", "tmu"), "someone");
  EXPECT_EQ(text("configuration", "fsip"), "198.51.100.99");
  EXPECT_FALSE(exists("configuration", "tmp"));
  EXPECT_EQ(number("configuration", "fsp"), 12003);
}

TEST_F(Presets, RefusedWriteLeavesTheWholePresetAsItWas) {
  ASSERT_EQ(zel_config_change(ZEL_PRESET_GROUP_APN), 0);
  const std::string address = text("configuration", "fsip");
  // The store refuses one row of the preset, late in its order.
  ASSERT_EQ(zel_database_execute(zel_config_connection(),
                                 "CREATE TRIGGER refuse BEFORE INSERT ON config "
                                 "WHEN NEW.Key = 'tsip' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            0);
  // 19 is SQLite's constraint error. RAISE(ABORT) undoes just the refused statement, so rows
  // written before tsip go back only if the whole preset is one transaction. That is why fmn must
  // still be 23 and not 22.
  EXPECT_EQ(zel_config_change(ZEL_PRESET_OTHER_BANKS), 19);
  EXPECT_EQ(number("configuration", "fmn"), 23);
  EXPECT_EQ(number("configuration", "fsp"), 7507);
  EXPECT_EQ(text("configuration", "fsip"), address);
  EXPECT_EQ(text("configuration", "apn"), deployed("preset-1", "apn"));
}

TEST_F(Presets, FeatureQueriesTreatAbsentAsOff) {
  EXPECT_EQ(zel_config_is_dalvet_enable(), 0);
  EXPECT_EQ(zel_config_is_electricity_bill_enable(), 0);
  EXPECT_EQ(zel_config_have_channel_manager_2_feature(), 0);
  const struct {
    const char* key;
    int32_t value;
    ResultCode feature;
  } cases[] = {{"ulmir", 1, 0}, {"ulmir", 2, 1}, {"ebpe", 3, 1}, {"dalvete", 1, 1}};
  for (const auto& c : cases) {
    // Clearing the section keeps a key from an earlier case from switching the feature on in the
    // next.
    ASSERT_EQ(zel_config_clear_section("configuration"), 0);
    ASSERT_EQ(zel_config_set_number("configuration", c.key, c.value), 0);
    EXPECT_EQ(zel_config_have_channel_manager_2_feature(), c.feature) << c.key << c.value;
  }
  // This relies on the last case having left dalvete at 1.
  EXPECT_EQ(zel_config_is_dalvet_enable(), 1);
}

TEST_F(Presets, SwitchingTheFirstMiddlewareFeatureOnNeedsALogon) {
  for (const char* key : {"ulmir", "ebpe", "dalvete"}) {
    ASSERT_EQ(zel_config_set_number("configuration", key, 0), 0);
  }
  EXPECT_EQ(zel_config_set_service_switch("ebpe", 1), 0);
  EXPECT_EQ(number("configuration", "ebpe"), 1);
  EXPECT_EQ(number("financial", "logon needed"), 1);
  // The mark is cleared by hand so that a second one would show. Setting ebpe to 1 again, when it
  // is already on, must not ask for another logon.
  ASSERT_EQ(zel_config_set_number("financial", "logon needed", 0), 0);
  EXPECT_EQ(zel_config_set_service_switch("ebpe", 1), 0);
  EXPECT_EQ(number("financial", "logon needed"), 0);
}

// Version 1 of ulmir sets no mark, and going from 1 to 2 does. In the second half dalvete is
// already on, so ulmir 2 is not the first such feature and the mark stays absent.
TEST_F(Presets, CreditPurchaseNeedsALogonOnlyInItsSecondVersion) {
  EXPECT_EQ(zel_config_set_service_switch("ulmir", 1), 0);
  EXPECT_FALSE(exists("financial", "logon needed"));
  EXPECT_EQ(zel_config_set_service_switch("ulmir", 2), 0);
  EXPECT_EQ(number("financial", "logon needed"), 1);

  ASSERT_EQ(zel_config_remove_config("financial", "logon needed"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "ulmir", 0), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dalvete", 1), 0);
  EXPECT_EQ(zel_config_set_service_switch("ulmir", 2), 0);
  EXPECT_FALSE(exists("financial", "logon needed"));
}

TEST_F(Presets, FailedSwitchWriteMarksNoLogon) {
  // The closed store makes the switch write fail with 2, and it is reopened only to look for the
  // mark.
  zel_config_close();
  EXPECT_EQ(zel_config_set_service_switch("ebpe", 1), 2);
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_FALSE(exists("financial", "logon needed"));
}

TEST_F(Presets, MiddlewareLogonMark) {
  EXPECT_EQ(zel_config_enable_chm_logon(), 0);
  EXPECT_EQ(number("local", "chmld"), 1);
  EXPECT_EQ(zel_config_disable_chm_logon(), 0);
  EXPECT_EQ(number("local", "chmld"), 0);

  // The check answers 0 both here and at the end, so chmld has to tell the cases apart: with no
  // feature stored it stays 0, while with dalvete on and no logon needed it becomes 1. A logon
  // still needed answers 1 and leaves it at 0.
  EXPECT_EQ(zel_config_check_chm_logon(), 0);
  EXPECT_EQ(number("local", "chmld"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dalvete", 1), 0);
  ASSERT_EQ(zel_config_set_number("financial", "logon needed", 1), 0);
  EXPECT_EQ(zel_config_check_chm_logon(), 1);
  EXPECT_EQ(number("local", "chmld"), 0);
  ASSERT_EQ(zel_config_set_number("financial", "logon needed", 0), 0);
  EXPECT_EQ(zel_config_check_chm_logon(), 0);
  EXPECT_EQ(number("local", "chmld"), 1);
}

TEST_F(Presets, DeleteFileCountsAMissingFileAsDeleted) {
  EXPECT_EQ(zel_config_delete_file("nothing.db"), 0);
  write_data_file("some.db", "x");
  EXPECT_EQ(zel_config_delete_file("some.db"), 0);
  // 99 is the answer for a file that is not there.
  EXPECT_EQ(zel_file_exist("some.db"), 99);
}

}  // namespace
