// The common dialogs.
#include "ui/dialogs.h"

#include "core/pending.h"

ResultCode zel_widget_message(const char*, const char*, uint8_t) { ZEL_PENDING(); }
