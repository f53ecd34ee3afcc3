// The thermal printer device.
#include "devices/printer.h"

#include "core/pending.h"

ResultCode zel_print_close() { ZEL_PENDING(); }

ResultCode zel_print_open() { ZEL_PENDING(); }

ResultCode zel_printer_set_consumed_roll(uint32_t) { ZEL_PENDING(); }

ResultCode zel_print_checkStatus_and_alarm(uint8_t) { ZEL_PENDING(); }
