// Usage profiling in "profiling.db".
#include "storage/profiling.h"

#include "core/pending.h"

ResultCode zel_profiling_open() { ZEL_PENDING(); }

ResultCode zel_profiling_menus_counter(const char*) { ZEL_PENDING(); }
