// The end-to-end terminal: home, simulator, process and control socket.
#include "e2e/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/config.h"
#include "support/screen.h"

namespace {

// Runs the terminal as a child process on the test's home, beside a switch simulator, and lets a
// test drive it and wait on it from outside. SetUp fills the home and the configuration, launch
// starts the program, and zelctl then carries commands to its socket. Progress is read from the
// terminal's log, the simulator's log and the process state. The log counts span earlier runs on
// the same home, so a caller takes a count before its action and waits for one more. pid_ ties the
// process calls together: it is positive while a child is unreaped and -1 once cut_power or quit
// has reaped it.
void pause_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Counts the occurrences of `text` in `content`.
size_t occurrences(const std::string& content, const std::string& text) {
  size_t count = 0;
  // The search resumes after the whole match, so overlaps do not count: "aa" is found twice in
  // "aaaa". `text` must not be empty, or the search would not advance.
  for (size_t at = content.find(text); at != std::string::npos;
       at = content.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

std::string tail(const std::string& text, size_t size) {
  // The sizes are unsigned: without the comparison a text shorter than `size` would wrap the start
  // to a huge offset and substr would throw.
  return text.substr(text.size() > size ? text.size() - size : 0);
}

}  // namespace

std::string Terminal::child_output() const {
  std::ifstream file(home_ + "/stdout.txt", std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void Terminal::SetUp() {
  ZelTest::SetUp();
  // The shipped data files as scripts/run installs them.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/data")) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    std::filesystem::copy_file(entry.path(), data_dir_ + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"),
                             std::filesystem::copy_options::overwrite_existing);
  install_screen_files(data_dir_);
  write_identity_file("Name=zel\nVersion=100\n");

  switch_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), home_ + "/switch.log");
  ASSERT_TRUE(switch_->ok());
  // A terminal configured before (no first-boot questions), allowed to
  // bank, over Ethernet to the simulator, logging to debug.log.
  ASSERT_EQ(zel_config_open(), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "tp", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "ct", 1), 0);
  ASSERT_EQ(zel_config_set_text("configuration", "fsip", "127.0.0.1"), 0);
  // The port comes from the simulator object, so the simulator has to exist before the
  // configuration is written.
  ASSERT_EQ(zel_config_set_number("configuration", "fsp", switch_->port()), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "log", 5), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "sound", 0), 0);
  zel_config_close();
}

// The order matters: the screenshot needs the process alive, while the home is copied after the
// kill, when the terminal no longer writes to it.
void Terminal::TearDown() {
  if (pid_ > 0 && HasFailure()) {
    const auto shot = std::filesystem::temp_directory_path() / "e2e-failure.png";
    zelctl("screenshot " + shot.string());
  }
  if (pid_ > 0) cut_power();
  if (HasFailure() && std::getenv("ZEL_E2E_KEEP") != nullptr) keep_home(std::getenv("ZEL_E2E_KEEP"));
  if (HasFailure()) {
    // The end of the terminal's log and of its own output (where a sanitizer
    // writes its report), for the failure report.
    const std::string log = read_data_file("debug.log");
    std::fprintf(stderr, "--- debug.log (end) ---\n%s\n", tail(log, 6000).c_str());
    std::fprintf(stderr, "--- zelpos standard output and error (end) ---\n%s\n",
                 tail(child_output(), 20000).c_str());
  }
  switch_.reset();
  ZelTest::TearDown();
}

void Terminal::keep_home(const std::string& folder) const {
  // Folders and files only: a copy of the whole tree stops at the control
  // socket, which cannot be copied.
  namespace fs = std::filesystem;
  // The error_code overloads report a failed copy instead of throwing out of the teardown; the
  // first error ends the walk and is printed.
  std::error_code error;
  for (fs::recursive_directory_iterator entry(home_, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path target = fs::path(folder) / fs::relative(entry->path(), home_);
    if (entry->is_directory()) {
      fs::create_directories(target, error);
    } else if (entry->is_regular_file()) {
      // A file directly in the home can come first in the walk, before anything has created
      // `folder` itself.
      fs::create_directories(target.parent_path(), error);
      if (!error) fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, error);
    }
    if (error) break;
  }
  if (error) std::fprintf(stderr, "home not kept in %s: %s\n", folder.c_str(), error.message().c_str());
}

bool Terminal::start(const std::vector<std::string>& environment) {
  return launch(environment) && wait_started();
}

bool Terminal::launch(const std::vector<std::string>& environment) {
  const std::string out = home_ + "/stdout.txt";
  // A killed run leaves its socket file behind, and wait_started would take it for the new
  // process's socket.
  std::filesystem::remove(home_ + "/sim.sock");
  // Counted before the fork, so that the new process's own line cannot slip into the old count.
  started_before_ = log_count("terminal started");
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Appending keeps the output of earlier runs on the same home.
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (std::string& word : program_) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process. launch has already returned true in the parent; wait_started notices the
    // death through alive().
    _exit(127);
  }
  return true;
}

// Allows about 30 s for the socket (3000 steps of 10 ms) and gives up early when the process dies.
// The socket is checked again because the loop also ends on death or time-out.
bool Terminal::wait_started() const {
  for (int i = 0; i < 3000 && alive() && !std::filesystem::exists(home_ + "/sim.sock"); ++i) {
    pause_ms(10);
  }
  return std::filesystem::exists(home_ + "/sim.sock") &&
         wait_log("terminal started", started_before_ + 1);
}

// WNOWAIT leaves an ended child unreaped, so quit or cut_power can still collect it. With WNOHANG
// a running child leaves si_pid at 0; an ended one sets it and counts as not alive.
bool Terminal::alive() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// SIGKILL cannot be caught, so the terminal gets no chance to clean up. The blocking waitpid
// ensures it is gone before the caller reads its files or starts it again.
void Terminal::cut_power() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns the exit status, or 128 plus the signal number: a child killed by signal 9 gives 137.
// After about 30 s without an end it returns -1 and keeps pid_, so that TearDown still kills the
// process.
int Terminal::quit() {
  if (pid_ <= 0) return -1;
  zelctl("quit");
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pause_ms(10);
  }
  return -1;
}

std::string Terminal::zelctl(const std::string& command) const {
  return zel_test_command_line(std::string(ZELCTL_PATH) + " --socket " + home_ + "/sim.sock " +
                               command);
}

size_t Terminal::log_count(const std::string& text) const {
  return occurrences(log_history(), text);
}

namespace {

// A missing file gives 0, which log_history takes as no file followed yet.
ino_t inode_of(const std::string& path) {
  struct stat about {};
  return stat(path.c_str(), &about) == 0 ? about.st_ino : 0;
}

// The bytes of a file from `from` on.
std::string tail_of(const std::string& path, uintmax_t from) {
  const std::string content = zel_test_read_file(path);
  return from < content.size() ? content.substr(from) : std::string();
}

}  // namespace

// Reads only what was added since the last call and keeps the whole text in memory, so counts do
// not drop when the log rotates. With 500 bytes read and the file then renamed at 620, the last
// 120 come from debug.log.1 and reading restarts at 0 in the new file.
const std::string& Terminal::log_history() const {
  const std::string current = data_path("debug.log");
  const std::string older = data_path("debug.log.1");
  const ino_t now = inode_of(current);
  if (log_inode_ != 0 && now != log_inode_) {
    // Rotated: the rest of the file followed so far is the older one now.
    if (inode_of(older) == log_inode_) log_history_ += tail_of(older, log_read_);
    log_read_ = 0;
  }
  log_inode_ = now;
  const std::string added = tail_of(current, log_read_);
  log_history_ += added;
  // Advances by what was read, not by the file's present size, so bytes written meanwhile are left
  // for the next call.
  log_read_ += added.size();
  return log_history_;
}

// `count` is a total over the whole history, not a number of new lines. The wait also ends with
// false once the process is gone; the time-out adds up the pauses only.
bool Terminal::wait_log(const std::string& text, size_t count, int timeout_ms) const {
  for (int waited = 0; waited < timeout_ms && alive(); waited += 50) {
    if (log_count(text) >= count) return true;
    pause_ms(50);
  }
  return false;
}

bool Terminal::wait_quiet(int quiet_ms, int timeout_ms) const {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(data_path("debug.log"), error);
  int still = 0;
  for (int waited = 0; waited < timeout_ms && alive(); waited += 50) {
    pause_ms(50);
    const uintmax_t now = std::filesystem::file_size(data_path("debug.log"), error);
    // One change of size starts the count again: 250 ms of quiet takes five unchanged checks in a
    // row.
    still = now == size ? still + 50 : 0;
    size = now;
    if (still >= quiet_ms) return true;
  }
  return false;
}

bool Terminal::wait_pin_entry(int timeout_ms) const {
  for (int waited = 0; waited < timeout_ms && alive(); waited += 100) {
    if (zelctl("ped").rfind("ok waiting", 0) == 0) return true;
    pause_ms(100);
  }
  return false;
}

std::vector<std::string> Terminal::switch_lines() const {
  std::istringstream log(zel_test_read_file(home_ + "/switch.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    // Cuts the time stamp: "00:25:46 " is nine characters, so the body starts at "request" or
    // "answer". Shorter lines become empty and are dropped.
    const std::string body = line.size() > 9 ? line.substr(9) : "";
    if (body.rfind("request ", 0) == 0 || body.rfind("answer ", 0) == 0) lines.push_back(body);
  }
  return lines;
}

std::string Terminal::sqlite(const std::string& database, const std::string& query) const {
  // The running terminal may hold a lock on the database; sqlite3 then retries for up to 5 s. The
  // query stands in double quotes, so it must use single quotes for its own strings.
  return zel_test_command_line("sqlite3 -cmd '.timeout 5000' " + data_path(database) + " \"" +
                               query + "\"");
}

void Terminal::purchase_to_pin(const std::string& amount) {
  const size_t entries = log_count("transcation type = 33");
  const size_t menus = log_count("| menu 1 shown");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  // The services menu opens once the logon (when one is due) has ended.
  ASSERT_TRUE(wait_log("| menu 1 shown", menus + 1, 60000));
  // The log line alone does not show that the screen has finished changing, so the key waits for
  // half a second of silence in the log.
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("keys 1"), "ok");
  ASSERT_TRUE(wait_log("transcation type = 33", entries + 1));
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("keys " + amount + "E"), "ok");
  ASSERT_TRUE(wait_pin_entry());
}

void Terminal::purchase(const std::string& amount, bool merchant_copy) {
  const size_t settles = log_count("SETTLE ASYNC");
  const size_t ends = log_count("zel_action_do_banking_services | result:");
  purchase_to_pin(amount);
  // A failed ASSERT in purchase_to_pin leaves only that function; without this check the PIN would
  // be typed into whatever screen is up.
  if (HasFatalFailure()) return;
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  ASSERT_TRUE(wait_log("SETTLE ASYNC", settles + 1));
  if (merchant_copy) {
    pause_ms(800);
    ASSERT_EQ(zelctl("key enter"), "ok");
  }
  ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
}
