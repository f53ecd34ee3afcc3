// The task mapper: a menu item to an operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "comm/network.h"

ResultCode zel_taskmapper_logon(uint32_t type, uint32_t destination, NetworkHandle* handle);
// Shows the battery and device state.
ResultCode zel_taskmapper_display_config();
// One transaction of a type, with its key and logon check and card read.
ResultCode zel_taskmapper_transaction(uint32_t type);
