// The crash handler, run in a child process that crashes.
#include "shell/init.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "core/debug.h"
#include "support/zel_test.h"

namespace {

using CrashHandler = ZelTest;

// The backtrace goes where the log goes: with the log in "debug.log" it is
// found there, after the lines written before the crash.
TEST_F(CrashHandler, WritesTheBacktraceToTheLogFileAndEndsWithOne) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the handler logs its backtrace from the signal, which ThreadSanitizer reports";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zel_debug_init();
    zel_debug_set_output(ZEL_LOG_FILE);
    zel_debug_printf(600, "", "", 0, 0, "before the crash");
    zel_init_signals();
    raise(SIGSEGV);
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = read_data_file("debug.log");
  const std::string start =
      "before the crash\n\r"
      "[INFO] main.c              |      | signal_handler | backtrace:\n\r";
  EXPECT_EQ(log.rfind(start, 0), 0u) << log;
  EXPECT_GT(log.size(), 120u) << "the frames follow";
}

}  // namespace
