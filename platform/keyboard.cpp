// Simulated device SDK: keypad settings, buzzer, the keypad's key events and
// the key commands of the control socket that feed the event queue.
#include "platform/keyboard.h"

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// Outside the state: the keypad counts on the main thread, the control
// thread reads.
std::atomic<uint64_t> g_empty_polls{0};

// How long one key of the keys command waits for the screen to poll the
// keypad, and how long the command waits for the screen to take its last.
constexpr std::chrono::seconds kKeyWaitBound{5};
constexpr std::chrono::seconds kLastKeyBound{1};
constexpr std::chrono::milliseconds kKeyWaitStep{2};

void deliver(const SimEvent& event) {
  const DFBInputDeviceKeySymbol symbol = symbol_of(event.key);
  if (event.action != SimKeyAction::Release) sim_post_key_event(symbol, DIET_KEYPRESS);
  if (event.action != SimKeyAction::Press) sim_post_key_event(symbol, DIET_KEYRELEASE);
}

// The keypad takes the queue's keys now (not the PED's pad, not the queue
// of a terminal whose keypad is closed).
bool keypad_takes_keys() { return sim_key_sink() == deliver; }

// Until the keypad has found no key twice since the count `since` (the
// first of those polls may have begun before it), the keys go elsewhere or
// the bound passes: false then. Two polls mean one began after the last key
// given and found it taken, so the screen waits for the next.
bool wait_for_key_poll(uint64_t since, std::chrono::steady_clock::duration bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (keypad_takes_keys() && kbd_empty_polls() < since + 2) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kKeyWaitStep);
  }
  return true;
}

// The end of the run of keys starting at `at`: a key series (';' to its
// Enter) is one run, typed at once as a card reader types it; any other key
// is a run of its own.
size_t run_end(const std::string& keys, size_t at) {
  if (keys[at] != ';') return at + 1;
  const size_t enter = keys.find('E', at);
  return enter == std::string::npos ? keys.size() : enter + 1;
}

}  // namespace

void kbd_note_empty_poll() { g_empty_polls.fetch_add(1, std::memory_order_relaxed); }

uint64_t kbd_empty_polls() { return g_empty_polls.load(std::memory_order_relaxed); }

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

// The widgets drop the keys pending when they start, so each key is given
// once the screen polls for one; a screen that does not poll within the
// bound gets that key and the rest at once, and the answer says so.
std::string sim_command_keys(const SimWords& words) {
  if (words.size() != 1) return "usage: keys <characters>";
  const std::string& keys = words[0];
  bool waiting = true;
  size_t late = keys.size();
  uint64_t since = kbd_empty_polls();
  for (size_t at = 0; at < keys.size();) {
    const size_t end = run_end(keys, at);
    if (waiting && !wait_for_key_poll(since, kKeyWaitBound)) {
      waiting = false;
      late = at;
    }
    sim_push_keys(keys.substr(at, end - at));
    since = kbd_empty_polls();
    at = end;
  }
  if (!waiting) {
    return "ok the screen did not poll the keypad within " +
           std::to_string(kKeyWaitBound.count()) + " s: \"" + keys.substr(late) +
           "\" came at once";
  }
  // The answer comes once the screen has taken the last key, so that a
  // screenshot after it shows its effect; a key that starts work without a
  // key wait ends this wait at its bound.
  wait_for_key_poll(since, kLastKeyBound);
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
