// The daily record of the terminal's public-address information.
#include "tms/ipinfo.h"

#include <cstring>
#include <mutex>

#include "comm/network.h"
#include "core/datetime.h"
#include "core/system.h"
#include "storage/config.h"

namespace {

// Gathers the bytes of a response in one shared, locked buffer and stores them as the setting
// "ijd". zel_ipinfo_append_response fills the buffer and zel_ipinfo_set_info copies it out as
// text, while zel_ipinfo_is_available answers from the settings, the network type and the date
// whether today's turn is still open. filled stays below the buffer's size, so buffer[filled]
// exists for the closing zero.
struct IpInfo {
  std::mutex lock;
  char buffer[ZEL_IPINFO_BUFFER_SIZE] = {};
  uint32_t filled = 0;
};

IpInfo& info() {
  static IpInfo state;
  return state;
}

// Year, month, day of a against b: -1, 0 or 1.
int compare_dates(const DateTimeRecord& a, const DateTimeRecord& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

}  // namespace

uint8_t zel_ipinfo_is_available() {
  int32_t enabled = 0;
  if (zel_config_get_number("configuration", "iie", &enabled) != ZEL_OK || enabled == 0) return 0;
  const uint32_t type = zel_network_get_type();
  if (type != ZEL_COMM_LAN && type != ZEL_COMM_GPRS) return 0;
  DateTimeRecord now{};
  if (zel_sys_get_datetime(&now) != ZEL_OK) return 0;
  DateTimeRecord last{};
  // An empty or unreadable date counts as long past.
  if (zel_config_get_datetime("configuration", "iud", &last) == ZEL_OK &&
      compare_dates(now, last) <= 0) {
    // A stored date later than today ends here too, so a clock set back keeps the step off until
    // that date has passed.
    return 0;
  }
  // Stored before the fetch, so a day gets one attempt whatever its outcome.
  zel_config_set_datetime("configuration", "iud", now);
  return 1;
}

ResultCode zel_ipinfo_fetch() { return ZEL_OK; }

ResultCode zel_ipinfo_set_info() {
  const ResultCode fetched = zel_ipinfo_fetch();
  if (fetched != ZEL_OK) return fetched;
  IpInfo& state = info();
  char text[ZEL_IPINFO_BUFFER_SIZE];
  {
    // Held for the copy only: an append does not wait while the setting is written.
    const std::lock_guard<std::mutex> guard(state.lock);
    std::memcpy(text, state.buffer, sizeof text);
  }
  text[sizeof text - 1] = '\0';
  return zel_config_set_text("configuration", "ijd", text);
}

size_t zel_ipinfo_append_response(const void* data, size_t size, size_t count) {
  if (data == nullptr || size == 0 || count == 0) return 0;
  // Dividing first keeps size * count from overflowing: with size 4, a count of 257 exceeds 1024 /
  // 4 = 256 and is refused.
  if (count > ZEL_IPINFO_BUFFER_SIZE / size) return 0;
  const size_t bytes = size * count;
  IpInfo& state = info();
  const std::lock_guard<std::mutex> guard(state.lock);
  // With 1000 bytes held, 23 more fit and 24 are refused, which leaves the last byte for the zero.
  if (state.filled + bytes >= ZEL_IPINFO_BUFFER_SIZE) return 0;
  std::memcpy(state.buffer + state.filled, data, bytes);
  state.filled += static_cast<uint32_t>(bytes);
  state.buffer[state.filled] = '\0';
  return bytes;
}

void zel_ipinfo_reset_state() {
  IpInfo& state = info();
  const std::lock_guard<std::mutex> guard(state.lock);
  std::memset(state.buffer, 0, sizeof state.buffer);
  state.filled = 0;
}
