// The link to an external pin pad.
#include "security/pinpad.h"

#include "core/pending.h"

ResultCode zel_pinpad_Status(uint8_t*, char*, size_t, char*, size_t, uint32_t) { ZEL_PENDING(); }

uint8_t zel_pinpad_is_active() { ZEL_PENDING_QUERY(); }

ResultCode zel_pinpad_InjectDK(uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_InjectWK(const uint8_t*, uint32_t, uint8_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_SetEncoding(uint8_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_Cancel(uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_show_message(const char*, const char*, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_key_exists(uint8_t*, uint8_t, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_GetPinBlock(uint8_t, uint8_t, const char*, const char*, uint8_t*, uint32_t) {
  ZEL_PENDING();
}

uint8_t zel_pinpad_is_ready() { ZEL_PENDING_QUERY(); }

ResultCode zel_pinpad_handle_key(uint8_t*, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_list_files(PinpadFileRecord*, uint32_t, uint32_t*, uint32_t) {
  ZEL_PENDING();
}

ResultCode zel_pinpad_update(const char*, const char*, uint32_t) { ZEL_PENDING(); }

ResultCode zel_pinpad_init() { ZEL_PENDING(); }

ResultCode zel_pinpad_close() { ZEL_PENDING(); }

ResultCode zel_pinpad_reload() { ZEL_PENDING(); }
