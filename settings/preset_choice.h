// The first boot's choice of access-point preset, and the removal of the
// logon keys that a new preset or a factory reset makes stale.
#pragma once

#include "core/result.h"
#include "storage/presets.h"

// Asks the user for the preset: 0 with the choice, else the list's code (4
// cancelled, 10 time-out) with the output untouched.
ResultCode zel_config_select_type(AccessPointPreset* preset);
// Removes the working keys of the payment switch and the middleware; 0, or
// the key layer's first failure.
ResultCode zel_config_remove_logon_keys();
