// The common dialogs.
#include "ui/dialog.h"

#include "core/pending.h"

// Each dialog call goes straight to the pending marker, its arguments unread.
ResultCode zel_widget_message(const char*, const char*, uint8_t) { ZEL_PENDING(); }

ResultCode zel_widget_refresh_icons() { ZEL_PENDING(); }
