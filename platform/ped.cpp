// Simulated device SDK: the PIN entry device's key store, kept in the file
// "ped.keys" of the terminal's home, with triple DES from libtomcrypt.
#include "platform/ped.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include <chrono>
#include <condition_variable>
#include <deque>

#include "platform/control.h"
#include "platform/display.h"
#include "platform/sim.h"
#include "platform/support.h"

namespace {

// Joined to sim_home() by key_file_path(); persist() also derives its temporary name from it, so
// both files share one directory and rename() can swap them.
constexpr const char* kKeyFile = "ped.keys";
// DES block size in bytes. The ciphers and the MAC loop step by it, so lengths reaching them have
// to be multiples of 8.
constexpr int kBlock = 8;

// A two-key triple DES key in clear: the first 8 bytes are one DES key, the last 8 the other.
// mac_of() relies on that split.
struct Slot {
  int kind = 0;
  std::array<uint8_t, PED_KEY_SIZE> key{};
};

using Slots = std::map<int, Slot>;

// The PIN blocks the device's PIN entry gave out, newest last: the device
// never deciphers one of them, under whatever key it is asked.
using PinBlock = std::array<uint8_t, 8>;
using PinBlocks = std::deque<PinBlock>;
// First word of a remembered PIN block's line. It is not a number, so parse_line() cannot mistake
// such a line for a key slot.
constexpr const char* kPinBlockTag = "pin-block";
// Both load() and ped_get_pin_polled() drop the oldest block past this count: the 257th block
// pushes out the first.
constexpr size_t kPinBlocksKept = 256;

// The values the PIN and MAC slots have held, as the encipherment of a zero
// block under each, with the kind they served: a value that served one of
// the two never serves the other, in any slot, later or at the same time.
// A MAC key equal to a PIN key would encipher a candidate PIN block as its
// PIN block was (one block of the retail MAC is the key's encipherment),
// so the MAC would test PINs. None is ever forgotten: a peer that could
// push a value out with enough others would get its second purpose.
struct KeyUse {
  int kind;
  std::array<uint8_t, 8> print;
};
using KeyUses = std::deque<KeyUse>;
constexpr const char* kKeyUseTag = "used";

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPinTimeoutSeconds = 30;
// Bounds what the application may set; the simulator's override is not held to it.
constexpr int kMaxPinTimeoutSeconds = 300;
constexpr int kMaxMacLength = 2048;
constexpr int kMacMode = 2;
// Character cells of the input region, in pixels; the region the device has
// before the application sets one.
constexpr int kCellSize = 16;
constexpr int kFieldHeight = 24;
// Column, line, width, height, in the order ped_set_pin_input_region() stores them and
// field_rectangle() reads them.
constexpr int kDefaultRegion[] = {1, 1, 10, 10};

// The mutex guards every other field. Take it through locked(), which also reads the key file on
// first use.
struct PedState {
  std::mutex mutex;
  bool loaded = false;
  Slots slots;
  PinBlocks pin_blocks;
  KeyUses uses;
  // Call name to the nonzero answer it is forced to give. Zero is not stored: it means that the
  // call acts normally.
  std::map<std::string, int> answers;
  // Empty until the application sets a region, so that a test can tell "not set" from the default
  // being set.
  std::optional<std::vector<int>> region;
  int pin_timeout_seconds = kDefaultPinTimeoutSeconds;
  // In milliseconds; above 0 it replaces pin_timeout_seconds, and 0 means no override.
  int pin_timeout_override_ms = 0;
  // PIN entry answers busy until this moment. The default, the clock's epoch, lies in the past and
  // so means free.
  Clock::time_point sensitive_until{};
};

// The keys of a running PIN entry, apart from the key store's lock: the
// simulator hands them over under its own lock.
struct PinPad {
  std::mutex mutex;
  std::condition_variable arrived;
  // Claimed for the whole of one entry, from before the key sink is swapped until after it is put
  // back; a second entry meanwhile gets PED_ERR_BUSY.
  bool active = false;
  // The entry waits with its field on the screen: what "waiting" reports,
  // so that whoever waits for it sees the field (and its stars) drawn.
  bool shown = false;
  // Copy of run_entry()'s count for sim_ped_pin_waiting(), written only after the stars have been
  // redrawn.
  int digits = 0;
  std::deque<char> keys;
};

PinPad& pin_pad() {
  static PinPad instance;
  return instance;
}

// The key sink while a PIN is being entered. Releases are dropped so that one press and release
// gives one key; the keys are only queued here, and run_entry() judges them.
void take_pin_key(const SimEvent& event) {
  if (event.action == SimKeyAction::Release) return;
  PinPad& pad = pin_pad();
  {
    std::lock_guard<std::mutex> lock(pad.mutex);
    pad.keys.push_back(event.key);
  }
  // Notified after the lock is gone, so the woken entry does not at once block on it.
  pad.arrived.notify_one();
}

PedState& state() {
  static PedState instance;
  return instance;
}

// The keys are zeroed before clear(), which would otherwise free the memory with the key bytes
// still in it. zeromem is used because a plain memset before a free may be optimised away.
void wipe(Slots* slots) {
  for (auto& [index, slot] : *slots) zeromem(slot.key.data(), slot.key.size());
  slots->clear();
}

std::string key_file_path() { return sim_home() + "/" + kKeyFile; }

bool valid_index(int index) { return index >= 0 && index < PED_KEY_SLOTS; }

bool valid_kind(int kind) {
  return kind == PED_KIND_MASTER || kind == PED_KIND_PIN || kind == PED_KIND_MAC;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "index kind hex": a line the store wrote; anything else is skipped.
bool parse_line(const std::string& line, int* index, Slot* slot) {
  // The header line fails here, since "#" does not read as a number. The hex length is checked
  // before the loop indexes the string, and a non-hex character refuses the whole line.
  std::istringstream words(line);
  std::string hex;
  if (!(words >> *index >> slot->kind >> hex)) return false;
  if (!valid_index(*index) || !valid_kind(slot->kind) || hex.size() != 2 * PED_KEY_SIZE) {
    return false;
  }
  for (int i = 0; i < PED_KEY_SIZE; ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make a byte: "A7" gives 10 * 16 + 7 = 167.
    slot->key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  // The text form of the key is as sensitive as the key, so it is wiped as well.
  zeromem(hex.data(), hex.size());
  return true;
}

// "pin-block hex": a PIN block the device gave out.
bool parse_pin_block(const std::string& line, PinBlock* block) {
  std::istringstream words(line);
  std::string tag;
  std::string hex;
  // The length test comes before the loop, which reads two characters for each of the 8 bytes, 16
  // in all.
  if (!(words >> tag >> hex) || tag != kPinBlockTag || hex.size() != 2 * block->size()) {
    return false;
  }
  for (size_t i = 0; i < block->size(); ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*block)[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// "used kind hex": a value a PIN or MAC slot has held.
bool parse_key_use(const std::string& line, KeyUse* use) {
  std::istringstream words(line);
  std::string tag;
  std::string hex;
  if (!(words >> tag >> use->kind >> hex) || tag != kKeyUseTag ||
      hex.size() != 2 * use->print.size()) {
    return false;
  }
  for (size_t i = 0; i < use->print.size(); ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    use->print[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// Declared ahead of its definition because use_of() needs it.
bool tdea(bool encipher, const uint8_t key[PED_KEY_SIZE], const uint8_t* in, uint8_t* out,
          int length);

// Master keys stand outside the rule that a value serves only one purpose; they are neither
// remembered nor compared.
bool usage_kind(int kind) { return kind == PED_KIND_PIN || kind == PED_KIND_MAC; }

// Enciphers a zero block under the key, so two slots can be compared, and a past value kept on
// file, without keeping the key itself. describe() takes its check value from the same result.
KeyUse use_of(const Slot& slot) {
  KeyUse use{slot.kind, {}};
  const uint8_t zeros[kBlock] = {};
  if (!tdea(true, slot.key.data(), zeros, use.print.data(), kBlock)) use.print.fill(0);
  return use;
}

// Whether the value has served the other of the PIN and MAC kinds.
bool serves_another_use(const KeyUses& uses, const KeyUse& use) {
  for (const KeyUse& used : uses) {
    if (used.print == use.print && used.kind != use.kind) return true;
  }
  return false;
}

// A pair already known is not added again, so rewriting the same key or loading the file again
// does not lengthen the list. The same print under the other kind would be a separate entry.
void remember_use(KeyUses* uses, const KeyUse& use) {
  for (const KeyUse& used : *uses) {
    if (used.print == use.print && used.kind == use.kind) return;
  }
  uses->push_back(use);
}

// Replaces all that is remembered from the file. Called with the lock held. A file that cannot be
// opened gives an empty store and still counts as loaded, so it is not tried again at each call.
void load(PedState& s) {
  wipe(&s.slots);
  s.loaded = true;
  std::ifstream file(key_file_path());
  std::string line;
  s.pin_blocks.clear();
  s.uses.clear();
  while (std::getline(file, line)) {
    int index = 0;
    Slot slot;
    PinBlock block{};
    KeyUse use{};
    // Each line is offered to the tagged forms first and to the slot form last; a line that none
    // accepts is passed over without failing the load.
    if (parse_pin_block(line, &block)) {
      s.pin_blocks.push_back(block);
      if (s.pin_blocks.size() > kPinBlocksKept) s.pin_blocks.pop_front();
    } else if (parse_key_use(line, &use)) {
      remember_use(&s.uses, use);
    } else if (parse_line(line, &index, &slot)) {
      // A later line for the same index replaces an earlier one.
      s.slots[index] = slot;
    }
    // The local copies are wiped on each turn, whichever form the line had, so key material does
    // not stay behind on the stack or in the line buffer.
    zeromem(slot.key.data(), slot.key.size());
    zeromem(line.data(), line.size());
  }
  // A store written before uses were kept: its slots are their first uses.
  for (const auto& [index, slot] : s.slots) {
    if (usage_kind(slot.kind)) remember_use(&s.uses, use_of(slot));
  }
}

// write() may take only part of the text, so the rest is offered again from where it stopped. Zero
// or an error ends the attempt.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Writes the slots to a temporary file readable by the owner only and renames
// it over the key file, so that a power cut leaves the old store or the new
// one, never a part.
bool persist(const Slots& slots, const PinBlocks& pin_blocks, const KeyUses& uses) {
  // Builds the whole file in memory: slots, then PIN blocks oldest first, then uses. The order of
  // the blocks matters, because load() trims from the front.
  std::string text = "# simulated PIN entry device: index kind key\n";
  for (const auto& [index, slot] : slots) {
    char line[64];
    int at = std::snprintf(line, sizeof line, "%d %d ", index, slot.kind);
    // snprintf returns the characters written, so "at" moves on by 2 for each byte and the next
    // pair lands on the previous terminator.
    for (uint8_t byte : slot.key) at += std::snprintf(line + at, sizeof line - at, "%02X", byte);
    text.append(line).append("\n");
    zeromem(line, sizeof line);
  }
  for (const PinBlock& block : pin_blocks) {
    char line[40];
    int at = std::snprintf(line, sizeof line, "%s ", kPinBlockTag);
    for (uint8_t byte : block) at += std::snprintf(line + at, sizeof line - at, "%02X", byte);
    text.append(line).append("\n");
  }
  for (const KeyUse& use : uses) {
    char line[40];
    int at = std::snprintf(line, sizeof line, "%s %d ", kKeyUseTag, use.kind);
    for (uint8_t byte : use.print) at += std::snprintf(line + at, sizeof line - at, "%02X", byte);
    text.append(line).append("\n");
  }
  const std::string path = key_file_path();
  const std::string temporary = path + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open() applies only when the file is created, so fchmod() also covers a
  // temporary file left from before. fsync() comes before the rename; otherwise the new name could
  // reach the disk ahead of its contents.
  bool written = fd >= 0 && fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
  zeromem(text.data(), text.size());
  // A failed close can be the first report of a failed write, so it also keeps the old store in
  // place.
  if (fd >= 0 && close(fd) != 0) written = false;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) {
    // The rename is a change to the directory, so the directory is synced too. Its result is not
    // part of the answer: the new file is already in place by then.
    const int dir = open(sim_home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return true;
  }
  // Reached when any step failed. The temporary file holds keys in clear, so it is removed.
  unlink(temporary.c_str());
  return false;
}

// The forced answer of a call, 0 when it is to act. Called with the lock held.
int forced(const PedState& s, const char* call) {
  const auto found = s.answers.find(call);
  return found == s.answers.end() ? 0 : found->second;
}

// Hands the held lock to the caller, who keeps it until it leaves scope. The mutex is not
// recursive: a function holding this lock must not call another that takes it, such as
// sim_ped_keys().
std::unique_lock<std::mutex> locked(PedState& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.loaded) load(s);
  return lock;
}

// Two-key triple DES over whole blocks; false when the key cannot be set up.
bool tdea(bool encipher, const uint8_t key[PED_KEY_SIZE], const uint8_t* in, uint8_t* out,
          int length) {
  symmetric_key schedule;
  // With 16 bytes the library uses the first half again as the third key: encipher with K1,
  // decipher with K2, encipher with K1.
  if (des3_setup(key, PED_KEY_SIZE, 0, &schedule) != CRYPT_OK) return false;
  bool ok = true;
  for (int at = 0; at < length && ok; at += kBlock) {
    uint8_t block[kBlock];
    // Each block is copied before it is transformed, so in and out may be the same buffer;
    // mac_of() depends on this. Blocks are independent, with no chaining between them.
    std::memcpy(block, in + at, kBlock);
    ok = (encipher ? des3_ecb_encrypt(block, out + at, &schedule)
                   : des3_ecb_decrypt(block, out + at, &schedule)) == CRYPT_OK;
    zeromem(block, sizeof block);
  }
  zeromem(&schedule, sizeof schedule);
  return ok;
}

// Stores the slot, on the file first: the store in memory changes only when
// the file did. Called with the lock held.
int store(PedState& s, int index, const Slot& slot) {
  // Works on copies, so a failed write leaves the slots and uses in memory exactly as the file
  // still has them.
  Slots next = s.slots;
  next[index] = slot;
  // The use is added to those already there. A replaced key therefore keeps its entry, and its
  // value stays bound to its first kind after the slot has changed.
  KeyUses uses = s.uses;
  if (usage_kind(slot.kind)) remember_use(&uses, use_of(slot));
  const bool persisted = persist(next, s.pin_blocks, uses);
  if (persisted) {
    std::swap(s.slots, next);
    std::swap(s.uses, uses);
  }
  // After a successful swap this holds the old slots, after a failure the rejected new ones.
  // Either way it is key material to be wiped.
  wipe(&next);
  return persisted ? 0 : PED_ERR_STORE;
}

// Common path of the PIN and MAC key writes. The key arrives enciphered under a master key; it is
// deciphered here, checked against earlier uses and stored in clear. "call" is the public name
// under which an answer may be forced.
int write_working_key(const char* call, int kind, int master_index, int index, int length,
                      const uint8_t* key) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, call)) return answer;
  if (!valid_index(master_index) || !valid_index(index) || length != PED_KEY_SIZE ||
      key == nullptr) {
    return PED_ERR_ARGUMENT;
  }
  const auto master = s.slots.find(master_index);
  if (master == s.slots.end() || master->second.kind != PED_KIND_MASTER) return PED_ERR_NO_KEY;
  const auto present = s.slots.find(index);
  // A working key may replace another working key but not a master key. This also refuses index
  // equal to master_index, so a master cannot be overwritten by a key it deciphers.
  if (present != s.slots.end() && present->second.kind == PED_KIND_MASTER) return PED_ERR_ARGUMENT;
  Slot slot;
  slot.kind = kind;
  if (!tdea(false, master->second.key.data(), key, slot.key.data(), PED_KEY_SIZE)) {
    return PED_ERR_REFUSED;
  }
  // Compared after deciphering, so the same value is recognised even when it arrives under a
  // different master key and looks different on input.
  if (serves_another_use(s.uses, use_of(slot))) {
    zeromem(slot.key.data(), slot.key.size());
    return PED_ERR_USAGE;
  }
  const int result = store(s, index, slot);
  zeromem(slot.key.data(), slot.key.size());
  return result;
}

// Gives out the first bytes of the enciphered zero block, enough to recognise a key by, and not
// the key.
SimPedKey describe(int index, const Slot& slot) {
  SimPedKey key{index, slot.kind, {}};
  std::memcpy(key.check_value, use_of(slot).print.data(), PED_CHECK_VALUE_SIZE);
  return key;
}

std::string command_ped_keys(const SimWords& words) {
  if (!words.empty()) return "usage: ped keys";
  const std::vector<SimPedKey> keys = sim_ped_keys();
  if (keys.empty()) return "ok none";
  std::string answer = "ok";
  for (const SimPedKey& key : keys) {
    char text[48];
    // The first key follows "ok" directly and later ones follow a comma, as in "ok 1 master
    // 0A0B0C, 5 pin 0D0E0F".
    std::snprintf(text, sizeof text, "%s %d %s %02X%02X%02X", answer == "ok" ? "" : ",", key.index,
                  sim_ped_kind_name(key.kind).c_str(), key.check_value[0], key.check_value[1],
                  key.check_value[2]);
    answer += text;
  }
  return answer;
}

bool whole_number(const std::string& word, int* value) {
  // At most six digits, so the value is at most 999999 and std::stoi cannot throw. Signs and
  // spaces are refused by the loop.
  if (word.empty() || word.size() > 6) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::stoi(word);
  return true;
}

std::string command_ped_sensitive(const SimWords& words) {
  int seconds = 0;
  // Zero seconds is accepted here and ends a running busy period at once.
  if (words.size() != 1 || !whole_number(words[0], &seconds)) return "usage: ped sensitive SECONDS";
  sim_ped_set_sensitive(seconds);
  return "";
}

std::string command_ped_timeout(const SimWords& words) {
  int seconds = 0;
  if (words.size() == 1 && words[0] == "off") {
    sim_ped_set_pin_timeout_ms(0);
    return "";
  }
  // Zero is refused because the setter takes 0 as "no override"; that meaning has its own word,
  // "off".
  if (words.size() != 1 || !whole_number(words[0], &seconds) || seconds < 1) {
    return "usage: ped timeout SECONDS|off";
  }
  // The largest accepted number gives 999,999,000 ms, which still fits an int.
  sim_ped_set_pin_timeout_ms(seconds * 1000);
  return "";
}

struct PedCommand {
  const char* name;
  SimCommandHandler handler;
};

// Looked up by the first word after "ped"; the handler receives only the words behind it.
constexpr PedCommand kPedCommands[] = {
    {"keys", command_ped_keys},
    {"sensitive", command_ped_sensitive},
    {"timeout", command_ped_timeout},
};

constexpr const char* kPedUsage = "usage: ped [keys|sensitive SECONDS|timeout SECONDS|off]";

// "4,5,6": every length 4 to 12; false for anything else.
bool parse_lengths(const char* text, bool accepted[PED_PIN_MAX_DIGITS + 1]) {
  if (text == nullptr || text[0] == '\0') return false;
  std::string word;
  // The added comma closes the last number, so the loop needs no extra step after it: "4,6" is
  // read as "4,6," and marks 4 and 6. An empty item, as in "4,,6", is refused by whole_number().
  const std::string all = std::string(text) + ",";
  for (char c : all) {
    if (c != ',') {
      word += c;
      continue;
    }
    int length = 0;
    // The upper bound also keeps the index inside the array. Entries marked before a bad item stay
    // set, so the array means something only when the answer is true.
    if (!whole_number(word, &length) || length < 4 || length > PED_PIN_MAX_DIGITS) return false;
    accepted[length] = true;
    word.clear();
  }
  return true;
}

// Exactly 16 digits, because format0_block() packs them two to a byte into an 8-byte block.
bool valid_pan_field(const char* pan) {
  if (pan == nullptr || std::strlen(pan) != 16) return false;
  for (int i = 0; i < 16; ++i) {
    if (pan[i] < '0' || pan[i] > '9') return false;
  }
  return true;
}

// The entry field in pixels from the input region in character cells.
void field_rectangle(const PedState& s, int rect[4]) {
  const std::vector<int> region = s.region.value_or(
      std::vector<int>(std::begin(kDefaultRegion), std::end(kDefaultRegion)));
  rect[0] = region[0] * kCellSize;
  // The top edge of the region's last line. The default region gives (1 + 10 - 1) * 16 = 160, and
  // the whole rectangle is 160 wide and 24 high at x 16, y 160.
  rect[1] = (region[1] + region[3] - 1) * kCellSize;
  rect[2] = region[2] * kCellSize;
  rect[3] = kFieldHeight;
}

// Takes the digits on the PED's pad; 0 with the digits in `digits`.
// The poll is called outside the pad's lock: it may take its time (a
// request served over a link) while keys keep arriving.
int run_entry(const bool accepted[PED_PIN_MAX_DIGITS + 1], const int rect[4], int timeout_ms,
              PedPinPoll poll, void* context, char digits[PED_PIN_MAX_DIGITS + 1]) {
  PinPad& pad = pin_pad();
  // Fixed once at the start: keys pressed later do not prolong the entry.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto slice = std::chrono::milliseconds(PED_PIN_POLL_MS);
  Clock::time_point next_poll = Clock::now() + slice;
  int count = 0;
  // Stands unless a key or the poll decides otherwise, so the plain break at the deadline reports
  // a timeout.
  int answer = PED_ERR_TIMEOUT;
  disp_pin_field_show(rect[0], rect[1], rect[2], rect[3], 0);
  {
    std::lock_guard<std::mutex> lock(pad.mutex);
    pad.shown = true;
  }
  for (bool running = true; running;) {
    if (poll != nullptr && Clock::now() >= next_poll) {
      if (poll(context) != 0) {
        answer = PED_ERR_CANCELLED;
        break;
      }
      next_poll = Clock::now() + slice;
    }
    std::unique_lock<std::mutex> lock(pad.mutex);
    // Sleeps no longer than the next thing due. With a poll that may be the next slice; without
    // one it is the deadline alone.
    const Clock::time_point until = poll != nullptr ? std::min(deadline, next_poll) : deadline;
    if (!pad.arrived.wait_until(lock, until, [&pad] { return !pad.keys.empty(); })) {
      // Waking without a key before the deadline means that the poll is due, so the loop goes
      // round to it.
      if (Clock::now() >= deadline) break;
      continue;
    }
    const char key = pad.keys.front();
    pad.keys.pop_front();
    const int before = count;
    // A key that fits no branch is ignored: a digit when the field is full, a clear when it is
    // empty, or 'E' at a length not accepted. With "4,6" accepted, 'E' after five digits does
    // nothing and the entry goes on.
    if (key >= '0' && key <= '9' && count < PED_PIN_MAX_DIGITS) {
      digits[count++] = key;
    } else if (key == 'c' && count > 0) {
      // Zeroing the removed digit keeps the buffer terminated right after the last one, which
      // format0_block() needs for its strlen().
      digits[--count] = '\0';
    } else if (key == 'E' && accepted[count]) {
      answer = 0;
      running = false;
    } else if (key == 'C') {
      answer = PED_ERR_CANCELLED;
      running = false;
    }
    lock.unlock();
    // Drawn without the pad's lock, so keys can still arrive, and before the count is published,
    // so a reader of the count finds that many stars on the screen.
    if (count != before) disp_pin_field_show(rect[0], rect[1], rect[2], rect[3], count);
    lock.lock();
    pad.digits = count;
    lock.unlock();
  }
  // Every way out of the loop comes through here, so the screen is put back after a cancel or
  // timeout too.
  disp_pin_field_restore();
  return answer;
}

// The format-0 block: the PIN field (length, digits, F fill) XOR the PAN
// field (the 16 digits packed).
void format0_block(const char* digits, const char* pan, uint8_t block[kBlock]) {
  const int count = static_cast<int>(std::strlen(digits));
  uint8_t nibbles[2 * kBlock];
  // Filling with F first leaves the padding in place behind the digits. Twelve digits and the two
  // leading nibbles use 14 of the 16.
  std::memset(nibbles, 0xF, sizeof nibbles);
  nibbles[0] = 0;
  nibbles[1] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) nibbles[2 + i] = static_cast<uint8_t>(digits[i] - '0');
  for (int i = 0; i < kBlock; ++i) {
    const uint8_t pin_byte = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    const uint8_t pan_byte = static_cast<uint8_t>((pan[2 * i] - '0') << 4 | (pan[2 * i + 1] - '0'));
    // PIN 1234 gives 04 12 34 FF FF FF FF FF. With the PAN field 0000123456789012 the block is 04
    // 12 26 CB A9 87 6F ED.
    block[i] = pin_byte ^ pan_byte;
  }
  zeromem(nibbles, sizeof nibbles);
}

// Single DES of one block under 8 key bytes.
bool des_block(bool encipher, const uint8_t* key, uint8_t block[kBlock]) {
  symmetric_key schedule;
  if (des_setup(key, kBlock, 0, &schedule) != CRYPT_OK) return false;
  uint8_t in[kBlock];
  std::memcpy(in, block, kBlock);
  const int done = encipher ? des_ecb_encrypt(in, block, &schedule) : des_ecb_decrypt(in, block, &schedule);
  zeromem(in, sizeof in);
  zeromem(&schedule, sizeof schedule);
  return done == CRYPT_OK;
}

// Chains the blocks from a zero start, each XORed into the previous result. With "triple" every
// block goes through triple DES; otherwise single DES under the first half is used, with a triple
// DES finish on the last block. The caller has to ensure that length is a positive multiple of 8.
bool mac_of(bool triple, const uint8_t key[PED_KEY_SIZE], const uint8_t* data, int length,
            uint8_t mac[kBlock]) {
  uint8_t value[kBlock] = {};
  bool ok = true;
  for (int at = 0; at < length && ok; at += kBlock) {
    for (int i = 0; i < kBlock; ++i) value[i] ^= data[at + i];
    ok = triple ? tdea(true, key, value, value, kBlock) : des_block(true, key, value);
  }
  if (ok && !triple) {
    // The loop has already enciphered the last block with the first half. Deciphering with the
    // second half and enciphering with the first completes triple DES, so for a one-block message
    // both variants give the same MAC.
    ok = des_block(false, key + kBlock, value) && des_block(true, key, value);
  }
  // The output is written only on success; a failed cipher leaves the caller's buffer as it was.
  if (ok) std::memcpy(mac, value, kBlock);
  zeromem(value, sizeof value);
  return ok;
}

}  // namespace

int ped_set_pin_input_timeout(int seconds) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_set_pin_input_timeout")) return answer;
  if (seconds < 1 || seconds > kMaxPinTimeoutSeconds) return PED_ERR_ARGUMENT;
  s.pin_timeout_seconds = seconds;
  return 0;
}

int ped_get_sensitive_timer(int which) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_get_sensitive_timer")) return answer;
  if (which != PED_TIMER_PIN) return PED_ERR_ARGUMENT;
  // Negative once the period is over, or if none was set; both read as 0 seconds left.
  const auto left = s.sensitive_until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Seconds begun count whole.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

int ped_get_pin(int index, int mode, const char* lengths, const char* pan, uint8_t block[8]) {
  return ped_get_pin_polled(index, mode, lengths, pan, block, nullptr, nullptr);
}

// Works in three stages: check the request under the store's lock, take the digits without it,
// then lock again to encipher. An entry can last minutes, and holding the lock throughout would
// block every other PED call.
int ped_get_pin_polled(int index, int mode, const char* lengths, const char* pan,
                       uint8_t block[8], PedPinPoll poll, void* context) {
  bool accepted[PED_PIN_MAX_DIGITS + 1] = {};
  int rect[4];
  int timeout_ms = 0;
  {
    PedState& s = state();
    auto lock = locked(s);
    // Both forms of the call share this name, so an answer forced for ped_get_pin applies to the
    // polled form as well.
    if (const int answer = forced(s, "ped_get_pin")) return answer;
    if (!valid_index(index) || mode != 0 || block == nullptr || !parse_lengths(lengths, accepted) ||
        !valid_pan_field(pan)) {
      return PED_ERR_ARGUMENT;
    }
    const auto found = s.slots.find(index);
    if (found == s.slots.end() || found->second.kind != PED_KIND_PIN) return PED_ERR_NO_KEY;
    if (s.sensitive_until > Clock::now()) return PED_ERR_BUSY;
    // The field and the timeout are copied out while locked, so changing either setting affects
    // the next entry and not this one.
    field_rectangle(s, rect);
    timeout_ms = s.pin_timeout_override_ms > 0 ? s.pin_timeout_override_ms
                                               : s.pin_timeout_seconds * 1000;
  }

  PinPad& pad = pin_pad();
  {
    std::lock_guard<std::mutex> lock(pad.mutex);
    if (pad.active) return PED_ERR_BUSY;
    pad.active = true;
    pad.digits = 0;
    // Keys left in the queue would otherwise count as the first digits of this PIN.
    pad.keys.clear();
  }
  // The previous sink is kept and put back right after the entry, so keys reach the application
  // again whatever the result.
  const SimKeySink keypad = sim_key_sink();
  sim_set_key_sink(take_pin_key);
  char digits[PED_PIN_MAX_DIGITS + 1] = {};
  int answer = run_entry(accepted, rect, timeout_ms, poll, context, digits);
  sim_set_key_sink(keypad);
  {
    std::lock_guard<std::mutex> lock(pad.mutex);
    pad.active = false;
    pad.shown = false;
    pad.digits = 0;
    pad.keys.clear();
  }

  if (answer == 0) {
    PedState& s = state();
    auto lock = locked(s);
    // Looked up again because the lock was released during the entry: the slot may have been
    // cleared or rewritten meanwhile. The key used is the one present now.
    const auto found = s.slots.find(index);
    uint8_t clear[kBlock];
    format0_block(digits, pan, clear);
    if (found == s.slots.end() || found->second.kind != PED_KIND_PIN) {
      answer = PED_ERR_NO_KEY;
    } else if (!tdea(true, found->second.key.data(), clear, block, kBlock)) {
      answer = PED_ERR_REFUSED;
    } else {
      // Remembered before the block is given out: one the store could not
      // keep is not given.
      PinBlocks remembered = s.pin_blocks;
      PinBlock given{};
      std::memcpy(given.data(), block, kBlock);
      remembered.push_back(given);
      if (remembered.size() > kPinBlocksKept) remembered.pop_front();
      if (persist(s.slots, remembered, s.uses)) {
        std::swap(s.pin_blocks, remembered);
      } else {
        // The enciphered block is already in the caller's buffer at this point, so it is erased
        // before the error is returned.
        std::memset(block, 0, kBlock);
        answer = PED_ERR_STORE;
      }
    }
    zeromem(clear, sizeof clear);
  }
  zeromem(digits, sizeof digits);
  return answer;
}

int ped_get_mac(int index, int mode, int length, const uint8_t* data, uint8_t mac[8]) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_get_mac")) return answer;
  if (!valid_index(index) || mode != kMacMode || length <= 0 || length % kBlock != 0 ||
      length > kMaxMacLength || data == nullptr || mac == nullptr) {
    return PED_ERR_ARGUMENT;
  }
  const auto found = s.slots.find(index);
  if (found == s.slots.end() || found->second.kind != PED_KIND_MAC) return PED_ERR_NO_KEY;
  // The slot number chooses the algorithm: from PED_CBC_MAC_FIRST_INDEX on, triple DES on every
  // block; below it, single DES with the triple DES finish.
  return mac_of(index >= PED_CBC_MAC_FIRST_INDEX, found->second.key.data(), data, length, mac)
             ? 0
             : PED_ERR_REFUSED;
}

int ped_set_pin_input_region(int column, int line, int width, int height) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_set_pin_input_region")) return answer;
  if (width < 1 || height < 1) return PED_ERR_ARGUMENT;
  s.region = std::vector<int>{column, line, width, height};
  return 0;
}

int ped_write_master_key(int format, int protection, int index, int length, const uint8_t* key) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_write_master_key")) return answer;
  if (format != PED_FORMAT_TDES_16 || protection != PED_PROTECTION_CLEAR || !valid_index(index) ||
      length != PED_KEY_SIZE || key == nullptr) {
    return PED_ERR_ARGUMENT;
  }
  Slot slot;
  slot.kind = PED_KIND_MASTER;
  std::memcpy(slot.key.data(), key, PED_KEY_SIZE);
  // Replaces whatever the slot held, of any kind. If that was a PIN or MAC key, its recorded use
  // remains.
  const int result = store(s, index, slot);
  zeromem(slot.key.data(), slot.key.size());
  return result;
}

int ped_write_mac_key(int master_index, int index, int length, const uint8_t* key) {
  return write_working_key("ped_write_mac_key", PED_KIND_MAC, master_index, index, length, key);
}

int ped_write_pin_key(int master_index, int index, int length, const uint8_t* key) {
  return write_working_key("ped_write_pin_key", PED_KIND_PIN, master_index, index, length, key);
}

int ped_check_key(int index, int kind, int mode) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_check_key")) return answer;
  if (!valid_index(index) || !valid_kind(kind) || mode != 0) return PED_ERR_ARGUMENT;
  const auto found = s.slots.find(index);
  return found != s.slots.end() && found->second.kind == kind ? 0 : PED_ERR_NO_KEY;
}

int ped_clear_user_keys(uint32_t low, uint32_t high) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_clear_user_keys")) return answer;
  Slots next = s.slots;
  for (auto it = next.begin(); it != next.end();) {
    const int index = it->first;
    // One bit per slot across the two words: index 5 is bit 5 of low, and index 40 would be bit 8
    // of high. Subtracting 32 keeps the shift within the word's width.
    const bool named = index < 32 ? (low >> index) & 1u : (high >> (index - 32)) & 1u;
    if (named) {
      zeromem(it->second.key.data(), it->second.key.size());
      it = next.erase(it);
    } else {
      ++it;
    }
  }
  // Nothing was named or the named slots were empty, so the file is not rewritten.
  if (next.size() == s.slots.size()) return 0;
  // The PIN blocks and key uses are written back unchanged: clearing a key does not free its value
  // for the other purpose.
  const bool persisted = persist(next, s.pin_blocks, s.uses);
  if (persisted) std::swap(s.slots, next);
  wipe(&next);
  return persisted ? 0 : PED_ERR_STORE;
}

int ped_tdea(int mode, int kind, int index, const uint8_t*, int length, const uint8_t* in,
             uint8_t* out) {
  PedState& s = state();
  auto lock = locked(s);
  if (const int answer = forced(s, "ped_tdea")) return answer;
  if ((mode != PED_TDEA_DECIPHER && mode != PED_TDEA_ENCIPHER) || !valid_index(index) ||
      length <= 0 || length % kBlock != 0 || in == nullptr || out == nullptr) {
    return PED_ERR_ARGUMENT;
  }
  const auto found = s.slots.find(index);
  // The kind asked for must be the slot's own; a key of another kind is reported as if it were
  // absent.
  if (found == s.slots.end() || found->second.kind != kind) return PED_ERR_NO_KEY;
  if (mode == PED_TDEA_DECIPHER) {
    // All blocks are checked before the first is deciphered, so one remembered PIN block anywhere
    // in the input refuses the whole call and leaves out untouched.
    for (int at = 0; at < length; at += kBlock) {
      PinBlock block{};
      std::memcpy(block.data(), in + at, kBlock);
      if (std::find(s.pin_blocks.begin(), s.pin_blocks.end(), block) != s.pin_blocks.end()) {
        return PED_ERR_REFUSED;
      }
    }
  }
  return tdea(mode == PED_TDEA_ENCIPHER, found->second.key.data(), in, out, length)
             ? 0
             : PED_ERR_REFUSED;
}

std::vector<SimPedKey> sim_ped_keys() {
  PedState& s = state();
  auto lock = locked(s);
  std::vector<SimPedKey> keys;
  // The map is ordered, so the keys come out by rising index.
  for (const auto& [index, slot] : s.slots) keys.push_back(describe(index, slot));
  return keys;
}

std::optional<SimPedKey> sim_ped_key(int index) {
  PedState& s = state();
  auto lock = locked(s);
  const auto found = s.slots.find(index);
  if (found == s.slots.end()) return std::nullopt;
  return describe(index, found->second);
}

std::string sim_ped_kind_name(int kind) {
  switch (kind) {
    case PED_KIND_MASTER:
      return "master";
    case PED_KIND_MAC:
      return "mac";
    case PED_KIND_PIN:
      return "pin";
    default:
      return "kind " + std::to_string(kind);
  }
}

// The name is matched as text against the one each call passes to forced(); zero removes the entry
// and lets the call act again.
void sim_ped_set_answer(const std::string& call, int answer) {
  PedState& s = state();
  auto lock = locked(s);
  if (answer == 0) {
    s.answers.erase(call);
  } else {
    s.answers[call] = answer;
  }
}

std::optional<std::vector<int>> sim_ped_input_region() {
  PedState& s = state();
  auto lock = locked(s);
  return s.region;
}

bool sim_ped_pin_waiting(int* digits) {
  PinPad& pad = pin_pad();
  std::lock_guard<std::mutex> lock(pad.mutex);
  // The count reads 0 until the field is on the screen, and digits may be null when only the state
  // is wanted.
  if (digits != nullptr) *digits = pad.shown ? pad.digits : 0;
  return pad.shown;
}

void sim_ped_set_sensitive(int seconds) {
  PedState& s = state();
  auto lock = locked(s);
  s.sensitive_until = seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point{};
}

void sim_ped_set_pin_timeout_ms(int milliseconds) {
  PedState& s = state();
  auto lock = locked(s);
  s.pin_timeout_override_ms = milliseconds > 0 ? milliseconds : 0;
}

// Clears the settings made in memory and reads the keys again from the file, so stored keys, PIN
// blocks and uses survive a reset. It takes the mutex directly because locked() could load the
// file a second time. A running PIN entry is not touched.
void sim_ped_reset() {
  PedState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers.clear();
  s.region.reset();
  s.pin_timeout_seconds = kDefaultPinTimeoutSeconds;
  s.pin_timeout_override_ms = 0;
  s.sensitive_until = Clock::time_point{};
  load(s);
}

std::string sim_command_ped(const SimWords& words) {
  if (words.empty()) {
    int digits = 0;
    // Without further words the command reports the state of the PIN entry: "ok waiting 3" once
    // three digits are shown.
    if (!sim_ped_pin_waiting(&digits)) return "ok idle";
    return "ok waiting " + std::to_string(digits);
  }
  {
    for (const PedCommand& command : kPedCommands) {
      if (words.front() == command.name) return command.handler(SimWords(words.begin() + 1, words.end()));
    }
  }
  return kPedUsage;
}
