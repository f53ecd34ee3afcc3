// Usage profiling in "profiling.db".
#include "storage/profiling.h"

#include "core/debug.h"
#include "core/pending.h"
#include "storage/config.h"

int32_t g_profile_depth = 0;

ResultCode zel_profiling_open() { ZEL_PENDING(); }

ResultCode zel_profiling_menus_counter(const char*) { ZEL_PENDING(); }

ResultCode zel_computation_transactions_run_time(const char* name, uint32_t start_tick,
                                                 uint32_t end_tick) {
  int32_t enabled = 0;
  if (zel_config_get_number("configuration", "pfe", &enabled) != ZEL_OK || enabled == 0) {
    return ZEL_OK;
  }
  ZEL_LOG(ZEL_LOG_INFO, "%*s%s: %u ms", static_cast<int>(g_profile_depth * 2), "", name,
          static_cast<unsigned>((end_tick - start_tick) * 10u));
  return ZEL_OK;
}
