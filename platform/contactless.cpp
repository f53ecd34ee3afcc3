// Simulated device SDK: the contactless reader with a card that answers
// APDUs from a card file, a table of command -> answers.
#include "platform/contactless.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

// Plays a reader and its card from one process-wide state under one mutex. A queued tap names a
// card file. Activation and status queries take the tap, parse the file into commands with their
// answers and put the card in the field. An exchange needs an open handle and an activated card,
// picks the entry that fits the command and gives its next answer. Failures go through one helper
// that sets errno and the stored last error. Deactivation removes the card, while closing the
// reader leaves it there inactive.
constexpr const char* kDevice = "/dev/nfc";
constexpr int kHandle = 22;
// The exchange reports the length in a uint16_t, so a longer answer would not survive the cast
// there.
constexpr size_t kMaxAnswer = 65535;

enum class AnswerKind { Data, Empty, Error };

struct Answer {
  AnswerKind kind = AnswerKind::Data;
  std::vector<uint8_t> bytes;
};

struct CardEntry {
  bool prefix = false;             // the command matches every command it starts
  std::vector<uint8_t> command;
  std::vector<Answer> answers;   // given in turn, the last one repeating
  // Stays a valid index: parse_card refuses an entry without answers, and the exchange stops
  // advancing at the last one.
  size_t next = 0;
};

struct SimCard {
  std::vector<CardEntry> entries;
  // Set by activation and cleared by mif_close; without it an exchange ends in ENODEV even with a
  // card in the field.
  bool active = false;
  // Status queries of an active card answered "present, not ready" first;
  // -1 for a card that never becomes ready.
  int not_ready = 0;
};

struct ContactlessState {
  std::mutex mutex;
  bool open = false;
  bool missing = false;
  std::optional<SimCard> card;
  int last_error = 0;
  // The last two bytes of the latest answer that had at least two; shorter and failed answers
  // leave the old values.
  int sw1 = 0, sw2 = 0;
  // Also counts exchanges refused for bad arguments or for want of an active card, which the list
  // of commands leaves out.
  int exchanges = 0;
  std::vector<std::vector<uint8_t>> commands;  // every command a card was sent
};

ContactlessState& state() {
  static ContactlessState instance;
  return instance;
}

// The '\r' matters for files with CRLF line ends, as getline removes only the '\n'.
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex digits in pairs, blanks anywhere between the pairs.
bool parse_hex(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // The first digit of an open pair, or -1 between pairs. So "90 00" gives 0x90 and 0x00, while "9
  // 000" fails at the blank.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return false;
      continue;
    }
    const int value = hex_value(c);
    if (value < 0) return false;
    if (high < 0) {
      high = value;
    } else {
      bytes->push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // A digit left without its partner fails. Empty text succeeds with no bytes, so parse_card tests
  // for emptiness itself.
  return high < 0;
}

std::string parse_card(std::istream& in, SimCard* card) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    const size_t arrow = text.find("->");
    const std::string where = "line " + std::to_string(number) + ": ";
    // Handled before the arrow is required, because a @ready line has none.
    if (text.rfind("@ready", 0) == 0) {
      const std::string count = trim(text.substr(6));
      if (count == "never") {
        card->not_ready = -1;
      } else if (!count.empty() && count.size() < 6 &&
                 count.find_first_not_of("0123456789") == std::string::npos) {
        // At most five digits get here, so the value is 99999 at most and stoi cannot overflow.
        card->not_ready = std::stoi(count);
      } else {
        return where + "@ready wants a count or \"never\"";
      }
      continue;
    }
    if (arrow == std::string::npos) return where + "no \"->\"";
    CardEntry entry;
    std::string command = trim(text.substr(0, arrow));
    if (!command.empty() && command.back() == '*') {
      entry.prefix = true;
      command.pop_back();
    }
    // Only a command ending in '*' may have no bytes: a lone "*" becomes the empty prefix, which
    // fits every command.
    if (!parse_hex(command, &entry.command) || (entry.command.empty() && !entry.prefix)) {
      return where + "the command is not hex";
    }
    const std::string answers = text.substr(arrow + 2);
    // The <= lets an empty piece after a final '|' be seen and refused. For "9000|" (size 5) the
    // first piece ends at 4, start becomes 5, and the second piece is empty, which is an error.
    for (size_t start = 0; start <= answers.size();) {
      size_t end = answers.find('|', start);
      if (end == std::string::npos) end = answers.size();
      const std::string word = trim(answers.substr(start, end - start));
      start = end + 1;
      Answer answer;
      if (word == "-") {
        answer.kind = AnswerKind::Empty;
      } else if (word == "!") {
        answer.kind = AnswerKind::Error;
      } else if (!parse_hex(word, &answer.bytes) || answer.bytes.empty()) {
        return where + "an answer is not hex, \"-\" or \"!\"";
      } else if (answer.bytes.size() > kMaxAnswer) {
        return where + "an answer is longer than 65535 bytes";
      }
      entry.answers.push_back(answer);
    }
    if (entry.answers.empty()) return where + "no answer";
    card->entries.push_back(entry);
  }
  return "";
}

// On an error the card may already hold the entries of earlier lines, so callers must not use it
// then.
std::string load_card(const std::string& path, SimCard* card) {
  std::ifstream file(path);
  if (!file) return "cannot read " + path;
  const std::string error = parse_card(file, card);
  return error.empty() ? "" : path + " " + error;
}

// The card of a pending tap enters the field when none is there. Called with
// the mutex held; the event queue has a lock of its own.
void take_tapped_card(ContactlessState& s) {
  if (s.card) return;
  SimEvent tap;
  // A tap whose file cannot be read or parsed is dropped and the next one tried. After the first
  // good card the remaining taps stay queued until the field is empty again.
  while (sim_take_event(SimEventKind::Tap, &tap)) {
    SimCard card;
    if (!tap.words.empty() && load_card(tap.words[0], &card).empty()) {
      s.card = card;
      return;
    }
  }
}

// Returns false so that check_open can pass the result straight on; the reader functions turn it
// into -1.
bool fail(ContactlessState& s, int error) {
  s.last_error = error;
  errno = error;
  return false;
}

bool check_open(ContactlessState& s, int fd) {
  if (s.open && fd == kHandle) return true;
  return fail(s, EBADF);
}

// The entry of the command itself, else the one of its longest prefix.
CardEntry* entry_for(SimCard& card, const uint8_t* command, uint32_t length) {
  CardEntry* best = nullptr;
  for (CardEntry& entry : card.entries) {
    const size_t size = entry.command.size();
    // A prefix may be shorter than the command, but an exact entry must have its very length.
    if (size > length || (!entry.prefix && size != length)) continue;
    if (size != 0 && std::memcmp(entry.command.data(), command, size) != 0) continue;
    // An exact match ends the search at once, so it wins even over prefixes listed before it.
    if (!entry.prefix) return &entry;
    // For 00 A4 04 00, the entry "00A4*" (2 bytes) beats "00*" (1 byte). Of two equal prefixes the
    // first in the file stays.
    if (best == nullptr || size > best->command.size()) best = &entry;
  }
  return best;
}

}  // namespace

int mif_open(const char* device) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device == nullptr || std::strcmp(device, kDevice) != 0 || s.missing) {
    fail(s, ENOENT);
    return -1;
  }
  // Opening an open reader succeeds again with the same handle, and one mif_close then closes it
  // for both.
  s.open = true;
  return kHandle;
}

int mif_close(int fd) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  s.open = false;
  // The card keeps its place in the answers, but needs a new activation before the next exchange.
  if (s.card) s.card->active = false;
  return 0;
}

int emv_contactless_active_picc(int fd) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  take_tapped_card(s);
  if (!s.card) {
    fail(s, ENODEV);
    return -1;
  }
  s.card->active = true;
  return 0;
}

int emv_contactless_deactive_picc(int fd) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  // With the field empty, the next activation or status query can take the next queued tap.
  s.card.reset();
  return 0;
}

int emv_contactless_obtain_status(int fd, int* status) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  if (status == nullptr) {
    fail(s, EINVAL);
    return -1;
  }
  take_tapped_card(s);
  if (!s.card) {
    *status = PICC_STATUS_NONE;
  } else if (!s.card->active || s.card->not_ready != 0) {
    // Counts down only once the card is active. With "@ready 2" two queries answer present and the
    // third active; -1 is never changed, so such a card stays at present.
    if (s.card->active && s.card->not_ready > 0) --s.card->not_ready;
    *status = PICC_STATUS_PRESENT;
  } else {
    *status = PICC_STATUS_ACTIVE;
  }
  return 0;
}

int emv_contactless_exchange_apdu(int fd, uint32_t command_length, const uint8_t* command,
                                  uint16_t* response_length, uint8_t* response) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  ++s.exchanges;
  if (command == nullptr || command_length == 0 || response_length == nullptr ||
      response == nullptr) {
    fail(s, EINVAL);
    return -1;
  }
  if (!s.card || !s.card->active) {
    fail(s, ENODEV);
    return -1;
  }
  // Recorded before the lookup, so a command the card file has no entry for is listed too.
  s.commands.emplace_back(command, command + command_length);
  CardEntry* entry = entry_for(*s.card, command, command_length);
  if (entry == nullptr) {
    fail(s, ETIMEDOUT);
    return -1;
  }
  const Answer& answer = entry->answers[entry->next];
  // Moves on before the answer's kind is looked at, so an error answer uses up its turn as well.
  // Answers A|B come out as A, B, B and so on.
  if (entry->next + 1 < entry->answers.size()) ++entry->next;
  if (answer.kind == AnswerKind::Error) {
    fail(s, EIO);
    return -1;
  }
  *response_length = static_cast<uint16_t>(answer.bytes.size());
  if (!answer.bytes.empty()) std::memcpy(response, answer.bytes.data(), answer.bytes.size());
  if (answer.bytes.size() >= 2) {
    s.sw1 = answer.bytes[answer.bytes.size() - 2];
    s.sw2 = answer.bytes.back();
  }
  return 0;
}

int emv_contactless_get_lasterror(int fd, int* error, int* sw1, int* sw2) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!check_open(s, fd)) return -1;
  // Successful calls do not clear this value, so it can be older than the latest call.
  if (error != nullptr) *error = s.last_error;
  if (sw1 != nullptr) *sw1 = s.sw1;
  if (sw2 != nullptr) *sw2 = s.sw2;
  return 0;
}

// Parses into a card that is then thrown away, leaving the reader's state untouched.
std::string sim_check_card_file(const std::string& path) {
  SimCard card;
  return load_card(path, &card);
}

void sim_push_tap(const std::string& card_file) {
  SimEvent event;
  event.kind = SimEventKind::Tap;
  event.words = {card_file};
  sim_push_event(event);
}

int sim_contactless_exchange_count() {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.exchanges;
}

std::vector<std::vector<uint8_t>> sim_contactless_commands() {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.commands;
}

void sim_contactless_set_missing(bool missing) {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.missing = missing;
}

// Taps still in the event queue are not removed here.
void sim_contactless_reset() {
  ContactlessState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open = false;
  s.missing = false;
  s.card.reset();
  s.last_error = 0;
  s.sw1 = s.sw2 = 0;
  s.exchanges = 0;
  s.commands.clear();
}

std::string sim_command_tap(const SimWords& words) {
  if (words.size() != 1) return "usage: tap <card file>";
  // Checked now so that the sender learns the reason: when the tap is taken later, a bad file is
  // dropped without a message. The file is read again then.
  const std::string error = sim_check_card_file(words[0]);
  if (!error.empty()) return error;
  sim_push_tap(words[0]);
  return "";
}
