// Simulated device SDK: keypad settings, buzzer, the keypad's key events and
// the key commands of the control socket that feed the event queue.
#include "platform/keyboard.h"

#include <sys/time.h>

#include <cstring>
#include <mutex>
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

// The keys of the terminal's keypad, by their codes.
constexpr const char* kKeypadKeys = "0123456789ECcUD.YZ;";

// The simulated terminal's keymap: the key code a simulator key stands for
// and the DirectFB symbol its key delivers. Any other character delivers its
// own symbol.
struct KeySymbol {
  char key;
  DFBInputDeviceKeySymbol symbol;
};

constexpr KeySymbol kKeymap[] = {
    {'E', DIKS_RETURN},      {'C', DIKS_ESCAPE},        {'c', DIKS_BACKSPACE},
    {'U', DIKS_CURSOR_UP},   {'D', DIKS_CURSOR_DOWN},   {'.', DIKS_SHIFT},
    {'Y', DIKS_CONTROL},     {'Z', DIKS_ALT},
};

DFBInputDeviceKeySymbol symbol_of(char key) {
  for (const KeySymbol& entry : kKeymap) {
    if (entry.key == key) return entry.symbol;
  }
  return static_cast<DFBInputDeviceKeySymbol>(static_cast<unsigned char>(key));
}

struct KeyboardState {
  std::mutex mutex;
  IDirectFBEventBuffer* buffer = nullptr;
};

KeyboardState& keyboard() {
  static KeyboardState instance;
  return instance;
}

void deliver(const SimEvent& event) {
  const DFBInputDeviceKeySymbol symbol = symbol_of(event.key);
  if (event.action != SimKeyAction::Release) sim_post_key_event(symbol, DIET_KEYPRESS);
  if (event.action != SimKeyAction::Press) sim_post_key_event(symbol, DIET_KEYRELEASE);
}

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

bool sim_post_key_event(DFBInputDeviceKeySymbol symbol, DFBInputEventType type) {
  KeyboardState& k = keyboard();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.buffer == nullptr) return false;
  DFBInputEvent event;
  std::memset(&event, 0, sizeof event);
  event.clazz = DFEC_INPUT;
  event.type = type;
  event.flags = static_cast<DFBInputEventFlags>(DIEF_KEYSYMBOL | DIEF_TIMESTAMP);
  gettimeofday(&event.timestamp, nullptr);
  event.key_code = -1;
  event.key_symbol = symbol;
  return k.buffer->PostEvent(k.buffer, DFB_EVENT(&event)) == DFB_OK;
}

void kbd_attach_event_buffer(IDirectFBEventBuffer* buffer) {
  // Detach from the queue first, so that no delivery runs while the buffer
  // changes; attaching then hands over what was queued meanwhile.
  sim_set_key_sink(nullptr);
  {
    KeyboardState& k = keyboard();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.buffer = buffer;
  }
  if (buffer != nullptr) sim_set_key_sink(deliver);
}

std::string sim_command_key(const SimWords& words) {
  if (words.size() != 1) return "usage: key <character|enter|cancel|back|up|down|dot>";
  const std::string& word = words[0];
  if (word.size() == 1) {
    // Only the keys the keypad has: another character would be taken and
    // then ignored by the terminal.
    if (std::strchr(kKeypadKeys, word[0]) == nullptr || word[0] == '\0') {
      return "unknown key: " + word + " (the keypad has " + kKeypadKeys + ")";
    }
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

// A keyboard-like USB barcode scanner types its code as a key series: ';',
// the code, Enter, each a key release.
std::string sim_command_scan(const SimWords& words) {
  if (words.size() != 1 || words[0].empty() || words[0].size() > 26) {
    return "usage: scan <code of 1 to 26 characters>";
  }
  sim_push_keys(";" + words[0] + "E");
  return "";
}
