// Usage profiling in "profiling.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_profiling_open();
// Counts one use of a menu, by its id name (when profiling is on).
ResultCode zel_profiling_menus_counter(const char* name);
