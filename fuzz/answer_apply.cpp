// The host answer check and, for an answer it passes, the answer
// application. The first input byte chooses the transaction type, the
// second the answer's response code (approved or not) and clock flag; the
// rest are patches (2-byte offset, 1-byte length, the bytes) laid over a
// plausible answer record, so that any field of the record can be reached.
// Every text the application writes into the record is terminated.
// max_len: 8192 (a few hundred patches)
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/system.h"
#include "financial/answer.h"
#include "fuzz_support.h"
#include "storage/config.h"
#include "settings/identity.h"

namespace {

constexpr uint32_t kTypes[] = {33,  39,  35,   37,   47,   57,    61,    114,  129,  131,
                               137, 153, 199,  289,  294,  4144,  4147,  4150, 4153, 4157,
                               4158, 8857, 8858, 10649, 12697, 14745, 39321, 25,  64};

void base_answer(TransactionRecord& r, uint32_t type, uint8_t flags) {
  r.type = type;
  r.sequence = 42;
  r.response_code = (flags & 1) != 0 ? 55 : 0;
  r.clock_sync = (flags & 2) != 0 ? 1 : 0;
  r.date_time.year = 2026;
  r.date_time.month = 12;
  r.date_time.day = 26;
  r.date_time.hour = 10;
  std::strcpy(r.amount, "950000");
  std::strcpy(r.terminal_code, "11223344");
  std::strcpy(r.merchant_code, "556677");
  std::strcpy(r.terminal_unique_id, "UID");
  std::strcpy(r.bill_id, "1234567890123");
  r.cardholder_footer_present = (flags & 4) != 0 ? 1 : 0;
  r.cardholder_footer_length = 4;
  r.merchant_info_present = (flags & 8) != 0 ? 1 : 0;
  r.merchant_phone_length = 3;
  r.serial_count = (flags >> 4) & 3;
}

// A text the application wrote is terminated within its field.
template <size_t N>
bool written_terminated(const char (&before)[N], const char (&after)[N]) {
  return std::memcmp(before, after, N) == 0 || strnlen(after, N) < N;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::data_home();
  fuzz::quiet_log();
  fuzz::log_on(false);
  if (zel_config_open() != ZEL_OK) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Codes stored by an earlier input would refuse every later logon.
  for (const char* key : {"tc", "mc", "tculmir", "mculmir", "tui"}) {
    zel_config_set_text("configuration", key, "0");
  }
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  const uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  request->type = type;
  // Keys are not installed: a refused key shows a message for seconds.
  request->dukpt = 1;
  std::strcpy(request->amount, "1000000");
  std::strcpy(request->unit_amount, "100000");
  std::strcpy(request->mobile_number, "09125556789");
  base_answer(*record, type, data[1]);
  auto* bytes = reinterpret_cast<uint8_t*>(record.get());
  for (size_t at = 2; at + 3 <= size;) {
    const size_t offset = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) * 2 % sizeof *record;
    size_t length = data[at + 2];
    at += 3;
    length = std::min({length, size - at, sizeof *record - offset});
    std::memcpy(bytes + offset, data + at, length);
    at += length;
  }
  record->type = type;
  char field[48] = {};
  const ResultCode checked =
      zel_financial_check_response(request.get(), record.get(), field, sizeof field);
  FUZZ_CHECK(checked == ZEL_OK || (checked == ZEL_UNPACK_FAILED && field[0] != '\0'));
  if (checked != ZEL_OK) return 0;
  auto before = std::make_unique<TransactionRecord>(*record);
  zel_financial_use_response(request.get(), record.get());
  FUZZ_CHECK(written_terminated(before->amount, record->amount));
  FUZZ_CHECK(written_terminated(before->real_amount, record->real_amount));
  FUZZ_CHECK(written_terminated(before->masked_card, record->masked_card));
  FUZZ_CHECK(written_terminated(before->mobile_number, record->mobile_number));
  FUZZ_CHECK(written_terminated(before->single_evoucher_amount, record->single_evoucher_amount));
  for (uint32_t i = 0; i < ZEL_ADDITIONAL_AMOUNT_SLOTS; ++i) {
    FUZZ_CHECK(written_terminated(before->additional_amounts[i].amount,
                                  record->additional_amounts[i].amount));
  }
  return 0;
}
