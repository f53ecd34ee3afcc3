// The set-up script run against stand-ins of the package tools: it must not
// fail when another installation holds the package manager's lock, so each
// of its apt-get calls waits for the lock; what only the tests need is
// installed only when asked for; and a fetch that fails (no network) ends
// the script at once with a message, never a wait.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/zel_test.h"

namespace {

class SetupScript : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    bin_ = home_ + "/bin";
    ASSERT_EQ(mkdir(bin_.c_str(), 0755), 0);
    program("dpkg-query", "exit 1\n");  // nothing installed
    program("id", "echo 0\n");
    program("apt-get", "echo \"$*\" >> '" + calls("apt-get") + "'\n");
    // The peer's package is missing: the lock file wants a version, none is there.
    program("node", "case \"$*\" in *try*) echo '' ;; *) echo 1.0.0 ;; esac\n");
    program("npm", "echo \"$*\" >> '" + calls("npm") + "'\n");
  }

  void program(const std::string& name, const std::string& body) const {
    const std::string path = bin_ + "/" + name;
    zel_test_write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }

  std::string calls(const std::string& name) const { return home_ + "/" + name + ".calls"; }

  std::vector<std::string> lines_of(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(zel_test_read_file(calls(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The script's exit status; its error output in `errors`.
  int run(const std::string& arguments, std::string* errors = nullptr) const {
    const std::string err = home_ + "/setup.err";
    const std::string command = "PATH='" + bin_ + "':\"$PATH\" bash '" ZEL_SOURCE_DIR
                                "/scripts/setup' " + arguments + " >/dev/null 2>'" + err + "'";
    const int status = system(command.c_str());
    if (errors != nullptr) *errors = zel_test_read_file(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string bin_;
};

TEST_F(SetupScript, EveryPackageManagerCallWaitsForTheLockAndGivesUpOnASilentNetwork) {
  ASSERT_EQ(run("--test"), 0);
  const std::vector<std::string> apt = lines_of("apt-get");
  ASSERT_EQ(apt.size(), 2u) << "update, then install";
  for (const std::string& line : apt) {
    EXPECT_NE(line.find("-o DPkg::Lock::Timeout="), std::string::npos) << line;
    EXPECT_NE(line.find("-o Acquire::http::Timeout="), std::string::npos) << line;
    EXPECT_NE(line.find("-o Acquire::Retries=0"), std::string::npos) << line;
  }
  EXPECT_NE(apt[0].find("APT::Update::Error-Mode=any"), std::string::npos) << apt[0];
  EXPECT_NE(apt[1].find("libgtest-dev"), std::string::npos) << apt[1];
  const std::vector<std::string> npm = lines_of("npm");
  ASSERT_EQ(npm.size(), 1u);
  EXPECT_NE(npm[0].find("ci "), std::string::npos) << npm[0];
  EXPECT_NE(npm[0].find("--fetch-retries=0"), std::string::npos) << npm[0];
  EXPECT_NE(npm[0].find("--fetch-timeout="), std::string::npos) << npm[0];
}

TEST_F(SetupScript, WithoutTestsOnlyTheTerminalsPackagesAndNoJavaScript) {
  ASSERT_EQ(run(""), 0);
  const std::vector<std::string> apt = lines_of("apt-get");
  ASSERT_EQ(apt.size(), 2u);
  for (const char* needed : {"libdirectfb-dev", "python3-cryptography", "python3-flatbuffers"}) {
    EXPECT_NE(apt[1].find(needed), std::string::npos) << needed << ": " << apt[1];
  }
  for (const char* test_only : {"libgtest-dev", "libbenchmark-dev", "zbar-tools", "clang", "npm"}) {
    EXPECT_EQ(apt[1].find(test_only), std::string::npos) << test_only << ": " << apt[1];
  }
  EXPECT_TRUE(lines_of("npm").empty()) << "npm ran for the terminal alone";
}

TEST_F(SetupScript, AFailedFetchEndsAtOnceSayingWhatCouldNotBeFetched) {
  struct Case {
    const char* failing;
    const char* named;
  };
  for (const Case& c : {Case{"apt-get", "the Debian package index"},
                        Case{"npm", "the middleware peer's flatbuffers 1.0.0"}}) {
    SCOPED_TRACE(c.failing);
    program(c.failing, "echo 'Temporary failure resolving' >&2\nexit 100\n");
    std::string errors;
    EXPECT_EQ(run("--test", &errors), 1);
    EXPECT_NE(errors.find(std::string("setup: could not fetch ") + c.named), std::string::npos)
        << errors;
    program(c.failing, "exit 0\n");
  }
}

}  // namespace
