// Terminal identity setters: the codes are written once (while "0"), the
// unique id at any time, and the terminal password reset to its default.
#include "storage/identity.h"

#include <cstring>

#include "core/debug.h"
#include "core/pending.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/permission.h"

// Gathers the reset flags of the codes stored by set_code. Bits are only added here, so a second
// code stored does not lose the flag of the first.
uint32_t g_configuration_reset_flags = 0;

namespace {

constexpr const char* kConfiguration = "configuration";
constexpr size_t kCodeBuffer = ZEL_CODE_MAX_LENGTH + 1;

// `log_format` is used as the format itself and must take exactly two strings, the old code and
// then the new one. A `reset_flag` of 0 stores the code without asking for a reset.
struct CodeKey {
  const char* key;
  const char* log_format;
  uint32_t reset_flag;
};

constexpr CodeKey kTerminalKeys[] = {
    {"tc", "Terminal Code has changed from %s to %s\n", ZEL_RESET_IDENTITY},
    {"tculmir", "Ulmir Terminal Code has changed from %s to %s\n", 0},
};
constexpr CodeKey kMerchantKeys[] = {
    {"mc", "Merchant Code has changed from %s to %s", ZEL_RESET_IDENTITY},
    {"mculmir", "Ulmir Merchant Code has changed from %s to %s", 0},
};

// Writes a code once. With "0" stored, "123" is written; "123" again answers ZEL_OK without a
// write, and "456" then answers ZEL_CODE_ALREADY_SET. The table passed in names the keys that may
// be written.
template <size_t N>
ResultCode set_code(const CodeKey (&keys)[N], const char* key, const char* code) {
  if (key == nullptr || code == nullptr) return ZEL_FAILURE;
  // One byte more than a code may hold, so that a longer stored code is not
  // cut into one that compares equal.
  char stored[kCodeBuffer + 1] = {};
  if (zel_config_get_text(kConfiguration, key, stored, sizeof stored) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // Tested before the "already set" case, so that sending the same code again is no error and
  // raises no reset flag.
  if (std::strcmp(stored, code) == 0) return ZEL_OK;
  if (std::strcmp(stored, "0") != 0) return ZEL_CODE_ALREADY_SET;
  if (std::strlen(code) > ZEL_CODE_MAX_LENGTH) {
    ZEL_LOG(ZEL_LOG_WARNING, "Code for %s longer than %u characters refused", key,
            static_cast<unsigned>(ZEL_CODE_MAX_LENGTH));
    return ZEL_FAILURE;
  }
  for (const CodeKey& entry : keys) {
    if (std::strcmp(entry.key, key) != 0) continue;
    const ResultCode result = zel_config_set_text(kConfiguration, key, code);
    // The flag is raised only once the store has succeeded, so a failed write asks for no reset.
    if (result == ZEL_OK) {
      g_configuration_reset_flags |= entry.reset_flag;
      ZEL_LOG(ZEL_LOG_INFO, entry.log_format, stored, code);
    }
    return result;
  }
  return ZEL_OK;
}

}  // namespace

ResultCode zel_config_set_terminal_code(const char* key, const char* code) {
  return set_code(kTerminalKeys, key, code);
}

ResultCode zel_config_set_merchant_code(const char* key, const char* code) {
  return set_code(kMerchantKeys, key, code);
}

ResultCode zel_config_set_terminal_unique_id(const char* id) {
  char stored[kCodeBuffer] = {};
  if (zel_config_get_text(kConfiguration, "tui", stored, sizeof stored) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // A null, empty or unchanged id is accepted without a write, but only after the stored one could
  // be read.
  if (id == nullptr || id[0] == '\0' || std::strcmp(stored, id) == 0) return ZEL_OK;
  const ResultCode result = zel_config_set_text(kConfiguration, "tui", id);
  if (result == ZEL_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "Terminal Unique ID has changed from %s to %s\n", stored, id);
  }
  return result;
}

// The steps run in order and stop at the first failure, with nothing undone: when the deployment
// data has no password, "tpassc" is already 0 while "tpass" keeps its old value.
ResultCode zel_config_reset_terminal_password() {
  ResultCode result = zel_config_set_number("local", "tpassc", 0);
  if (result != ZEL_OK) return result;
  // Holds 15 characters and the NUL; a longer default makes the look-up fail rather than being
  // cut.
  char password[16] = {};
  result = zel_deployment_get("permission", "password", password, sizeof password);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "No default terminal password in the deployment data");
    return result;
  }
  result = zel_config_set_text("local", "tpass", password);
  if (result != ZEL_OK) return result;
  // Reached only when the configuration has taken the password; this call's result becomes the
  // answer.
  return zel_permission_setTerminalPassword(password);
}

ResultCode zel_config_updateConfiguration(const char*, const char*) { ZEL_PENDING(); }
