// The power source and battery, as the device's battery call reports them.
#include "core/battery.h"

#include "platform/system.h"

// Each query asks the device afresh through sys_battery_info and keeps nothing, so the threshold
// is the only state here. zel_bat_is_critical compares a fresh capacity with it.
int32_t g_battery_threshold = 5;

namespace {

constexpr int32_t kNoBattery = 3;
constexpr int32_t kCharging = 1;

}  // namespace

uint8_t zel_bat_battery_exists() {
  sys_battery_info_t info{};
  sys_battery_info(&info);
  return info.state != kNoBattery ? 1 : 0;
}

ResultCode zel_bat_get_battery_capacity(uint8_t* percent) {
  sys_battery_info_t info{};
  const int read = sys_battery_info(&info);
  // Clamping keeps the value within 0 to 100 before the cast to a byte: 99 becomes 100 and -3
  // becomes 0.
  const int32_t capacity = info.capacity >= 99 ? 100 : info.capacity;
  *percent = static_cast<uint8_t>(capacity < 0 ? 0 : capacity);
  return read == 0 ? ZEL_OK : ZEL_FAILURE;
}

uint8_t zel_bat_battery_is_charging() {
  sys_battery_info_t info{};
  sys_battery_info(&info);
  return info.state == kCharging ? 1 : 0;
}

ResultCode zel_bat_scale_level(uint8_t percent, uint8_t* level) {
  if (percent > 100) {
    *level = 0;
    return ZEL_FAILURE;
  }
  if (percent < 20) *level = 0;
  else if (percent < 50) *level = 1;
  else if (percent < 80) *level = 2;
  else *level = 3;
  return ZEL_OK;
}

void zel_bat_set_threshold(int32_t percent) { g_battery_threshold = percent; }

uint8_t zel_bat_is_critical() {
  uint8_t capacity = 0;
  // A failed read counts as not critical, although a capacity was still written.
  if (zel_bat_get_battery_capacity(&capacity) != ZEL_OK) return 0;
  // Strictly below: at the initial threshold of 5, 4 percent is critical and 5 is not.
  return static_cast<int32_t>(capacity) < g_battery_threshold ? 1 : 0;
}

ResultCode zel_bat_state(uint8_t*, uint8_t*) { return ZEL_OK; }
