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
// Asks whether to show or print the configuration report and does it; 2
// when the choice is cancelled.
ResultCode zel_receipt_show_or_print_config();
// Prints the template footer.
ResultCode zel_receipt_printFooter(uint8_t first, uint8_t second, uint8_t third);
