// The barcode scanner on a peripheral channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

uint8_t zel_barcode_is_active();   // 1 when the scanner's channel is open
uint8_t zel_barcode_is_ready();    // 1 when the channel has input
// One scan of min_len to max_len characters into `code` (size bytes).
ResultCode zel_barcode_handle_kalabarg(uint32_t timeout_ms, char* code, size_t size, void* unused,
                                       uint16_t min_len, uint16_t max_len);

ResultCode zel_barcode_init();
// Reads a scanned bill and pays it; 0 when a payment ran.
ResultCode zel_barcode_handle_bill(uint32_t timeout_ms, uint16_t min_len, uint16_t max_len);
ResultCode zel_barcode_flush_rx_tx();
// Closes and reopens the scanner's channel after its settings changed.
ResultCode zel_barcode_reload();
