// The all-settings walk: the banking settings one editor after another in
// one configuration batch.
#pragma once

#include "core/result.h"

// 0 when the walk ended and was committed; 4 or 10 when it was cancelled or
// timed out, 257 when an editor failed (both rolled back).
ResultCode zel_config_task_get_all_config();
