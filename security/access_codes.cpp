// The pin pad's code and the developer menu's key sequence.
#include "security/access_codes.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/system.h"
#include "devices/keypad.h"
#include "security/hw_encrypt.h"
#include "security/pinpad.h"
#include "storage/deployment.h"
#include "storage/permission.h"

namespace {

// The wait applies to each key press separately, so a four-key sequence may take up to 2800 ms
// altogether.
constexpr uint32_t kAccessKeyTimeoutMs = 700;
constexpr uint32_t kPinpadStatusWaitMs = 1000;
// Four digits and the closing NUL that snprintf writes.
constexpr size_t kCodeSize = 5;

}  // namespace

ResultCode zel_permission_checkPinpadPassword(const char* text) {
  uint8_t status = 0;
  char pinpad_serial[64] = {};
  const ResultCode asked =
      zel_pinpad_Status(&status, nullptr, 0, pinpad_serial, sizeof pinpad_serial, kPinpadStatusWaitMs);
  if (asked != ZEL_OK) return asked;
  uint8_t key[8];
  char serial[64] = {};
  if (zel_deployment_get_pinpad_des_key(key) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "No pin-pad code key in the deployment data");
    return ZEL_WRONG_PASSWORD;
  }
  if (zel_sys_getSN(serial, sizeof serial) != ZEL_OK) return ZEL_WRONG_PASSWORD;
  uint8_t mac[8] = {};
  const ResultCode derived =
      zel_hw_encrypt_MAC(key, sizeof key, nullptr, reinterpret_cast<const uint8_t*>(serial),
                         static_cast<uint32_t>(std::strlen(serial)), mac);
  if (derived != ZEL_OK) return derived;
  char code[kCodeSize];
  // The first two MAC bytes, read high byte first, give 0 to 65535, and the remainder keeps four
  // digits: 0x12 0x34 is 4660, 0xFF 0xFF is 65535 and gives 5535, and 7 is padded to "0007".
  snprintf(code, sizeof code, "%04u",
           static_cast<unsigned>(((static_cast<uint32_t>(mac[0]) << 8) | mac[1]) % 10000u));
  // OPENSSL_cleanse is used because a plain memset of a buffer that is not read again may be
  // optimised away.
  OPENSSL_cleanse(mac, sizeof mac);
  const bool same = zel_permission_same_code(text, code, 4);
  OPENSSL_cleanse(code, sizeof code);
  return same ? ZEL_OK : ZEL_WRONG_PASSWORD;
}

ResultCode zel_permission_checkDeveloperMenuAccessCode() {
  char code[32] = {};
  // An empty code counts as not configured. Without this test the loop below would run zero times
  // and answer ZEL_OK with no key pressed.
  if (zel_deployment_get("permission", "developer-menu-code", code, sizeof code) != ZEL_OK ||
      code[0] == '\0') {
    return ZEL_FAILURE;
  }
  for (const char* expected = code; *expected != '\0'; ++expected) {
    uint8_t key = 0;
    if (zel_kb_getInstantKeyByTimeOut(&key, kAccessKeyTimeoutMs) != ZEL_OK) return ZEL_FAILURE;
    // The cast matters where char is signed: a code character above 127 would otherwise be
    // negative and never equal the unsigned key.
    if (key != static_cast<uint8_t>(*expected)) return ZEL_FAILURE;
  }
  return ZEL_OK;
}
