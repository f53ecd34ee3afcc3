// Simulated device SDK: keypad settings, buzzer, and the key commands of the
// control socket that feed the event queue.
#include "platform/keyboard.h"

#include <string>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

struct KeyName {
  const char* name;
  char key;
};

constexpr KeyName kKeyNames[] = {
    {"enter", 'E'}, {"cancel", 'C'}, {"back", 'c'}, {"clear", 'c'},
    {"up", 'U'},    {"down", 'D'},   {"dot", '.'},
};

}  // namespace

int sys_kbd_set(const kbd_setting_t* setting) {
  if (setting == nullptr) return -1;
  sim_record_keyboard(*setting);
  return 0;
}

int beep(unsigned frequency, unsigned duration_ms) {
  sim_record_beep(frequency, duration_ms);
  return 0;
}

std::string sim_command_key(const SimWords& words) {
  if (words.size() != 1) return "usage: key <character|enter|cancel|back|up|down|dot>";
  const std::string& word = words[0];
  if (word.size() == 1) {
    sim_push_key(word[0]);
    return "";
  }
  for (const KeyName& entry : kKeyNames) {
    if (word == entry.name) {
      sim_push_key(entry.key);
      return "";
    }
  }
  return "unknown key: " + word;
}

std::string sim_command_keys(const SimWords& words) {
  if (words.size() != 1) return "usage: keys <characters>";
  sim_push_keys(words[0]);
  return "";
}
