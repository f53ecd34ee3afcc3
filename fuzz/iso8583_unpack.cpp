// The ISO 8583 unpacker with both definition sets, and the payment switch's
// answer extraction with its two list readers. Every present field is read
// to its last byte and its NUL; a VORISO message read whole packs back to
// the same bytes; the record's texts stay terminated.
// max_len: 70000 (above the largest message a 2-byte length announces, 65,535 bytes)
#include <cstdint>
#include <cstring>
#include <memory>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"
#include "comm/voriso_extract.h"
#include "fuzz_support.h"

namespace {

void read_fields(const ZEL_ISO8583_MESSAGE& message) {
  uint32_t sum = 0;
  for (uint32_t field = 0; field < ZEL_ISO8583_FIELDS; ++field) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    const bool present = ZEL_ISO8583_MSG_GetField_Bin(field, &message, &bytes, &length) == 0;
    FUZZ_CHECK(present == (ZEL_ISO8583_MSG_HaveField(field, &message) == 1));
    if (!present) continue;
    for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
    FUZZ_CHECK(bytes[length] == 0);
  }
  volatile uint32_t keep = sum;
  (void)keep;
}

// True when every field the bitmap marked was read.
bool read_whole(const ZEL_ISO8583_MESSAGE& message) {
  for (const ZEL_ISO8583_FIELD& slot : message.fields) {
    if (slot.length != 0 && slot.data == nullptr) return false;
  }
  return true;
}

void unpack_with(const ZEL_ISO8583_FIELD_TABLE& handler, const fuzz::Block<uint8_t>& input,
                 bool repack) {
  auto message = std::make_unique<ZEL_ISO8583_MESSAGE>();
  ZEL_ISO8583_MSG_Init(nullptr, 0, message.get());
  const uint32_t result =
      ZEL_ISO8583_MSG_Unpack(&handler, input.data(), static_cast<uint32_t>(input.size()), message.get());
  FUZZ_CHECK(result == 0 || result == 1);
  read_fields(*message);
  ZEL_ISO8583_MSG_Dump(0, &handler, message.get());
  // The bitmap's first bit is not read, so it goes back as 0.
  if (repack && result == 0 && input.size() > 6 && read_whole(*message)) {
    fuzz::Block<uint8_t> expected(input.data(), input.size());
    expected[1] &= 0x7F;
    fuzz::Block<uint8_t> output(input.size());
    uint32_t size = 0;
    FUZZ_CHECK(ZEL_ISO8583_MSG_Pack(&handler, message.get(), output.data(),
                                    static_cast<uint32_t>(output.size()), &size) == 0);
    FUZZ_CHECK(size == input.size());
    FUZZ_CHECK(std::memcmp(output.data(), expected.data(), size) == 0);
  }
  ZEL_ISO8583_MSG_Free(message.get());
}

template <size_t N>
void check_text(const char (&text)[N]) {
  FUZZ_CHECK(strnlen(text, N) < N);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Block<uint8_t> input(data, size);
  ZEL_ISO8583_FIELD_TABLE voriso;
  ZEL_ISO8583_DEFS_voriso_GetHandler(&voriso);
  ZEL_ISO8583_FIELD_TABLE cm;
  ZEL_ISO8583_DEFS_CM_GetHandler(&cm);
  unpack_with(voriso, input, true);
  unpack_with(cm, input, false);

  auto record = std::make_unique<TransactionRecord>();
  const ResultCode extracted = zel_packet_extract(record.get(), input.data(), static_cast<uint32_t>(size));
  FUZZ_CHECK(extracted == ZEL_OK || extracted == ZEL_FAILURE);
  check_text(record->terminal_code);
  check_text(record->terminal_unique_id);
  check_text(record->merchant_code);
  check_text(record->amount);
  check_text(record->reference_number);
  check_text(record->company_name);
  check_text(record->oil_number);
  check_text(record->carried_text);
  check_text(record->invoice_number);
  check_text(record->ticket_text);
  FUZZ_CHECK(record->serial_count <= ZEL_EVOUCHERS);
  FUZZ_CHECK(record->recent_transactions.count <= ZEL_RECENT_TRANSACTIONS);

  // The list readers on the input split in two, as fields 37 and 38.
  const size_t half = size / 2;
  const fuzz::Block<uint8_t> field37(input.data(), half);
  const fuzz::Block<uint8_t> field38(input.data() + half, size - half);
  auto vouchers = std::make_unique<TransactionRecord>();
  const ResultCode listed = zel_packet_extract_evoucher_info(
      vouchers.get(), field37.data(), static_cast<uint32_t>(field37.size()), field38.data(),
      static_cast<uint32_t>(field38.size()));
  FUZZ_CHECK(listed == ZEL_OK || listed == ZEL_FAILURE || listed == ZEL_GENERIC_FAILURE);
  FUZZ_CHECK(vouchers->serial_count <= ZEL_EVOUCHERS);
  for (uint32_t i = 0; i < ZEL_EVOUCHERS; ++i) {
    FUZZ_CHECK(vouchers->evoucher_serial_lengths[i] <= 33 && vouchers->evoucher_pin_lengths[i] <= 33);
  }

  RecentTransactions report;
  const auto length = static_cast<int16_t>(size < 32767 ? size : 32767);
  zel_packet_extract_transaction_report(&report, input.data(), length);
  FUZZ_CHECK(report.count <= ZEL_RECENT_TRANSACTIONS);
  for (const RecentTransactionEntry& entry : report.entries) {
    FUZZ_CHECK(entry.description_length >= 0 && entry.description_length <= 33);
  }
  return 0;
}
