// The thermal printer device (384 dots per line).
#pragma once

#include "core/result.h"

// Closes the printer device.
ResultCode zel_print_close();

#include <cstdint>

ResultCode zel_print_open();
// Restores the printed-paper counter.
ResultCode zel_printer_set_consumed_roll(uint32_t consumed);
// Waits for a usable printer, showing paper and heat alarms; 0 when it can print.
ResultCode zel_print_checkStatus_and_alarm(uint8_t mode);
