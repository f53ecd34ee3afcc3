// The buffer parser: cursor readers and writers over byte buffers. Readers
// stop at the total of valid data, writers at the buffer's capacity: the
// cash register, the management server and downloads are all outside input.
#include "core/parser.h"

#include <cstring>

#include "core/convert.h"
#include "core/debug.h"

namespace {

// Sizes the scratch text of the number functions, so at most 19 characters fit before the NUL.
constexpr size_t kNumberText = 20;   // 19 characters and a NUL
// Nine digits reach at most 999999999, which a uint32_t holds; ten digits could pass 4294967295.
constexpr uint32_t kMaxNumberDigits = 9;
constexpr uint32_t kMaxPad = 127;

// The casts match %lu, since uint32_t need not be unsigned long on a given platform.
void log_too_short(uint32_t total, uint32_t offset, uint32_t needed) {
  ZEL_LOG(ZEL_LOG_WARNING, "Source is too short. Total length: %lu, currently read: %lu, needed length: %lu",
          static_cast<unsigned long>(total), static_cast<unsigned long>(offset),
          static_cast<unsigned long>(needed));
}

void log_too_long(uint32_t total, uint32_t offset, uint32_t needed) {
  ZEL_LOG(ZEL_LOG_WARNING, "Source is too long. Total length: %u, currently read: %u, needed length: %u",
          static_cast<unsigned>(total), static_cast<unsigned>(offset),
          static_cast<unsigned>(needed));
}

// Subtracts instead of adding, because offset + count can wrap: offset 10, count 0xFFFFFFFF and
// limit 20 would sum to 9 and seem to fit, while 0xFFFFFFFF <= 10 is false. The first test must
// stay first, or limit - offset could itself wrap.
bool fits(uint32_t offset, uint32_t count, uint32_t limit) {
  return offset <= limit && count <= limit - offset;
}

bool is_any_separator(uint8_t byte) { return byte >= 0x1B && byte <= 0x1F; }

// A fixed list, so the answer does not depend on the locale as isspace would.
bool is_white(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// The field up to the first byte the predicate accepts, bounded by the total
// and by the output's size.
template <typename IsSeparator>
ResultCode read_field(const uint8_t* buffer, uint32_t* offset, uint32_t total, IsSeparator is_separator,
                      char* out, size_t out_size, uint32_t* length) {
  // Even an empty field needs one byte for its NUL.
  if (out == nullptr || out_size == 0) return ZEL_FAILURE;
  uint32_t end = *offset;
  while (end < total && !is_separator(buffer[end])) ++end;
  const uint32_t count = end - *offset;
  // The scan reached the total without a separator, so the field counts as incomplete even if it
  // would fit. An offset that starts past the total also ends here, before anything is copied.
  if (end >= total) {
    log_too_short(total, *offset, count);
    return ZEL_FAILURE;
  }
  // Equality is refused too, since the NUL needs a byte: an out_size of 20 takes 19 characters.
  if (count >= out_size) {
    log_too_long(total, *offset, count);
    return ZEL_FAILURE;
  }
  std::memcpy(out, buffer + *offset, count);
  out[count] = '\0';
  // Set only on success and without the NUL. A separator right at the offset gives an empty text,
  // length 0 and ZEL_OK.
  if (length != nullptr) *length = count;
  *offset = end + 1;
  return ZEL_OK;
}

ResultCode write_digits(uint8_t* buffer, uint32_t* offset, uint32_t capacity, uint32_t value,
                        uint8_t digits) {
  return zel_parser_write_number_padded(buffer, offset, capacity, value, 10, digits);
}

}  // namespace

// With terminate set, out must hold count + 1 bytes, because the NUL goes after the copied data.
ResultCode zel_parser_read_buffer(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                  void* out, uint32_t count, uint8_t terminate) {
  if (!fits(*offset, count, total)) {
    log_too_short(total, *offset, count);
    return ZEL_FAILURE;
  }
  std::memcpy(out, buffer + *offset, count);
  if (terminate) static_cast<uint8_t*>(out)[count] = 0;
  *offset += count;
  return ZEL_OK;
}

ResultCode zel_parser_read_seperated(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                     uint8_t separator, char* out, size_t out_size,
                                     uint32_t* length) {
  return read_field(buffer, offset, total, [separator](uint8_t b) { return b == separator; }, out,
                    out_size, length);
}

ResultCode zel_parser_read_separated_any(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                         char* out, size_t out_size, uint32_t* length) {
  return read_field(buffer, offset, total, is_any_separator, out, out_size, length);
}

ResultCode zel_parser_read_seperated_end(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                         uint8_t separator, char* out, uint32_t* length,
                                         uint32_t maximum) {
  // Reading "A;B" with separator ';' gives "A" and offset 2, then "B" and offset 3, the total. A
  // further call succeeds with an empty field, so a caller looping over fields must compare the
  // offset with the total to know when to stop.
  uint32_t end = *offset;
  while (end < total && buffer[end] != separator) ++end;
  const uint32_t count = end > *offset ? end - *offset : 0;
  // Here at least maximum + 1 bytes are present, so the copy stays inside the source. With maximum
  // 3, "ABCDE;" leaves "ABCD" in out, while the offset and length keep their old values.
  if (count > maximum) {
    log_too_long(total, *offset, count);
    std::memcpy(out, buffer + *offset, static_cast<size_t>(maximum) + 1);
    return ZEL_FAILURE;
  }
  std::memcpy(out, buffer + *offset, count);
  // A field of exactly maximum bytes puts the NUL at out[maximum], the last byte the caller must
  // provide.
  out[count] = '\0';
  if (length != nullptr) *length = count;
  *offset = end < total ? end + 1 : (end > *offset ? end : *offset);
  return ZEL_OK;
}

ResultCode zel_parser_read_reverse(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                   void* out, uint32_t count) {
  if (!fits(*offset, count, total)) {
    log_too_short(total, *offset, count);
    return ZEL_FAILURE;
  }
  auto* bytes = static_cast<uint8_t*>(out);
  // Source bytes 01 02 03 arrive as 03 02 01. The out array must not overlap the source, or bytes
  // would be overwritten before they are read.
  for (uint32_t i = 0; i < count; ++i) bytes[i] = buffer[*offset + count - 1 - i];
  *offset += count;
  return ZEL_OK;
}

ResultCode zel_parser_read_end_max_length(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                          void* out, uint32_t maximum, uint8_t terminate) {
  // Past the total the subtraction would wrap, so rest becomes 0 and zel_parser_read_buffer then
  // rejects the offset. Exactly at the total, the same 0 is a successful empty read.
  const uint32_t rest = *offset < total ? total - *offset : 0;
  if (rest > maximum) {
    log_too_long(total, *offset, maximum);
    return ZEL_FAILURE;
  }
  return zel_parser_read_buffer(buffer, offset, total, out, rest, terminate);
}

ResultCode zel_parser_read_integer(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                   uint32_t* out, uint32_t count) {
  *out = 0;
  // Checked before the read, because bytes below has room for only four.
  if (count > 4) {
    ZEL_LOG(ZEL_LOG_WARNING, "length is invalid: %d", static_cast<int>(count));
    return ZEL_FAILURE;
  }
  uint8_t bytes[4] = {};
  const ResultCode result = zel_parser_read_buffer(buffer, offset, total, bytes, count, 0);
  if (result != ZEL_OK) return result;
  uint32_t value = 0;
  // Each step moves the earlier bytes up by eight bits: 12 34 gives 0x12, then 0x1234.
  for (uint32_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  *out = value;
  return ZEL_OK;
}

ResultCode zel_parser_read_number_seperated(const uint8_t* buffer, uint32_t* offset,
                                            uint32_t total, uint8_t separator, uint32_t* out,
                                            uint16_t base) {
  char text[kNumberText] = {};
  uint32_t length = 0;
  const ResultCode result =
      zel_parser_read_seperated(buffer, offset, total, separator, text, sizeof text, &length);
  // The conversion below runs after a failed read too, so out is assigned on both paths; the
  // caller must look at the result to tell a failed read from a real zero.
  if (result != ZEL_OK) text[0] = '\0';
  *out = zel_str_Atoi(text, base);
  return result;
}

ResultCode zel_parser_read_number_fixed(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                        uint32_t count, uint32_t* out, uint16_t base) {
  *out = 0;
  // Leaves the twentieth byte of text for the NUL that the read appends.
  if (count >= kNumberText) return ZEL_FAILURE;
  char text[kNumberText] = {};
  const ResultCode result = zel_parser_read_buffer(buffer, offset, total, text, count, 1);
  if (result == ZEL_OK) *out = zel_str_Atoi(text, base);
  return result;
}

ResultCode zel_parser_read_number(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                  uint32_t* out, uint16_t base) {
  char text[kNumberText] = {};
  uint32_t count = 0;
  // The bound is tested before the byte is looked at. Reading stops at the first non-digit without
  // consuming it, and after nine digits: "1234567890" yields 123456789 and leaves the offset on
  // the "0".
  while (*offset + count < total && count < kMaxNumberDigits && buffer[*offset + count] >= '0' &&
         buffer[*offset + count] <= '9') {
    text[count] = static_cast<char>(buffer[*offset + count]);
    ++count;
  }
  // Unlike the fixed and separated readers, this one leaves out untouched when it fails.
  if (count == 0) return ZEL_FAILURE;
  *out = zel_str_Atoi(text, base);
  *offset += count;
  return ZEL_OK;
}

ResultCode zel_parser_read_date_time(const uint8_t* buffer, uint32_t* offset, uint32_t total,
                                     DateTimeRecord* out, uint8_t mask) {
  *out = DateTimeRecord{};
  // The parts before a failing one are given back: a failed read leaves the
  // offset where it was.
  uint32_t cursor = *offset;
  uint32_t value = 0;
  ResultCode result = ZEL_OK;
  // Shares cursor, value and result with the function, so each part starts where the previous one
  // ended and a failing read's code is what gets returned.
  auto read = [&](uint32_t digits) {
    result = zel_parser_read_number_fixed(buffer, &cursor, total, digits, &value, 10);
    return result == ZEL_OK;
  };
  if (mask & ZEL_PARSER_YEAR4) {
    if (!read(4)) return result;
    out->year = static_cast<uint16_t>(value);
  } else if (mask & ZEL_PARSER_YEAR2) {
    if (!read(2)) return result;
    // Stored as read, without a century: "24" gives 24, not 2024.
    out->year = static_cast<uint16_t>(value);
  }
  struct Part {
    uint8_t bit;
    uint8_t DateTimeRecord::*field;
  };
  // The array order is the order of the parts in the data, so rearranging it changes the format.
  // With year4, month and day in the mask, "20240131" gives 2024, 1 and 31 and advances the offset
  // by 8.
  static constexpr Part kParts[] = {
      {ZEL_PARSER_MONTH, &DateTimeRecord::month},   {ZEL_PARSER_DAY, &DateTimeRecord::day},
      {ZEL_PARSER_HOUR, &DateTimeRecord::hour},     {ZEL_PARSER_MINUTE, &DateTimeRecord::minute},
      {ZEL_PARSER_SECOND, &DateTimeRecord::second},
  };
  for (const Part& part : kParts) {
    if (!(mask & part.bit)) continue;
    // An early return leaves the parts read so far in the record, although the offset has not
    // moved.
    if (!read(2)) return result;
    out->*part.field = static_cast<uint8_t>(value);
  }
  *offset = cursor;
  return ZEL_OK;
}

ResultCode zel_parser_skip_whitespace(const uint8_t* buffer, uint32_t* offset, uint32_t total) {
  const uint32_t start = *offset;
  while (*offset < total && is_white(buffer[*offset])) ++*offset;
  // Finding no blank is reported as ZEL_FAILURE, so a caller for whom blanks are optional must not
  // treat that as an error.
  return *offset > start ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_parser_write_buffer(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   const void* data, uint32_t count) {
  if (!fits(*offset, count, capacity)) return ZEL_FAILURE;
  std::memcpy(buffer + *offset, data, count);
  *offset += count;
  return ZEL_OK;
}

ResultCode zel_parser_write_string(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   const char* text) {
  // The terminating NUL is not written; text itself must have one for strlen.
  return zel_parser_write_buffer(buffer, offset, capacity, text,
                                 static_cast<uint32_t>(std::strlen(text)));
}

ResultCode zel_parser_write_string_padded(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                          const char* text, uint8_t pad, uint32_t length) {
  const uint32_t text_length = static_cast<uint32_t>(std::strlen(text));
  if (text_length > length) {
    ZEL_LOG(ZEL_LOG_WARNING, "length is too long. length: %d, needed length",
            static_cast<int>(text_length));
    return ZEL_FAILURE;
  }
  uint32_t pads = length - text_length;
  if (pads > kMaxPad) pads = kMaxPad;
  // Padding and text are checked together before the first byte is set, so a field that does not
  // fit leaves no stray padding behind. For "42" in a length of 5, this is 3 pads plus 2
  // characters.
  if (!fits(*offset, pads + text_length, capacity)) return ZEL_FAILURE;
  std::memset(buffer + *offset, pad, pads);
  *offset += pads;
  return zel_parser_write_buffer(buffer, offset, capacity, text, text_length);
}

ResultCode zel_parser_write_reverse(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                    const void* data, uint32_t count) {
  if (!fits(*offset, count, capacity)) return ZEL_FAILURE;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < count; ++i) buffer[*offset + i] = bytes[count - 1 - i];
  *offset += count;
  return ZEL_OK;
}

ResultCode zel_parser_write_integer(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                    uint32_t value, uint32_t count) {
  if (count > 4) {
    ZEL_LOG(ZEL_LOG_WARNING, "length is invalid: %d", static_cast<int>(count));
    return ZEL_FAILURE;
  }
  uint8_t bytes[4];
  // Highest byte first: 0x0102 with count 4 becomes 00 00 01 02. When count is too small for the
  // value, only its low bytes are kept, so 0x12345 with count 2 becomes 23 45.
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
  return zel_parser_write_buffer(buffer, offset, capacity, bytes, count);
}

ResultCode zel_parser_write_number_padded(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                          uint32_t value, uint16_t base, uint16_t width) {
  if (base != 8 && base != 10 && base != 16) return ZEL_GENERIC_FAILURE;
  char text[kNumberText] = {};
  // Formatting into scratch first lets the capacity check see the full length, so nothing is
  // written when the digits do not fit. A formatting error is passed on unchanged.
  const ResultCode formatted = zel_str_Itoa(value, text, sizeof text, base, width);
  if (formatted != ZEL_OK) return formatted;
  return zel_parser_write_string(buffer, offset, capacity, text);
}

ResultCode zel_parser_write_number(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                   uint32_t value, uint16_t base) {
  // A minimum width of 1 adds no leading zeros.
  return zel_parser_write_number_padded(buffer, offset, capacity, value, base, 1);
}

ResultCode zel_parser_write_date_time(uint8_t* buffer, uint32_t* offset, uint32_t capacity,
                                      DateTimeRecord datetime, uint8_t mask) {
  ResultCode result = ZEL_OK;
  if (mask & ZEL_PARSER_YEAR4) {
    result = write_digits(buffer, offset, capacity, datetime.year, 4);
  } else if (mask & ZEL_PARSER_YEAR2) {
    // Only the last two digits are kept, 2024 becoming 24, so reading the text back does not
    // restore the century.
    result = write_digits(buffer, offset, capacity, datetime.year % 100u, 2);
  }
  // Must keep the same order as kParts in zel_parser_read_date_time, or written dates would not
  // read back.
  const struct {
    uint8_t bit;
    uint8_t value;
  } parts[] = {{ZEL_PARSER_MONTH, datetime.month},   {ZEL_PARSER_DAY, datetime.day},
               {ZEL_PARSER_HOUR, datetime.hour},     {ZEL_PARSER_MINUTE, datetime.minute},
               {ZEL_PARSER_SECOND, datetime.second}};
  for (const auto& part : parts) {
    // Tested before each part, so a failed year or an earlier failed part stops the later ones; a
    // failure of the last part is returned after the loop.
    if (result != ZEL_OK) return result;
    if (mask & part.bit) result = write_digits(buffer, offset, capacity, part.value, 2);
  }
  return result;
}

ResultCode zel_parser_skip(uint8_t* buffer, uint32_t* offset, uint32_t capacity, uint32_t count) {
  if (!fits(*offset, count, capacity)) return ZEL_FAILURE;
  // The skipped bytes are zeroed rather than left with their old content.
  std::memset(buffer + *offset, 0, count);
  *offset += count;
  return ZEL_OK;
}
