// The configuration tool as a user runs it: a home it cannot open is named
// in the error, with the variable that chooses it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/zel_test.h"

namespace {

using Zelconf = ZelTest;

std::string run(const std::string& command, int* status) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  *status = pclose(pipe);
  return out;
}

TEST_F(Zelconf, AStoreItCannotOpenIsNamedWithTheVariable) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "zelconf is a program of the target";
#endif
  const std::string missing = home_ + "/no-such-home";
  int status = 0;
  const std::string unset =
      run("env -u ZEL_HOME HOME=/nonexistent " + std::string(ZELCONF_PATH) + " local x 1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(unset.find("/home/user0/ISO/fs_data/config.db"), std::string::npos) << unset;
  EXPECT_NE(unset.find("ZEL_HOME is not set"), std::string::npos) << unset;

  const std::string wrong =
      run("ZEL_HOME=" + missing + " " + std::string(ZELCONF_PATH) + " local x 1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(wrong.find(missing + "/ISO/fs_data/config.db"), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("ZEL_HOME is " + missing), std::string::npos) << wrong;
}

}  // namespace
