// The ISO 8583 message and its generic packer: field storage, the length
// prefixes, the packer and unpacker of each field type behind one dispatch
// table, the two walks over a definition set, and the message dump.
#include "comm/iso8583.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/general.h"

namespace {

// Where a packer writes: the next byte, the output's end, and the number of
// rows of the definition set (fields at or above it are never packed, so a
// bitmap does not announce them).
struct PackCursor {
  uint8_t* at;
  uint8_t* end;
  uint32_t limit;
};

struct UnpackCursor {
  const uint8_t* at;
  const uint8_t* end;
  uint32_t limit;
};

size_t room(const PackCursor* cursor) { return static_cast<size_t>(cursor->end - cursor->at); }
size_t left(const UnpackCursor* cursor) { return static_cast<size_t>(cursor->end - cursor->at); }

bool is_bitmap_type(uint8_t type) {
  return type == ZEL_ISO8583_BITMAP || type == ZEL_ISO8583_VOR_BITMAP ||
         type == ZEL_ISO8583_BITMAP_HEX;
}

bool in_local(const ZEL_ISO8583_MESSAGE* message, const uint8_t* data) {
  const auto start = reinterpret_cast<uintptr_t>(message->local);
  const auto at = reinterpret_cast<uintptr_t>(data);
  return at >= start && at < start + sizeof message->local;
}

uint8_t bcd_byte(uint32_t two_digits) {
  return static_cast<uint8_t>(((two_digits / 10) << 4) | (two_digits % 10));
}

// The value of count BCD bytes; false when a nibble is above 9.
bool read_bcd(const uint8_t* bytes, size_t count, uint32_t* value) {
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t high = bytes[i] >> 4;
    const uint8_t low = bytes[i] & 0x0F;
    if (high > 9 || low > 9) return false;
    v = v * 100 + high * 10 + low;
  }
  *value = v;
  return true;
}

// A length of a few decimal characters; false for any other character.
bool read_ascii_digits(const uint8_t* bytes, size_t count, uint32_t* value) {
  if (!zel_general_is_all_numeric(bytes, static_cast<uint16_t>(count))) return false;
  *value = static_cast<uint32_t>(zel_str_zpad_string_to_int(reinterpret_cast<const char*>(bytes),
                                                            static_cast<uint32_t>(count)));
  return true;
}

void write_ascii_digits(uint8_t* out, size_t count, uint32_t value) {
  for (size_t i = count; i-- > 0;) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

// Storage of length + 1 bytes for a field, the last one NUL; every caller
// fills the length bytes before it. The previous block, if any,
// is handed back in *old for the caller to release once it has copied what
// it needs (a value may be set from the field's own bytes).
uint32_t take_storage(uint32_t field, uint32_t length, ZEL_ISO8583_MESSAGE* message, uint8_t** data,
                      uint8_t** old) {
  *data = nullptr;
  *old = nullptr;
  if (field >= ZEL_ISO8583_FIELDS || length == UINT32_MAX) return ZEL_ISO8583_FAILURE;
  ZEL_ISO8583_FIELD& slot = message->fields[field];
  const size_t need = static_cast<size_t>(length) + 1;
  uint8_t* block;
  if (message->next != nullptr) {
    if (slot.data != nullptr) return ZEL_ISO8583_FAILURE;
    if (static_cast<size_t>(message->end - message->next) < need) return ZEL_ISO8583_FAILURE;
    block = message->next;
    message->next += need;
    block[length] = 0;
  } else if (need <= sizeof message->local - message->local_used) {
    block = message->local + message->local_used;
    message->local_used += static_cast<uint32_t>(need);
    block[length] = 0;
  } else {
    void* heap = nullptr;
    const uint32_t result = ZEL_MEM_callocWithInit(1, need, &heap);
    if (result != ZEL_ISO8583_OK) return result;
    block = static_cast<uint8_t*>(heap);
    ++message->heap_blocks;
  }
  if (message->next == nullptr && slot.data != nullptr && !in_local(message, slot.data)) {
    *old = slot.data;
    --message->heap_blocks;
  }
  slot.length = length;
  slot.data = block;
  if (field >= message->top) message->top = field + 1;
  *data = block;
  return ZEL_ISO8583_OK;
}

// Gives a field its storage (the allocation step of unpacking).
uint32_t _ZEL_ISO8583_MSG_AllocField(uint32_t field, uint32_t length, ZEL_ISO8583_MESSAGE* message,
                                     uint8_t** data) {
  uint8_t* old = nullptr;
  const uint32_t result = take_storage(field, length, message, data, &old);
  if (old != nullptr) std::free(old);
  return result;
}

// Length prefixes. The writer lays the prefix of n and yields the width W the
// value is laid into; *width comes preset to the row's maximum, which a fixed
// field keeps. A variable width is n reduced to the prefix's range, so a
// value longer than that range no longer fits its width.
uint32_t _pack_iso_length(uint8_t kind, uint32_t n, uint32_t* width, PackCursor* cursor) {
  size_t bytes = 0;
  switch (kind) {
    case 0: return ZEL_ISO8583_OK;
    case 2: case 5: case 7: case 12: bytes = 1; break;
    case 3: case 4: case 6: case 8: bytes = 2; break;
    case 9: case 11: bytes = 3; break;
    case 10: bytes = 4; break;
    default: return ZEL_ISO8583_FAILURE;
  }
  if (room(cursor) < bytes) return ZEL_ISO8583_FAILURE;
  uint8_t* out = cursor->at;
  uint32_t v = 0;
  switch (kind) {
    case 2:
      v = n % 100;
      out[0] = bcd_byte(v);
      break;
    case 3:
    case 4:
      v = n % (kind == 3 ? 1000 : 10000);
      out[0] = bcd_byte(v / 100);
      out[1] = bcd_byte(v % 100);
      break;
    case 5:
      v = n % 256;
      out[0] = static_cast<uint8_t>(v);
      break;
    case 6:
      v = n % 65536;
      out[0] = static_cast<uint8_t>(v >> 8);
      out[1] = static_cast<uint8_t>(v);
      break;
    case 7:
      // The digit count, capped at 37; the value itself is laid into n bytes.
      out[0] = bcd_byte(n < 19 ? 2 * n : 37);
      v = n;
      break;
    case 8:
      v = n % 100;
      write_ascii_digits(out, 2, v);
      break;
    case 9:
    case 11:
      v = n % 1000;
      write_ascii_digits(out, 3, v);
      break;
    case 10:
      v = n % 10000;
      write_ascii_digits(out, 4, v);
      break;
    case 12:
      v = (2 * static_cast<uint64_t>(n)) % 100;
      out[0] = bcd_byte(v);
      break;
  }
  cursor->at += bytes;
  *width = v;
  return ZEL_ISO8583_OK;
}

// The reader yields the length to read, cut to the row's maximum. A prefix
// that is not a number of its form, one cut short by the end of the input,
// and the kinds no set reads (7, and those that cannot be written) fail.
uint32_t _unpack_iso_length(UnpackCursor* cursor, uint8_t kind, uint32_t maximum, uint32_t* length) {
  size_t bytes = 0;
  switch (kind) {
    case 0:
      *length = maximum;
      return ZEL_ISO8583_OK;
    case 2: case 5: case 12: bytes = 1; break;
    case 3: case 4: case 6: case 8: case 11: bytes = 2; break;
    case 9: bytes = 3; break;
    case 10: bytes = 4; break;
    default: return ZEL_ISO8583_FAILURE;
  }
  if (left(cursor) < bytes) return ZEL_ISO8583_FAILURE;
  const uint8_t* in = cursor->at;
  uint32_t v = 0;
  bool ok = true;
  switch (kind) {
    case 2: case 3: case 4: case 11: case 12: ok = read_bcd(in, bytes, &v); break;
    case 5: v = in[0]; break;
    case 6: v = (static_cast<uint32_t>(in[0]) << 8) | in[1]; break;
    default: ok = read_ascii_digits(in, bytes, &v); break;
  }
  if (!ok) return ZEL_ISO8583_FAILURE;
  if (kind == 12) {
    // Read in place: the value read begins with its own prefix byte.
    v = v / 2 + 1;
  } else {
    cursor->at += bytes;
  }
  *length = v < maximum ? v : maximum;
  return ZEL_ISO8583_OK;
}

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Numeric: digits as packed BCD, right-aligned in ceil(W / 2) bytes.
uint32_t _pack_iso_ASCHEX(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                          const ZEL_ISO8583_FIELD_FORMAT* row, PackCursor* cursor) {
  const ZEL_ISO8583_FIELD& slot = message->fields[field];
  const uint32_t n = slot.length;
  uint32_t width = row->maximum;
  uint32_t result = _pack_iso_length(row->prefix, n, &width, cursor);
  if (result != ZEL_ISO8583_OK) return result;
  if (n > width) return ZEL_ISO8583_FAILURE;
  const size_t bytes = (static_cast<size_t>(width) + 1) / 2;
  if (room(cursor) < bytes) return ZEL_ISO8583_FAILURE;
  uint8_t* out = cursor->at;
  const size_t lead = bytes - (static_cast<size_t>(n) + 1) / 2;
  std::memset(out, 0, lead);
  size_t o = lead;
  uint32_t i = 0;
  if (n % 2 == 1) {
    const int d = hex_value(slot.data[0]);
    if (d < 0) return ZEL_ISO8583_FAILURE;
    out[o++] = static_cast<uint8_t>(d);
    i = 1;
  }
  for (; i < n; i += 2) {
    const int high = hex_value(slot.data[i]);
    const int low = hex_value(slot.data[i + 1]);
    if (high < 0 || low < 0) return ZEL_ISO8583_FAILURE;
    out[o++] = static_cast<uint8_t>((high << 4) | low);
  }
  cursor->at += bytes;
  return ZEL_ISO8583_OK;
}

uint32_t _unpack_iso_ASCHEX(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                            const ZEL_ISO8583_FIELD_FORMAT* row, UnpackCursor* cursor) {
  uint32_t digits = 0;
  uint32_t result = _unpack_iso_length(cursor, row->prefix, row->maximum, &digits);
  if (result != ZEL_ISO8583_OK) return result;
  const size_t bytes = (static_cast<size_t>(digits) + 1) / 2;
  if (left(cursor) < bytes) return ZEL_ISO8583_FAILURE;
  uint8_t* data = nullptr;
  result = _ZEL_ISO8583_MSG_AllocField(field, digits, message, &data);
  if (result != ZEL_ISO8583_OK) return result;
  const uint8_t* in = cursor->at;
  uint32_t o = 0;
  size_t i = 0;
  if (digits % 2 == 1) data[o++] = static_cast<uint8_t>(kHexDigits[in[i++] & 0x0F]);
  for (; o < digits; ++i) {
    data[o++] = static_cast<uint8_t>(kHexDigits[in[i] >> 4]);
    data[o++] = static_cast<uint8_t>(kHexDigits[in[i] & 0x0F]);
  }
  cursor->at += bytes;
  return ZEL_ISO8583_OK;
}

// The value and its padding up to the width W of its prefix: zero bytes for
// binary, spaces for text. Binary kind 12 ends the field after the value,
// its width counting digits, not bytes.
uint32_t pack_padded(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                     const ZEL_ISO8583_FIELD_FORMAT* row, PackCursor* cursor, uint8_t pad) {
  const ZEL_ISO8583_FIELD& slot = message->fields[field];
  const uint32_t n = slot.length;
  uint32_t width = row->maximum;
  const uint32_t result = _pack_iso_length(row->prefix, n, &width, cursor);
  if (result != ZEL_ISO8583_OK) return result;
  if (n > width) return ZEL_ISO8583_FAILURE;
  const size_t total = pad == 0 && row->prefix == 12 ? n : width;
  if (room(cursor) < total) return ZEL_ISO8583_FAILURE;
  std::memcpy(cursor->at, slot.data, n);
  std::memset(cursor->at + n, pad, total - n);
  cursor->at += total;
  return ZEL_ISO8583_OK;
}

uint32_t _pack_iso_BINARY(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                          const ZEL_ISO8583_FIELD_FORMAT* row, PackCursor* cursor) {
  return pack_padded(field, message, row, cursor, 0);
}

uint32_t _pack_iso_ASCII(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                         const ZEL_ISO8583_FIELD_FORMAT* row, PackCursor* cursor) {
  return pack_padded(field, message, row, cursor, ' ');
}

// Text and binary read alike: L bytes as they are.
uint32_t _unpack_iso_BINARY(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                            const ZEL_ISO8583_FIELD_FORMAT* row, UnpackCursor* cursor) {
  uint32_t length = 0;
  uint32_t result = _unpack_iso_length(cursor, row->prefix, row->maximum, &length);
  if (result != ZEL_ISO8583_OK) return result;
  if (left(cursor) < length) return ZEL_ISO8583_FAILURE;
  uint8_t* data = nullptr;
  result = _ZEL_ISO8583_MSG_AllocField(field, length, message, &data);
  if (result != ZEL_ISO8583_OK) return result;
  std::memcpy(data, cursor->at, length);
  cursor->at += length;
  return ZEL_ISO8583_OK;
}

uint32_t _unpack_iso_ASCII(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                           const ZEL_ISO8583_FIELD_FORMAT* row, UnpackCursor* cursor) {
  return _unpack_iso_BINARY(field, message, row, cursor);
}

// Bitmaps. Bit i (1 is the top bit of the first byte) of the k-th eight-byte
// bitmap in field b stands for field b - 1 + 64k + i; bit 1 says another
// bitmap follows, so field b + 64 is never announced.
void set_bit(uint8_t* bits, uint32_t i) { bits[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8)); }
bool has_bit(const uint8_t* bits, uint32_t i) { return (bits[(i - 1) / 8] & (0x80u >> ((i - 1) % 8))) != 0; }

uint32_t bitmap_limit(const PackCursor* cursor) {
  return cursor->limit < ZEL_ISO8583_FIELDS ? cursor->limit : ZEL_ISO8583_FIELDS;
}

// The eight-byte bitmaps of the present fields, 8 bytes each, into bits.
uint32_t build_bitmaps(uint32_t b, const ZEL_ISO8583_MESSAGE* message, const PackCursor* cursor,
                       uint8_t bits[24]) {
  const uint32_t most = (192 - (b < 192 ? b : 191)) / 64;
  uint32_t needed = 1;
  std::memset(bits, 0, 24);
  const uint32_t limit = bitmap_limit(cursor);
  for (uint32_t f = b + 1; f < limit; ++f) {
    if (message->fields[f].data == nullptr) continue;
    const uint32_t k = (f - b) / 64;
    const uint32_t i = f - b + 1 - 64 * k;
    if (i == 1 || k >= most) continue;
    set_bit(bits + 8 * k, i);
    if (k + 1 > needed) needed = k + 1;
  }
  for (uint32_t k = 0; k + 1 < needed; ++k) set_bit(bits + 8 * k, 1);
  return needed;
}

uint32_t _pack_iso_BITMAP(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                          const ZEL_ISO8583_FIELD_FORMAT*, PackCursor* cursor) {
  uint8_t bits[24];
  const size_t bytes = 8 * build_bitmaps(field, message, cursor, bits);
  if (room(cursor) < bytes) return ZEL_ISO8583_FAILURE;
  std::memcpy(cursor->at, bits, bytes);
  cursor->at += bytes;
  return ZEL_ISO8583_OK;
}

uint32_t _pack_iso_BITMAP_HEX(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                              const ZEL_ISO8583_FIELD_FORMAT*, PackCursor* cursor) {
  uint8_t bits[24];
  const size_t bytes = 8 * build_bitmaps(field, message, cursor, bits);
  if (room(cursor) < 2 * bytes) return ZEL_ISO8583_FAILURE;
  for (size_t i = 0; i < bytes; ++i) {
    cursor->at[2 * i] = static_cast<uint8_t>(kHexDigits[bits[i] >> 4]);
    cursor->at[2 * i + 1] = static_cast<uint8_t>(kHexDigits[bits[i] & 0x0F]);
  }
  cursor->at += 2 * bytes;
  return ZEL_ISO8583_OK;
}

// A bitmap marks a field to read by giving its slot a length without data.
void mark(ZEL_ISO8583_MESSAGE* message, uint32_t field) {
  if (message->fields[field].data != nullptr) return;
  message->fields[field].length = 1;
  if (field >= message->top) message->top = field + 1;
}

// Marks the fields one eight-byte bitmap names; false for a field above 128.
bool mark_fields(uint32_t b, uint32_t k, const uint8_t* bits, ZEL_ISO8583_MESSAGE* message) {
  for (uint32_t i = 2; i <= 64; ++i) {
    if (!has_bit(bits, i)) continue;
    const uint32_t f = b - 1 + 64 * k + i;
    if (f >= ZEL_ISO8583_FIELDS) return false;
    mark(message, f);
  }
  return true;
}

// Reads eight-byte bitmaps while the last one read says another follows;
// hex: each is 16 hexadecimal characters.
uint32_t unpack_bitmaps(uint32_t b, ZEL_ISO8583_MESSAGE* message, UnpackCursor* cursor, bool hex) {
  const size_t size = hex ? 16 : 8;
  for (uint32_t k = 0;; ++k) {
    // A further bitmap would only name fields above 128.
    if (b - 1 + 64 * k + 2 >= ZEL_ISO8583_FIELDS) return ZEL_ISO8583_FAILURE;
    if (left(cursor) < size) return ZEL_ISO8583_FAILURE;
    uint8_t bits[8];
    if (hex) {
      for (size_t i = 0; i < 8; ++i) {
        const int high = hex_value(cursor->at[2 * i]);
        const int low = hex_value(cursor->at[2 * i + 1]);
        if (high < 0 || low < 0) return ZEL_ISO8583_FAILURE;
        bits[i] = static_cast<uint8_t>((high << 4) | low);
      }
    } else {
      std::memcpy(bits, cursor->at, 8);
    }
    cursor->at += size;
    if (!mark_fields(b, k, bits, message)) return ZEL_ISO8583_FAILURE;
    if (!has_bit(bits, 1)) return ZEL_ISO8583_OK;
  }
}

uint32_t _unpack_iso_BITMAP(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                            const ZEL_ISO8583_FIELD_FORMAT*, UnpackCursor* cursor) {
  return unpack_bitmaps(field, message, cursor, false);
}

uint32_t _unpack_iso_BITMAP_HEX(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                                const ZEL_ISO8583_FIELD_FORMAT*, UnpackCursor* cursor) {
  return unpack_bitmaps(field, message, cursor, true);
}

// Five bytes, 40 bits, no continuation: bit 1 (the bitmap itself) goes out
// as 0 and is not read; fields beyond bit 40 cannot be announced.
constexpr uint32_t kVorBits = 40;

uint32_t _pack_iso_VOR_BITMAP(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                              const ZEL_ISO8583_FIELD_FORMAT*, PackCursor* cursor) {
  if (room(cursor) < kVorBits / 8) return ZEL_ISO8583_FAILURE;
  uint8_t bits[kVorBits / 8] = {};
  // Fields at or above the top were never set.
  uint32_t limit = bitmap_limit(cursor);
  if (message->top < limit) limit = message->top;
  for (uint32_t i = 2; i <= kVorBits && field - 1 + i < limit; ++i) {
    if (message->fields[field - 1 + i].data != nullptr) set_bit(bits, i);
  }
  std::memcpy(cursor->at, bits, sizeof bits);
  cursor->at += sizeof bits;
  return ZEL_ISO8583_OK;
}

uint32_t _unpack_iso_VOR_BITMAP(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                                const ZEL_ISO8583_FIELD_FORMAT*, UnpackCursor* cursor) {
  if (left(cursor) < kVorBits / 8) return ZEL_ISO8583_FAILURE;
  for (uint32_t i = 2; i <= kVorBits; ++i) {
    if (cursor->at[(i - 1) / 8] == 0) {
      i = (i - 1) / 8 * 8 + 8;  // on to the next byte
      continue;
    }
    if (!has_bit(cursor->at, i)) continue;
    const uint32_t f = field - 1 + i;
    if (f >= ZEL_ISO8583_FIELDS) return ZEL_ISO8583_FAILURE;
    mark(message, f);
  }
  cursor->at += kVorBits / 8;
  return ZEL_ISO8583_OK;
}

using FieldUnpacker = uint32_t (*)(uint32_t, ZEL_ISO8583_MESSAGE*, const ZEL_ISO8583_FIELD_FORMAT*,
                                   UnpackCursor*);
using FieldPacker = uint32_t (*)(uint32_t, const ZEL_ISO8583_MESSAGE*,
                                 const ZEL_ISO8583_FIELD_FORMAT*, PackCursor*);

struct FieldCodec {
  FieldUnpacker unpack;
  FieldPacker pack;
};

// Indexed by the row's type code.
constexpr FieldCodec kCodecs[ZEL_ISO8583_TYPES] = {
    {_unpack_iso_ASCHEX, _pack_iso_ASCHEX},          // 0
    {_unpack_iso_BINARY, _pack_iso_BINARY},          // 1
    {_unpack_iso_ASCHEX, _pack_iso_ASCHEX},          // 2
    {_unpack_iso_ASCII, _pack_iso_ASCII},            // 3
    {_unpack_iso_ASCII, _pack_iso_ASCII},            // 4
    {_unpack_iso_ASCII, _pack_iso_ASCII},            // 5
    {_unpack_iso_ASCII, _pack_iso_ASCII},            // 6
    {_unpack_iso_ASCII, _pack_iso_ASCII},            // 7
    {_unpack_iso_BINARY, _pack_iso_BINARY},          // 8
    {_unpack_iso_BINARY, _pack_iso_BINARY},          // 9
    {_unpack_iso_BITMAP, _pack_iso_BITMAP},          // 10
    {_unpack_iso_VOR_BITMAP, _pack_iso_VOR_BITMAP},  // 11
    {_unpack_iso_BITMAP_HEX, _pack_iso_BITMAP_HEX},  // 12
};

uint32_t _ZEL_ISO8583_FIELD_Pack(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                                 const ZEL_ISO8583_FIELD_TABLE* handler, PackCursor* cursor) {
  const ZEL_ISO8583_FIELD_FORMAT* row = &handler->rows[field];
  if (row->type >= ZEL_ISO8583_TYPES) return ZEL_ISO8583_FAILURE;
  return kCodecs[row->type].pack(field, message, row, cursor);
}

uint32_t _ZEL_ISO8583_FIELD_Unpack(uint32_t field, ZEL_ISO8583_MESSAGE* message,
                                   const ZEL_ISO8583_FIELD_TABLE* handler, UnpackCursor* cursor) {
  const ZEL_ISO8583_FIELD_FORMAT* row = &handler->rows[field];
  if (row->type >= ZEL_ISO8583_TYPES) return ZEL_ISO8583_FAILURE;
  return kCodecs[row->type].unpack(field, message, row, cursor);
}

// Whether a bitmap of that type in field b can announce field f: never the
// continuation positions b + 64k, nor what lies past a five-byte bitmap.
bool announced(uint8_t bitmap_type, uint32_t b, uint32_t f) {
  if (bitmap_type == ZEL_ISO8583_VOR_BITMAP) return f - b < kVorBits;
  return (f - b) % 64 != 0;
}

uint32_t row_limit(const ZEL_ISO8583_FIELD_TABLE* handler) {
  return handler->count < ZEL_ISO8583_FIELDS ? handler->count : ZEL_ISO8583_FIELDS;
}

bool is_secret(const ZEL_ISO8583_FIELD_TABLE* handler, uint32_t field) {
  for (uint8_t i = 0; i < handler->secret_count; ++i) {
    if (handler->secret_fields[i] == field) return true;
  }
  return false;
}

}  // namespace

void ZEL_ISO8583_COMMON_SetHandler(const ZEL_ISO8583_FIELD_FORMAT* rows, uint8_t count,
                                   ZEL_ISO8583_FIELD_TABLE* handler) {
  if (handler == nullptr) return;
  *handler = ZEL_ISO8583_FIELD_TABLE{};
  handler->rows = rows;
  handler->count = rows == nullptr ? 0 : count;
}

uint32_t ZEL_ISO8583_MSG_Init(uint8_t* buffer, uint32_t size, ZEL_ISO8583_MESSAGE* message) {
  if (message == nullptr) return ZEL_ISO8583_FAILURE;
  // The local storage is handed out zero-filled field by field, so only the
  // slots need clearing.
  std::memset(message, 0, offsetof(ZEL_ISO8583_MESSAGE, local));
  if (buffer != nullptr) {
    message->next = buffer;
    message->end = buffer + size;
  }
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_ISO8583_MSG_Free(ZEL_ISO8583_MESSAGE* message) {
  if (message == nullptr) return ZEL_ISO8583_FAILURE;
  const uint32_t top = message->top < ZEL_ISO8583_FIELDS ? message->top : ZEL_ISO8583_FIELDS;
  if (message->next == nullptr && message->heap_blocks != 0) {
    for (uint32_t field = 0; field < top; ++field) {
      uint8_t* data = message->fields[field].data;
      if (data != nullptr && !in_local(message, data)) std::free(data);
    }
  }
  // The slots above the top were never touched since Init.
  std::memset(message->fields, 0, top * sizeof message->fields[0]);
  message->next = nullptr;
  message->end = nullptr;
  message->local_used = 0;
  message->heap_blocks = 0;
  message->top = 0;
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_ISO8583_MSG_SetField_Bin(uint32_t field, const uint8_t* bytes, uint32_t length,
                                      ZEL_ISO8583_MESSAGE* message) {
  return ZEL_ISO8583_MSG_SetField_Bin_Endian(field, bytes, length, 0, message);
}

uint32_t ZEL_ISO8583_MSG_SetField_Str(uint32_t field, const char* text, ZEL_ISO8583_MESSAGE* message) {
  return ZEL_ISO8583_MSG_SetField_Bin(field, reinterpret_cast<const uint8_t*>(text),
                                      ZEL_STR_StrLen(text), message);
}

uint32_t ZEL_ISO8583_MSG_SetField_Bin_Endian(uint32_t field, const uint8_t* bytes, uint32_t length,
                                             uint8_t reverse, ZEL_ISO8583_MESSAGE* message) {
  if (message == nullptr || (bytes == nullptr && length != 0)) return ZEL_ISO8583_FAILURE;
  uint8_t* data = nullptr;
  uint8_t* old = nullptr;
  const uint32_t result = take_storage(field, length, message, &data, &old);
  if (result != ZEL_ISO8583_OK) return result;
  if (length != 0) std::memcpy(data, bytes, length);
  if (reverse != 0) ZEL_MEM_swap(data, length);
  if (old != nullptr) std::free(old);
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_ISO8583_MSG_SetField(uint32_t mode, uint32_t field, const char* text,
                                  ZEL_ISO8583_MESSAGE* message) {
  if (mode != 0 && mode != 1) return ZEL_ISO8583_OK;
  return ZEL_ISO8583_MSG_SetField_Str(field, text, message);
}

uint32_t ZEL_ISO8583_MSG_HaveField(uint32_t field, const ZEL_ISO8583_MESSAGE* message) {
  return message != nullptr && field < ZEL_ISO8583_FIELDS && message->fields[field].data != nullptr;
}

uint32_t ZEL_ISO8583_MSG_GetField_Str(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                                      const char** text) {
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  const uint32_t result = ZEL_ISO8583_MSG_GetField_Bin(field, message, &bytes, &length);
  if (text != nullptr) *text = reinterpret_cast<const char*>(bytes);
  return result;
}

uint32_t ZEL_ISO8583_MSG_GetField_Bin(uint32_t field, const ZEL_ISO8583_MESSAGE* message,
                                      const uint8_t** bytes, uint32_t* length) {
  if (bytes != nullptr) *bytes = nullptr;
  if (length != nullptr) *length = 0;
  if (!ZEL_ISO8583_MSG_HaveField(field, message)) return ZEL_ISO8583_FAILURE;
  if (bytes != nullptr) *bytes = message->fields[field].data;
  if (length != nullptr) *length = message->fields[field].length;
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_ISO8583_MSG_Pack(const ZEL_ISO8583_FIELD_TABLE* handler, const ZEL_ISO8583_MESSAGE* message,
                              uint8_t* output, uint32_t capacity, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (handler == nullptr || handler->rows == nullptr || message == nullptr || output == nullptr ||
      size == nullptr) {
    return ZEL_ISO8583_FAILURE;
  }
  const uint32_t limit = row_limit(handler);
  PackCursor cursor{output, output + capacity, limit};
  bool bitmap_seen = false;
  uint8_t bitmap_type = 0;
  uint32_t bitmap_field = 0;
  for (uint32_t field = 0; field < limit; ++field) {
    // Past the top nothing was set, and the bitmap is behind.
    if (bitmap_seen && field >= message->top) break;
    const uint8_t type = handler->rows[field].type;
    const bool present = message->fields[field].data != nullptr;
    if (!present && (bitmap_seen || !is_bitmap_type(type))) continue;
    // A field the bitmap cannot announce would be read as the next one.
    if (bitmap_seen && !announced(bitmap_type, bitmap_field, field)) continue;
    const uint32_t result = _ZEL_ISO8583_FIELD_Pack(field, message, handler, &cursor);
    if (result != ZEL_ISO8583_OK) return result;
    if (!bitmap_seen && is_bitmap_type(type)) {
      bitmap_seen = true;
      bitmap_type = type;
      bitmap_field = field;
    }
  }
  *size = static_cast<uint32_t>(cursor.at - output);
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_ISO8583_MSG_Unpack(const ZEL_ISO8583_FIELD_TABLE* handler, const uint8_t* input,
                                uint32_t size, ZEL_ISO8583_MESSAGE* message) {
  if (handler == nullptr || handler->rows == nullptr || message == nullptr ||
      (input == nullptr && size != 0)) {
    return ZEL_ISO8583_FAILURE;
  }
  const uint32_t limit = row_limit(handler);
  UnpackCursor cursor{input, input + size, limit};
  uint32_t field = 0;
  bool bitmap_read = false;
  // The head: every field up to and with the first bitmap.
  while (field < limit && cursor.at < cursor.end && !bitmap_read) {
    const uint32_t result = _ZEL_ISO8583_FIELD_Unpack(field, message, handler, &cursor);
    if (result != ZEL_ISO8583_OK) return result;
    bitmap_read = is_bitmap_type(handler->rows[field].type);
    ++field;
  }
  // The body: the fields the bitmap marked.
  for (; field < limit && cursor.at < cursor.end; ++field) {
    const ZEL_ISO8583_FIELD& slot = message->fields[field];
    if (slot.data != nullptr || slot.length == 0) continue;
    const uint32_t result = _ZEL_ISO8583_FIELD_Unpack(field, message, handler, &cursor);
    if (result != ZEL_ISO8583_OK) return result;
  }
  return cursor.at == cursor.end ? ZEL_ISO8583_OK : ZEL_ISO8583_FAILURE;
}

uint32_t ZEL_ISO8583_MSG_Dump(uint32_t, const ZEL_ISO8583_FIELD_TABLE* handler,
                              const ZEL_ISO8583_MESSAGE* message) {
  if (handler == nullptr || message == nullptr) return ZEL_ISO8583_FAILURE;
  if (zel_debug_get_output() == ZEL_LOG_OFF || zel_debug_get_level() < ZEL_LOG_INFO) {
    return ZEL_ISO8583_OK;
  }
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "%s",
                   "--------------- ISO8583 MSG DUMP ---------------");
  const uint32_t limit = row_limit(handler);
  for (uint32_t field = 0; field < limit; ++field) {
    const ZEL_ISO8583_FIELD& slot = message->fields[field];
    if (slot.data == nullptr) continue;
    // Built per call: the main thread and the worker both dump.
    char line[ZEL_LOG_LINE_SIZE];
    int used = std::snprintf(line, sizeof line, "[%03u] [%02u]", static_cast<unsigned>(field),
                             static_cast<unsigned>(slot.length));
    if (is_secret(handler, field)) {
      std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " **");
    } else {
      size_t at = static_cast<size_t>(used);
      for (uint32_t i = 0; i < slot.length && at + 4 <= sizeof line; ++i) {
        line[at++] = ' ';
        line[at++] = static_cast<char>(kHexDigits[slot.data[i] >> 4] | 0x20);
        line[at++] = static_cast<char>(kHexDigits[slot.data[i] & 0x0F] | 0x20);
      }
      line[at] = '\0';
    }
    zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "%s", line);
  }
  zel_debug_printf(ZEL_LOG_INFO, ZEL_SOURCE_NAME, __func__, __LINE__, 0, "%s",
                   "------------------------------------------------");
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_MEM_malloc(size_t size, void** block) { return ZEL_MEM_callocWithInit(1, size, block); }

uint32_t ZEL_MEM_callocWithInit(size_t count, size_t size, void** block) {
  *block = nullptr;
  if (count == 0) return ZEL_ISO8583_OK;
  *block = std::calloc(count, size);
  return *block == nullptr ? ZEL_ISO8583_NO_MEMORY : ZEL_ISO8583_OK;
}

uint32_t ZEL_MEM_swap(uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
    const uint8_t t = bytes[i];
    bytes[i] = bytes[j - 1];
    bytes[j - 1] = t;
  }
  return ZEL_ISO8583_OK;
}

uint32_t ZEL_STR_StrLen(const char* text) {
  return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

char* ZEL_STR_StrCpy(char* destination, const char* source, uint32_t maximum) {
  if (destination == nullptr) return nullptr;
  zel_str_copy(destination, static_cast<size_t>(maximum) + 1, source);
  return destination;
}
