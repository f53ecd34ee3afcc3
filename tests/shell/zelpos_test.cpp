// Runs the zelpos process as a user does and drives it through its control
// socket.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "platform/display.h"
#include "shell/menu.h"
#include "shell/menu_def.h"
#include "storage/config.h"
#include "storage/configuration.h"
#include "storage/i18n.h"
#include "ui/select.h"
#include "ui/widget.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

bool file_shows(const std::string& path, const std::string& text);

class Zelpos : public ZelTest {
 protected:
  // Starts a configured terminal with its screen files, the shipped texts
  // and its log in "debug.log", and waits until its idle loop runs.
  void start_with_screens() {
    install_screen_files(data_dir_);
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
    ASSERT_EQ(zel_config_open(), 0);
    zel_config_set_number("configuration", "log", 5);
    zel_config_set_number("configuration", "sound", 0);
    zel_config_close();
    start("");
    ASSERT_TRUE(file_shows(data_path("debug.log"), "terminal started"))
        << read_data_file("debug.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  // Starts zelpos with its standard output in `stdout_file`, on a terminal
  // that has been configured before unless `configured` is false (a first
  // boot asks for the configuration type on the screen).
  void start(const std::string& log_output, bool configured = true) {
    if (log_output.empty()) {
      unsetenv("ZEL_LOG_OUTPUT");
    }
    if (configured && !std::filesystem::exists(data_path("config.db"))) {
      ASSERT_EQ(zel_config_open(), 0);
      zel_config_close();
    }
    stdout_file_ = home_ + "/stdout.txt";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int fd = open(stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      if (with_stderr_) dup2(fd, 2);
      if (!log_output.empty()) setenv("ZEL_LOG_OUTPUT", log_output.c_str(), 1);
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

  // The control client's answer line.
  std::string answer(const std::string& command) {
    return zel_test_command_line(std::string(ZELCTL_PATH) + " --socket " + home_ + "/sim.sock " +
                                 command);
  }

  // Exit status, or -1 when the process did not end within 30 s (an
  // emulated terminal on a busy machine takes its time to stop).
  int wait_exit() {
    for (int i = 0; i < 3000; ++i) {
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

  // The first start's question is on the screen: its widget has cleared
  // the keys, which empties the cash register's line too and logs so (the
  // log on standard output); a minute at most.
  bool question_shown() const {
    for (int i = 0; i < 6000; ++i) {
      if (zel_test_read_file(stdout_file_).find("zel_communication_flush_rx") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A stop that waited for the question would take its 20 s; one that does
  // not takes well under a second, and a loaded machine or an instrumented
  // build some seconds more.
  static constexpr auto kWellBeforeTheAnswerTimeOut = std::chrono::seconds(10);

  pid_t pid_ = -1;
  std::string stdout_file_;
  bool with_stderr_ = false;   // the standard error goes to stdout_file_ too
};

TEST_F(Zelpos, AnswersTheControlClientAndStopsOnQuit) {
  start("4");
  EXPECT_EQ(control("ping"), 0);
  // Keys the idle screen has no action for: the keys reach it, and Enter
  // would open the battery message, which a quit does not end.
  EXPECT_EQ(control("keys 1278"), 0);
  EXPECT_NE(control("nonsense"), 0);
  EXPECT_EQ(control("modem sim absent"), 0);
  EXPECT_NE(control("modem signal 45"), 0);
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
  const std::string out = zel_test_read_file(stdout_file_);
  EXPECT_NE(out.find("[INFO] pos_main.cpp        |"), std::string::npos) << out;
  EXPECT_NE(out.find("| zel_pos_main | terminal started, serial number ZEL0000000001\n\r"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("terminal stopping (quit)\n\r"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home_ + "/sim.sock"));
}

TEST_F(Zelpos, InjectsTheDefaultKeysIntoThePedAndKeepsThemAcrossRestarts) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_path("deployment.conf"));
  std::string first;
  for (int run = 0; run < 2; ++run) {
    start("");
    // The keys are written one after the other: wait for the whole set
    // (slowly under emulation), not for the first of them.
    const std::regex listing("ok 0 master [0-9A-F]{6}, 2 mac [0-9A-F]{6}, 4 pin [0-9A-F]{6}, "
                             "6 pin [0-9A-F]{6}");
    std::string keys;
    for (int i = 0; i < 300; ++i) {
      keys = answer("ped keys");
      if (std::regex_match(keys, listing)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(std::regex_match(keys, listing)) << keys;
    if (run == 0) first = keys;
    EXPECT_EQ(keys, first) << "run " << run;
    EXPECT_EQ(control("quit"), 0);
    EXPECT_EQ(wait_exit(), 0);
  }
  struct stat info {};
  ASSERT_EQ(stat((home_ + "/ped.keys").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Zelpos, LogsToDebugLogAndStopsOnSigterm) {
  start("5");
  EXPECT_EQ(control("ping"), 0);
  // The control socket answers during the start-up already; the signal is
  // meant for the started terminal, which a loaded machine may take seconds
  // to reach (a minute at most).
  for (int i = 0; i < 6000 && read_data_file("debug.log").find("terminal started") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("[INFO] pos_main.cpp        |"), std::string::npos) << log;
  EXPECT_NE(log.find("terminal stopping (signal)\n\r"), std::string::npos) << log;
}

// The output chosen is in force from the log's start, so the start-up's own
// lines (the data directory listed near its end) come before the
// terminal's first line.
TEST_F(Zelpos, TheChosenLogOutputCoversTheStartUp) {
  for (const char* output : {"4", "5"}) {
    std::filesystem::remove(data_path("debug.log"));
    start(output);
    EXPECT_EQ(control("quit"), 0);
    EXPECT_EQ(wait_exit(), 0);
    const std::string log = std::string(output) == "5" ? read_data_file("debug.log")
                                                       : zel_test_read_file(stdout_file_);
    const size_t listing = log.find("Logging all available files");
    ASSERT_NE(listing, std::string::npos) << output << ":\n" << log;
    EXPECT_LT(listing, log.find("terminal started")) << output;
  }
}

// A second terminal on the same home would take the control socket over:
// it refuses to start, saying why, and the first stays reachable.
TEST_F(Zelpos, ASecondTerminalOnTheSameSocketIsRefused) {
  start("");
  const std::string errors = home_ + "/second-stderr.txt";
  const std::string second = std::string("ZEL_HOME=") + home_ + " " + ZELPOS_PATH +
                             " >/dev/null 2>" + errors;
  const auto begun = std::chrono::steady_clock::now();
  const int status = system(second.c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(zel_test_read_file(errors).find("another terminal is running on " + home_ +
                                            "/sim.sock"),
            std::string::npos)
      << zel_test_read_file(errors);
  EXPECT_EQ(control("ping"), 0) << "the first terminal still answers";
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
}

// A socket left by a run that was killed is no obstacle.
TEST_F(Zelpos, AStaleSocketIsReplaced) {
  start("");
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ASSERT_TRUE(std::filesystem::exists(home_ + "/sim.sock"));
  start("");
  int answer = -1;
  for (int i = 0; i < 500 && (answer = control("ping")) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
}

// At the first start the terminal asks for its configuration type and waits
// 20 s for the answer; a stop signal must not wait for that.
TEST_F(Zelpos, StopSignalEndsTheFirstStartsQuestionWithoutWaitingForIt) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the question needs DirectFB";
#endif
  for (int signal_number : {SIGTERM, SIGINT}) {
    install_screen_files(data_dir_);
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db",
                               data_path("i18n.db"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(data_path("config.db"));
    start("4", false);
    ASSERT_TRUE(question_shown()) << zel_test_read_file(stdout_file_);
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid_, signal_number);
    EXPECT_EQ(wait_exit(), 0) << strsignal(signal_number);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kWellBeforeTheAnswerTimeOut)
        << strsignal(signal_number);
    const std::string out = zel_test_read_file(stdout_file_);
    EXPECT_EQ(out.find("terminal started"), std::string::npos) << "still in the start-up";
    EXPECT_FALSE(std::filesystem::exists(home_ + "/sim.sock"));
  }
}

// With logging off the display's start prints no command line on either
// output.
TEST_F(Zelpos, PrintsNothingWithLoggingOff) {
  with_stderr_ = true;
  start("");
  EXPECT_EQ(answer("ping"), "ok pong");
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
  const std::string out = zel_test_read_file(stdout_file_);
  EXPECT_EQ(out.find("commandline read"), std::string::npos) << out;
}

// A quit from the control socket is taken as promptly as a stop signal,
// here while the first start's question waits for a key.
TEST_F(Zelpos, QuitEndsTheFirstStartsQuestionWithoutWaitingForIt) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the question needs DirectFB";
#endif
  install_screen_files(data_dir_);
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(data_path("config.db"));
  start("4", false);
  ASSERT_TRUE(question_shown()) << zel_test_read_file(stdout_file_);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, kWellBeforeTheAnswerTimeOut);
  const std::string out = zel_test_read_file(stdout_file_);
  EXPECT_EQ(out.find("terminal started"), std::string::npos) << "still in the start-up";
  EXPECT_FALSE(std::filesystem::exists(home_ + "/sim.sock"));
}

// Waits until the file holds the text; false after 20 s.
bool file_shows(const std::string& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (zel_test_read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Zelpos, StartsInOrderShowsItsScreenAndServesTheKeyTable) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the screen and the keypad need DirectFB";
#endif
  install_screen_files(data_dir_);
  std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db", data_path("i18n.db"));
  // The store asks for the log in "debug.log" from its own start on.
  ASSERT_EQ(zel_config_open(), 0);
  zel_config_set_number("configuration", "log", 5);
  zel_config_set_number("configuration", "logl", 600);
  zel_config_set_number("configuration", "sound", 0);
  zel_config_close();

  start("");
  ASSERT_TRUE(file_shows(data_path("debug.log"), "terminal started")) << read_data_file("debug.log");
  // The idle loop drops the keys pending when it draws its screen.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(control("key 4"), 0);
  EXPECT_EQ(control("screenshot " + home_ + "/idle.png"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(home_ + "/idle.png"));
  const std::string folder = picture_folder();
  if (!folder.empty()) std::filesystem::copy_file(home_ + "/idle.png", folder + "zelpos-idle.png",
                               std::filesystem::copy_options::overwrite_existing);

  // The start-up's steps leave their lines in order: the language database's
  // migration (step 4), the data-directory listing (step 9) and the first
  // line of the loop; the steps of subsystems not built yet say "not built"
  // at their place in between.
  const std::string log = read_data_file("debug.log");
  const struct {
    const char* line;
    bool always;
  } order[] = {{"i18n db current_version", true},
               {"| zel_pinpad_init | not built", false},
               {"| zel_receipt_init | not built", false},
               {"| zel_barcode_init | not built", false},
               {"| zel_profiling_open | not built", false},
               {"zel_network_worker with 3", true},
               {"| zel_menu_init | not built", false},
               {"| zel_kms_isKeyExist | KMS Check ret = ", true},
               {"Logging all available files :", true},
               {"terminal started", true}};
  size_t previous = 0;
  for (const auto& step : order) {
    const size_t found = log.find(step.line);
    if (found == std::string::npos) {
      EXPECT_FALSE(step.always) << step.line << "\n" << log;
      continue;
    }
    EXPECT_GE(found, previous) << step.line << " out of order";
    previous = found;
  }
  EXPECT_NE(log.find("FileName: i18n.db, Size: "), std::string::npos);
  // The journal is built: it opens at its step and leaves its file.
  EXPECT_EQ(log.find("| zel_report_open | not built"), std::string::npos);
  EXPECT_EQ(log.find("| zel_report_get_final_transaction | not built"), std::string::npos);
  EXPECT_NE(log.find("FileName: report.db, Size: "), std::string::npos);

  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(zel_config_soundIsOn(), 1) << "key 4 switched the sound on";
  zel_config_close();
}

// The list menu of `id` with the Persian titles, drawn in this process as
// the terminal draws it, as a screenshot.
std::string reference_menu_picture(uint32_t id, const std::string& path, int32_t selected = 0) {
  static const ResultCode initialised = zel_widget_initialize();
  (void)initialised;
  zel_menu_def_load_titles();
  zel_menu_reset();
  zel_menu_get_menu(id)->selected = selected;
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN];
  uint32_t count = 0;
  zel_menu_get_children(zel_menu_get_menu(id), children, ZEL_MENU_MAX_CHILDREN, &count);
  zel_widget_draw_list_menu(zel_menu_get_menu(id), children, count);
  sim_screenshot(path);
  return zel_test_read_file(path);
}

TEST_F(Zelpos, KeyZOpensTheMainMenuInPersianAndCancelReturnsToIdle) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the menus need DirectFB";
#endif
  start_with_screens();
  if (HasFatalFailure()) return;
  const struct {
    const char* keys;
    const char* picture;
    int wait_ms;
  } steps[] = {
      {"Z", "zelpos-main-menu", 700},
      {"1", "zelpos-foroshande", 700},
      // The manual settle: "no transaction" for 3 s over an empty journal,
      // then its menu again.
      {"3", "zelpos-foroshande-again", 4000},
      {"C", "zelpos-idle-again", 700},
  };
  std::vector<std::string> pictures;
  for (const auto& step : steps) {
    EXPECT_EQ(control(std::string("keys ") + step.keys), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(step.wait_ms));
    const std::string path = home_ + "/" + step.picture + ".png";
    EXPECT_EQ(control("screenshot " + path), 0);
    pictures.push_back(zel_test_read_file(path));
    EXPECT_FALSE(pictures.back().empty()) << step.picture;
    const std::string folder = picture_folder();
    if (!folder.empty()) {
      std::filesystem::copy_file(path, folder + step.picture + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  EXPECT_TRUE(file_shows(data_path("debug.log"), "| zel_financial_settle_owed | start..."));
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);

  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  EXPECT_EQ(pictures[0], reference_menu_picture(82, home_ + "/main.png"))
      << "the main menu with its Persian titles";
  EXPECT_EQ(pictures[1], reference_menu_picture(83, home_ + "/foroshande.png"));
  EXPECT_EQ(pictures[2], reference_menu_picture(83, home_ + "/again.png", 2))
      << "the same menu, its third line selected";
  EXPECT_NE(pictures[1], pictures[0]);
  EXPECT_NE(pictures[3], pictures[2]) << "cancel left the menus";
  zel_i18n_close();
}

// The keys of one command each reach the screen, though a menu drops the
// keys pending whenever it draws: "keys DD" moves the main menu's selection
// two rows, and the answer comes once the menu has taken the last key.
TEST_F(Zelpos, KeysOfOneCommandEachMoveTheMenu) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the menus need DirectFB";
#endif
  start_with_screens();
  if (HasFatalFailure()) return;
  EXPECT_EQ(answer("keys Z"), "ok");
  EXPECT_EQ(answer("keys DD"), "ok");
  const std::string path = home_ + "/two-down.png";
  EXPECT_EQ(answer("screenshot " + path), "ok");
  const std::string moved = zel_test_read_file(path);
  const std::string folder = picture_folder();
  if (!folder.empty()) {
    std::filesystem::copy_file(path, folder + "zelpos-main-menu-two-down.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_EQ(answer("keys C"), "ok");
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);

  ASSERT_EQ(zel_i18n_open(), 0);
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  EXPECT_TRUE(moved == reference_menu_picture(82, home_ + "/third.png", 2))
      << "the main menu with its third row selected";
  EXPECT_FALSE(moved == reference_menu_picture(82, home_ + "/second.png", 1))
      << "not one row, the second D lost";
  zel_i18n_close();
}

// The receipt time as a merchant sets it: the keys to "foroshande", "resid
// movafagh tarakonesh", "zaman resid", then 12 stored and 2 refused.
TEST_F(Zelpos, ReceiptTimeIsSetFromTheMerchantMenuAndAValueBelowThreeIsRefused) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the menus need DirectFB";
#endif
  start_with_screens();
  if (HasFatalFailure()) return;
  // Main menu, "foroshande", its eighth line "resid movafagh tarakonesh"
  // (the account choice is switched off by the defaults, the merchant's
  // connection choice shown), its second "zaman resid"; then the same item
  // again for 2.
  for (const char* keys : {"Z", "1", "8", "2", "12E", "2", "2E"}) {
    EXPECT_EQ(control(std::string("keys ") + keys), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  EXPECT_TRUE(file_shows(data_path("debug.log"), "output: 12, return: 0"));
  const std::string path = home_ + "/refused.png";
  EXPECT_EQ(control("screenshot " + path), 0);
  const std::string folder = picture_folder();
  if (!folder.empty()) {
    std::filesystem::copy_file(path, folder + "zelpos-receipt-time-refused.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  for (const char* keys : {"C", "CCC"}) {
    EXPECT_EQ(control(std::string("keys ") + keys), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  EXPECT_EQ(control("quit"), 0);
  EXPECT_EQ(wait_exit(), 0);

  ASSERT_EQ(zel_config_open(), 0);
  char value[16] = {};
  EXPECT_EQ(zel_config_get_text("configuration", "frct", value, sizeof value), 0);
  EXPECT_STREQ(value, "12");
  zel_config_close();
}

}  // namespace
