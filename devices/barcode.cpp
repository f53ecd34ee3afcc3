// The barcode scanner.
#include "devices/barcode.h"

#include "core/pending.h"

uint8_t zel_barcode_is_active() { ZEL_PENDING(); }

uint8_t zel_barcode_is_ready() { ZEL_PENDING(); }

ResultCode zel_barcode_handle_kalabarg(uint32_t, char*, size_t, void*, uint16_t, uint16_t) {
  ZEL_PENDING();
}
