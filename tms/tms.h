// The terminal-management client, as the rest of the terminal sees it.
#pragma once

#include <cstdint>

#include "core/result.h"

// Hands one configuration pair received from the management server to the
// configuration update; its result.
ResultCode zel_tms_manager_set_config(const char* name, const char* value);
// 1 when an update is pending: "tms"/"need update" or "tms"/"schedule"
// holds a non-zero number; else 0.
uint8_t zel_tms_update_needed();
