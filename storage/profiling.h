// Usage profiling in "profiling.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_profiling_open();
// Counts one use of a menu, by its id name (when profiling is on).
ResultCode zel_profiling_menus_counter(const char* name);

// Nesting depth of the timed steps running now; each step adds 1 before it
// and takes it away after. Main thread only.
extern int32_t g_profile_depth;
// Logs the run time of a timed step (ticks of 10 ms) with the depth when
// configuration "pfe" is set.
void zel_computation_transactions_run_time(const char* name, uint32_t start_tick,
                                           uint32_t end_tick);
