// The channel manager's packet driver (CM flavour of ISO 8583): frame,
// message type and function code tables, MAC, request fields and the
// readers of its answers, menu pages and keys included.
#include "comm/packet_cm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/iso8583.h"
#include "comm/iso8583_fields.h"
#include "comm/modem.h"
#include "comm/network.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/parser.h"
#include "core/thread_manager.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "security/mac.h"
#include "shell/fmenu.h"
#include "storage/config.h"

// Builds, signs, frames and sends one request at a time, then reads, checks and unpacks its answer
// into a transaction record. The answer's message type is too coarse to name its transaction, so
// packing a request leaves its function code and type in shared state, and the answer must be read
// before another request is packed. Menu entries go to a sink instead of the record, counted
// against a total that an earlier answer announced. The buffers and counters are shared without a
// lock, so callers have to take turns.
uint16_t g_packet_last_function_code = 0;
// The number of menu entries announced by subfield 14 of field 48. It stays 0 from the packing of
// a 4144 or 4158 until an answer brings a new total.
uint32_t g_packet_cm_menu_total = 0;
// Entries handed to the sink so far, summed over all pages. The entry that makes it equal to the
// total is the one that asks for a reload.
uint32_t g_packet_cm_menu_received = 0;

namespace {

constexpr uint32_t kBufferSize = 262144;
constexpr uint32_t kHeaderDialup = 7;
constexpr uint32_t kHeaderNii = 9;
constexpr uint32_t kHeaderPlain = 2;
// Only the eight characters are copied into field 64, not the terminator. They hold the place at
// the message's end that the MAC overwrites after packing.
constexpr uint8_t kMacPlaceholder[] = "00000000";
constexpr int32_t kMenuPriority = 60;
constexpr uint32_t kMenuTitleRoom = 64;  // 63 bytes and the end
constexpr uint32_t kEntriesPerPage = 3;

// The message type alone does not identify a transaction: 4144 and 4147 both go out as 0x0200. The
// function code tells them apart.
struct MtiRow {
  uint32_t type;
  uint16_t mti;
};

constexpr MtiRow kMti[] = {
    {4144, 0x0200}, {4147, 0x0200}, {4150, 0x0200}, {4153, 0x0200}, {4156, 0x0200},
    {4145, 0x0420}, {4148, 0x0420}, {4151, 0x0420}, {4154, 0x0420},
    {4146, 0x0500}, {4149, 0x0500}, {4152, 0x0500}, {4155, 0x0500},
    {4157, 0x0800}, {4158, 0x0800},
    {4159, 0x0974},
};

// Types missing from this table send code 0 in field 24, apart from 4150, whose code depends on
// its item count.
struct FunctionRow {
  uint32_t type;
  uint16_t code;
};

constexpr FunctionRow kFunctionCodes[] = {
    {4144, 647}, {4145, 1088}, {4146, 1392}, {4147, 642},  {4148, 1090}, {4151, 1089},
    {4153, 644}, {4154, 1094}, {4156, 645},  {4158, 2065}, {4159, 2440},
};
constexpr uint16_t kFunction4150Single = 641;
constexpr uint16_t kFunction4150Many = 646;

// The way back from a sent code to its type. A code added to the request table needs a row here
// too, or its answer gets type 0 and fails validation. Code 2065 has no row because 0x0800 answers
// are settled before the table is searched.
struct AnswerRow {
  uint16_t code;
  uint32_t type;
};

// Answers to anything but a logon, by the last function code.
constexpr AnswerRow kAnswerTypes[] = {
    {640, 4144},  {647, 4144},  {641, 4150},  {646, 4150},  {642, 4147},
    {644, 4153},  {645, 4156},  {1088, 4145}, {1089, 4151}, {1092, 4151},
    {1090, 4148}, {1094, 4154}, {1392, 4146}, {2440, 4159},
};

// Working memory kept between calls. Each send clears and refills the send buffer and each receive
// does the same with the body, so nothing may keep a pointer into them past the next call.
struct State {
  uint8_t send[kBufferSize];
  uint8_t header[10];
  uint8_t body[kBufferSize];
  // The last request packed, for the answers of types without a function code.
  uint32_t last_type = 0;
  // The request's message type, compared with the answer's after 0x10 has been taken off that one.
  uint16_t last_mti = 0;
  PacketCmMenuSink sink = zel_menu_add_ulmir_menu;
};

// Created on first use and kept on the heap for the life of the process, which keeps two buffers
// of 262144 bytes off the stack.
State& state() {
  static State* module = new State();
  return *module;
}

// A message on the heap: the record is large and the fill may run on the
// worker's stack.
struct Message {
  // Initialised and freed as a pair, so each early return after a failed pack or unpack still
  // releases the message. Copying is disabled because two owners would free the same contents
  // twice.
  Message() { ZEL_ISO8583_MSG_Init(nullptr, 0, &m); }
  ~Message() { ZEL_ISO8583_MSG_Free(&m); }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ZEL_ISO8583_MESSAGE m;
};

ZEL_ISO8583_FIELD_TABLE cm_handler() {
  ZEL_ISO8583_FIELD_TABLE handler;
  ZEL_ISO8583_DEFS_CM_GetHandler(&handler);
  return handler;
}

// Holds for values up to 99 only: 47 becomes 0x47, while 100 would put ten into the upper nibble.
uint8_t bcd_byte(uint32_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

bool is_bcd(uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

// Two BCD bytes as a number up to 9999; false for a nibble above 9.
bool bcd_length(const uint8_t* bytes, uint32_t* value) {
  if (!is_bcd(bytes[0]) || !is_bcd(bytes[1])) return false;
  *value = (bytes[0] >> 4) * 1000u + (bytes[0] & 0x0F) * 100u + (bytes[1] >> 4) * 10u +
           (bytes[1] & 0x0Fu);
  return true;
}

// Writes the last four decimal digits, so 345 becomes 03 45. Anything above 9999 loses its leading
// digits, hence the length test in the header writer.
void write_bcd_length(uint8_t* out, uint32_t value) {
  out[0] = bcd_byte(value / 100 % 100);
  out[1] = bcd_byte(value % 100);
}

// An empty text passes, so set_bcd turns an empty code into a field of zeros.
bool all_digits(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Decimal digits packed two to a byte into the field, `digits` wide with
// leading zeros; false (field unset) when the text is longer or not digits.
bool set_bcd(ZEL_ISO8583_MESSAGE* message, uint32_t field, const char* text, uint32_t digits) {
  const size_t n = std::strlen(text);
  if (!all_digits(text, n)) {
    ZEL_LOG(ZEL_LOG_WARNING, "field %u is not decimal", static_cast<unsigned>(field));
    return false;
  }
  char padded[40] = {};
  uint32_t offset = 0;
  // The width must stay below 40, which leaves a terminator in the padded text and keeps the
  // packed digits within the 20 bytes below.
  if (digits >= sizeof padded ||
      zel_parser_write_string_padded(reinterpret_cast<uint8_t*>(padded), &offset, digits, text,
                                     '0', digits) != ZEL_OK) {
    return false;
  }
  uint8_t bytes[20];
  uint16_t count = 0;
  zel_str_ASCII2BCD(padded, static_cast<uint16_t>(digits), bytes, &count);
  return ZEL_ISO8583_MSG_SetField_Bin(field, bytes, count, message) == ZEL_ISO8583_OK;
}

// A number with more digits than the field is wide leaves the field unset: 1234567 does not go
// into the six digits of field 11.
bool set_bcd_number(ZEL_ISO8583_MESSAGE* message, uint32_t field, uint64_t value, uint32_t digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return set_bcd(message, field, text, digits);
}

// Year, month, day, hour, minute, second: 14 digits.
void datetime14(const DateTimeRecord& t, char out[15]) {
  std::snprintf(out, 15, "%04u%02u%02u%02u%02u%02u", static_cast<unsigned>(t.year % 10000),
                static_cast<unsigned>(t.month % 100), static_cast<unsigned>(t.day % 100),
                static_cast<unsigned>(t.hour % 100), static_cast<unsigned>(t.minute % 100),
                static_cast<unsigned>(t.second % 100));
}

// The characters of track 2 after its start sentinel.
const char* track2_body(const char* track2) { return track2[0] == ';' ? track2 + 1 : track2; }

void fill_fields(const TransactionRequest* r, ZEL_ISO8583_MESSAGE* m) {
  State& s = state();
  const uint32_t type = r->type;
  const uint16_t mti = zel_packet_cm_get_mti(type);
  if (type != 0) {
    const uint8_t field0[2] = {static_cast<uint8_t>(mti >> 8), static_cast<uint8_t>(mti)};
    ZEL_ISO8583_MSG_SetField_Bin(0, field0, 2, m);
    // The answers to these two types can announce a new menu total, so the count of received
    // entries must start again before they arrive.
    if (type == 4144 || type == 4158) {
      g_packet_cm_menu_total = 0;
      g_packet_cm_menu_received = 0;
    }
  }
  // Field 4 is shared: a page number is set first, and a request that also has an amount then sets
  // the amount in the same field.
  if (r->cm_page > 0) set_bcd_number(m, 4, r->cm_page, 16);
  if (r->amount[0] != '\0') set_bcd(m, 4, r->amount, 16);
  char stamp[15];
  if (r->reversed_date_time.year != 0) {
    datetime14(r->reversed_date_time, stamp);
    set_bcd(m, 7, stamp, 14);
  }
  if (r->sequence > 0) set_bcd_number(m, 11, r->sequence, 6);
  if (r->date_time.year != 0) {
    datetime14(r->date_time, stamp);
    set_bcd(m, 12, stamp, 14);
  }
  const uint16_t code = zel_packet_cm_get_function_code(type, r);
  const uint8_t field24[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  ZEL_ISO8583_MSG_SetField_Bin(24, field24, 2, m);
  // Remembered at packing time, before anything is sent, because the answer's type is looked up
  // from these three values. Packing another request before the answer is read would make that
  // answer take the wrong type.
  g_packet_last_function_code = code;
  s.last_type = type;
  s.last_mti = mti;
  if (r->track2[0] != '\0') {
    const char* body = track2_body(r->track2);
    // The bound is one less than the array. With the start sentinel skipped the text begins one
    // byte later, so the scan still stops at the array's end.
    const size_t n = strnlen(body, sizeof r->track2 - 1);
    if (type != 4145) {
      char issuer[7] = {};
      // The first six card digits become field 32. The zeroed seventh byte ends the text, and a
      // shorter track gives a number padded with leading zeros.
      std::memcpy(issuer, body, std::min<size_t>(n, 6));
      set_bcd(m, 32, issuer, 6);
    }
    // Field 35 takes the text without its sentinel, cut to 37 characters.
    ZEL_ISO8583_MSG_SetField_Bin(35, reinterpret_cast<const uint8_t*>(body),
                                 static_cast<uint32_t>(std::min<size_t>(n, 37)), m);
  }
  if (type == 4145 && r->reversed_sequence >= 1) set_bcd_number(m, 37, r->reversed_sequence, 12);
  set_bcd(m, 41, r->terminal_code, 8);
  set_bcd(m, 42, r->merchant_code, 16);
  uint8_t block[64];
  uint32_t length = 0;
  // A 4159 goes without field 48. For other types the filler's failure only leaves the field out,
  // and the request is still packed.
  if (type != 4159 && zel_packet_cm_fill_field48(r, block, sizeof block, &length) == ZEL_OK) {
    ZEL_ISO8583_MSG_SetField_Bin(48, block, length, m);
  }
  if (r->pin_block[0] != '\0') ZEL_ISO8583_MSG_SetField_Str(52, r->pin_block, m);
  if (type == 4158 && r->serial_number[0] != '\0') {
    ZEL_ISO8583_MSG_SetField_Str(53, r->serial_number, m);
  }
  if (r->reversed_date_time.year != 0) {
    char digits[24];
    datetime14(r->date_time, stamp);
    // Six digits of sequence and 14 of date and time make the 20 of the field. Sequence 123 starts
    // it with 000123, and the remainder stops a larger number from widening it.
    std::snprintf(digits, sizeof digits, "%06u%s", static_cast<unsigned>(r->sequence % 1000000),
                  stamp);
    set_bcd(m, 56, digits, 20);
  }
  // When the item or its count does not fit, the filler refuses, field 63 is left out and the rest
  // of the request is still packed.
  if (type == 4144 && zel_packet_cm_fill_field63(r, block, sizeof block, &length) == ZEL_OK) {
    ZEL_ISO8583_MSG_SetField_Bin(63, block, length, m);
  }
  // Set before packing so that the bitmap and the packed length already include the MAC. Adding it
  // later would change bytes that the MAC covers.
  ZEL_ISO8583_MSG_SetField_Bin(64, kMacPlaceholder, 8, m);
}

// Digits of a BCD field into a text of `size` bytes; false for a nibble
// above 9.
bool bcd_text(const uint8_t* bytes, uint32_t length, char* out, size_t size, bool drop_zeros) {
  // All bytes are checked before any is converted, so a refused field leaves the output text as it
  // was.
  for (uint32_t i = 0; i < length; ++i) {
    if (!is_bcd(bytes[i])) return false;
  }
  const uint32_t room = static_cast<uint32_t>(size - 1);
  const uint16_t n = zel_str_BCD2ASCII(bytes, static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF)),
                                       out, static_cast<uint16_t>(std::min<uint32_t>(room, 0xFFFF)),
                                       drop_zeros ? 1 : 0);
  out[n] = '\0';
  return true;
}

// Ten bytes give at most 20 digits, which fit the text with its end. The bytes 12 34 give 1234,
// and a text left empty once its zeros are dropped counts as 0.
bool bcd_value(const uint8_t* bytes, uint32_t length, uint32_t* value) {
  char digits[24];
  if (length > 10 || !bcd_text(bytes, length, digits, sizeof digits, true)) return false;
  uint64_t v = 0;
  for (const char* c = digits; *c != '\0'; ++c) v = v * 10 + static_cast<uint64_t>(*c - '0');
  *value = static_cast<uint32_t>(v);
  return true;
}

// Takes exactly seven bytes: 20 24 01 31 23 59 58 is 31 January 2024, 23:59:58. The output is
// written only after the length and the digits have passed, so a bad field keeps the record's
// earlier time.
bool bcd_datetime(const uint8_t* bytes, uint32_t length, DateTimeRecord* out) {
  char d[15];
  if (length != 7 || !bcd_text(bytes, 7, d, sizeof d, false)) return false;
  auto two = [&](int at) { return static_cast<uint8_t>((d[at] - '0') * 10 + (d[at + 1] - '0')); };
  DateTimeRecord t{};
  t.year = static_cast<uint16_t>(two(0) * 100 + two(2));
  t.month = two(4);
  t.day = two(6);
  t.hour = two(8);
  t.minute = two(10);
  t.second = two(12);
  *out = t;
  return true;
}

// A reader over one field's bytes that never passes its end.
struct Reader {
  const uint8_t* at;
  uint32_t left;
  bool take(uint32_t n, const uint8_t** bytes) {
    // A request for too many bytes moves nothing. Comparing with what is left, instead of adding
    // to the pointer, avoids an overflow on a large count.
    if (n > left) return false;
    *bytes = at;
    at += n;
    left -= n;
    return true;
  }
  bool byte(uint8_t* out) {
    const uint8_t* b = nullptr;
    if (!take(1, &b)) return false;
    *out = *b;
    return true;
  }
  // Two ASCII digits of length, then that many bytes.
  bool counted(const uint8_t** bytes, uint32_t* n) {
    const uint8_t* digits = nullptr;
    if (!take(2, &digits)) return false;
    if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return false;
    *n = static_cast<uint32_t>((digits[0] - '0') * 10 + (digits[1] - '0'));
    return take(*n, bytes);
  }
};

// A value cut to its room.
template <typename Count>
void keep(const uint8_t* bytes, uint32_t n, uint8_t* out, size_t size, Count* count) {
  const uint32_t kept = std::min<uint32_t>(n, static_cast<uint32_t>(size));
  if (kept < n) ZEL_LOG(ZEL_LOG_WARNING, "subfield of %u bytes cut to %u", n, kept);
  std::memcpy(out, bytes, kept);
  *count = static_cast<Count>(kept);
}

// Reads one page of entries and passes each to the sink as soon as it is complete. A malformed
// entry ends the page, since the next one's start is no longer known, but the entries already
// passed on remain.
void extract_menu_page(Reader in, TransactionRecord* response) {
  State& s = state();
  uint8_t count_byte = 0;
  uint32_t count = 0;
  // The count is one BCD byte, so a page holds at most 99 entries: 0x12 means twelve, not
  // eighteen.
  if (!in.byte(&count_byte) || !bcd_value(&count_byte, 1, &count)) return;
  for (uint32_t e = 0; e < count; ++e) {
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint8_t name_length_byte = 0;
    uint32_t name_length = 0;
    const uint8_t* name = nullptr;
    const uint8_t* id = nullptr;
    const uint8_t* parent = nullptr;
    const uint8_t* price = nullptr;
    // The tests run in the order of the bytes: flags come before the optional parts they announce,
    // and the name's length before the name. Flag 0x10 adds a four-byte parent and 0x08 an
    // eight-byte price. Reordering them would read every later part from the wrong place.
    if (!in.byte(&kind) || !in.byte(&flags) || !in.byte(&name_length_byte) ||
        !bcd_value(&name_length_byte, 1, &name_length) || !in.take(name_length, &name) ||
        !in.take(4, &id) || ((flags & 0x10) != 0 && !in.take(4, &parent)) ||
        ((flags & 0x08) != 0 && !in.take(8, &price))) {
      ZEL_LOG(ZEL_LOG_WARNING, "menu entry %u of %u cut short", e + 1, count);
      return;
    }
    char title[kMenuTitleRoom] = {};
    char id_text[12] = {};
    char parent_text[12] = {};
    char price_text[20] = {};
    // A longer name is cut to 63 bytes, and the zeroed last byte ends it. The reader has already
    // stepped over the full name, so the cut does not shift the id.
    std::memcpy(title, name, std::min<uint32_t>(name_length, kMenuTitleRoom - 1));
    // Pointers still null mark parts the flags left out, and their texts reach the sink empty.
    if (!bcd_text(id, 4, id_text, sizeof id_text, true) ||
        (parent != nullptr && !bcd_text(parent, 4, parent_text, sizeof parent_text, true)) ||
        (price != nullptr && !bcd_text(price, 8, price_text, sizeof price_text, true))) {
      ZEL_LOG(ZEL_LOG_WARNING, "menu entry %u of %u is not decimal", e + 1, count);
      return;
    }
    // Counted only once the entry has passed all checks. With a total of 7, the seventh good
    // entry, on whichever page it comes, carries reload 1 and the others 0. An entry lost to a
    // fault keeps the count below the total.
    ++g_packet_cm_menu_received;
    const uint8_t reload = g_packet_cm_menu_received == g_packet_cm_menu_total ? 1 : 0;
    s.sink(4144, title, id_text, parent_text, price_text, reload, kMenuPriority);
  }
  (void)response;
}

// A two-byte bitmap says which subfields follow, and they are read in rising bit order. When one
// is cut short the reading stops, with the values already stored kept.
void extract_merchant_block(Reader in, TransactionRecord* r) {
  const uint8_t* bits = nullptr;
  if (!in.take(2, &bits)) return;
  for (uint32_t bit = 1; bit <= 16; ++bit) {
    if (!zel_packet_bit_is_set(bits, bit)) continue;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    switch (bit) {
      case 2:
        if (!in.counted(&bytes, &n)) return;
        keep(bytes, n, r->merchant_name, sizeof r->merchant_name, &r->merchant_name_length);
        r->merchant_info_present = 1;
        break;
      case 3:
        if (!in.counted(&bytes, &n)) return;
        keep(bytes, n, r->merchant_phone, sizeof r->merchant_phone, &r->merchant_phone_length);
        break;
      // Nothing is stored for these two, but they must be read through so that the next subfield
      // starts at the right byte.
      case 4:
      case 12:
        if (!in.counted(&bytes, &n)) return;
        break;
      case 14: {
        uint8_t byte = 0;
        uint32_t total = 0;
        if (!in.byte(&byte) || !bcd_value(&byte, 1, &total)) return;
        g_packet_cm_menu_total = total;
        // Rounds up to whole pages: 7 entries give (7 + 2) / 3 = 3 pages, 6 give 2, and 0 gives
        // none.
        r->menu_page_count = static_cast<int32_t>((total + kEntriesPerPage - 1) / kEntriesPerPage);
        ZEL_LOG(ZEL_LOG_INFO, "menu count = %d", static_cast<int>(total));
        break;
      }
      default:
        // Its form is unknown: reading on would misread every later subfield.
        ZEL_LOG(ZEL_LOG_WARNING, "unknown subfield %u of field 48, the rest is not read", bit);
        return;
    }
  }
}

}  // namespace

// Returns 0 for a type outside the table. Request packing stores that 0 as the last message type,
// which the answer lookup then refuses to match.
uint16_t zel_packet_cm_get_mti(uint32_t type) {
  for (const MtiRow& row : kMti) {
    if (row.type == type) return row.mti;
  }
  return 0;
}

uint16_t zel_packet_cm_get_function_code(uint32_t type, const TransactionRequest* request) {
  if (type == 4150) {
    // Two or more items select code 646. One item, none or a null request selects 641.
    return request != nullptr && request->item_count >= 2 ? kFunction4150Many : kFunction4150Single;
  }
  for (const FunctionRow& row : kFunctionCodes) {
    if (row.type == type) return row.code;
  }
  return 0;
}

// Expects the request's form of the message type, so the caller takes 0x10 off the answer's first.
// Returns 0 when nothing matches, which no known request type equals.
uint32_t zel_packet_cm_get_answer_type(uint16_t mti) {
  const uint16_t code = g_packet_last_function_code;
  // Has to come before the table: 4157 sends code 0 and 4158 sends 2065, and neither is listed
  // there.
  if (mti == 0x0800) return code == 2065 ? 4158 : 4157;
  for (const AnswerRow& row : kAnswerTypes) {
    if (row.code == code) return row.type;
  }
  // Confirmations without a code of their own: the answer to the request's
  // message type is that request's.
  const State& s = state();
  // For example, 4149 goes out as 0x0500 with code 0. Its answer 0x0510 arrives here as 0x0500,
  // equals the stored message type and gives 4149 back.
  if (code == 0 && s.last_mti != 0 && mti == s.last_mti) return s.last_type;
  return 0;
}

// Bits count from 1 at the top of the first byte: bit 41 is byte 5, mask 0x80. Bit 0 is never set.
// There is no upper limit here, so the caller's bitmap must be long enough for the bit.
bool zel_packet_bit_is_set(const uint8_t* bitmap, uint32_t bit) {
  return bit >= 1 && (bitmap[(bit - 1) / 8] & (0x80u >> ((bit - 1) % 8))) != 0;
}

void zel_packet_bit_set(uint8_t* bitmap, uint32_t bit) {
  if (bit >= 1) bitmap[(bit - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((bit - 1) % 8));
}

void zel_packet_bit_clear(uint8_t* bitmap, uint32_t bit) {
  if (bit >= 1) bitmap[(bit - 1) / 8] &= static_cast<uint8_t>(~(0x80u >> ((bit - 1) % 8)));
}

// Must agree with what the header writer fills in, because the send places the message at this
// offset before the header exists. Dial-up wins over the NII.
uint32_t zel_packet_cm_header_length(uint32_t connection_type, uint32_t nii) {
  if (connection_type == ZEL_COMM_HDLC) return kHeaderDialup;
  return nii != 0 ? kHeaderNii : kHeaderPlain;
}

// Dial-up puts the NII in bytes 1 and 2 and the message length in bytes 5 and 6. Other connections
// start with the length, followed by seven zero bytes when there is an NII. The length counts the
// message only, so 345 is written as 03 45.
ResultCode zel_packet_add_header(uint8_t* frame, uint32_t length, uint32_t nii,
                                 uint32_t connection_type) {
  ZEL_LOG(ZEL_LOG_INFO, "length = %d, NII = %d", static_cast<int>(length), static_cast<int>(nii));
  if (frame == nullptr || length > ZEL_PACKET_CM_MAX_MESSAGE) return ZEL_FAILURE;
  if (connection_type == ZEL_COMM_HDLC) {
    frame[0] = 0x60;
    write_bcd_length(frame + 1, nii);
    frame[3] = 0x00;
    frame[4] = 0x00;
    write_bcd_length(frame + 5, length);
    return ZEL_OK;
  }
  write_bcd_length(frame, length);
  if (nii != 0) std::memset(frame + 2, 0, kHeaderNii - 2);
  return ZEL_OK;
}

ResultCode zel_packet_cm_fill_field48(const TransactionRequest* request, uint8_t* output,
                                      uint32_t size, uint32_t* length) {
  if (request == nullptr || output == nullptr || length == nullptr) return ZEL_FAILURE;
  char sequence[12];
  char version[12];
  std::snprintf(sequence, sizeof sequence, "%u", static_cast<unsigned>(request->last_success_sequence));
  std::snprintf(version, sizeof version, "%u", static_cast<unsigned>(request->app_version));
  char block[40];
  // The text begins with zero bytes, so its size must come from n and not from strlen. 0x60 0x00
  // is a bitmap with bits 2 and 3 set, for the two counted numbers. Sequence 123 and version 45
  // give 00 48 60 00 "03" "123" "02" "45", 13 bytes.
  const int n = std::snprintf(block, sizeof block, "%c%c%c%c%02u%s%02u%s", 0x00, 0x48, 0x60, 0x00,
                              static_cast<unsigned>(std::strlen(sequence)), sequence,
                              static_cast<unsigned>(std::strlen(version)), version);
  if (n < 0 || static_cast<uint32_t>(n) > size) return ZEL_FAILURE;
  std::memcpy(output, block, static_cast<size_t>(n));
  *length = static_cast<uint32_t>(n);
  return ZEL_OK;
}

ResultCode zel_packet_cm_fill_field63(const TransactionRequest* request, uint8_t* output,
                                      uint32_t size, uint32_t* length) {
  constexpr uint32_t kBlock = 12;
  if (request == nullptr || output == nullptr || length == nullptr || size < kBlock) return ZEL_FAILURE;
  // These limits keep the digits at exactly 8 + 4. One more would shift the count out of its place
  // in the block.
  if (request->cm_item > 99999999u || request->cm_number[0] > 9999u) {
    ZEL_LOG(ZEL_LOG_WARNING, "item %u or its count %u does not fit field 63",
            static_cast<unsigned>(request->cm_item), static_cast<unsigned>(request->cm_number[0]));
    return ZEL_FAILURE;
  }
  char digits[13];
  std::snprintf(digits, sizeof digits, "%08u%04u", static_cast<unsigned>(request->cm_item),
                static_cast<unsigned>(request->cm_number[0]));
  // One item block follows, whatever the request counts.
  const uint8_t head[6] = {0x00, 0x63, 0x40, 0x00, '0', '6'};
  // Six bytes of tag, bitmap and length, then 12 digits packed into the six bytes that "06"
  // announces. Item 1234 with count 2 packs as 00 00 12 34 00 02.
  std::memcpy(output, head, sizeof head);
  uint16_t count = 0;
  zel_str_ASCII2BCD(digits, 12, output + sizeof head, &count);
  *length = kBlock;
  return ZEL_OK;
}

// Produces the signed message without its frame header. *length is 0 on every failure, and the
// remembered function code has by then already changed if the fields were filled.
ResultCode zel_packet_fill_cm(const TransactionRequest* request, uint8_t* buffer, uint32_t size,
                              uint32_t* length, NetworkHandle*) {
  if (length != nullptr) *length = 0;
  if (request == nullptr || buffer == nullptr || length == nullptr) return ZEL_FAILURE;
  auto message = std::make_unique<Message>();
  fill_fields(request, &message->m);
  const ZEL_ISO8583_FIELD_TABLE handler = cm_handler();
  ZEL_ISO8583_MSG_Dump(0, &handler, &message->m);
  uint32_t packed = 0;
  // The size test also protects the subtractions below, which would wrap around for a message
  // shorter than its MAC.
  if (ZEL_ISO8583_MSG_Pack(&handler, &message->m, buffer, size, &packed) != ZEL_ISO8583_OK ||
      packed < ZEL_MAC_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "request %u does not pack", static_cast<unsigned>(request->type));
    return ZEL_FAILURE;
  }
  // The MAC routine takes a 16-bit length, and a larger value would be cut and sign only part of
  // the message.
  if (packed - ZEL_MAC_SIZE > 0xFFFF) return ZEL_FAILURE;
  uint8_t mac[ZEL_MAC_SIZE] = {};
  const ResultCode signed_ok =
      zel_enc_MAC_under(request->key_type, buffer, static_cast<uint16_t>(packed - ZEL_MAC_SIZE),
                        mac, nullptr, 1, nullptr);
  if (signed_ok != ZEL_OK) {
    // Unsigned, the host would refuse it; the caller reports a failed send.
    ZEL_LOG(ZEL_LOG_WARNING, "MAC failed: %d", static_cast<int>(signed_ok));
    return ZEL_FAILURE;
  }
  // Field 64 is the last thing packed, so the MAC replaces the placeholder in the message's final
  // bytes and covers everything before them.
  std::memcpy(buffer + packed - ZEL_MAC_SIZE, mac, ZEL_MAC_SIZE);
  *length = packed;
  return ZEL_OK;
}

ResultCode zel_packet_send_cm(NetworkHandle* handle, const TransactionRequest* request) {
  if (handle == nullptr || request == nullptr) return ZEL_FAILURE;
  State& s = state();
  std::memset(s.send, 0, sizeof s.send);
  const uint32_t nii = zel_network_get_nii(handle);
  const uint32_t header = zel_packet_cm_header_length(request->network_type, nii);
  uint32_t length = 0;
  // Leaves space for the header in front and also holds the message to the limit that the header
  // writer enforces.
  const uint32_t room = std::min<uint32_t>(kBufferSize - header, ZEL_PACKET_CM_MAX_MESSAGE);
  const ResultCode filled = zel_packet_fill_cm(request, s.send + header, room, &length, handle);
  if (filled != ZEL_OK) return filled;
  if (zel_packet_add_header(s.send, length, nii, request->network_type) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "Send message Size: %d", static_cast<int>(header + length));
  // The fields went to the masked dump of the fill; only the frame header here.
  zel_debug_printHEX("Send message is: ", s.send, header);
  // The connection's result is asked for only once the frame is complete. A cancel is passed on as
  // it is, while any other failure becomes ZEL_NOT_CONNECTED.
  const ResultCode connected = zel_network_connect_successful(handle);
  if (connected == ZEL_CANCELLED) return ZEL_CANCELLED;
  if (connected != ZEL_OK) return ZEL_NOT_CONNECTED;
  return zel_network_send(handle, s.send, header + length, 0);
}

// Uses the key type current at the time of the call. The receive passes the record's own key type
// to the variant below instead, so a later switch does not affect an answer already awaited.
ResultCode zel_packet_check_cm(const uint8_t* message, uint16_t length) {
  return zel_packet_check_cm_under(g_enc_current_key_type.load(), message, length);
}

ResultCode zel_packet_check_cm_under(int32_t key_type, const uint8_t* message, uint16_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "checking MAC...");
  // Rejects short messages before the subtraction below, which would otherwise wrap to a huge
  // span.
  if (message == nullptr || length <= 7 || length < ZEL_MAC_SIZE) {
    ZEL_LOG(ZEL_LOG_WARNING, "buffer is too short!");
    return ZEL_FAILURE;
  }
  uint8_t mac[ZEL_MAC_SIZE] = {};
  const uint16_t span = static_cast<uint16_t>(length - ZEL_MAC_SIZE);
  if (zel_enc_MAC_under(key_type, message, span, mac, nullptr, 0, nullptr) != ZEL_OK ||
      std::memcmp(mac, message + span, ZEL_MAC_SIZE) != 0) {
    ZEL_LOG(ZEL_LOG_INFO, "check MAC is FAILED");
    return ZEL_FAILURE;
  }
  ZEL_LOG(ZEL_LOG_INFO, "check MAC is PASSED");
  return ZEL_OK;
}

// Alters the received bytes in place, so it has to run after the MAC check and before unpacking.
// The type it looks at is still the request's.
void zel_packet_cm_fix_bitmap(uint8_t* message, uint32_t length, const TransactionRecord* response) {
  if (message == nullptr || response == nullptr || length < 2 + 8) return;
  int32_t enabled = 1;
  // A setting that cannot be read counts as switched on.
  if (zel_config_get_number("configuration", "chmcbmp", &enabled) != ZEL_OK) enabled = 1;
  if (enabled == 0) return;
  // The bitmap follows the two bytes of message type, which is why at least ten bytes are required
  // above.
  uint8_t* bitmap = message + 2;
  // With bits 41 and 42 cleared, the unpacker does not look for those fields in the answer.
  if (response->type == 4158) {
    zel_packet_bit_clear(bitmap, 41);
    zel_packet_bit_clear(bitmap, 42);
  } else if (response->type == 4159) {
    // The data announced as field 49 is read as field 48 instead, where the menu page parser
    // expects it.
    zel_packet_bit_set(bitmap, 48);
    zel_packet_bit_clear(bitmap, 49);
  }
}

// On entry the record must carry the request's type, network type and key type. They choose the
// framing, the MAC key and the bitmap change, and extraction then replaces the type with the
// answer's.
ResultCode zel_packet_receive_cm(NetworkHandle* handle, TransactionRecord* response) {
  if (handle == nullptr || response == nullptr) return ZEL_FAILURE;
  State& s = state();
  std::memset(s.body, 0, sizeof s.body);
  uint32_t length = 0;
  if (response->network_type == ZEL_COMM_HDLC) {
    zel_thread_manager_set_state(7);
    uint32_t size = 0;
    const ResultCode sized = zel_modem_hdlc_receive_size(handle->connection, &size);
    ZEL_LOG(ZEL_LOG_INFO, "Receive size is: %u", static_cast<unsigned>(size));
    if (sized != ZEL_OK) return sized;
    if (size <= kHeaderDialup || size > kBufferSize) return ZEL_RECEIVE_FAILED;
    const ResultCode got = zel_network_receive(handle, s.body, &size, 0);
    if (got != ZEL_OK) return got;
    // The length in the header may not exceed what arrived behind it. Without this, the move below
    // would take in bytes that were never received.
    if (size <= kHeaderDialup || !bcd_length(s.body + 5, &length) || length == 0 ||
        length > size - kHeaderDialup) {
      return ZEL_RECEIVE_FAILED;
    }
    // Source and destination overlap, so memcpy would not do here.
    std::memmove(s.body, s.body + kHeaderDialup, length);
  } else {
    std::memset(s.header, 0, sizeof s.header);
    // Must be the header size the peer uses for this connection, since the message is read from
    // the byte right after it.
    uint32_t wanted = zel_network_get_nii(handle) != 0 ? kHeaderNii : kHeaderPlain;
    uint32_t got_header = wanted;
    const ResultCode got = zel_network_receive(handle, s.header, &got_header, 0);
    if (got != ZEL_OK) return got;
    if (got_header < wanted) {
      ZEL_LOG(ZEL_LOG_WARNING, "Can not read header bytes readedLen: %d", static_cast<int>(got_header));
      return ZEL_RECEIVE_FAILED;
    }
    if (!bcd_length(s.header, &length) || length == 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "unusable answer length %02X %02X", s.header[0], s.header[1]);
      return ZEL_RECEIVE_FAILED;
    }
    uint32_t size = length;
    const ResultCode read = zel_network_receive(handle, s.body, &size, 0);
    if (read != ZEL_OK) return read;
    // After a short read only the bytes that came are processed, and the MAC check and the
    // unpacker judge the shortened message.
    length = std::min(size, length);
  }
  ZEL_LOG(ZEL_LOG_INFO, "Message size: %u", static_cast<unsigned>(length));
  // The check needs the bytes exactly as received, so it precedes the bitmap change. The length
  // comes from four BCD digits, so the cast to 16 bits loses nothing.
  if (zel_financial_is_financial_transaction(response->type) != 0 &&
      zel_packet_check_cm_under(response->key_type, s.body, static_cast<uint16_t>(length)) !=
          ZEL_OK) {
    // A response code is set here because the answer is not unpacked after a failed check, so its
    // field 39 is never read.
    response->response_code = response->type == 4158 ? 12 : ZEL_RESPONSE_LOGON_NEEDED;
    ZEL_LOG(ZEL_LOG_WARNING, "Received validation Failed");
    return ZEL_MAC_CHECK_FAILED;
  }
  zel_packet_cm_fix_bitmap(s.body, length, response);
  return zel_packet_extract_cm(response, s.body, length) == ZEL_OK ? ZEL_OK : ZEL_UNPACK_FAILED;
}

// Sets the type first, then the numeric fields, then the blocks. After a fault, the values already
// copied stay in the record.
ResultCode zel_packet_extract_cm(TransactionRecord* r, const uint8_t* bytes, uint32_t length) {
  if (r == nullptr || bytes == nullptr) return ZEL_FAILURE;
  auto message = std::make_unique<Message>();
  ZEL_ISO8583_MESSAGE* m = &message->m;
  const ZEL_ISO8583_FIELD_TABLE handler = cm_handler();
  if (ZEL_ISO8583_MSG_Unpack(&handler, bytes, length, m) != ZEL_ISO8583_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "answer does not unpack");
    return ZEL_FAILURE;
  }
  ZEL_ISO8583_MSG_Dump(0, &handler, m);
  // The pointer is cleared before each lookup, so an absent field shows as null and not as the
  // previous field's data.
  auto field = [&](uint32_t number, const uint8_t** data, uint32_t* n) {
    *data = nullptr;
    *n = 0;
    ZEL_ISO8583_MSG_GetField_Bin(number, m, data, n);
    return *data != nullptr;
  };
  const uint8_t* d = nullptr;
  uint32_t n = 0;
  r->type = 0;
  if (field(0, &d, &n) && n == 2) {
    const uint16_t mti = static_cast<uint16_t>((d[0] << 8) | d[1]);
    // Answers carry the request's message type plus 0x10, so 0x0210 is looked up as 0x0200.
    // Without a two-byte field 0 the type stays 0.
    r->type = zel_packet_cm_get_answer_type(static_cast<uint16_t>(mti - 0x10));
  }
  bool ok = true;
  // The first bad field turns ok false, and the conversions after it are skipped by the short
  // circuit.
  if (field(4, &d, &n)) ok = ok && bcd_text(d, n, r->amount, sizeof r->amount, true);
  if (field(7, &d, &n)) ok = ok && bcd_datetime(d, n, &r->response_time);
  if (field(11, &d, &n)) ok = ok && bcd_value(d, n, &r->sequence);
  if (field(12, &d, &n)) {
    ok = ok && bcd_datetime(d, n, &r->date_time);
    char stamp[15];
    datetime14(r->date_time, stamp);
    ZEL_LOG(ZEL_LOG_INFO, "datetime = %s", stamp);
  }
  if (field(37, &d, &n)) {
    ok = ok && bcd_text(d, n, r->reference_number, sizeof r->reference_number, true);
  }
  if (field(39, &d, &n)) ok = ok && bcd_value(d, n, &r->response_code);
  if (!ok) {
    ZEL_LOG(ZEL_LOG_WARNING, "a numeric field of the answer is not decimal");
    return ZEL_FAILURE;
  }
  // Needs the answer's type set above to choose between a menu page and merchant data. The results
  // of both blocks are ignored, so a malformed one does not fail an otherwise good answer.
  if (field(48, &d, &n)) zel_packet_extract_data_field48(d, n, r);
  if (field(96, &d, &n)) zel_packet_cm_extract_field96(d, n, r);
  return ZEL_OK;
}

ResultCode zel_packet_extract_data_field48(const uint8_t* field, uint32_t length,
                                           TransactionRecord* response) {
  if (field == nullptr || response == nullptr) return ZEL_FAILURE;
  Reader in{field, length};
  // A menu page starts directly with its entry count, so it must be split off before the 00 48 tag
  // is required.
  if (response->type == 4159) {
    extract_menu_page(in, response);
    return ZEL_OK;
  }
  if (response->type != 4144 && response->type != 4158) return ZEL_OK;
  const uint8_t* tag = nullptr;
  if (!in.take(2, &tag) || tag[0] != 0x00 || tag[1] != 0x48) {
    ZEL_LOG(ZEL_LOG_WARNING, "INCORRECT MESSAGE TYPE FIELD 48");
    return ZEL_FAILURE;
  }
  extract_merchant_block(in, response);
  return ZEL_OK;
}

ResultCode zel_packet_cm_extract_field96(const uint8_t* field, uint32_t length,
                                         TransactionRecord* response) {
  if (field == nullptr || response == nullptr) return ZEL_OK;
  Reader in{field, length};
  // The field holds two counted keys in this order, for slots 2 and 3 of the record.
  for (WorkingKey* key : {&response->working_keys[2], &response->working_keys[3]}) {
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    // Cleared before reading, so a key that is missing or refused shows length 0 and not the
    // length of an earlier one.
    key->length = 0;
    if (!in.counted(&bytes, &n)) return ZEL_OK;
    if (n > sizeof key->key) {
      ZEL_LOG(ZEL_LOG_WARNING, "key of %u bytes refused", static_cast<unsigned>(n));
      // The reader is already past the oversized key, so the next one can still be read.
      continue;
    }
    std::memcpy(key->key, bytes, n);
    key->length = n;
  }
  return ZEL_OK;
}

ResultCode zel_packet_validate_cm(const TransactionRequest* request,
                                  const TransactionRecord* response) {
  if (request == nullptr || response == nullptr) return ZEL_FAILURE;
  // An answer that could not be named has type 0 and is turned away here for any known request.
  if (request->type != response->type) {
    ZEL_LOG(ZEL_LOG_WARNING, "Request is %02X and response is %02X",
            static_cast<unsigned>(request->type), static_cast<unsigned>(response->type));
    return ZEL_FAILURE;
  }
  const uint16_t mti = zel_packet_cm_get_mti(request->type);
  // For these message types a matching type is enough, and the sequence is not compared. All
  // others must return the request's own sequence number.
  if (mti == 0x0420 || mti == 0x0500) return ZEL_OK;
  return response->sequence == request->sequence ? ZEL_OK : ZEL_FAILURE;
}

void zel_packet_cm_set_menu_sink(PacketCmMenuSink sink) {
  // Null brings back the default sink, so the pointer called for each menu entry is never null.
  state().sink = sink != nullptr ? sink : zel_menu_add_ulmir_menu;
}

// Forgets the last request, the menu counts and any replaced sink. An answer read afterwards,
// before a new request is packed, can no longer be matched to the old one.
void zel_packet_cm_reset_state() {
  State& s = state();
  g_packet_last_function_code = 0;
  g_packet_cm_menu_total = 0;
  g_packet_cm_menu_received = 0;
  s.last_type = 0;
  s.last_mti = 0;
  s.sink = zel_menu_add_ulmir_menu;
}
