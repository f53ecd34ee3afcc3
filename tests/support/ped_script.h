// Input played on the simulated PED's own PIN pad: the steps start once the
// PED's PIN entry waits (up to a minute), each 40 ms after the one before.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class PedScript {
 public:
  using Step = std::function<void()>;
  explicit PedScript(std::vector<Step> steps);
  ~PedScript();
  PedScript(const PedScript&) = delete;
  PedScript& operator=(const PedScript&) = delete;
  // Whether the PED's entry was waiting when the steps began.
  bool started() const { return started_; }

 private:
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// Presses the keys on the PED 30 ms apart.
PedScript::Step ped_keys(std::string typed);
