// Switch and mode choice editors of the settings.
#include "storage/switch_editors.h"

#include <cstdint>

#include "storage/config.h"

namespace {

// Carries the old shift switch over to the shift mode and then removes it, so that a later run
// stops at the first read.
constexpr int32_t kDailyShifts = 2;

}  // namespace

ResultCode zel_config_migrate_shift_status() {
  int32_t old_switch = 0;
  const ResultCode read = zel_config_get_number("configuration", "she", &old_switch);
  if (read != ZEL_OK) return read;
  if (old_switch != 0) {
    int32_t mode = 0;
    const ResultCode mode_read = zel_config_get_number("configuration", "shst", &mode);
    if (mode_read != ZEL_OK) return mode_read;
    // A mode already chosen, such as 1, is kept.
    if (mode == 0) zel_config_set_number("configuration", "shst", kDailyShifts);
  }
  return zel_config_remove_config("configuration", "she");
}
