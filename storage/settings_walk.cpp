// The all-settings walk.
#include "storage/settings_walk.h"

#include "core/pending.h"

ResultCode zel_config_task_get_all_config() { ZEL_PENDING(); }
