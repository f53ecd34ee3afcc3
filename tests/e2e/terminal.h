// A whole terminal for end-to-end tests: a fresh home with the shipped data,
// the payment-switch simulator on a free port, and zelpos started as a user
// starts it, driven through its control socket and killed or stopped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/switch_sim.h"
#include "support/zel_test.h"

class Terminal : public ZelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts zelpos (the environment entries "NAME=value" added); false when it
  // did not reach its idle loop.
  bool start(const std::vector<std::string>& environment = {});
  // The two halves of start: the process forked, then its idle loop reached.
  bool launch(const std::vector<std::string>& environment = {});
  bool wait_started() const;
  // The process runs (a killed one not yet reaped counts as ended).
  bool alive() const;
  // SIGKILL, as a power cut: nothing of the process's is flushed.
  void cut_power();
  // "quit" and the exit status; -1 when it did not end.
  int quit();
  // What the process wrote on its standard output and error (a sanitizer's
  // report among it), shown after a failure.
  std::string child_output() const;

  // The control client's answer line.
  std::string zelctl(const std::string& command) const;
  // The waits end early when the process has ended.
  // Waits until the debug log holds `count` lines with the text.
  bool wait_log(const std::string& text, size_t count = 1, int timeout_ms = 20000) const;
  // Lines with the text in the whole log since the test began: the log
  // rotates at 1 MiB (debug.log to debug.log.1), so it is followed as a
  // stream rather than read from the current file alone.
  size_t log_count(const std::string& text) const;
  // Waits until the debug log has not grown for quiet_ms: the terminal waits
  // for a key.
  bool wait_quiet(int quiet_ms, int timeout_ms = 30000) const;
  // Waits until the PIN entry device waits for a PIN.
  bool wait_pin_entry(int timeout_ms = 20000) const;
  // The request and answer lines of the simulator's log, without their time.
  std::vector<std::string> switch_lines() const;
  // The output of the sqlite3 program for a query on a database of the data
  // directory.
  std::string sqlite(const std::string& database, const std::string& query) const;

  // The keys a user presses up to a purchase's PIN: swipe, the purchase item
  // and the amount; returns once the PED waits for the PIN.
  void purchase_to_pin(const std::string& amount);
  // One purchase by the keys a user presses: swipe, the purchase item, the
  // amount, the PIN and (when asked) the merchant copy.
  void purchase(const std::string& amount, bool merchant_copy);

  // A copy of the home's folders and files (after a failure, with
  // ZEL_E2E_KEEP set).
  void keep_home(const std::string& folder) const;

  std::unique_ptr<SwitchSimulator> switch_;
  // The program start() runs and its arguments: zelpos, or a tool that runs
  // as zelpos does.
  std::vector<std::string> program_ = {ZELPOS_PATH};
  pid_t pid_ = -1;
  size_t started_before_ = 0;

 private:
  // The log read so far, across rotations: the current file's inode and how
  // much of it is in `log_history_`.
  const std::string& log_history() const;
  mutable std::string log_history_;
  mutable ino_t log_inode_ = 0;
  mutable uintmax_t log_read_ = 0;
};
