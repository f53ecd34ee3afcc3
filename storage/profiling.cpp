// Usage profiling in "profiling.db".
#include "storage/profiling.h"

#include "core/pending.h"

int32_t g_profile_depth = 0;

ResultCode zel_profiling_open() { ZEL_PENDING(); }

ResultCode zel_profiling_menus_counter(const char*) { ZEL_PENDING(); }

ResultCode zel_computation_transactions_run_time(const char*, uint32_t, uint32_t) {
  ZEL_PENDING();
}
