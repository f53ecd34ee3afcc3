// The channel manager's packet driver (CM flavour of ISO 8583).
#include "comm/packet_cm.h"

#include "core/pending.h"

ResultCode zel_packet_fill_cm(const TransactionRequest*, uint8_t*, uint32_t, uint32_t*,
                              NetworkHandle*) {
  ZEL_PENDING();
}

ResultCode zel_packet_extract_cm(TransactionRecord*, const uint8_t*, uint32_t) { ZEL_PENDING(); }

ResultCode zel_packet_check_cm(const uint8_t*, uint16_t) { ZEL_PENDING(); }

ResultCode zel_packet_send_cm(NetworkHandle*, const TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_packet_receive_cm(NetworkHandle*, TransactionRecord*) { ZEL_PENDING(); }

ResultCode zel_packet_validate_cm(const TransactionRequest*, const TransactionRecord*) {
  ZEL_PENDING();
}
