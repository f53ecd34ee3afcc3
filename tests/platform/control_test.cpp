/*
 * Checks the text commands that steer the simulated device, first by handing lines straight to
 * sim_control_execute and then through the socket with the client program. Replies start with "ok"
 * or "error ". Accepted keys and touches become events, which the tests take out of the queue
 * again, while battery, power and quit change state that is read back through its own functions. A
 * refused command must leave the queue as it was. The client can only reach the device between
 * sim_control_start and sim_control_stop.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

using ControlCommands = ZelTest;

// Empties the queue of its key events in the order they were pushed, so a second call sees only
// the keys sent since the first. The scan test relies on this to show that refused scans queued
// nothing.
std::vector<char> queued_keys() {
  std::vector<char> keys;
  SimEvent event;
  while (sim_take_event(SimEventKind::Key, &event)) keys.push_back(event.key);
  return keys;
}

TEST_F(ControlCommands, KeyCommandsFeedTheEventQueue) {
  EXPECT_EQ(sim_control_execute("key 1"), "ok");
  EXPECT_EQ(sim_control_execute("key enter"), "ok");
  EXPECT_EQ(sim_control_execute("keys 1000E"), "ok");
  // Spaces before, between and after the words do not count.
  EXPECT_EQ(sim_control_execute("  key   cancel  "), "ok");
  // A name is queued as its one-letter code, enter as E and cancel as C, and "keys 1000E" as five
  // separate events, which makes eight in all.
  EXPECT_EQ(queued_keys(), (std::vector<char>{'1', 'E', '1', '0', '0', '0', 'E', 'C'}));
}

TEST_F(ControlCommands, ScanTypesAKeySeries) {
  EXPECT_EQ(sim_control_execute("scan 1234"), "ok");
  // The series opens with ';' and closes with enter, so four digits become six keys.
  EXPECT_EQ(queued_keys(), (std::vector<char>{';', '1', '2', '3', '4', 'E'}));
  EXPECT_EQ(sim_control_execute("scan").rfind("error ", 0), 0u);
  // A text of 27 digits is refused as a whole, not cut to what would fit; the queue check below
  // would find any digit that slipped through.
  EXPECT_EQ(sim_control_execute("scan " + std::string(27, '1')).rfind("error ", 0), 0u);
  EXPECT_TRUE(queued_keys().empty());
}

TEST_F(ControlCommands, BadCommandsAreAnsweredWithAnError) {
  // The lines cover an empty command, an unknown word, a missing argument, keys the keypad does
  // not have, a battery level on either side of the range, a number with a letter after it and an
  // unknown power state.
  const char* lines[] = {"", "jump", "key", "key nokey", "key X", "key a", "key *", "keys",
                         "battery", "battery 101",
                         "battery -1", "battery 4x", "power", "power solar"};
  for (const char* line : lines) {
    EXPECT_EQ(sim_control_execute(line).rfind("error ", 0), 0u) << line;
  }
  EXPECT_EQ(sim_pending_events(), 0u);
}

// Every key the keypad has is taken one at a time.
TEST_F(ControlCommands, KeyTakesEachKeypadKey) {
  // Case matters here: 'C' is cancel and 'c' is back, two different keys.
  const std::string keys = "0123456789ECcUD.YZ;";
  for (char key : keys) {
    EXPECT_EQ(sim_control_execute(std::string("key ") + key), "ok") << key;
  }
  EXPECT_EQ(queued_keys(), std::vector<char>(keys.begin(), keys.end()));
}

// The panel is the 320 x 240 screen: a point off it is refused, with the
// screen's size in the error, and nothing is queued.
TEST_F(ControlCommands, TouchOutsideTheScreenIsRefused) {
  // Coordinates count from 0, so 319 and 239 are the last on the panel and 320 and 240 the first
  // off it. Each axis is put out of range alone as well as together with the other.
  const struct {
    const char* line;
    bool taken;
  } cases[] = {{"touch 0 0", true},      {"touch 319 239", true}, {"touch 320 0", false},
               {"touch 0 240", false},   {"touch 999 999", false}, {"touch 320 240", false}};
  for (const auto& c : cases) {
    const std::string answer = sim_control_execute(c.line);
    if (c.taken) {
      EXPECT_EQ(answer, "ok") << c.line;
      // The touch has to be taken out here, or the refused cases that follow would not find the
      // queue empty.
      SimEvent touch;
      EXPECT_TRUE(sim_take_event(SimEventKind::Touch, &touch)) << c.line;
    } else {
      EXPECT_NE(answer.find("error touch ("), std::string::npos) << answer;
      EXPECT_NE(answer.find("outside the 320 x 240 screen"), std::string::npos) << answer;
      EXPECT_EQ(sim_pending_events(), 0u) << c.line;
    }
  }
  EXPECT_EQ(sim_control_execute("touch 999 999"),
            "error touch (999, 999) is outside the 320 x 240 screen (x 0 to 319, y 0 to 239)");
}

TEST_F(ControlCommands, BatteryAndPowerSetTheSimulatedBattery) {
  EXPECT_EQ(sim_control_execute("battery 40"), "ok");
  EXPECT_EQ(sim_control_execute("power charging"), "ok");
  // Read after the power command, so this also shows that a new power state leaves the charge
  // level alone.
  EXPECT_EQ(sim_battery().capacity, 40);
  EXPECT_EQ(sim_battery().state, SIM_POWER_CHARGING);
  EXPECT_EQ(sim_control_execute("power none"), "ok");
  EXPECT_EQ(sim_battery().state, SIM_POWER_NO_BATTERY);
}

TEST_F(ControlCommands, QuitAsksTheRunToEnd) {
  EXPECT_FALSE(sim_quit_requested());
  EXPECT_EQ(sim_control_execute("ping"), "ok pong");
  EXPECT_EQ(sim_control_execute("quit"), "ok");
  // The command only raises a flag and returns; the process goes on, and whoever runs the
  // simulation has to look at the flag.
  EXPECT_TRUE(sim_quit_requested());
}

TEST_F(ControlCommands, ClientTalksToTheSocket) {
  const std::string path = home_ + "/sim.sock";
  ASSERT_TRUE(sim_control_start(path));
  // A second start is refused while the first server is running.
  EXPECT_FALSE(sim_control_start(path));
  const std::string command = std::string(ZELCTL_PATH) + " --socket " + path;
  // The client's error output is joined to its answer, so a failure to connect shows up in the
  // comparison below.
  FILE* pipe = popen((command + " keys 12 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char answer[64] = {};
  ASSERT_NE(fgets(answer, sizeof answer, pipe), nullptr);
  EXPECT_STREQ(answer, "ok\n");
  EXPECT_EQ(pclose(pipe), 0);
  // An error reply becomes a non-zero exit status, so a script can tell a refused command without
  // reading its text.
  EXPECT_NE(system((command + " key nokey >/dev/null 2>&1").c_str()), 0);
  EXPECT_NE(system((command + " touch 999 999 >/dev/null 2>&1").c_str()), 0);
  sim_control_stop();
  // Keys that came in by the socket stay queued after the server has stopped.
  EXPECT_EQ(queued_keys(), (std::vector<char>{'1', '2'}));
  EXPECT_NE(system((command + " ping >/dev/null 2>&1").c_str()), 0);
}

// The help needs no terminal: it lists every command the socket takes and
// every key code and name, and an unknown option is refused with it.
TEST_F(ControlCommands, ClientHelpListsTheCommandsAndKeys) {
  // The last form names a socket that is not there: help must be given without connecting.
  for (const char* option : {" --help", " -h", " --socket /nowhere --help"}) {
    FILE* pipe = popen((std::string(ZELCTL_PATH) + option + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string help;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) help += buffer;
    EXPECT_EQ(pclose(pipe), 0) << option;
    for (const char* command : {"key", "keys", "battery", "power", "device", "touch", "screenshot",
                                "swipe", "tap", "paper", "printer", "modem", "ped", "quit",
                                "ping", "scan"}) {
      // The line start, the two spaces and the space after the name make the match exact: "key" is
      // not satisfied by the "keys" line, nor by the word inside a description.
      EXPECT_NE(help.find(std::string("\n  ") + command + " "), std::string::npos) << command;
      // Each command listed is one the socket knows ("quit" would end the run).
      if (std::string(command) != "quit") {
        // The command is given without arguments, so a usage error is fine here; only "unknown
        // command" would mean that the help lists something the socket does not take.
        EXPECT_EQ(sim_control_execute(command).find("unknown command"), std::string::npos);
      }
    }
    // What keys and touch wait for and take.
    for (const char* words : {"each given once the", "screen polls the keypad for a key",
                              "x 0 to 319, y 0 to 239"}) {
      EXPECT_NE(help.find(words), std::string::npos) << words;
    }
    for (const char* key : {"0-9", "E enter", "C cancel", "c back", "U up", "D down", ". dot",
                            "Y and Z", "; the start", "enter, cancel, back, clear, up, down, dot"}) {
      EXPECT_NE(help.find(key), std::string::npos) << key;
    }
    for (const char* line : {"\n  ped ", "\n  ped keys", "\n  ped sensitive SECONDS",
                             "\n  ped timeout SECONDS|off"}) {
      EXPECT_NE(help.find(line), std::string::npos) << line;
    }
  }
  // system() returns a wait status, not the exit code itself: exit code 2 comes back as 512 on
  // Linux, hence WEXITSTATUS.
  const int status = system((std::string(ZELCTL_PATH) + " --nonsense >/dev/null 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
