// The settings editors' choice of the settlement account among the
// configured split-settlement accounts.
#pragma once

#include "core/result.h"

// Runs the choice, stores it in local "mash" and reports the outcome on
// screen; 257 when no account is configured.
ResultCode zel_config_multipay_shaba_switch();
