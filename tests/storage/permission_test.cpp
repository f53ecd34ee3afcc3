/*
 * The tests store passwords, then check them, and watch where the results land: the fields of
 * pos_config, the supervisor text in suPassword, and the try counter tpassc in the "local" section
 * of the configuration store. The store must be open first, because the terminal password's limit
 * tpasssmtc and its counter live there. In the checks a match answers 0, a mismatch 151 and a
 * used-up limit 152.
 */
#include "storage/permission.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/sim.h"
#include "startup_fixture.h"
#include "storage/config.h"
#include "storage/pos_config.h"

namespace {

class Passwords : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // store.
    ASSERT_EQ(zel_config_open(), 0);
  }
};

// Reading stops at the first non-digit, leading zeros drop out, and the rest is padded with zeros
// to four places or cut after the fourth. So "00123" counts as 123 and gives "0123", while
// "123456" gives "1234". Twenty nines must give "9999", which a saturating 64-bit conversion would
// not.
TEST_F(Passwords, NormalisedToFourDigits) {
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {
      {"12", "0012"},   {"7", "0007"},     {"", "0000"},        {"abc", "0000"},
      {"1234", "1234"}, {"0042", "0042"},  {"00123", "0123"},   {"123456", "1234"},
      {"12ab", "0012"}, {"99999999999999999999", "9999"}, {"0000", "0000"},
  };
  for (const auto& c : cases) {
    // Four digits and the terminator fill the buffer exactly; the x's would show through if an
    // empty text left it untouched.
    char out[5] = "xxxx";
    zel_permission_normalise(c.text, out);
    EXPECT_STREQ(out, c.stored) << c.text;
    EXPECT_EQ(zel_permission_setDeveloperPassword(c.text), 0);
    EXPECT_STREQ(pos_config.developer_password, c.stored) << c.text;
    EXPECT_EQ(zel_permission_setBrokeragePassword(c.text), 0);
    EXPECT_STREQ(pos_config.brokerage_password, c.stored) << c.text;
  }
}

// "0000" is the stored value that means switched off. Padding an empty text as the other setters
// do would produce just that, so this setter answers 2 and keeps the old password.
TEST_F(Passwords, TerminalPasswordTakesDigitsOnly) {
  EXPECT_EQ(zel_permission_setTerminalPassword("12"), 0);
  EXPECT_STREQ(pos_config.terminal_password, "0012");
  EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), 0);
  // An empty or non-numeric text, as a download may carry, is refused and
  // never switches the password off.
  for (const char* refused : {"", "abcd", "12ab", " 123", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(zel_permission_setTerminalPassword(refused), 2) << (refused ? refused : "null");
    EXPECT_STREQ(pos_config.terminal_password, "0012");
  }
  EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), 0);
  EXPECT_EQ(zel_permission_setTerminalPassword("0000"), 0);
  EXPECT_EQ(zel_permission_checkTerminalPasswordIsDisable(), 1);
  char out[5] = {};
  EXPECT_EQ(zel_permission_getTerminalPassword(out, sizeof out), 0);
  EXPECT_STREQ(out, "0000");
  // A short buffer is no error: three bytes take two digits and the terminator.
  char small[3] = {};
  EXPECT_EQ(zel_permission_getTerminalPassword(small, sizeof small), 0);
  EXPECT_STREQ(small, "00");
  EXPECT_EQ(zel_permission_getTerminalPassword(nullptr, 5), 2);
}

TEST_F(Passwords, DeveloperPasswordComparesExactly) {
  zel_permission_setDeveloperPassword("0042");
  EXPECT_EQ(zel_permission_checkDeveloperPassword("0042"), 0);
  // The entry is compared as typed, without normalising, so "42" fails although setting "42" would
  // store "0042".
  EXPECT_EQ(zel_permission_checkDeveloperPassword("42"), 151);
  EXPECT_EQ(zel_permission_checkDeveloperPassword("00420"), 151);
  EXPECT_EQ(zel_permission_checkDeveloperPassword(nullptr), 151);
  zel_permission_setBrokeragePassword("9876");
  EXPECT_EQ(zel_permission_checkBrokeragePassword("9876"), 0);
  EXPECT_EQ(zel_permission_checkBrokeragePassword("9875"), 151);
}

// Four of the wrong texts each change one position of "1234", so a comparison that skipped a digit
// would fail here. The shorter and longer ones rule out a match on a common prefix.
TEST_F(Passwords, RolePasswordMatchesOnlyWhole) {
  zel_permission_setDeveloperPassword("1234");
  const struct {
    const char* text;
    ResultCode answer;
  } cases[] = {
      {"1234", 0},   {"0234", 151}, {"1034", 151}, {"1204", 151}, {"1230", 151},
      {"123", 151},  {"12345", 151}, {"", 151},
      {"1234567890123456789012345678901234567890", 151},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel_permission_checkDeveloperPassword(c.text), c.answer) << c.text;
  }
}

TEST_F(Passwords, TerminalTriesAreCountedAgainstTheLimit) {
  zel_permission_setTerminalPassword("2468");
  ASSERT_EQ(zel_config_set_number("local", "tpasssmtc", 3), 0);
  EXPECT_EQ(zel_permission_checkTerminalPassword("1111"), 151);
  EXPECT_EQ(zel_permission_checkTerminalPassword("2222"), 151);
  EXPECT_EQ(number("local", "tpassc"), 2);
  // A match before the limit sets the count back from 2 to 0, so the loop below has three full
  // tries.
  EXPECT_EQ(zel_permission_checkTerminalPassword("2468"), 0);
  EXPECT_EQ(number("local", "tpassc"), 0);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(zel_permission_checkTerminalPassword("0001"), 151);
  EXPECT_EQ(number("local", "tpassc"), 3);
  // With three misses against a limit of 3 even the right password gets 152, and the count neither
  // rises nor clears.
  EXPECT_EQ(zel_permission_checkTerminalPassword("2468"), 152);
  EXPECT_EQ(number("local", "tpassc"), 3);
}

TEST_F(Passwords, NoAllowedTriesBlocksEveryCheck) {
  zel_permission_setTerminalPassword("2468");
  ASSERT_EQ(zel_config_set_number("local", "tpasssmtc", 0), 0);
  EXPECT_EQ(zel_permission_checkTerminalPassword("2468"), 152);
  // A missing limit blocks just as a limit of 0 does, so a positive tpasssmtc must be stored
  // before any password can match. Blocked checks do not create the counter.
  ASSERT_EQ(zel_config_remove_config("local", "tpasssmtc"), 0);
  EXPECT_EQ(zel_permission_checkTerminalPassword("2468"), 152);
  EXPECT_FALSE(exists("local", "tpassc"));
}

TEST_F(Passwords, BlockedCounterSurvivesARestart) {
  zel_permission_setTerminalPassword("2468");
  ASSERT_EQ(zel_config_set_number("local", "tpasssmtc", 1), 0);
  EXPECT_EQ(zel_permission_checkTerminalPassword("1111"), 151);
  // Closing and reopening the store stands for the restart; the one miss allowed must be read back
  // from it.
  zel_config_close();
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(zel_permission_checkTerminalPassword("2468"), 152);
}

TEST_F(Passwords, DefaultSupervisorPasswordKeepsSixCharacters) {
  zel_permission_setDefaultSupervisorPassword("123456789");
  EXPECT_STREQ(pos_config.default_supervisor_password, "123456");
  zel_permission_setDefaultSupervisorPassword("42");
  EXPECT_STREQ(pos_config.default_supervisor_password, "42");
}

TEST_F(Passwords, SupervisorPasswordOfTheDayFromTheSerialNumber) {
  zel_permission_setDefaultSupervisorPassword("8642");
  sim_set_serial("SERIAL0001");
  EXPECT_EQ(zel_permission_setSupervisorPassword(), 0);
  // A copy is needed because the later calls put their result into the same suPassword.
  const std::string first = suPassword;
  ASSERT_EQ(first.size(), 6u);
  for (char c : first) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << first;
  EXPECT_EQ(zel_permission_checkSupervisorPassword(first.c_str()), 0);
  EXPECT_EQ(zel_permission_checkSupervisorPassword(""), 151);
  zel_permission_setSupervisorPassword();
  EXPECT_EQ(suPassword, first);

  sim_set_serial("SERIAL0002");
  zel_permission_setSupervisorPassword();
  EXPECT_NE(suPassword, first);
}

// An empty serial number leaves nothing to derive from, so the default is used as it is, with its
// four characters instead of six digits.
TEST_F(Passwords, SupervisorPasswordFallsBackWithoutSerialNumber) {
  zel_permission_setDefaultSupervisorPassword("8642");
  sim_set_serial("");
  EXPECT_EQ(zel_permission_setSupervisorPassword(), 0);
  EXPECT_STREQ(suPassword, "8642");
  EXPECT_EQ(zel_permission_checkSupervisorPassword("8642"), 0);
}

TEST_F(Passwords, SupervisorPasswordFallsBackWithoutDeploymentKey) {
  // The new file holds nothing but a password under [permission], and it is loaded before the
  // supervisor password is set. A serial number alone is then not enough, and the default is used.
  write_data_file("deployment.conf", "[permission]\npassword = 1357\n");
  zel_deployment_load();
  zel_permission_setDefaultSupervisorPassword("1357");
  sim_set_serial("SERIAL0001");
  zel_permission_setSupervisorPassword();
  EXPECT_STREQ(suPassword, "1357");
}

}  // namespace
