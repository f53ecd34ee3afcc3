// Transaction types of the financial engine.
#include "financial/transaction_type.h"

#include "core/pending.h"

namespace {

constexpr uint32_t kUlmir2Types[] = {114, 193, 195, 199, 201, 209, 217, 231, 233, 289};
constexpr uint32_t kFirstChannelManagerType = 4144;
constexpr uint32_t kLastChannelManagerType = 4159;

ResultCode phrase_table_pending() { ZEL_PENDING(); }

}  // namespace

const char* zel_financial_get_type_phrase(uint32_t) {
  phrase_table_pending();
  return "null";
}

uint8_t zel_transaction_use_ulmir2(uint32_t type) {
  for (const uint32_t listed : kUlmir2Types) {
    if (listed == type) return 1;
  }
  return 0;
}

uint8_t zel_transaction_use_channel_manager(uint32_t type) {
  return type >= kFirstChannelManagerType && type <= kLastChannelManagerType ? 1 : 0;
}
