// USSD and SIM queries over the wireless modem of the device SDK.
#include "comm/ussd.h"

#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "platform/modem.h"

namespace {

constexpr int kUssdMode = 1;
constexpr int kUssdCoding = 15;
constexpr ResultCode kUssdFailed = 65;
constexpr size_t kShortestAnswer = 10;
constexpr size_t kSerialSize = 50;
constexpr size_t kImsiSize = 128;
constexpr size_t kUcs2Group = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The character a whole UCS-2 group "00XY" stands for; -1 for any other.
int ucs2_character(const char* group) {
  if (group[0] != '0' || group[1] != '0') return -1;
  return ((group[2] - '0') * 16 + (group[3] - '0')) & 0xFF;
}

// The first run of digits from text on into out. False when none was found
// or it did not fit (out then holds what fit).
bool take_digits(const char* text, bool ucs2, char* out, size_t size) {
  size_t taken = 0;
  bool fits = true;
  const size_t step = ucs2 ? kUcs2Group : 1;
  for (const char* position = text; *position != '\0'; position += step) {
    // A group cut short by the end of the text ends the walk.
    if (ucs2 && strnlen(position, kUcs2Group) < kUcs2Group) break;
    const int candidate = ucs2 ? ucs2_character(position) : static_cast<unsigned char>(*position);
    if (candidate >= 0 && is_digit(static_cast<char>(candidate))) {
      if (taken + 1 < size) {
        out[taken] = static_cast<char>(candidate);
      } else {
        fits = false;
      }
      ++taken;
    } else if (taken > 0) {
      break;
    }
  }
  out[taken < size ? taken : size - 1] = '\0';
  return taken > 0 && fits;
}

// Reads an identity text through the modem into a zeroed buffer of its own
// size, then into the caller's.
template <size_t kSize>
ResultCode read_identity(int (*read)(char*, int), char* out, size_t size) {
  char text[kSize] = {};
  if (read(text, static_cast<int>(kSize)) != 0) return ZEL_FAILURE;
  text[kSize - 1] = '\0';
  if (out == nullptr || std::strlen(text) >= size) return ZEL_FAILURE;
  zel_str_copy(out, size, text);
  return ZEL_OK;
}

}  // namespace

ResultCode zel_ussd_at_command(const char* command, char* answer, size_t size) {
  if (answer == nullptr || size == 0) return ZEL_BAD_ARGUMENT;
  // The modem writes up to a whole answer buffer, whatever the caller has.
  char text[ZEL_USSD_ANSWER_SIZE] = {};
  const int result = wnet_ussd_cmd(kUssdMode, command, kUssdCoding, 0, text, 0);
  text[sizeof text - 1] = '\0';
  zel_str_copy(answer, size, result == 0 ? text : "");
  if (result != 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "ret : 0x%x", static_cast<unsigned>(result));
    return kUssdFailed;
  }
  return ZEL_OK;
}

ResultCode zel_ussd_get_number(const char* command, const char* marker, const char* ucs2_marker,
                               const char* second_marker, char* out, size_t size) {
  if (command == nullptr || marker == nullptr || ucs2_marker == nullptr ||
      second_marker == nullptr || out == nullptr || size == 0) {
    return ZEL_BAD_ARGUMENT;
  }
  char answer[ZEL_USSD_ANSWER_SIZE] = {};
  ResultCode result = ZEL_FAILURE;
  const ResultCode sent = zel_ussd_at_command(command, answer, sizeof answer);
  const size_t length = std::strlen(answer);
  if (sent != ZEL_OK || length <= kShortestAnswer) {
    ZEL_LOG(ZEL_LOG_WARNING, "ret: %d, length: %d", sent, static_cast<int>(length));
  } else {
    ZEL_LOG(ZEL_LOG_INFO, "Command %s response: %s", command, answer);
    bool ucs2 = false;
    const char* start = nullptr;
    if (const char* found = std::strstr(answer, marker)) {
      start = found + std::strlen(marker);
    } else if (const char* second = std::strstr(answer, second_marker)) {
      ZEL_LOG(ZEL_LOG_INFO, "found string: %s", second_marker);
      start = second + std::strlen(second_marker);
    } else if (const char* coded = std::strstr(answer, ucs2_marker)) {
      ZEL_LOG(ZEL_LOG_INFO, "found string: %s", ucs2_marker);
      start = coded + std::strlen(ucs2_marker);
      ucs2 = true;
    } else {
      ZEL_LOG(ZEL_LOG_WARNING, "Cannot find ussd string");
      return ZEL_FAILURE;
    }
    ZEL_LOG(ZEL_LOG_INFO, "found string: %s", ucs2 ? ucs2_marker : marker);
    result = take_digits(start, ucs2, out, size) ? ZEL_OK : ZEL_FAILURE;
  }
  zel_ussd_close();
  return result;
}

ResultCode zel_ussd_get_serial_number(char* out, size_t size) {
  return read_identity<kSerialSize>(wnet_read_simcardID, out, size);
}

ResultCode zel_ussd_get_imsi(char* out, size_t size) {
  return read_identity<kImsiSize>(wnet_read_simcardIMSI, out, size);
}

ResultCode zel_ussd_get_imei(char* out, size_t size) {
  char imei[WNET_IMEI_SIZE] = {};
  if (wnet_getimei(imei) != 0) return ZEL_FAILURE;
  imei[sizeof imei - 1] = '\0';
  if (out == nullptr || std::strlen(imei) >= size) return ZEL_FAILURE;
  zel_str_copy(out, size, imei);
  return ZEL_OK;
}

ResultCode zel_ussd_open() { return ZEL_OK; }

ResultCode zel_ussd_close() { return ZEL_OK; }

ResultCode zel_ussd_roaming_registration_status(uint32_t, const char*, uint8_t*) {
  return ZEL_FAILURE;
}
