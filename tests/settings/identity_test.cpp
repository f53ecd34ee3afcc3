/*
 * Checks the setters that give a terminal its codes, unique id and password, by reading back the
 * rows they leave in the configuration store. The codes are write-once: a row holding "0" accepts
 * a value, and after that only the same value is answered with 0. The unique id may be replaced at
 * will, and the password reset copies the deployment default into both the store and the
 * permission layer. The setters also raise bits in the global g_configuration_reset_flags, so the
 * fixture clears it before and after each test.
 */
#include "settings/identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/permission.h"
#include "support/zel_test.h"

namespace {

class Identity : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    g_configuration_reset_flags = 0;
    // The rows must exist and hold "0" first: the setters fail on an absent row and write a code
    // only over "0".
    for (const char* key : {"tc", "mc", "tculmir", "mculmir", "tui"}) {
      ASSERT_EQ(zel_config_set_text("configuration", key, "0"), 0);
    }
  }
  void TearDown() override {
    g_configuration_reset_flags = 0;
    ZelConfigTest::TearDown();
  }
  static std::string text(const char* key, const char* section = "configuration") {
    // The lookup's result is ignored; a missing row leaves this marker in the buffer, which tells
    // it apart from an empty value.
    char value[64] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }
};

TEST_F(Identity, CodesAreWrittenOnlyWhileZero) {
  struct Case {
    ResultCode (*setter)(const char*, const char*);
    const char* key;
    // The reset flag a first successful write must raise; 0 means the key is stored without asking
    // for a reset.
    uint32_t flag;
  };
  const Case cases[] = {
      {zel_config_set_terminal_code, "tc", ZEL_RESET_IDENTITY},
      {zel_config_set_terminal_code, "tculmir", 0},
      {zel_config_set_merchant_code, "mc", ZEL_RESET_IDENTITY},
      {zel_config_set_merchant_code, "mculmir", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    g_configuration_reset_flags = 0;
    EXPECT_EQ(c.setter(c.key, "12345678"), 0);
    EXPECT_EQ(text(c.key), "12345678");
    EXPECT_EQ(g_configuration_reset_flags, c.flag);
    // Cleared again so that the last check of the loop covers both the refused code and the
    // repeated one: neither may raise a flag.
    g_configuration_reset_flags = 0;
    EXPECT_EQ(c.setter(c.key, "87654321"), ZEL_CODE_ALREADY_SET);
    EXPECT_EQ(c.setter(c.key, "12345678"), 0);
    EXPECT_EQ(text(c.key), "12345678");
    EXPECT_EQ(g_configuration_reset_flags, 0u);
  }
}

TEST_F(Identity, AbsentKeyOtherKeyAndOverlongCode) {
  ASSERT_EQ(zel_config_remove_config("configuration", "tc"), 0);
  EXPECT_EQ(zel_config_set_terminal_code("tc", "1"), ZEL_FAILURE);
  EXPECT_EQ(text("tc"), "<absent>");
  // A key the setters do not own is left alone while it holds "0".
  ASSERT_EQ(zel_config_set_text("configuration", "afctc", "0"), 0);
  EXPECT_EQ(zel_config_set_terminal_code("afctc", "99"), 0);
  EXPECT_EQ(text("afctc"), "0");
  // Codes hold at most 19 characters.
  EXPECT_EQ(zel_config_set_merchant_code("mc", "12345678901234567890"), ZEL_FAILURE);
  EXPECT_EQ(text("mc"), "0");
  EXPECT_EQ(zel_config_set_merchant_code("mc", "1234567890123456789"), 0);
  // A stored code longer than 19 characters never reads as equal to its cut.
  ASSERT_EQ(zel_config_set_text("configuration", "mculmir", "12345678901234567890"), 0);
  EXPECT_EQ(zel_config_set_merchant_code("mculmir", "1234567890123456789"),
            ZEL_CODE_ALREADY_SET);
}

TEST_F(Identity, UniqueIdIsRewrittenUnlessEmpty) {
  EXPECT_EQ(zel_config_set_terminal_unique_id("AB12"), 0);
  EXPECT_EQ(text("tui"), "AB12");
  EXPECT_EQ(zel_config_set_terminal_unique_id("CD34"), 0);
  EXPECT_EQ(text("tui"), "CD34");
  // An empty id is accepted with 0 but not written, so "CD34" stays.
  EXPECT_EQ(zel_config_set_terminal_unique_id(""), 0);
  EXPECT_EQ(text("tui"), "CD34");
  EXPECT_EQ(g_configuration_reset_flags, 0u);
  ASSERT_EQ(zel_config_remove_config("configuration", "tui"), 0);
  EXPECT_EQ(zel_config_set_terminal_unique_id("EF56"), ZEL_FAILURE);
}

TEST_F(Identity, TerminalPasswordGoesBackToTheDeploymentDefault) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_path("deployment.conf"),
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(zel_permission_setTerminalPassword("1111"), 0);
  ASSERT_EQ(zel_config_set_text("local", "tpass", "1111"), 0);
  ASSERT_EQ(zel_config_set_number("local", "tpassc", 2), 0);
  // The expected password is read from the copied deployment file, so the test holds whatever
  // default that file carries.
  char deployed[16] = {};
  ASSERT_EQ(zel_deployment_get("permission", "password", deployed, sizeof deployed), 0);

  EXPECT_EQ(zel_config_reset_terminal_password(), 0);
  EXPECT_EQ(text("tpass", "local"), deployed);
  EXPECT_EQ(text("tpassc", "local"), "0");
  // The password is kept twice, in the "local" section and in the permission layer; both were set
  // to "1111" and both must change.
  char in_force[8] = {};
  ASSERT_EQ(zel_permission_getTerminalPassword(in_force, sizeof in_force), 0);
  EXPECT_STREQ(in_force, deployed);
}

}  // namespace
