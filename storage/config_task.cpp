// The settings dispatcher: one settings item number to its editor.
#include "storage/config_task.h"

#include "core/pending.h"

ResultCode zel_config_task_get_config(uint32_t) { ZEL_PENDING(); }
