// Usage profiling in "profiling.db".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

ResultCode zel_profiling_open();
