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
#include <map>
#include <mutex>
#include <sstream>

#include "core/paths.h"
#include "platform/control.h"

namespace {

constexpr const char* kKeyFile = "ped.keys";
constexpr int kBlock = 8;

struct Slot {
  int kind = 0;
  std::array<uint8_t, PED_KEY_SIZE> key{};
};

using Slots = std::map<int, Slot>;

struct PedState {
  std::mutex mutex;
  bool loaded = false;
  Slots slots;
  std::map<std::string, int> answers;
  std::optional<std::vector<int>> region;
};

PedState& state() {
  static PedState instance;
  return instance;
}

void wipe(Slots* slots) {
  for (auto& [index, slot] : *slots) zeromem(slot.key.data(), slot.key.size());
  slots->clear();
}

std::string key_file_path() { return zel_path_home() + "/" + kKeyFile; }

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
    slot->key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  zeromem(hex.data(), hex.size());
  return true;
}

void load(PedState& s) {
  wipe(&s.slots);
  s.loaded = true;
  std::ifstream file(key_file_path());
  std::string line;
  while (std::getline(file, line)) {
    int index = 0;
    Slot slot;
    if (parse_line(line, &index, &slot)) s.slots[index] = slot;
    zeromem(slot.key.data(), slot.key.size());
    zeromem(line.data(), line.size());
  }
}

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
bool persist(const Slots& slots) {
  std::string text = "# simulated PIN entry device: index kind key\n";
  for (const auto& [index, slot] : slots) {
    char line[64];
    int at = std::snprintf(line, sizeof line, "%d %d ", index, slot.kind);
    for (uint8_t byte : slot.key) at += std::snprintf(line + at, sizeof line - at, "%02X", byte);
    text.append(line).append("\n");
    zeromem(line, sizeof line);
  }
  const std::string path = key_file_path();
  const std::string temporary = path + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0 && fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
  zeromem(text.data(), text.size());
  if (fd >= 0 && close(fd) != 0) written = false;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) {
    const int dir = open(zel_path_home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return true;
  }
  unlink(temporary.c_str());
  return false;
}

// The forced answer of a call, 0 when it is to act. Called with the lock held.
int forced(const PedState& s, const char* call) {
  const auto found = s.answers.find(call);
  return found == s.answers.end() ? 0 : found->second;
}

std::unique_lock<std::mutex> locked(PedState& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.loaded) load(s);
  return lock;
}

// Two-key triple DES over whole blocks; false when the key cannot be set up.
bool tdea(bool encipher, const uint8_t key[PED_KEY_SIZE], const uint8_t* in, uint8_t* out,
          int length) {
  symmetric_key schedule;
  if (des3_setup(key, PED_KEY_SIZE, 0, &schedule) != CRYPT_OK) return false;
  bool ok = true;
  for (int at = 0; at < length && ok; at += kBlock) {
    uint8_t block[kBlock];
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
  Slots next = s.slots;
  next[index] = slot;
  const bool persisted = persist(next);
  if (persisted) std::swap(s.slots, next);
  wipe(&next);
  return persisted ? 0 : PED_ERR_STORE;
}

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
  if (present != s.slots.end() && present->second.kind == PED_KIND_MASTER) return PED_ERR_ARGUMENT;
  Slot slot;
  slot.kind = kind;
  if (!tdea(false, master->second.key.data(), key, slot.key.data(), PED_KEY_SIZE)) {
    return PED_ERR_REFUSED;
  }
  const int result = store(s, index, slot);
  zeromem(slot.key.data(), slot.key.size());
  return result;
}

SimPedKey describe(int index, const Slot& slot) {
  SimPedKey key{index, slot.kind, {}};
  const uint8_t zeros[kBlock] = {};
  uint8_t block[kBlock];
  if (tdea(true, slot.key.data(), zeros, block, kBlock)) {
    std::memcpy(key.check_value, block, PED_CHECK_VALUE_SIZE);
  }
  return key;
}

std::string command_ped_keys(const SimWords& words) {
  if (!words.empty()) return "usage: ped keys";
  const std::vector<SimPedKey> keys = sim_ped_keys();
  if (keys.empty()) return "ok none";
  std::string answer = "ok";
  for (const SimPedKey& key : keys) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %d %s %02X%02X%02X", answer == "ok" ? "" : ",", key.index,
                  sim_ped_kind_name(key.kind).c_str(), key.check_value[0], key.check_value[1],
                  key.check_value[2]);
    answer += text;
  }
  return answer;
}

struct PedCommand {
  const char* name;
  SimCommandHandler handler;
};

constexpr PedCommand kPedCommands[] = {
    {"keys", command_ped_keys},
};

}  // namespace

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
    const bool named = index < 32 ? (low >> index) & 1u : (high >> (index - 32)) & 1u;
    if (named) {
      zeromem(it->second.key.data(), it->second.key.size());
      it = next.erase(it);
    } else {
      ++it;
    }
  }
  if (next.size() == s.slots.size()) return 0;
  const bool persisted = persist(next);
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
  if (found == s.slots.end() || found->second.kind != kind) return PED_ERR_NO_KEY;
  return tdea(mode == PED_TDEA_ENCIPHER, found->second.key.data(), in, out, length)
             ? 0
             : PED_ERR_REFUSED;
}

std::vector<SimPedKey> sim_ped_keys() {
  PedState& s = state();
  auto lock = locked(s);
  std::vector<SimPedKey> keys;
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

void sim_ped_reset() {
  PedState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers.clear();
  s.region.reset();
  load(s);
}

std::string sim_command_ped(const SimWords& words) {
  if (!words.empty()) {
    for (const PedCommand& command : kPedCommands) {
      if (words.front() == command.name) return command.handler(SimWords(words.begin() + 1, words.end()));
    }
  }
  return "usage: ped keys";
}
