// The widget toolkit.
#include "ui/widget.h"

#include "core/pending.h"

ResultCode zel_widget_wait_message(const char*, const char*) { ZEL_PENDING(); }

ResultCode zel_widget_clear_wait_message() { ZEL_PENDING(); }
