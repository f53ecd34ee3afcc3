// The invoice list.
#include "services/dalvet.h"

#include "core/pending.h"

ResultCode zel_dalvet_create_request(TransactionRequest*) { ZEL_PENDING(); }

ResultCode zel_dalvet_parse_response(const dalvet::InvoiceResponse*, const TransactionRecord*,
                                     TransactionRecord*, uint32_t, uint32_t*) {
  ZEL_PENDING();
}
