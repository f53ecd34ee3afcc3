// Starting, driving and stopping the payment-switch simulator in a test.
#include "support/switch_sim.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/peers.h"

extern char** environ;

namespace {

// Debian's interpreter carries the packaged cryptography module the
// simulator needs; another python3 on the PATH may lack it.
std::string interpreter() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

ToolSimulator::ToolSimulator(const std::string& script_name,
                             const std::vector<std::string>& extra) {
  port_ = zel_test_free_port();
  uint16_t control = zel_test_free_port();
  while (control == port_) control = zel_test_free_port();
  const std::string python = interpreter();
  const std::string script = std::string(ZEL_SOURCE_DIR) + "/tools/" + script_name;
  std::vector<std::string> words = {python, script, "--port", std::to_string(port_),
                                    "--control", std::to_string(control)};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  for (int i = 0; i < 100 && control_ < 0; ++i) {
    control_ = zel_test_connect(control);
    if (control_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ToolSimulator::~ToolSimulator() {
  if (control_ >= 0) close(control_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ToolSimulator::command(const std::string& line) {
  if (control_ < 0) return "";
  const std::string out = line + "\n";
  if (send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    return "";
  }
  std::string reply;
  char c = 0;
  while (recv(control_, &c, 1, 0) == 1 && c != '\n') reply += c;
  return reply;
}

namespace {

std::vector<std::string> switch_words(const std::string& deployment, const std::string& log,
                                      const std::vector<std::string>& extra) {
  std::vector<std::string> words = {"--deployment", deployment, "--log", log};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

}  // namespace

SwitchSimulator::SwitchSimulator(const std::string& deployment, const std::string& log,
                                 const std::vector<std::string>& extra)
    : tool_("switch_sim.py", switch_words(deployment, log, extra)) {}

TicketSimulator::TicketSimulator(const std::string& log)
    : tool_("ticket_sim.py", {"--log", log}) {}

SwitchSimulator::~SwitchSimulator() = default;

KeyServerSimulator::KeyServerSimulator(const std::string& log)
    : tool_("key_server_sim.py", {"--log", log}) {}
