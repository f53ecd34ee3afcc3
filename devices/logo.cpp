// The receipt logos.
#include "devices/logo.h"

#include "core/pending.h"

ResultCode zel_logo_init() { ZEL_PENDING(); }
