// Receipt printing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Opens the receipt template named by "receipt".
ResultCode zel_receipt_init();
ResultCode zel_receipt_print_remaining_evouchers();
// Reprints the last transaction's receipt when it was not printed.
ResultCode zel_receipt_print_unprinted();
// The configuration report on screen as a scrollable view.
ResultCode zel_receipt_show_config();
