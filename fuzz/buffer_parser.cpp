// The buffer parser's readers, driven by the input: byte 0 counts the
// operations, each a record of three bytes (reader, argument a, argument
// b) that picks the reader, its separator, counts, sizes, base or mask;
// the bytes after the records are the buffer read. The buffer and every
// output are heap blocks of exactly the size the reader is told.
// max_len: 70000 (a cash-register body of 66,560 bytes and the records)
#include <cstdint>
#include <cstring>

#include "core/parser.h"
#include "fuzz_support.h"

namespace {

constexpr uint16_t kBases[] = {10, 16, 8, 2, 0, 36, 1, 37};

enum Reader : uint8_t {
  kReadBuffer,
  kReadSeparated,
  kReadSeparatedAny,
  kReadSeparatedEnd,
  kReadReverse,
  kReadEndMaxLength,
  kReadInteger,
  kReadNumberSeparated,
  kReadNumberFixed,
  kReadNumber,
  kReadDateTime,
  kSkipWhitespace,
  kSeek,   // moves the offset anywhere up to a few bytes past the total
  kReaders,
};

struct Cursor {
  const uint8_t* buffer;
  uint32_t offset;
  uint32_t total;
};

// A text field read into out_size bytes: terminated, its length stored.
void check_field(ResultCode result, const fuzz::Block<char>& out, uint32_t length) {
  if (result != ZEL_OK) return;
  FUZZ_CHECK(length < out.size());
  FUZZ_CHECK(out[length] == '\0');
  FUZZ_CHECK(std::strlen(out.data()) <= length);
}

ResultCode run(Cursor& c, uint8_t reader, uint8_t a, uint8_t b) {
  const uint16_t base = kBases[b % (sizeof kBases / sizeof kBases[0])];
  uint32_t number = 0;
  uint32_t length = 0;
  switch (reader) {
    case kReadBuffer: {
      fuzz::Block<uint8_t> out(b + (a & 1u));
      return zel_parser_read_buffer(c.buffer, &c.offset, c.total, out.data(), b, a & 1u);
    }
    case kReadSeparated: {
      fuzz::Block<char> out(b);
      const ResultCode result =
          zel_parser_read_seperated(c.buffer, &c.offset, c.total, a, out.data(), b, &length);
      check_field(result, out, length);
      return result;
    }
    case kReadSeparatedAny: {
      fuzz::Block<char> out(b);
      const ResultCode result =
          zel_parser_read_separated_any(c.buffer, &c.offset, c.total, out.data(), b, &length);
      check_field(result, out, length);
      return result;
    }
    case kReadSeparatedEnd: {
      fuzz::Block<char> out(b + 1u);
      const ResultCode result =
          zel_parser_read_seperated_end(c.buffer, &c.offset, c.total, a, out.data(), &length, b);
      if (result == ZEL_OK) FUZZ_CHECK(length <= b);
      check_field(result, out, length);
      return result;
    }
    case kReadReverse: {
      fuzz::Block<uint8_t> out(b);
      return zel_parser_read_reverse(c.buffer, &c.offset, c.total, out.data(), b);
    }
    case kReadEndMaxLength: {
      fuzz::Block<uint8_t> out(b + (a & 1u));
      return zel_parser_read_end_max_length(c.buffer, &c.offset, c.total, out.data(), b, a & 1u);
    }
    case kReadInteger:
      return zel_parser_read_integer(c.buffer, &c.offset, c.total, &number, b % 8u);
    case kReadNumberSeparated:
      return zel_parser_read_number_seperated(c.buffer, &c.offset, c.total, a, &number, base);
    case kReadNumberFixed:
      return zel_parser_read_number_fixed(c.buffer, &c.offset, c.total, a % 24u, &number, base);
    case kReadNumber:
      return zel_parser_read_number(c.buffer, &c.offset, c.total, &number, base);
    case kReadDateTime: {
      DateTimeRecord record{};
      return zel_parser_read_date_time(c.buffer, &c.offset, c.total, &record, b);
    }
    case kSkipWhitespace:
      return zel_parser_skip_whitespace(c.buffer, &c.offset, c.total);
    default:
      c.offset = ((static_cast<uint32_t>(a) << 8) | b) % (c.total + 5u);
      return ZEL_OK;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t records = data[0] < (size - 1) / 3 ? data[0] : (size - 1) / 3;
  const uint8_t* program = data + 1;
  const size_t start = 1 + 3 * records;
  // The buffer as a block of its own, so that a read past its total is seen.
  const fuzz::Block<uint8_t> buffer(data + start, size - start);
  Cursor cursor{buffer.data(), 0, static_cast<uint32_t>(buffer.size())};
  for (size_t i = 0; i < records; ++i) {
    const uint8_t reader = program[3 * i] % kReaders;
    const uint32_t before = cursor.offset;
    const ResultCode result = run(cursor, reader, program[3 * i + 1], program[3 * i + 2]);
    if (reader == kSeek) continue;
    if (result != ZEL_OK) {
      // A failed read leaves the offset where it was.
      FUZZ_CHECK(cursor.offset == before);
    } else {
      // A read moves forward and never past the total.
      FUZZ_CHECK(cursor.offset >= before);
      FUZZ_CHECK(cursor.offset <= cursor.total || cursor.offset == before);
    }
  }
  return 0;
}
