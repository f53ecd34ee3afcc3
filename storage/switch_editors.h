// Switch and mode choice editors of the settings.
#pragma once

#include "core/result.h"

// Turns the old shift switch "she" into the shift mode "shst" (2, daily, when
// it was on and "shst" is 0) and removes it. The read's result (2) when
// "she" is absent, or when it is on and "shst" is absent (it then stays);
// else the removal's result.
ResultCode zel_config_migrate_shift_status();
