// The terminal-management client.
#include "tms/tms.h"

#include "core/pending.h"
#include "storage/config.h"

ResultCode zel_tms_manager_set_config(const char*, const char*) { ZEL_PENDING(); }

uint8_t zel_tms_update_needed() {
  int32_t need_update = 0;
  int32_t schedule = 0;
  zel_config_get_number("tms", "need update", &need_update);
  zel_config_get_number("tms", "schedule", &schedule);
  return need_update != 0 || schedule != 0 ? 1 : 0;
}
