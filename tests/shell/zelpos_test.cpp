// Runs the zelpos process as a user does and drives it through its control
// socket.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/zel_test.h"

namespace {

class Zelpos : public ZelTest {
 protected:
  // Starts zelpos with its standard output in `stdout_file`.
  void start(const std::string& log_output) {
    stdout_file_ = home_ + "/stdout.txt";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int fd = open(stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      setenv("ZEL_LOG_OUTPUT", log_output.c_str(), 1);
      execl(ZELPOS_PATH, ZELPOS_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(home_ + "/sim.sock"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(home_ + "/sim.sock"));
  }

  int control(const std::string& command) {
    const std::string line = std::string(ZELCTL_PATH) + " --socket " + home_ + "/sim.sock " +
                             command + " >/dev/null 2>&1";
    return system(line.c_str());
  }

  // Exit status, or -1 when the process did not end within 10 s.
  int wait_exit() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ZelTest::TearDown();
  }

  pid_t pid_ = -1;
  std::string stdout_file_;
};

TEST_F(Zelpos, AnswersTheControlClientAndStopsOnQuit) {
  start("4");
  EXPECT_EQ(control("ping"), 0);
  EXPECT_EQ(control("keys 123E"), 0);
  EXPECT_NE(control("nonsense"), 0);
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
  const std::string out = zel_test_read_file(stdout_file_);
  EXPECT_NE(out.find("[INFO] main.cpp            |"), std::string::npos) << out;
  EXPECT_NE(out.find("| main | terminal started, serial number ZEL0000000001\n\r"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("terminal stopping (quit)\n\r"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home_ + "/sim.sock"));
}

TEST_F(Zelpos, LogsToDebugLogAndStopsOnSigterm) {
  start("5");
  EXPECT_EQ(control("ping"), 0);
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
  const std::string log = read_data_file("debug.log");
  EXPECT_EQ(log.rfind("[INFO] main.cpp            |", 0), 0u) << log;
  EXPECT_NE(log.find("terminal stopping (signal)\n\r"), std::string::npos) << log;
}

}  // namespace
