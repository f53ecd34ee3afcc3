// Timed host notices.
#include "shell/notification.h"

#include "core/pending.h"

ResultCode zel_notification_do() { ZEL_PENDING_QUERY(); }
