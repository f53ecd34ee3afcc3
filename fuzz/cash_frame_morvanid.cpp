// The cash-register frame reader in the morvanid framing: 16-byte header,
// data, SHA-1 trailer. Byte 0 holds switches, the rest is the bytes the
// register sends. With bit 0 set, every whole frame of the stream gets its
// right trailer before it is read, so that the reader's work after the
// digest check is reached too; without it the trailers stand as they came.
// Bit 1 turns the log on, and with it the hex dump of every frame read,
// which costs more than the rest of the read.
// max_len: 140000 (two frames of the largest body, 66,560 bytes, with header and trailer)
#include <cstdint>
#include <vector>

#include "cash_support.h"
#include "core/parser.h"

namespace {

void seal(std::vector<uint8_t>& stream) {
  size_t start = 0;
  while (stream.size() - start >= ZEL_CASH_HEADER_SIZE) {
    uint32_t offset = 0;
    uint32_t length = 0;
    zel_parser_read_integer(stream.data() + start, &offset, ZEL_CASH_HEADER_SIZE, &length, 4);
    if (length > ZEL_CASH_DATA_SIZE) return;
    const size_t covered = ZEL_CASH_HEADER_SIZE + length;
    if (stream.size() - start < covered + ZEL_CASH_DIGEST_SIZE) return;
    zel_cash_digest(stream.data() + start, static_cast<uint16_t>(covered),
                    stream.data() + start + covered);
    start += covered + ZEL_CASH_DIGEST_SIZE;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> stream(data + 1, data + size);
  if (data[0] & 1u) seal(stream);
  fuzz::log_on((data[0] & 2u) != 0);
  fuzz::read_frames(ZEL_CASH_MORVANID, stream.data(), stream.size());
  return 0;
}
