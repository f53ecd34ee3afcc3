// Usage profiling in "profiling.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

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
