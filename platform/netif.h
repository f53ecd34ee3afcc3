// Simulated device SDK: the Ethernet interface's physical link (the cable).
#pragma once

#include <string>

#include "platform/control.h"

// 1 while the cable is in, 0 when it is out.
int netif_link_up();

void sim_set_ethernet_cable(bool in);
void sim_netif_reset();
// ethernet cable in|out
std::string sim_command_ethernet(const SimWords& words);
