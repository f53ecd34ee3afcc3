// The payment switch's packet driver (VORISO flavour of ISO 8583).
#include "comm/packet.h"

#include "core/pending.h"

ResultCode zel_packet_fill(const TransactionRequest*, uint8_t*, uint32_t, uint32_t*,
                           NetworkHandle*) {
  ZEL_PENDING();
}

// zel_packet_extract is comm/voriso_extract.cpp's.

ResultCode zel_packet_check(const uint8_t*, uint16_t) { ZEL_PENDING(); }

ResultCode zel_packet_send(NetworkHandle*, const TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_packet_receive(NetworkHandle*, TransactionRecord*) { ZEL_PENDING(); }

ResultCode zel_packet_validate(const TransactionRequest*, const TransactionRecord*) {
  ZEL_PENDING();
}
