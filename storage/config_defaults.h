// The configuration defaults: every key with its default value, added at every
// start without overwriting, and the terminal record loaded from them.
#pragma once

#include "core/result.h"

ResultCode zel_config_init_pos_configuration();
