// The terminal-management client.
#include "tms/tms.h"

#include "core/pending.h"
#include "storage/config.h"

ResultCode zel_tms_init() { ZEL_PENDING(); }

ResultCode zel_tms_main(uint32_t, uint8_t) { ZEL_PENDING(); }

uint32_t zel_tms_check() { ZEL_PENDING_QUERY(); }

uint8_t zel_tms_update_needed() {
  int32_t need_update = 0;
  int32_t schedule = 0;
  zel_config_get_number("tms", "need update", &need_update);
  zel_config_get_number("tms", "schedule", &schedule);
  return need_update != 0 || schedule != 0 ? 1 : 0;
}

ResultCode zel_tms_set_update_needed() {
  for (const char* key : {"connect", "need update"}) {
    int32_t value = 0;
    if (zel_config_get_number("tms", key, &value) == ZEL_OK && value == 1) continue;
    const ResultCode result = zel_config_set_number("tms", key, 1);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}
