// Start-up and release of the application's resources.
#include "shell/init.h"

#include "core/pending.h"

ResultCode zel_init_free_all_resources() { ZEL_PENDING(); }
