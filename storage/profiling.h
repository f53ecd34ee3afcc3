// Usage profiling in "profiling.db": how often each menu item is chosen and,
// while "pfe" is on, how long the measured steps of a transaction take.
// Nothing reads the data back; it stays in the file for inspection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/system.h"
#include "core/result.h"

// The nesting depth of measured steps, raised and lowered by the callers.
extern int32_t g_profile_depth;

// Opens the file (tables made when missing) and prepares its statements;
// the first failure's code, 2 when the file cannot be opened.
ResultCode zel_profiling_open();
void zel_profiling_close();
// Empties both tables and compacts the file.
ResultCode zel_profiling_delete();
// Inserts the menu's row only when it has none.
ResultCode zel_profiling_add_menu_counter(const char* menu, int32_t count);
ResultCode zel_profiling_set_menu_counter(const char* menu, int32_t count);
// 2 when the menu has no row (count untouched).
ResultCode zel_profiling_get_menu_counter(const char* menu, int32_t* count);
ResultCode zel_profiling_reset_menus_counter();
ResultCode zel_profiling_set_transaction_run_time(DateTimeRecord when, const char* step,
                                                  int32_t run_time);
// Counts one use of a menu, by its title text.
ResultCode zel_profiling_menus_counter(const char* name);
// Records a step's time in 10 ms ticks while "pfe" is on; the insert's
// result, 0 when off.
ResultCode zel_computation_transactions_run_time(const char* step, uint32_t start_tick,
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
