// Simulated device SDK: the Ethernet cable, in until a test or the control
// socket pulls it out.
#include "platform/netif.h"

#include <atomic>

namespace {

std::atomic<bool> g_cable_in{true};

}  // namespace

int netif_link_up() { return g_cable_in ? 1 : 0; }

void sim_set_ethernet_cable(bool in) { g_cable_in = in; }

void sim_netif_reset() { g_cable_in = true; }

std::string sim_command_ethernet(const SimWords& words) {
  if (words.size() != 2 || words[0] != "cable" || (words[1] != "in" && words[1] != "out")) {
    return "usage: ethernet cable in|out";
  }
  sim_set_ethernet_cable(words[1] == "in");
  return "";
}
