// Role passwords: setting, normalising and checking the passwords of the
// roles, the terminal password's try counter and the developer-menu keys.
#include "storage/permission.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/digest.h"
#include "core/system.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "storage/pos_config.h"

// Keeps the role passwords in memory and answers whether an entered text equals one of them. The
// setters fill pos_config, in most cases through zel_permission_normalise, while the supervisor's
// password is derived into suPassword by zel_permission_setSupervisorPassword, which has to run
// before that role can be checked. The role checks share compare(), which rests on same_secret.
// Only the terminal check keeps state outside memory, a count of failed tries in section "local".
char suPassword[7] = {};

namespace {

// Also what zel_permission_normalise makes of "0" or "00000", so any text of zeros switches the
// password off.
constexpr const char* kDisabledTerminalPassword = "0000";

// Room for any role password; longer texts are cut, which no stored
// password is.
constexpr size_t kSecretRoom = 32;

// True when the first `limit` characters of both texts are the same (both
// cut at `limit`, at most kSecretRoom), compared in a time that does not tell
// where they differ.
bool same_secret(const char* text, const char* secret, size_t limit) {
  // Both texts go into zero-filled buffers of one size, so the comparison covers all 32 bytes
  // whatever the lengths are.
  char entered[kSecretRoom] = {};
  char expected[kSecretRoom] = {};
  const size_t entered_length = strnlen(text, limit);
  const size_t expected_length = strnlen(secret, limit);
  std::memcpy(entered, text, entered_length);
  std::memcpy(expected, secret, expected_length);
  // The single & evaluates both sides; && would skip the length test after a mismatch and make the
  // time depend on the content.
  const bool same = (CRYPTO_memcmp(entered, expected, sizeof entered) == 0) &
                    (entered_length == expected_length);
  // A plain memset just before the buffers go out of scope may be dropped as a dead store;
  // OPENSSL_cleanse is not.
  OPENSSL_cleanse(entered, sizeof entered);
  OPENSSL_cleanse(expected, sizeof expected);
  return same;
}

ResultCode compare(const char* text, const char* password) {
  if (text == nullptr) return ZEL_WRONG_PASSWORD;
  // A text longer than the room cannot be a stored password.
  if (strnlen(text, kSecretRoom) == kSecretRoom) return ZEL_WRONG_PASSWORD;
  // The entered text is at most 31 characters here, so the limit cuts nothing from it: "1234" does
  // not match "12345".
  return same_secret(text, password, kSecretRoom) ? ZEL_OK : ZEL_WRONG_PASSWORD;
}

bool all_digits(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

bool zel_permission_same_code(const char* text, const char* code, size_t limit) {
  // Unlike compare(), this is a prefix test: with limit 4, "123456" and "1234" are the same.
  return text != nullptr && code != nullptr && same_secret(text, code, limit);
}

void zel_permission_normalise(const char* text, char out[5]) {
  // Worked on the digits as text: the same result as reading the number on
  // every word size, and no overflow for long inputs.
  std::string digits;
  // Reading stops at the first character that is no digit, so "12a4" counts as "12"; a null text
  // yields no digits at all.
  for (const char* c = text; c != nullptr && *c >= '0' && *c <= '9'; ++c) digits += *c;
  // Leading zeros go before the cut to four: "001234" must give "1234", where cutting first would
  // give "0012". No digits, or zeros only, become "0" and are padded below.
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  // The padding guarantees at least four characters here, so the fixed copy stays inside the
  // string; "56789" is cut to "5678".
  std::memcpy(out, digits.c_str(), 4);
  out[4] = '\0';
}

ResultCode zel_permission_setDeveloperPassword(const char* text) {
  zel_permission_normalise(text, pos_config.developer_password);
  return ZEL_OK;
}

ResultCode zel_permission_setBrokeragePassword(const char* text) {
  zel_permission_normalise(text, pos_config.brokerage_password);
  return ZEL_OK;
}

ResultCode zel_permission_setTerminalPassword(const char* text) {
  // Checked before normalising, because afterwards an empty text and "0000" can no longer be told
  // apart.
  if (!all_digits(text)) {
    ZEL_LOG(ZEL_LOG_WARNING, "Terminal password refused: not a number");
    return ZEL_FAILURE;
  }
  zel_permission_normalise(text, pos_config.terminal_password);
  return ZEL_OK;
}

ResultCode zel_permission_setDefaultSupervisorPassword(const char* text) {
  // Not normalised, unlike the other passwords.
  zel_str_copy(pos_config.default_supervisor_password,
               sizeof pos_config.default_supervisor_password, text);
  return ZEL_OK;
}

ResultCode zel_permission_setSupervisorPassword() {
  std::memset(suPassword, 0, sizeof suPassword);
  char serial[64] = {};
  DateTimeRecord today{};
  char key[128] = {};
  // The three sources are tried in order and the first one missing ends the attempt. The fallback
  // also answers ZEL_OK, so the caller cannot tell from the result which password is in force.
  if (zel_sys_getSN(serial, sizeof serial) != ZEL_OK || serial[0] == '\0' ||
      zel_datetime_GetJalaliDateTime(&today) != ZEL_OK ||
      zel_deployment_get("permission", "supervisor-key", key, sizeof key) != ZEL_OK) {
    zel_str_copy(suPassword, sizeof suPassword, pos_config.default_supervisor_password);
    return ZEL_OK;
  }
  char date[16];
  // The date is the Jalali one, padded to eight digits: year 1403, month 1, day 5 gives
  // "14030105".
  snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(today.year),
           static_cast<unsigned>(today.month), static_cast<unsigned>(today.day));
  const std::string input = std::string(key) + "|" + serial + "|" + date;
  uint8_t digest[ZEL_DIGEST_SHA1_SIZE];
  if (zel_digest_sha1(reinterpret_cast<const uint8_t*>(input.data()), input.size(), digest) !=
      ZEL_OK) {
    zel_str_copy(suPassword, sizeof suPassword, pos_config.default_supervisor_password);
    return ZEL_OK;
  }
  // The first four digest bytes are joined high byte first, so the number does not depend on the
  // machine's byte order.
  const uint32_t value = (static_cast<uint32_t>(digest[0]) << 24) |
                         (static_cast<uint32_t>(digest[1]) << 16) |
                         (static_cast<uint32_t>(digest[2]) << 8) | digest[3];
  // The remainder fits six digits, and zeros fill it up: bytes 00 0F 42 41 are 1000001, which
  // leaves 1 and gives "000001". With the NUL that exactly fills the seven bytes.
  snprintf(suPassword, sizeof suPassword, "%06u", static_cast<unsigned>(value % 1000000u));
  return ZEL_OK;
}

ResultCode zel_permission_getTerminalPassword(char* out, size_t size) {
  if (out == nullptr || size == 0) return ZEL_FAILURE;
  snprintf(out, size, "%s", pos_config.terminal_password);
  return ZEL_OK;
}

ResultCode zel_permission_checkDeveloperPassword(const char* text) {
  return compare(text, pos_config.developer_password);
}

ResultCode zel_permission_checkBrokeragePassword(const char* text) {
  return compare(text, pos_config.brokerage_password);
}

ResultCode zel_permission_checkSupervisorPassword(const char* text) {
  return compare(text, suPassword);
}

ResultCode zel_permission_checkTerminalPassword(const char* text) {
  int32_t allowed = 0;
  int32_t failed = 0;
  zel_config_get_number("local", "tpasssmtc", &allowed);
  zel_config_get_number("local", "tpassc", &failed);
  // Tested before the comparison, so once the limit is reached even the right password is refused
  // and the counter stays. With 3 allowed, wrong tries raise it from 0 to 3 and the fourth call
  // stops here; 0 allowed refuses at once.
  if (failed >= allowed) return ZEL_TOO_MANY_TRIES;
  ResultCode result = compare(text, pos_config.terminal_password);
  failed = result == ZEL_OK ? 0 : failed + 1;
  zel_config_set_number("local", "tpassc", failed);
  return result;
}

ResultCode zel_permission_checkTerminalPasswordIsDisable() {
  return std::strcmp(pos_config.terminal_password, kDisabledTerminalPassword) == 0 ? 1 : 0;
}

void zel_permission_reset_state() { std::memset(suPassword, 0, sizeof suPassword); }
