// The host exchange: connection wait, numbering, send, receive and the
// post-receive step of one request.
#include "financial/exchange.h"

#include "core/pending.h"

ResultCode zel_financial_send(NetworkHandle*, TransactionRequest*, TransactionRecord*) {
  ZEL_PENDING();
}

ResultCode zel_financial_send_receive(NetworkHandle*, TransactionRequest*, TransactionRecord*,
                                      uint8_t*) {
  ZEL_PENDING();
}

void zel_financial_wait_connect() {}

uint32_t zel_financial_receive(void*) { return 1; }

ResultCode zel_financial_receive_background(NetworkHandle*, TransactionRequest*,
                                            TransactionRecord*) {
  ZEL_PENDING();
}

ResultCode zel_financial_receive_direct(NetworkHandle*, TransactionRequest*, TransactionRecord*) {
  ZEL_PENDING();
}

ResultCode zel_financial_post_receive(TransactionRequest*, TransactionRecord*,
                                      const TransactionRecord*, ResultCode) {
  ZEL_PENDING();
}

ResultCode zel_financial_set_final_info(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_financial_save_timing(const TransactionRecord*) { ZEL_PENDING(); }

void zel_financial_format_timing(uint32_t, uint32_t, uint32_t, char* text, size_t size) {
  if (size > 0) text[0] = '\0';
}

void zel_financial_exchange_reset_state() {}
