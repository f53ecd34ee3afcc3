// Network and peripheral link editors of the settings.
#pragma once

#include "core/result.h"

// A barcode scanner set on the second serial port ("brcom" 51) moves to USB
// (52) on a terminal without serial ports but with USB. The read's result (2)
// when "brcom" is absent, the store's when it moved, else 0.
ResultCode zel_config_fix_barcode_port();
