// The configuration defaults.
#include "storage/config_defaults.h"

#include "core/pending.h"

ResultCode zel_config_init_pos_configuration() { ZEL_PENDING(); }
