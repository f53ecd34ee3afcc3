// Metro QR ticket purchase.
#include "services/shahr_ticket.h"

#include "core/pending.h"

ResultCode zel_shahr_ticket_buy_qr(NetworkHandle*, uint32_t, uint32_t, MagCardData*) {
  ZEL_PENDING();
}
