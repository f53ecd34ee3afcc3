// The payment switch's answer receive: frame header and length checks, the
// MAC check and the extraction, fed from a stream that stands for the
// connection. The first input byte chooses the handle's NII (bit 0) and
// whether the answer's type is one whose MAC is checked (bit 1); the rest is
// what the connection delivers, in pieces of any size.
// max_len: 70000 (above the largest message a 2-byte length announces, 65,535 bytes)
#include <cstdint>
#include <cstring>
#include <memory>

#include "comm/network.h"
#include "comm/packet.h"
#include "fuzz_support.h"

namespace {

struct Stream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
};
Stream g_stream;

// Delivers up to the bytes asked for; an empty stream reads as a closed
// connection.
ResultCode stream_receive(int32_t, uint8_t* buffer, uint32_t* size, uint32_t, uint8_t) {
  const size_t left = g_stream.size - g_stream.at;
  if (left == 0) {
    *size = 0;
    return ZEL_RECEIVE_FAILED;
  }
  const size_t count = *size < left ? *size : left;
  std::memcpy(buffer, g_stream.data + g_stream.at, count);
  g_stream.at += count;
  *size = static_cast<uint32_t>(count);
  return ZEL_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::data_home();
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fuzz::Block<uint8_t> input(data + 1, size - 1);
  g_stream = {input.data(), input.size(), 0};
  auto handle = std::make_unique<NetworkHandle>();
  handle->comm_type = ZEL_COMM_LAN;
  handle->nii = (data[0] & 1) != 0 ? 3 : 0;
  handle->receive = stream_receive;
  auto record = std::make_unique<TransactionRecord>();
  record->type = (data[0] & 2) != 0 ? 33 : 133;
  record->sequence = 7;
  record->network_type = ZEL_COMM_LAN;
  const ResultCode result = zel_packet_receive(handle.get(), record.get());
  FUZZ_CHECK(result == ZEL_OK || result == ZEL_RECEIVE_FAILED || result == ZEL_MAC_CHECK_FAILED ||
             result == ZEL_UNPACK_FAILED);
  FUZZ_CHECK(g_stream.at <= g_stream.size);
  if (result == ZEL_RECEIVE_FAILED) FUZZ_CHECK(record->sequence == 7 && record->response_code == 0);
  if (result == ZEL_MAC_CHECK_FAILED) FUZZ_CHECK(record->response_code == ZEL_RESPONSE_LOGON_NEEDED);
  FUZZ_CHECK(strnlen(record->amount, sizeof record->amount) < sizeof record->amount);
  FUZZ_CHECK(strnlen(record->terminal_unique_id, sizeof record->terminal_unique_id) <
             sizeof record->terminal_unique_id);
  return 0;
}
