// The receipt template store "tpl.db".
#include "receipt/template.h"

#include "core/pending.h"

ResultCode zel_template_init() { ZEL_PENDING(); }

ResultCode zel_template_destroy() { ZEL_PENDING(); }
