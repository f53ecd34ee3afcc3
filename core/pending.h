// Marks a function whose subsystem is not built yet: it logs "not built" at
// level 400 and answers 2. `grep -rn ZEL_PENDING` lists what is still missing.
#pragma once

#include <atomic>

#include "core/debug.h"

#define ZEL_PENDING()                                                      \
  do {                                                                     \
    zel_debug_printf(400, ZEL_SOURCE_NAME, __func__, __LINE__, 15, "not built"); \
    return 2;                                                              \
  } while (0)

// The same for a question the idle loop asks on every pass ("is anything
// due?"): until its subsystem is built the answer is 0, nothing is due, and
// "not built" is logged once, not every 10 ms.
#define ZEL_PENDING_QUERY()                                                  \
  do {                                                                       \
    static std::atomic<bool> zel_pending_logged{false};                      \
    if (!zel_pending_logged.exchange(true)) {                                \
      zel_debug_printf(400, ZEL_SOURCE_NAME, __func__, __LINE__, 15, "not built"); \
    }                                                                        \
    return 0;                                                                \
  } while (0)
