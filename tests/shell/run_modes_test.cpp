// The modes of scripts/run (scripts/modes over zelconf): a mode's settings
// hold for its run, a later run without it puts back what the first run in
// that mode found (or removes what was not there), and a store a terminal
// holds is left alone with no record of values it could not read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "storage/config.h"
#include "support/zel_test.h"

namespace {

class RunModes : public ZelTest {
 protected:
  // The shell's exit status; its output in `out`.
  int shell(const std::string& commands, std::string* out = nullptr) const {
    const std::string script = "set -euo pipefail; ZELCONF='" ZELCONF_PATH "'; MODES='" + modes() +
                               "'; . '" ZEL_SOURCE_DIR "/scripts/modes'; " + commands;
    const std::string file = home_ + "/commands.sh";
    zel_test_write_file(file, script);
    FILE* pipe = popen(("bash '" + file + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = pclose(pipe);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string modes() const { return home_ + "/modes"; }
  // The stored value, "absent" when the key is not stored.
  std::string value(const char* section, const char* key) const {
    std::string out;
    const int status =
        shell(std::string("\"$ZELCONF\" ") + section + " '" + key + "' || echo absent", &out);
    if (status != 0) return "status " + std::to_string(status);
    const size_t end = out.rfind('\n');
    const size_t begin = out.rfind('\n', end - 1);
    return out.substr(begin == std::string::npos ? 0 : begin + 1,
                      end - (begin == std::string::npos ? 0 : begin + 1));
  }
};

constexpr const char* kPinpadOn =
    "mode_on pinpad configuration pinpade 1 configuration pinpadc 50 financial pinactivate 1";

TEST_F(RunModes, AModeHoldsForItsRunsAndTheNextPlainRunPutsBackWhatItFound) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  ASSERT_EQ(shell("\"$ZELCONF\" configuration ct 4 configuration pinpade 0"), 0);
  // Two runs with the pin pad and one with the dongle: the records keep the
  // values from before the first of each.
  ASSERT_EQ(shell(kPinpadOn), 0);
  ASSERT_EQ(shell(kPinpadOn), 0);
  EXPECT_EQ(value("configuration", "pinpade"), "1");
  EXPECT_EQ(value("configuration", "pinpadc"), "50");
  EXPECT_EQ(value("financial", "pinactivate"), "1");
  ASSERT_EQ(shell("mode_off pinpad; mode_on dongle configuration ct 51"), 0);
  EXPECT_EQ(value("configuration", "pinpade"), "0") << "stored before the pin-pad runs";
  EXPECT_EQ(value("configuration", "pinpadc"), "absent") << "absent before them";
  EXPECT_EQ(value("financial", "pinactivate"), "absent");
  EXPECT_EQ(value("configuration", "ct"), "51");
  EXPECT_FALSE(std::filesystem::exists(modes() + "/pinpad"));

  std::string said;
  ASSERT_EQ(shell("mode_off pinpad; mode_off dongle", &said), 0);
  EXPECT_EQ(said, "scripts/run: the dongle settings of an earlier run are put back\n");
  EXPECT_EQ(value("configuration", "ct"), "4");
  EXPECT_FALSE(std::filesystem::exists(modes() + "/dongle"));
  ASSERT_EQ(shell("mode_off dongle", &said), 0);
  EXPECT_EQ(said, "") << "nothing left to put back";
  EXPECT_EQ(value("configuration", "ct"), "4");
}

TEST_F(RunModes, AStoreATerminalHoldsGetsNeitherSettingsNorARecord) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  ASSERT_EQ(shell("\"$ZELCONF\" configuration ct 4"), 0);
  ASSERT_EQ(zel_config_open(), 0);
  std::string said;
  EXPECT_NE(shell("mode_on dongle configuration ct 51", &said), 0);
  EXPECT_NE(said.find("stop it first"), std::string::npos) << said;
  int32_t ct = 0;
  EXPECT_EQ(zel_config_get_number("configuration", "ct", &ct), 0);
  EXPECT_EQ(ct, 4);
  zel_config_close();
  EXPECT_FALSE(std::filesystem::exists(modes() + "/dongle"));
  EXPECT_FALSE(std::filesystem::exists(modes() + "/dongle.new"));
  // Once the store is free the mode records the true value.
  ASSERT_EQ(shell("mode_on dongle configuration ct 51 && mode_off dongle"), 0);
  EXPECT_EQ(value("configuration", "ct"), "4");
}

}  // namespace
