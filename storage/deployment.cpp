// Deployment data read from "deployment.conf" of the data directory.
#include "storage/deployment.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/file.h"

namespace {

// The longest secret read as bytes.
constexpr size_t kMaxHexBytes = 64;

struct Entry {
  std::string section;
  std::string key;
  std::string value;
};

// `loaded` tells that a read was tried, not that it worked: after a failed load it stays true with
// `entries` empty, so later look-ups fail at once instead of opening the file again.
struct DeploymentState {
  bool loaded = false;
  std::vector<Entry> entries;
};

DeploymentState& state() {
  static DeploymentState instance;
  return instance;
}

// '\r' counts as a blank, so a file with CRLF line ends yields the same keys and values. Text of
// blanks only gives the empty string.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Overwriting in place keeps at most one entry for a section and key, which is why
// zel_deployment_get may stop at its first match.
void store(std::vector<Entry>* entries, const std::string& section, const std::string& key,
           const std::string& value) {
  for (Entry& entry : *entries) {
    if (entry.section == section && entry.key == key) {
      entry.value = value;
      return;
    }
  }
  entries->push_back(Entry{section, key, value});
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ResultCode zel_deployment_load() {
  DeploymentState& s = state();
  s.loaded = true;
  // Cleared before the first step that can fail, so a failed reload leaves no entries of the
  // earlier read.
  s.entries.clear();
  char path[256];
  if (zel_file_correct_file_name(ZEL_DEPLOYMENT_FILE, path, sizeof path) < 0) return ZEL_FAILURE;
  std::ifstream file(path);
  if (!file) {
    ZEL_LOG(ZEL_LOG_WARNING, "No deployment file: %s", ZEL_DEPLOYMENT_FILE);
    return ZEL_FAILURE;
  }
  // The file holds the terminal's keys and passwords: readable by its owner
  // only. One found open to others is told and closed.
  struct stat info {};
  // 077 masks the group and other bits: mode 0644 leaves 044, so the file is restricted to 0644 &
  // 0700 = 0600. The owner's own bits stay as they were.
  if (stat(path, &info) == 0 && (info.st_mode & 077) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s is readable by others (mode %03o): closing it to its owner",
            ZEL_DEPLOYMENT_FILE, static_cast<unsigned>(info.st_mode & 0777));
    if (chmod(path, info.st_mode & 0700) != 0) {
      ZEL_LOG(ZEL_LOG_CRITICAL, "Cannot restrict %s", ZEL_DEPLOYMENT_FILE);
    }
  }
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // A lone "[" cannot pass both tests, so the text has at least two characters and the length
    // below never wraps. "[]" gives an empty section, whose entries are skipped until the next
    // header.
    if (text.front() == '[' && text.back() == ']') {
      section = trimmed(text.substr(1, text.size() - 2));
      continue;
    }
    // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos || section.empty()) continue;
    const std::string key = trimmed(text.substr(0, equals));
    if (key.empty()) continue;
    store(&s.entries, section, key, trimmed(text.substr(equals + 1)));
  }
  return ZEL_OK;
}

ResultCode zel_deployment_get(const char* section, const char* key, char* value, size_t size) {
  if (section == nullptr || key == nullptr || value == nullptr) return ZEL_FAILURE;
  DeploymentState& s = state();
  // The load's result needs no check: after a failure the entries are empty and the search below
  // ends in ZEL_FAILURE.
  if (!s.loaded) zel_deployment_load();
  for (const Entry& entry : s.entries) {
    if (entry.section != section || entry.key != key) continue;
    // `>=` keeps room for the NUL: a value of 8 characters needs a size of 9. A longer one is
    // refused, not cut.
    if (entry.value.size() >= size) return ZEL_FAILURE;
    std::memcpy(value, entry.value.c_str(), entry.value.size() + 1);
    return ZEL_OK;
  }
  return ZEL_FAILURE;
}

ResultCode zel_deployment_get_hex(const char* section, const char* key, uint8_t* bytes,
                                  size_t size) {
  if (bytes == nullptr || size == 0) return ZEL_FAILURE;
  // Room for 128 digits and the NUL. The size test must come first, as it also bounds the writes
  // into `value` below.
  char text[2 * kMaxHexBytes + 1];
  if (size > kMaxHexBytes ||
      zel_deployment_get(section, key, text, sizeof text) != ZEL_OK ||
      std::strlen(text) != 2 * size) {
    return ZEL_FAILURE;
  }
  // Decoded here first, so that a bad digit halfway leaves the caller's bytes untouched.
  uint8_t value[kMaxHexBytes];
  bool valid = true;
  for (size_t i = 0; i < size && valid; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    // "3f" gives 3 * 16 + 15 = 63. A digit of -1 ends the loop, and the byte made from it is never
    // copied out.
    valid = high >= 0 && low >= 0;
    value[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (valid) std::memcpy(bytes, value, size);
  // A plain memset of buffers about to go out of scope may be optimised away; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(text, sizeof text);
  OPENSSL_cleanse(value, sizeof value);
  return valid ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_deployment_get_pinpad_des_key(uint8_t key[8]) {
  return zel_deployment_get_hex("pinpad", "des-key", key, 8);
}

// With `loaded` false again, the next zel_deployment_get reads the file anew.
void zel_deployment_reset_state() {
  DeploymentState& s = state();
  s.loaded = false;
  s.entries.clear();
}
