// Commands of the simulator's control socket. Each device file of the layer
// provides the handlers of its own commands; control.cpp holds the table.
#pragma once

#include <string>
#include <vector>

using SimWords = std::vector<std::string>;

// A handler gets the words after the command name and answers "" for
// success, text after "ok " when it starts with "ok ", or the error text.
using SimCommandHandler = std::string (*)(const SimWords& words);

std::string sim_command_key(const SimWords& words);       // key <name>
std::string sim_command_keys(const SimWords& words);      // keys <characters>
std::string sim_command_scan(const SimWords& words);      // scan <code>
std::string sim_command_battery(const SimWords& words);   // battery <percent>
std::string sim_command_power(const SimWords& words);     // power <battery|charging|external|none>
std::string sim_command_device(const SimWords& words);    // device <name> [path]: maps or removes a serial device
std::string sim_command_touch(const SimWords& words);        // touch <x> <y>
std::string sim_command_screenshot(const SimWords& words);   // screenshot <file.png>
std::string sim_command_swipe(const SimWords& words);     // swipe <track2> [track1] [track3]
std::string sim_command_tap(const SimWords& words);       // tap <card file>
std::string sim_command_paper(const SimWords& words);     // paper <file.png|file.pbm> [all]
std::string sim_command_printer(const SimWords& words);   // printer <state>
std::string sim_command_modem(const SimWords& words);     // modem <setting> [value...]
std::string sim_command_ped(const SimWords& words);       // ped [keys|sensitive SECONDS|timeout SECONDS|off]: PIN entry waiting?, keys by check value
