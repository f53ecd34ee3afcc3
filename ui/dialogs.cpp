// Common dialogs.
#include "ui/dialogs.h"

#include "core/pending.h"

ResultCode zel_widget_message(const char*, const char*, MessageKind) { ZEL_PENDING(); }

ResultCode zel_widget_refresh_icons() { ZEL_PENDING(); }
