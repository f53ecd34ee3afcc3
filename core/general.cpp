// General byte and number routines shared by the key, MAC, digest, receipt
// and network code. Byte order is always spelled out byte by byte, so the
// results do not depend on the processor.
#include "core/general.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"

namespace {

// 16 zero-padded decimal digits of value modulo 10^16, no NUL.
void write_16_digits(uint64_t value, char* target) {
  // Works from the last digit to the first; whatever is left of value after 16 digits is dropped.
  for (int place = 15; place >= 0; --place) {
    target[place] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

uint64_t big_endian_value(const uint8_t* bytes, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return value;
}

void convert_reader_key(const uint8_t key[6], uint8_t target[12]) {
  for (int i = 0; i < 6; ++i) {
    const uint8_t high = static_cast<uint8_t>(key[i] >> 4);
    const uint8_t low = static_cast<uint8_t>(key[i] & 0x0F);
    // The low half keeps the nibble and the high half holds its complement: the key byte A5
    // becomes 5A, then A5.
    target[2 * i] = static_cast<uint8_t>((15 - high) * 16 + high);
    target[2 * i + 1] = static_cast<uint8_t>((15 - low) * 16 + low);
  }
}

}  // namespace

void zel_general_xor(uint8_t* target, const uint8_t* source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) target[i] ^= source[i];
}

void zel_general_and(uint8_t* target, const uint8_t* source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) target[i] &= source[i];
}

void zel_general_or(uint8_t* target, const uint8_t* source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) target[i] |= source[i];
}

void zel_general_not(uint8_t* buffer, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

uint8_t zel_general_LRC(const uint8_t* buffer, uint32_t n) {
  uint8_t check = 0;
  for (uint32_t i = 0; i < n; ++i) check ^= buffer[i];
  return check;
}

void zel_general_roll_array(uint8_t* buffer, uint32_t n, int32_t k) {
  // Must come first, since the remainder below would divide by zero.
  if (n == 0) return;
  const int64_t size = n;
  // The C++ remainder takes the sign of k, so size is added before the second remainder: n = 8 and
  // k = -3 give 5. The 64-bit size keeps the arithmetic signed.
  const uint32_t shift = static_cast<uint32_t>(((k % size) + size) % size);
  if (shift == 0) return;
  // Rotating right by shift brings byte n - shift to the front.
  std::rotate(buffer, buffer + (n - shift), buffer + n);
}

void zel_general_PadData(const uint8_t* source, uint8_t* target, uint32_t length, uint32_t total) {
  // memmove allows the buffers to overlap, so a block can be padded in place.
  std::memmove(target, source, length);
  if (total > length) std::memset(target + length, 0, total - length);
}

uint32_t zel_general_max(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t zel_general_min(uint32_t a, uint32_t b) { return a < b ? a : b; }

void zel_general_ItoByteArray(int32_t value, uint8_t* target, uint32_t n) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t from_right = n - 1 - i;
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. The sign is not
    // extended: -1 in 6 bytes is 00 00 FF FF FF FF.
    target[i] = from_right < 4 ? static_cast<uint8_t>(bits >> (8 * from_right)) : 0;
  }
}

void zel_general_ItoByteArray_reverse(int32_t value, uint8_t* target, uint32_t n) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // The value 0x1234 in 3 bytes gives 34 12 00.
  for (uint32_t i = 0; i < n; ++i) target[i] = i < 4 ? static_cast<uint8_t>(bits >> (8 * i)) : 0;
}

void zel_general_ulong_to_bytearray(uint32_t value, uint8_t target[4]) {
  for (int i = 0; i < 4; ++i) target[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

uint32_t zel_general_bytearray_to_int(const uint8_t* bytes, uint32_t n) {
  // The cast keeps the low 32 bits, which are the last four bytes of the array.
  return static_cast<uint32_t>(big_endian_value(bytes, n));
}

uint32_t zel_general_bytearray_to_int_rev(const uint8_t* bytes, uint32_t n) {
  uint32_t value = 0;
  // Goes from the last byte to the first, so bytes past the fourth are shifted out again: 34 12
  // gives 0x1234.
  for (uint32_t i = n; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

uint64_t zel_general_bytearray_to_longlong(const uint8_t* bytes, uint32_t n) {
  return big_endian_value(bytes, n);
}

uint16_t zel_general_number_of_digits(uint32_t value) {
  uint16_t digits = 0;
  for (; value != 0; value /= 10) ++digits;
  return digits;
}

char zel_general_nibble_to_hex(uint8_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return kHex[value & 0x0F];
}

void zel_general_bin_array_to_ascii(const uint8_t* bytes, char* target, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The byte 3F gives '3' then 'F'. Target needs 2n bytes and must not overlap the source, which
    // would be overwritten before it is read.
    target[2 * i] = zel_general_nibble_to_hex(static_cast<uint8_t>(bytes[i] >> 4));
    target[2 * i + 1] = zel_general_nibble_to_hex(bytes[i]);
  }
}

void zel_general_ascii_array_to_int(const char* hex, uint32_t n, uint32_t digits[10]) {
  uint32_t value = 0;
  // Eight characters fill 32 bits, and ten places hold even the largest value, 4294967295. "FF" is
  // 255 and gives 5, 5, 2, then zeros.
  for (uint32_t i = 0; i < n && i < 8; ++i) value = (value << 4) | zel_str_byte2num(hex[i]);
  for (int place = 0; place < 10; ++place) {
    digits[place] = value % 10;
    value /= 10;
  }
}

void zel_general_pan_to_card_number(const uint8_t bytes[5], char target[17]) {
  write_16_digits(big_endian_value(bytes, 5), target);
  target[16] = '\0';
}

void zel_general_get_masked_mobile_number(const uint8_t bytes[5], char target[11]) {
  // Exactly 16 characters with no NUL, so the pieces are copied by position and never treated as a
  // string.
  char digits[16];
  write_16_digits(big_endian_value(bytes, 5), digits);
  target[0] = '0';
  std::memcpy(target + 1, digits + 6, 3);
  std::memcpy(target + 4, "-x-", 3);
  std::memcpy(target + 7, digits + 12, 4);
}

void zel_general_hex_serial_to_ascii(const uint8_t bytes[7], char target[16]) {
  // A 56-bit number has up to 17 digits; the serial keeps the lowest 16.
  write_16_digits(big_endian_value(bytes, 7), target);
}

uint8_t zel_general_is_all_numeric(const uint8_t* bytes, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return 0;
  }
  return 1;
}

uint8_t zel_general_is_all_ascii(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    // Letters fail in spite of the function's name, and an empty buffer passes.
    if ((c < '0' || c > '9') && c != '+' && c != '-' && c != ' ') return 0;
  }
  return 1;
}

void zel_general_convert_mifare_classic_key(const uint8_t key[6], uint8_t target[12]) {
  convert_reader_key(key, target);
}

void zel_general_convert_key_to_rc5xx(const uint8_t key[6], uint8_t target[12]) {
  convert_reader_key(key, target);
}

ResultCode zel_general_run_command(const char* command, char* target, size_t size) {
  // popen starts a shell, so a command the shell cannot find still counts as started and ends in
  // ZEL_OK.
  FILE* pipe = command != nullptr ? popen(command, "r") : nullptr;
  if (pipe == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot run command: %s", command != nullptr ? command : "(null)");
    return ZEL_FAILURE;
  }
  size_t stored = 0;
  char chunk[256];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    // Keeps reading once the target is full, so the command can finish writing instead of meeting
    // a closed pipe. Testing size for 0 first keeps size - 1 from wrapping.
    if (target == nullptr || size == 0 || stored >= size - 1) continue;
    const size_t room = size - 1 - stored;
    const size_t take = got < room ? got : room;
    std::memcpy(target + stored, chunk, take);
    stored += take;
  }
  // stored never exceeds size - 1, so the NUL fits: a size of 10 holds at most 9 bytes of output.
  if (target != nullptr && size > 0) target[stored] = '\0';
  // Waits for the command to end; its exit status is not passed on.
  pclose(pipe);
  return ZEL_OK;
}
