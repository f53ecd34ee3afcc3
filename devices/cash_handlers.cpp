// The cash register's requests served on the terminal.
#include "devices/cash_handlers.h"

#include "core/pending.h"

ResultCode zel_cash_handle_status(uint32_t) { ZEL_PENDING(); }

ResultCode zel_cash_handle_notification(uint32_t) { ZEL_PENDING(); }

ResultCode zel_cash_handle_action(uint32_t) { ZEL_PENDING(); }
