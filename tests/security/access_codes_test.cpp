#include "security/access_codes.h"

#include <gtest/gtest.h>

#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/startup_fixture.h"

namespace {

class AccessCodes : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_EQ(zel_config_open(), 0);
  }
};

TEST_F(AccessCodes, PinpadCheckPassesThePinpadFailureOn) {
  // No pin pad is linked: its status query fails with 221.
  EXPECT_EQ(zel_permission_checkPinpadPassword("1234"), 221);
}

TEST_F(AccessCodes, DeveloperMenuNeedsItsKeysInTime) {
  // Without a key within 700 ms the sequence fails at once.
  EXPECT_EQ(zel_permission_checkDeveloperMenuAccessCode(), 2);
  write_data_file("deployment.conf", "[permission]\n");
  zel_deployment_load();
  EXPECT_EQ(zel_permission_checkDeveloperMenuAccessCode(), 2);
}

}  // namespace
