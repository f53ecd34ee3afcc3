// The configuration tool as a user runs it: each refusal names its own
// cause (no such home, no store yet, a running terminal, an unknown key),
// a key alone reads its value back, and what it writes the store keeps.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "storage/config.h"
#include "support/zel_test.h"

namespace {

using Zelconf = ZelTest;

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error together
};

ToolRun run(const std::string& arguments, const std::string& environment = "") {
  ToolRun result;
  FILE* pipe = popen((environment + " " + ZELCONF_PATH + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(Zelconf, AHomeThatDoesNotExistIsNamedAsMissing) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  const std::string missing = home_ + "/no-such-home";
  const ToolRun unset = run("local brstatus 1", "env -u ZEL_HOME HOME=/nonexistent");
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.out.find("/home/user0/ISO/fs_data/ does not exist"), std::string::npos)
      << unset.out;
  EXPECT_NE(unset.out.find("ZEL_HOME is not set"), std::string::npos) << unset.out;

  for (const char* arguments : {"local brstatus 1", "local brstatus"}) {
    SCOPED_TRACE(arguments);
    const ToolRun wrong = run(arguments, "ZEL_HOME=" + missing);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find(missing + "/ISO/fs_data/ does not exist"), std::string::npos)
        << wrong.out;
    EXPECT_NE(wrong.out.find("ZEL_HOME is " + missing), std::string::npos) << wrong.out;
    EXPECT_EQ(wrong.out.find("stop"), std::string::npos) << "no terminal to stop: " << wrong.out;
  }
}

TEST_F(Zelconf, EachRefusalSaysItsCauseAndChangesNothing) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  // A read before the terminal ever started: there is no store to read.
  const ToolRun before = run("configuration rct");
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.out.find("no configuration store"), std::string::npos) << before.out;

  struct Case {
    const char* arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"configuration rct 30", 0, ""},
      {"configuration rct", 0, "30\n"},
      {"configuration rctt 30", 2, "configuration/rctt is no setting the terminal knows"},
      {"configuratoin rct 30", 2, "known sections: configuration, local, financial"},
      {"configuration rct 31 local brstatuss 1", 2, "local/brstatuss"},
      {"configuration rct", 0, "30\n"},  // the refused line above wrote nothing
      {"configuration rctt", 2, "give --new"},
      {"local pinpadlisten", 2, "local/pinpadlisten"},
      {"--new local pinpadlisten 127.0.0.2", 0, ""},
      {"local pinpadlisten", 0, "127.0.0.2\n"},
      {"local pinpadlisten 127.0.0.3", 0, ""},  // stored, so known
      {"local pinpadlisten", 0, "127.0.0.3\n"},
      {"--remove local pinpadlisten", 0, ""},
      {"local pinpadlisten", 2, "no setting the terminal knows"},
      {"configuration tc 00012345", 0, ""},
      {"configuration tc", 0, "00012345\n"},  // a code keeps its zeros
      {"configuration pinpadc 50", 0, ""},  // the pin pad's link, an editor's own key
      {"configuration pinpadc", 0, "50\n"},
      {"configuration pinpade", 1, "configuration/pinpade is not stored"},
      {"configuration", 2, "usage"},
      {"--bogus configuration rct", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun done = run(c.arguments);
    EXPECT_EQ(done.status, c.status) << done.out;
    if (c.status == 0 && c.said[0] != '\0') {
      EXPECT_EQ(done.out, c.said);
    } else {
      EXPECT_NE(done.out.find(c.said), std::string::npos) << done.out;
    }
  }

  ASSERT_EQ(zel_config_open(), 0);
  int32_t rct = 0;
  EXPECT_EQ(zel_config_get_number("configuration", "rct", &rct), 0);
  EXPECT_EQ(rct, 30);
  char code[16] = {};
  EXPECT_EQ(zel_config_get_text("configuration", "tc", code, sizeof code), 0);
  EXPECT_STREQ(code, "00012345");
  // While a terminal holds the store, zelconf says so and writes nothing.
  const ToolRun busy = run("configuration rct 40");
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.out.find("is in use: a terminal runs on this home; stop it first"),
            std::string::npos)
      << busy.out;
  EXPECT_EQ(zel_config_get_number("configuration", "rct", &rct), 0);
  EXPECT_EQ(rct, 30);
  zel_config_close();
}

}  // namespace
