// The payment-switch simulator of tools/ as a child process of a test: it
// answers on a free loopback port and takes control commands on another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class SwitchSimulator {
 public:
  // Starts tools/switch_sim.py with the deployment data at `deployment`
  // (its key derivation constant) and its log at `log`; ok() tells whether
  // it came up.
  SwitchSimulator(const std::string& deployment, const std::string& log);
  ~SwitchSimulator();
  SwitchSimulator(const SwitchSimulator&) = delete;
  SwitchSimulator& operator=(const SwitchSimulator&) = delete;

  bool ok() const { return pid_ > 0 && control_ >= 0; }
  uint16_t port() const { return port_; }
  // One control command ("code 55", "fault delay 3000", "reset"); its reply
  // without the line end, "" when the simulator does not answer.
  std::string command(const std::string& line);

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  uint16_t port_ = 0;
};
