// The deployment file reader. The input is "deployment.conf". Every entry
// asked for is either absent, leaving the caller's buffer untouched, or a
// text that fits its buffer, trimmed of blanks and holding no line end; an
// entry found fits a buffer of exactly its length and a NUL, and is refused
// untouched by one a byte smaller.
// max_len: 16384 (four times the shipped file)
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "storage/deployment.h"

namespace {

struct Entry {
  const char* section;
  const char* key;
};

// Entries the terminal reads, and names a file may hold but no one reads.
constexpr Entry kEntries[] = {
    {"permission", "password"},   {"permission", "developer-menu-code"},
    {"pinpad", "des-key"},        {"migration", "former-switch-address"},
    {"configuration", "dtip"},    {"configuration", "ldip"},
    {"local", "dngturl"},         {"preset-0", "tmu"},
    {"preset-2", "scn"},          {"a", "b"},
    {"", ""},                     {"a b", "c d"},
};

constexpr char kUnwritten = 0x5A;

void check_entry(const Entry& entry, bool has_nul) {
  fuzz::Block<char> large(4096, kUnwritten);
  const ResultCode found = zel_deployment_get(entry.section, entry.key, large.data(), large.size());
  FUZZ_CHECK(found == ZEL_OK || found == ZEL_FAILURE);
  if (found != ZEL_OK) {
    for (char c : large) FUZZ_CHECK(c == kUnwritten);
    return;
  }
  const size_t length = strnlen(large.data(), large.size());
  FUZZ_CHECK(length < large.size());
  const char* value = large.data();
  FUZZ_CHECK(std::memchr(value, '\n', length) == nullptr);
  // A value holding a NUL byte reads as cut there, but needs its whole room.
  if (has_nul) return;
  if (length > 0) {
    FUZZ_CHECK(std::strchr(" \t\r", value[0]) == nullptr);
    FUZZ_CHECK(std::strchr(" \t\r", value[length - 1]) == nullptr);
  }

  fuzz::Block<char> exact(length + 1, kUnwritten);
  FUZZ_CHECK(zel_deployment_get(entry.section, entry.key, exact.data(), exact.size()) == ZEL_OK);
  FUZZ_CHECK(std::memcmp(exact.data(), value, length + 1) == 0);
  fuzz::Block<char> short_one(length, kUnwritten);
  FUZZ_CHECK(zel_deployment_get(entry.section, entry.key, short_one.data(), short_one.size()) ==
             ZEL_FAILURE);
  for (char c : short_one) FUZZ_CHECK(c == kUnwritten);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  fuzz::data_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_data_file(ZEL_DEPLOYMENT_FILE, data, size);
  FUZZ_CHECK(zel_deployment_load() == ZEL_OK);
  const bool has_nul = std::memchr(data, '\0', size) != nullptr;
  for (const Entry& entry : kEntries) check_entry(entry, has_nul);

  uint8_t key[8];
  std::memset(key, kUnwritten, sizeof key);
  const ResultCode des = zel_deployment_get_pinpad_des_key(key);
  FUZZ_CHECK(des == ZEL_OK || des == ZEL_FAILURE);
  if (des != ZEL_OK) {
    for (uint8_t byte : key) FUZZ_CHECK(byte == kUnwritten);
  }
  return 0;
}
