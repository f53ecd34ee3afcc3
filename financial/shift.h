// Work shifts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Open "shift.db" and load the current shift into pos_config.
ResultCode zel_shift_open();
ResultCode zel_shift_init();
// The number of the current shift.
uint32_t zel_shift_get_currentshift_number();
// Closes the current shift and opens the next.
ResultCode zel_shift_add();
// 1 when today differs from the current shift's start date.
uint8_t zel_shift_is_newday();
// Shows the current shift's number, start date and start time.
ResultCode zel_shift_show_info();
// Prints the transaction report of the current shift.
ResultCode zel_shift_print_currentshiftreport();
// Prints the transaction table of a shift; "etelaat mojood nist" when there
// is none.
ResultCode zel_shift_print_report(uint32_t number);
