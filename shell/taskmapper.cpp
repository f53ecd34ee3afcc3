// The task mapper: a menu item to an operation.
#include "shell/taskmapper.h"

#include "core/pending.h"

ResultCode zel_taskmapper_logon(uint32_t, uint32_t, NetworkHandle*) { ZEL_PENDING(); }

ResultCode zel_taskmapper_display_config() { ZEL_PENDING(); }

ResultCode zel_taskmapper_transaction(uint32_t) { ZEL_PENDING(); }
