// The widget toolkit.
#include "ui/widget.h"

#include "core/pending.h"

ResultCode zel_widget_wait_message(const char*, const char*) { ZEL_PENDING(); }

ResultCode zel_widget_clear_wait_message() { ZEL_PENDING(); }

ResultCode zel_widget_message_timeout(const char*, const char*, uint8_t, uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_confirm_ex(const char*, const char*, uint8_t*, uint8_t, uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_widget_key_event(uint8_t*) { ZEL_PENDING(); }

ResultCode zel_widget_clear_key() { ZEL_PENDING(); }
