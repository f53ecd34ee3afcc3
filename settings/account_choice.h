// The settings editors' choice of the settlement account among the
// configured split-settlement accounts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The choice among the accounts of section "multipayment" ("pish farz"
// first, then at most 199 accounts): 0 with the chosen account in account
// (size bytes, at least 25; empty for the default); 257 when no account is
// configured; the cursor's failure; 4, 10 from the list.
ResultCode zel_config_multipay_shaba_select(char* account, size_t size);

// Runs the choice, stores it in local "mash" and reports the outcome on
// screen; 257 when no account is configured.
ResultCode zel_config_multipay_shaba_switch();

// One medium the medium switch offers: its value and the key of its text.
struct MediumOption {
  uint32_t medium;
  const char* label_key;
};

// The medium switch of a combined communication type: automatic (the type
// itself) or one of its two media, stored in local "pcomt". 0 stored; the
// read or write failure; 4, 10 from the list.
ResultCode zel_config_manual_switch(uint32_t communication_type, MediumOption first,
                                    MediumOption second);
