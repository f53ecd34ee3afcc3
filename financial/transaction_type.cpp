// Transaction types of the financial engine.
#include "financial/transaction_type.h"

#include "core/pending.h"

namespace {

ResultCode phrase_table_pending() { ZEL_PENDING(); }

}  // namespace

const char* zel_financial_get_type_phrase(uint32_t) {
  phrase_table_pending();
  return "null";
}
