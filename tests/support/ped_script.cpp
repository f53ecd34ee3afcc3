// Input played on the simulated PED's own PIN pad.
#include "support/ped_script.h"

#include <chrono>

#include "platform/ped.h"
#include "platform/sim.h"

PedScript::PedScript(std::vector<Step> steps)
    : thread_([steps = std::move(steps), this] {
        // Up to a minute: a loaded machine may take seconds to reach the
        // entry; the wait ends as soon as the PED waits.
        for (int i = 0; i < 6000 && !sim_ped_pin_waiting(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        started_ = sim_ped_pin_waiting();
        for (const Step& step : steps) {
          step();
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
      }) {}

PedScript::~PedScript() { thread_.join(); }

PedScript::Step ped_keys(std::string typed) {
  return [typed] {
    for (char key : typed) {
      sim_push_key(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  };
}
