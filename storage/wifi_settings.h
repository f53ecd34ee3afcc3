// Wi-Fi and network dongle settings.
#pragma once

#include <cstdint>

#include "core/result.h"

// The Wi-Fi conversation: scan, choose a network, its password and
// addresses, connect; the result of the step that ended it.
ResultCode zel_config_show_ssids_to_connect();
// Item 113 asks the dongle for its network settings, 114 resets them; the
// dongle's result, 0 for any other item.
ResultCode zel_config_task_get_all_dongle_config(uint32_t item);
