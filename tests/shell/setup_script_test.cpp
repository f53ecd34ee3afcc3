// The set-up script run against stand-ins of the package tools: it must not
// fail when another installation holds the package manager's lock, so each
// of its apt-get calls waits for the lock.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/zel_test.h"

namespace {

using SetupScript = ZelTest;

void write_program(const std::string& path, const std::string& body) {
  zel_test_write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

TEST_F(SetupScript, EveryPackageManagerCallWaitsForTheLock) {
  const std::string bin = home_ + "/bin";
  const std::string calls = home_ + "/apt-get.calls";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_program(bin + "/dpkg-query", "exit 1\n");   // nothing installed
  write_program(bin + "/id", "echo 0\n");
  write_program(bin + "/apt-get", "echo \"$*\" >> '" + calls + "'\n");
  const std::string command = "PATH='" + bin + "':\"$PATH\" bash '" ZEL_SOURCE_DIR
                              "/scripts/setup' >/dev/null 2>&1";
  const int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::istringstream lines(zel_test_read_file(calls));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_NE(line.find("-o DPkg::Lock::Timeout="), std::string::npos) << line;
  }
  EXPECT_EQ(count, 2) << "update, then install";
}

}  // namespace
