// The reader of a host answer's additional amounts (ISO 8583 field 54,
// 20-byte entries). The input is the field's data. Every balance slot of
// the record is either untouched or holds an entry of its own amount type
// with a terminated account type, currency and amount, the amount being
// its digits without the sign letter.
// max_len: 1024 (a field of 999 bytes)
#include <cstdint>
#include <cstring>

#include "financial/subsidy.h"
#include "fuzz_support.h"

namespace {

constexpr uint8_t kUntouched = 0x5A;

bool untouched(const AdditionalAmount& slot) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&slot);
  for (size_t i = 0; i < sizeof slot; ++i) {
    if (bytes[i] != kUntouched) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32767) return 0;
  fuzz::Block<uint8_t> field(data, size);
  static TransactionRecord record;
  std::memset(record.additional_amounts, kUntouched, sizeof record.additional_amounts);
  const ResultCode result =
      zel_parser_parse_amount_data(field.data(), static_cast<int16_t>(size), &record);
  FUZZ_CHECK(result == ZEL_OK || result == ZEL_GENERIC_FAILURE);
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    const AdditionalAmount& slot = record.additional_amounts[i];
    if (untouched(slot)) continue;
    FUZZ_CHECK(slot.amount_type == ZEL_ADDITIONAL_AMOUNT_TYPES[i]);
    FUZZ_CHECK(slot.account_type[2] == '\0');
    FUZZ_CHECK(slot.currency_code[3] == '\0');
    const size_t digits = strnlen(slot.amount, sizeof slot.amount);
    FUZZ_CHECK(digits == (slot.sign != 0 ? 12u : 13u));
    FUZZ_CHECK(std::strspn(slot.amount, "0123456789") == digits);
    FUZZ_CHECK(slot.sign <= 2);
  }
  return 0;
}
