// The channel manager's packet driver (CM flavour of ISO 8583), which
// carries the transaction types 4144 to 4159.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

// Packs the request into `size` bytes of buffer and sets *length to the
// packed size; the packer's result. The handle is not used: the argument
// gives this fill the shape of the payment switch's, so that both sets fit
// the request's slots.
ResultCode zel_packet_fill_cm(const TransactionRequest* request, uint8_t* buffer, uint32_t size,
                              uint32_t* length, NetworkHandle* handle);
// Copies the fields of an answer into the record; 0.
ResultCode zel_packet_extract_cm(TransactionRecord* response, const uint8_t* bytes,
                                 uint32_t length);
// 0 when the last 8 bytes of the message are the MAC of the bytes before
// them, else 2 (also for a message of 7 bytes or fewer).
ResultCode zel_packet_check_cm(const uint8_t* message, uint16_t length);
// As zel_packet_send with the channel manager's fill and header.
ResultCode zel_packet_send_cm(NetworkHandle* handle, const TransactionRequest* request);
// As zel_packet_receive with the channel manager's check and extraction.
ResultCode zel_packet_receive_cm(NetworkHandle* handle, TransactionRecord* response);
// 0 when the answer belongs to the request, else 2.
ResultCode zel_packet_validate_cm(const TransactionRequest* request,
                                  const TransactionRecord* response);
