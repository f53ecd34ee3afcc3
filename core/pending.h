// Marks a function whose subsystem is not built yet: it logs "not built" at
// level 400 and answers 2. `grep -rn ZEL_PENDING` lists what is still missing.
#pragma once

#include "core/debug.h"

#define ZEL_PENDING()                                                      \
  do {                                                                     \
    zel_debug_printf(400, ZEL_SOURCE_NAME, __func__, __LINE__, 15, "not built"); \
    return 2;                                                              \
  } while (0)
