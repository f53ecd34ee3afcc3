// Usage profiling in "profiling.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

ResultCode zel_profiling_open();
// Counts one use of a menu, by its id name (when profiling is on).
ResultCode zel_profiling_menus_counter(const char* name);

// Nesting depth of the timed steps of a transaction, raised and lowered
// around each step by its caller. Main thread only.
extern int32_t g_profile_depth;
// Records one timed step (name, start and end in 10 ms ticks) when
// configuration "pfe" is set: logged with the depth. 0.
ResultCode zel_computation_transactions_run_time(const char* name, uint32_t start_tick,
                                                 uint32_t end_tick);

// Runs one timed step: the depth raised around it and its time recorded
// under the name. The step's result.
template <typename Step>
ResultCode zel_profiling_timed(const char* name, Step step) {
  ++g_profile_depth;
  const uint32_t start = zel_sys_get_tick();
  const ResultCode result = step();
  zel_computation_transactions_run_time(name, start, zel_sys_get_tick());
  --g_profile_depth;
  return result;
}
