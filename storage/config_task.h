// The settings dispatcher: one settings item number to its editor.
#pragma once

#include <cstdint>

#include "core/result.h"

// Runs the editor of the settings item and its follow-up; 257 for an
// unassigned item.
ResultCode zel_config_task_get_config(uint32_t item);
