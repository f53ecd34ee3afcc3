// The USB device port towards a service PC.
#include "comm/usb.h"

#include "core/pending.h"

ResultCode zel_usb_Open() { ZEL_PENDING(); }

ResultCode zel_usb_Close() { ZEL_PENDING(); }

ResultCode zel_usb_Write(const uint8_t*, uint32_t) { ZEL_PENDING(); }
