// The barcode scanner.
#include "devices/barcode.h"

#include "core/pending.h"

uint8_t zel_barcode_is_active() { ZEL_PENDING_QUERY(); }

uint8_t zel_barcode_is_ready() { ZEL_PENDING_QUERY(); }

ResultCode zel_barcode_handle_kalabarg(uint32_t, char*, size_t, void*, uint16_t, uint16_t) {
  ZEL_PENDING();
}

ResultCode zel_barcode_init() { ZEL_PENDING(); }

ResultCode zel_barcode_handle_bill(uint32_t, uint16_t, uint16_t) { ZEL_PENDING(); }

ResultCode zel_barcode_flush_rx_tx() { ZEL_PENDING(); }

ResultCode zel_barcode_reload() { ZEL_PENDING(); }
