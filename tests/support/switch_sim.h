// The host simulators of tools/ as child processes of a test: each answers
// on a loopback port it bound itself and takes control commands on another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A host simulator of tools/ (a Python program) as a child process: it
// answers on a loopback port the system gave it and takes control lines on
// another, both read from the file it reports them in.
class ToolSimulator {
 public:
  // Starts tools/<script> with "--port 0 --control 0 --ports FILE" and the
  // extra words, and waits until it has reported its ports.
  ToolSimulator(const std::string& script, const std::vector<std::string>& words);
  ~ToolSimulator();
  ToolSimulator(const ToolSimulator&) = delete;
  ToolSimulator& operator=(const ToolSimulator&) = delete;

  bool ok() const { return pid_ > 0 && control_ >= 0; }
  uint16_t port() const { return port_; }
  // One control line; its reply without the line end, "" when the
  // simulator does not answer.
  std::string command(const std::string& line);

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  uint16_t port_ = 0;
  std::string folder_;   // holds the ports file
};

class SwitchSimulator {
 public:
  // Starts tools/switch_sim.py with the deployment data at `deployment`
  // (its key derivation constant), its log at `log` and the extra words
  // ("--tickets PORT"); ok() tells whether it came up.
  SwitchSimulator(const std::string& deployment, const std::string& log,
                  const std::vector<std::string>& extra = {});
  ~SwitchSimulator();
  SwitchSimulator(const SwitchSimulator&) = delete;
  SwitchSimulator& operator=(const SwitchSimulator&) = delete;

  bool ok() const { return tool_.ok(); }
  uint16_t port() const { return tool_.port(); }
  // One control command ("code 55", "fault delay 3000", "reset"); its reply
  // without the line end, "" when the simulator does not answer.
  std::string command(const std::string& line) { return tool_.command(line); }

 private:
  ToolSimulator tool_;
};

// The ticket service of tools/ticket_sim.py: "mode NAME", "contents",
// "last", "issues" (tools/ticket-sim.md).
class TicketSimulator {
 public:
  explicit TicketSimulator(const std::string& log);
  bool ok() const { return tool_.ok(); }
  uint16_t port() const { return tool_.port(); }
  std::string command(const std::string& line) { return tool_.command(line); }

 private:
  ToolSimulator tool_;
};

// The key server of tools/key_server_sim.py; "check" answers "ok MASTER MAC",
// the check values of the keys it hands out.
class KeyServerSimulator {
 public:
  explicit KeyServerSimulator(const std::string& log);
  bool ok() const { return tool_.ok(); }
  uint16_t port() const { return tool_.port(); }
  std::string command(const std::string& line) { return tool_.command(line); }

 private:
  ToolSimulator tool_;
};

// The middleware-service simulator of tools/chm_service_sim.py, with the
// codec of its own the tests decode the terminal's messages with.
class ChmServiceSimulator {
 public:
  explicit ChmServiceSimulator(const std::string& log);
  bool ok() const { return tool_.ok(); }
  uint16_t port() const { return tool_.port(); }
  // One settings line ("code 55", "items 51", "reset"); its reply.
  std::string command(const std::string& line) { return tool_.command(line); }
  // One exchange on its TCP interface: the response code, or -1 when it did
  // not answer; the answer message in *answer.
  int exchange(uint16_t type, const std::vector<uint8_t>& message, std::vector<uint8_t>* answer);

 private:
  ToolSimulator tool_;
};

// The simulator's reading of a request message: its `path=value` lines
// (body_type, message and code first; absent fields left out), or one
// "undecodable: ..." line. `scratch` names a file it may write.
std::vector<std::string> zel_test_chm_decode(const std::vector<uint8_t>& message,
                                             const std::string& scratch);
// The message the simulator answers a type with, after the settings lines.
std::vector<uint8_t> zel_test_chm_answer(uint16_t type, const std::vector<std::string>& settings,
                                         const std::string& scratch);
