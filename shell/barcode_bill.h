// Bills scanned at the idle page: the scan's bill and payment ids become a
// bill payment through the card reader, the logon check and the engine.
#pragma once

#include <cstdint>

#include "core/result.h"

// Reads a scanned bill and pays it; 0 when a payment ran.
ResultCode zel_barcode_handle_bill(uint32_t timeout_ms, uint16_t min_len, uint16_t max_len);
// The bill payment: id checks, card, logon and the engine; its result.
ResultCode zel_barcode_do_transaction(const char* bill_id, const char* payment_id);
