// Split settlement over several accounts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Clears the split-settlement accounts unless that mode is on.
ResultCode zel_multipay_init_accounts();
