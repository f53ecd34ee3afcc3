// The channel manager's answer path: the frame read of the receive over a
// link that serves the input, the bitmap correction and the extraction for
// each answer kind, and the field 48 and 96 readers on their own. The first
// input byte picks the request the answer is read against; the rest is an
// answer frame (the seeds are the channel-manager simulator's). Nothing is read
// past the input, the record's texts stay terminated and the counts stay
// within their rooms.
// max_len: 12000 (above the largest message the BCD header announces, 9,999 bytes)
#include <cstdint>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "comm/packet_cm.h"
#include "fuzz_support.h"

namespace {

const uint8_t* g_input = nullptr;
size_t g_left = 0;

ResultCode serve(int32_t, uint8_t* buffer, uint32_t* size, uint32_t, uint8_t) {
  const uint32_t n = static_cast<uint32_t>(*size < g_left ? *size : g_left);
  std::memcpy(buffer, g_input, n);
  g_input += n;
  g_left -= n;
  *size = n;
  return 0;
}

ResultCode up(int32_t, uint32_t) { return 0; }

ResultCode ignore_menu(uint32_t, char* title, const char*, const char*, const char*, uint8_t,
                       int32_t) {
  FUZZ_CHECK(strnlen(title, 64) < 64);
  return 0;
}

template <size_t N>
void check_text(const char (&text)[N]) {
  FUZZ_CHECK(strnlen(text, N) < N);
}

void check_record(const TransactionRecord& r) {
  check_text(r.amount);
  check_text(r.reference_number);
  FUZZ_CHECK(r.merchant_name_length <= sizeof r.merchant_name);
  FUZZ_CHECK(r.merchant_phone_length <= sizeof r.merchant_phone);
  for (const WorkingKey& key : r.working_keys) FUZZ_CHECK(key.length <= sizeof key.key);
  FUZZ_CHECK(r.menu_page_count >= 0 && r.menu_page_count <= 33);
}

// The last request packed, by the function code it left.
constexpr uint16_t kCodes[] = {2065, 2440, 647, 1088, 0};
constexpr uint32_t kTypes[] = {4158, 4159, 4144, 4145, 133};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  zel_packet_cm_set_menu_sink(ignore_menu);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pick = data[0] % (sizeof kTypes / sizeof kTypes[0]);
  const fuzz::Block<uint8_t> input(data + 1, size - 1);
  g_packet_last_function_code = kCodes[pick];

  // The receive without a MAC check (a type the check leaves out), so that
  // the frame, the correction and the extraction all see the input.
  NetworkHandle handle{};
  handle.comm_type = ZEL_COMM_LAN;
  handle.state = ZEL_CONNECT_CONNECTED;
  handle.status = up;
  handle.receive = serve;
  g_input = input.data();
  g_left = input.size();
  auto record = std::make_unique<TransactionRecord>();
  record->type = 133;
  const ResultCode received = zel_packet_receive_cm(&handle, record.get());
  FUZZ_CHECK(received == 0 || received == 173 || received == 190);
  check_record(*record);

  // The message after its two header bytes, corrected and extracted for the
  // picked kind.
  const size_t skip = input.size() >= 2 ? 2 : 0;
  fuzz::Block<uint8_t> message(input.data() + skip, input.size() - skip);
  auto answer = std::make_unique<TransactionRecord>();
  answer->type = kTypes[pick];
  zel_packet_cm_fix_bitmap(message.data(), static_cast<uint32_t>(message.size()), answer.get());
  const ResultCode extracted =
      zel_packet_extract_cm(answer.get(), message.data(), static_cast<uint32_t>(message.size()));
  FUZZ_CHECK(extracted == 0 || extracted == 2);
  check_record(*answer);

  // The readers on the input as a field of each kind.
  for (uint32_t type : {4158u, 4159u, 4144u}) {
    auto fields = std::make_unique<TransactionRecord>();
    fields->type = type;
    g_packet_cm_menu_total = 5;
    g_packet_cm_menu_received = 0;
    const ResultCode read =
        zel_packet_extract_data_field48(input.data(), static_cast<uint32_t>(input.size()), fields.get());
    FUZZ_CHECK(read == 0 || read == 2);
    zel_packet_cm_extract_field96(input.data(), static_cast<uint32_t>(input.size()), fields.get());
    check_record(*fields);
  }
  return 0;
}
