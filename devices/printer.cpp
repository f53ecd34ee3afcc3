// The thermal printer device.
#include "devices/printer.h"

#include "core/pending.h"

ResultCode zel_print_close() { ZEL_PENDING(); }
