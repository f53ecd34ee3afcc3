// The settings editors' choice of the settlement account among the
// configured split-settlement accounts.
#pragma once

#include <cstddef>

#include "core/result.h"

// The settlement account chosen among the accounts of section
// "multipayment" into `account` (`size` bytes, at least 25): empty for the
// first entry (the default). 0; 257 when no account is configured; 4 or 10
// from the list.
ResultCode zel_config_multipay_shaba_select(char* account, size_t size);
// Runs the choice, stores it in local "mash" and reports the outcome on
// screen; 257 when no account is configured.
ResultCode zel_config_multipay_shaba_switch();
