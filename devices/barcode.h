// The barcode scanner on a peripheral channel ("brcom"): a serial line, or
// USB where the scanner types its code as a key series. Enabled by local
// "brstatus". Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

uint8_t zel_barcode_is_active();   // 1 when the scanner's channel is open
// 1 when a scan waits: input on the serial line, or a key series the key
// poll stored from a USB scanner.
uint8_t zel_barcode_is_ready();
// One scan of min_len to max_len characters into `code` (size bytes).
ResultCode zel_barcode_handle_kalabarg(uint32_t timeout_ms, char* code, size_t size, void* unused,
                                       uint16_t min_len, uint16_t max_len);

// 2 when the scanner is not enabled, 231 when its channel cannot be opened.
ResultCode zel_barcode_init();
ResultCode zel_barcode_close();
// Reads up to 26 bytes of a scan into the module's buffer.
ResultCode zel_barcode_read(uint32_t timeout_ms);
// One scan: 0 when min_len to max_len characters came (every non-digit
// becomes NUL), else 2 with the pending input dropped.
ResultCode zel_barcode_handle_request(uint32_t timeout_ms, uint16_t min_len, uint16_t max_len);
ResultCode zel_barcode_flush_rx_tx();
// Drops pending input from the scanner (its output stays).
ResultCode zel_barcode_flush_rx();
// Closes and reopens the scanner's channel after its settings changed.
ResultCode zel_barcode_reload();

// The last scan and its length.
const uint8_t* zel_barcode_buffer(uint32_t* length);
// The module closed and cleared, for tests.
void zel_barcode_reset_state();
