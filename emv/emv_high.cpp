// The card programme's codecs: the tag dictionary as a compiled decision
// table, the lookup over the dialogue's contexts with the fitting rules of
// data object lists, the codecs of the bit-coded objects, the terminal's own
// data objects, and the card commands as short APDUs. Card answers are
// outside input: every length is checked before a byte is copied, and no
// line of this module logs a value.
#include "emv/emv_high.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/convert.h"
#include "core/datetime_codec.h"
#include "core/debug.h"
#include "core/system.h"

namespace {

// A flag's place: byte index (0 first) and bit mask.
struct FlagBit {
  // Index into the packed object, so a table used with pack_bits must not name a byte at or beyond
  // the size passed there: the byte is written without a further check.
  uint8_t byte;
  uint8_t mask;
};

// Bits are counted 8 down to 1 from the most significant, as the card specifications number them:
// bit(8) is 0x80, bit(7) is 0x40 and bit(1) is 0x01. An n outside 1 to 8 does not give a usable
// mask.
constexpr uint8_t bit(int n) { return uint8_t(1u << (n - 1)); }

// The position of a row is the index of its flag, so the rows may not be reordered: flags 0 to 5
// lie in byte 0, 6 to 10 in byte 1, 11 to 16 in byte 2, 17 to 21 in byte 3 and 22 to 25 in byte 4.
// A flag beyond the first 26 has no bit here and does not reach the packed value.
constexpr FlagBit kTvrBits[26] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
    {1, bit(8)}, {1, bit(7)}, {1, bit(6)}, {1, bit(5)}, {1, bit(4)},
    {2, bit(8)}, {2, bit(7)}, {2, bit(6)}, {2, bit(5)}, {2, bit(4)}, {2, bit(3)},
    {3, bit(8)}, {3, bit(7)}, {3, bit(6)}, {3, bit(5)}, {3, bit(4)},
    {4, bit(8)}, {4, bit(7)}, {4, bit(6)}, {4, bit(5)},
};

// Byte 2 skips bit 5, so flag 11 is bit 4 there and not the neighbour of flag 10.
// emv_init_terminal_capablity sets its flags by index into this table and must change along with
// it.
constexpr FlagBit kCapabilityBits[12] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)},
    {1, bit(8)}, {1, bit(7)}, {1, bit(6)}, {1, bit(5)}, {1, bit(4)},
    {2, bit(8)}, {2, bit(7)}, {2, bit(6)}, {2, bit(4)},
};

// All six flags lie in the first byte; the second byte of the packed two-byte object stays 00.
constexpr FlagBit kTsiBits[6] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
};

// Not in bit order: SDA, DDA, CDA, then cardholder verification, terminal
// risk management and issuer authentication.
constexpr FlagBit kAipBits[6] = {
    {0, bit(7)}, {0, bit(6)}, {0, bit(1)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
};

// Flags 0 to 7 take the first byte from its top bit down, and flags 8 and 9 the two top bits of
// the second. The other six bits of the second byte are dropped on unpacking.
constexpr FlagBit kAucBits[10] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)},
    {0, bit(3)}, {0, bit(2)}, {0, bit(1)}, {1, bit(8)}, {1, bit(7)},
};

// The answer emv_get_value_by_tag gives for tag C7. It comes from here and not from a context
// list, so a C7 stored in a list has no effect on the lookup.
constexpr uint8_t kC7Value[] = {0x24, 0x80, 0x40, 0x00, 0x88};
constexpr uint8_t kCvmResults[] = {0x24, 0x00, 0x02};

// Clears the object's bytes and sets the bit of each flag that is exactly 1.
template <size_t N>
ResultCode pack_bits(const uint8_t* flags, const FlagBit (&bits)[N], int16_t size, uint8_t* out,
                     int16_t* out_length, int16_t capacity) {
  // The capacity is checked before the object is cleared, so a refused call leaves both the output
  // and its length as they were.
  if (out == nullptr || out_length == nullptr || capacity < size) return ZEL_FAILURE;
  std::memset(out, 0, size_t(size));
  for (size_t i = 0; i < N; ++i)
    if (flags[i] == 1) out[bits[i].byte] |= bits[i].mask;
  *out_length = size;
  return ZEL_OK;
}

// Reads the input without a length, so the caller must have checked that it covers the highest
// byte the table names. Any nonzero masked bit becomes exactly 1, the value pack_bits looks for,
// so a packed value survives the round trip. Flags beyond the table's N rows keep what they held.
template <size_t N>
void unpack_bits(uint8_t* flags, const FlagBit (&bits)[N], const uint8_t* in) {
  for (size_t i = 0; i < N; ++i) flags[i] = (in[bits[i].byte] & bits[i].mask) != 0 ? 1 : 0;
}

// The format column of the dictionary; false for a tag it does not know.
bool format_of(uint32_t tag, uint32_t* format) {
  // The format decides how emv_handle_value_padding shortens or lengthens a value, so moving a tag
  // to another group changes the bytes sent for it in a data object list. For an unknown tag the
  // output is left untouched.
  switch (tag) {
    case 0x5F36: case 0x9F09: case 0x9F37: case 0x4F: case 0x57: case 0x84: case 0xC5:
    case 0x9F08: case 0x9F13: case 0x9F17: case 0x9F26: case 0x9F27: case 0x9F2A:
    case 0x9F36: case 0x9F4F: case 0x87:
      *format = EMV_FORMAT_B_ELEMENT;
      return true;
    case 0x9F1E: case 0x50: case 0x5F2D: case 0x9F12: case 0x9F60:
      *format = EMV_FORMAT_TEXT;
      return true;
    case 0x5F2A: case 0x9F1A: case 0x9F35: case 0x9A: case 0x9C: case 0x9F02: case 0x9F03:
    case 0x9F21: case 0x42: case 0x5F24: case 0x5F28: case 0x5F34: case 0x9F25: case 0x9F6E:
    case 0x9F11:
      *format = EMV_FORMAT_NUMERIC;
      return true;
    case 0x5A:
      *format = EMV_FORMAT_COMPRESSED;
      return true;
    case 0x8C: case 0x9F07: case 0x9F0D: case 0x9F0E: case 0x9F0F: case 0x9F38: case 0x6F:
    case 0x70: case 0x77: case 0x80: case 0xA5: case 0xBF0C:
      *format = EMV_FORMAT_TEMPLATE;
      return true;
    case 0x9F33: case 0x95: case 0x9F34: case 0x82: case 0x94: case 0x9F0A: case 0x9F10:
    case 0x9F61: case 0xDF70: case 0x71: case 0x72: case 0x91: case 0x9F4E:
      *format = EMV_FORMAT_B_OTHER;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Tells which context list holds a tag. It is kept apart from format_of, and emv_get_value_by_tag
// needs an answer from both: the templates 6F, 70 and 77, for instance, have a format but no list,
// so they cannot be looked up as values. A new tag has to be entered in both switches.
EmvValueList emv_value_list_of_tag(uint32_t tag) {
  switch (tag) {
    case 0x5F36: case 0x9F09: case 0x9F1E: case 0x5F2A: case 0x9F1A: case 0x9F35: case 0x9F33:
      return EMV_LIST_STATIC;
    case 0x9F37: case 0x9A: case 0x9C: case 0x9F02: case 0x9F03: case 0x9F21: case 0x95:
    case 0x9F34: case 0x9F41:
      return EMV_LIST_DYNAMIC;
    case 0x4F: case 0x57: case 0x84: case 0xC5: case 0x9F08: case 0x9F13: case 0x9F17:
    case 0x9F26: case 0x9F27: case 0x9F2A: case 0x9F36: case 0x9F4F: case 0x50: case 0x5F2D:
    case 0x9F12: case 0x9F60: case 0x42: case 0x5F24: case 0x5F28: case 0x5F34: case 0x9F25:
    case 0x9F6E: case 0x5A: case 0x8C: case 0x9F07: case 0x9F0D: case 0x9F0E: case 0x9F0F:
    case 0x9F38: case 0x82: case 0x94: case 0x9F0A: case 0x9F10: case 0x9F61: case 0xDF70:
      return EMV_LIST_CARD;
    case 0x71: case 0x72: case 0x91:
      return EMV_LIST_ISSUER;
    default:
      return EMV_LIST_NONE;
  }
}

// Makes the null check that format_of leaves to its caller. A tag outside the dictionary is a
// failure and keeps the caller's previous format.
ResultCode emv_get_value_type_by_tag(uint32_t* format, uint32_t tag_number) {
  if (format == nullptr) return ZEL_FAILURE;
  return format_of(tag_number, format) ? ZEL_OK : ZEL_FAILURE;
}

// Hands out the context's own list pointer, which is null when that list has not been built; the
// context keeps ownership, so the caller must not free it here. All three contexts are required,
// even though a single one is read for a given tag.
ResultCode emv_get_list_of_value_by_tag(uint32_t tag_number, const EmvTerminalContext* terminal,
                                        const EmvCardContext* card, const EmvIssuerContext* issuer,
                                        BerTlvList** list) {
  if (terminal == nullptr || card == nullptr || issuer == nullptr || list == nullptr)
    return ZEL_FAILURE;
  switch (emv_value_list_of_tag(tag_number)) {
    case EMV_LIST_STATIC: *list = terminal->static_list; return ZEL_OK;
    case EMV_LIST_DYNAMIC: *list = terminal->dynamic_list; return ZEL_OK;
    case EMV_LIST_CARD: *list = card->card_list; return ZEL_OK;
    case EMV_LIST_ISSUER: *list = issuer->issuer_list; return ZEL_OK;
    default: return ZEL_FAILURE;
  }
}

// Looks a tag up in the contexts and writes its value in one of two ways. With fit equal to 1 the
// value is cut or padded to requested_length, as a PDOL or CDOL entry demands; with any other fit
// it goes out at its own length and requested_length is ignored, apart from a negative one being
// refused. Tags 95 and C7 do not come from a list. The output length is set on success alone.
ResultCode emv_get_value_by_tag(uint32_t tag_number, int16_t requested_length, uint8_t fit,
                                const EmvTerminalContext* terminal, const EmvCardContext* card,
                                const EmvIssuerContext* issuer, uint8_t* out, int16_t* out_length,
                                int16_t capacity) {
  if (out == nullptr || out_length == nullptr || terminal == nullptr || card == nullptr ||
      issuer == nullptr || requested_length < 0 || capacity < 0)
    return ZEL_FAILURE;
  // The TVR is packed from the flags at the moment of the call, so changes made during the
  // transaction show up at once. This path passes over fit and requested_length: the result is
  // five bytes whatever length was asked for.
  if (tag_number == 0x95) {
    EmvTvrFlags flags{};
    std::memcpy(flags.flag, terminal->tvr_flags, sizeof flags.flag);
    return emv_pack_tvr_data(&flags, out, out_length, capacity);
  }
  // These three starting values serve tag C7 alone; for every other tag the block below replaces
  // them or the call fails.
  uint32_t format = EMV_FORMAT_B_ELEMENT;
  const uint8_t* value = kC7Value;
  int16_t length = int16_t(sizeof kC7Value);
  if (tag_number != 0xC7) {
    BerTlvList* list = nullptr;
    BerTlvNode* node = nullptr;
    // The conditions run in order and stop at the first failure, so the node is read after it has
    // been found. Its length is held against the size of the value array before it is narrowed to
    // 16 bits below.
    if (emv_get_value_type_by_tag(&format, tag_number) != ZEL_OK ||
        emv_get_list_of_value_by_tag(tag_number, terminal, card, issuer, &list) != ZEL_OK ||
        ber_tlv_list_get_deep(list, tag_number, &node) != ZEL_OK ||
        node->length > BER_TLV_VALUE_SIZE)
      return ZEL_FAILURE;
    value = node->value;
    length = int16_t(node->length);
  }
  if (fit != 1) {
    // A value that does not fit is refused as a whole, not cut: for track data or a card number a
    // shortened copy would be worse than none.
    if (length > capacity) return ZEL_FAILURE;
    std::memcpy(out, value, size_t(length));
    *out_length = length;
    return ZEL_OK;
  }
  // The capacity is held against the requested length and not against the value's: a long value
  // that is to be cut still passes. A requested length of 0 gets past this line but is refused by
  // the padding routine.
  if (requested_length > capacity) return ZEL_FAILURE;
  const ResultCode result = emv_handle_value_padding(format, value, length, out, requested_length);
  if (result != ZEL_OK) return result;
  *out_length = requested_length;
  return ZEL_OK;
}

// Brings a value to the length a data object list asks for. Numeric values keep their right end,
// the others their left end. With 00 00 00 01 23 45 as a numeric value, 4 bytes give 00 01 23 45,
// and 8 bytes put two more 00 in front. memmove is used throughout, so the output may overlap the
// value.
ResultCode emv_handle_value_padding(uint32_t format, const uint8_t* value, int16_t value_length,
                                    uint8_t* out, int16_t requested_length) {
  ZEL_LOG(ZEL_LOG_INFO, "we are at padding");
  if (value == nullptr || out == nullptr || requested_length <= 0 || value_length < 0)
    return ZEL_FAILURE;
  const size_t have = size_t(value_length);
  const size_t want = size_t(requested_length);
  // Equal lengths need no knowledge of the format, so this copy comes before the format check and
  // also succeeds for a format code that is refused below.
  if (have == want) {
    std::memmove(out, value, want);
    return ZEL_OK;
  }
  // Relies on the format codes being numbered without a known one above EMV_FORMAT_B_OTHER; a
  // format added after it must move this limit.
  if (format > EMV_FORMAT_B_OTHER) return ZEL_FAILURE;
  if (format == EMV_FORMAT_NUMERIC) {
    // Right-aligned digits: the leftmost bytes go, or 00 bytes come before.
    if (want < have) {
      std::memmove(out, value + (have - want), want);
    } else {
      // The digits are moved to the right end first and the front is cleared afterwards. The other
      // way round, padding in place would wipe the value's leading bytes before they were copied.
      std::memmove(out + (want - have), value, have);
      std::memset(out, 0, want - have);
    }
    return ZEL_OK;
  }
  if (want < have) {
    std::memmove(out, value, want);
  } else {
    std::memmove(out, value, have);
    // Compressed numeric digits are left-aligned and filled with F nibbles, so a 5A of 8 bytes
    // asked for at 10 ends in FF FF. Zeros would read as further digits of the card number; the
    // remaining formats take 00.
    std::memset(out + have, format == EMV_FORMAT_COMPRESSED ? 0xFF : 0x00, want - have);
  }
  return ZEL_OK;
}

// Five bytes, one bit for each of the first 26 flags. Flags 0 and 17 alone give 80 00 00 80 00,
// since row 0 is the top bit of byte 0 and row 17 the top bit of byte 3.
ResultCode emv_pack_tvr_data(const EmvTvrFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity) {
  if (flags == nullptr) return ZEL_FAILURE;
  return pack_bits(flags->flag, kTvrBits, 5, out, out_length, capacity);
}

// The length must be exactly five, because unpack_bits reads up to byte 4 unchecked. Bits without
// a row in the table are lost, so unpacking and packing again clears them.
ResultCode emv_unpack_tvr_data(EmvTvrFlags* flags, const uint8_t* in, int16_t in_length) {
  if (flags == nullptr || in == nullptr || in_length != 5) return ZEL_FAILURE;
  unpack_bits(flags->flag, kTvrBits, in);
  return ZEL_OK;
}

ResultCode emv_pack_terminal_capablity_data(const EmvTerminalCapabilityFlags* flags, uint8_t* out,
                                            int16_t* out_length, int16_t capacity) {
  if (flags == nullptr) return ZEL_FAILURE;
  return pack_bits(flags->flag, kCapabilityBits, 3, out, out_length, capacity);
}

// Two bytes, of which the flags can touch the first alone; the capacity must still cover both.
ResultCode emv_pack_tsi_data(const EmvTsiFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity) {
  if (flags == nullptr) return ZEL_FAILURE;
  return pack_bits(flags->flag, kTsiBits, 2, out, out_length, capacity);
}

ResultCode emv_pack_cvm_result_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                    uint8_t* out, int16_t* out_length, int16_t capacity) {
  // The contexts are required but not read: the result is the same constant for any card and
  // terminal.
  if (terminal == nullptr || card == nullptr || out == nullptr || out_length == nullptr ||
      capacity < 3)
    return ZEL_FAILURE;
  std::memcpy(out, kCvmResults, sizeof kCvmResults);
  *out_length = int16_t(sizeof kCvmResults);
  return ZEL_OK;
}

// Flags follow the order of kAipBits and not that of the bits: 41 00 sets flag 0 through bit 7 and
// flag 2 through bit 1. The second byte must be present but is not looked at.
ResultCode emv_unpack_aip_data(EmvAipFlags* flags, const uint8_t* in, int16_t in_length) {
  if (flags == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  unpack_bits(flags->flag, kAipBits, in);
  return ZEL_OK;
}

// Exactly two bytes are needed, since the last two rows of kAucBits read the second one. The same
// routine suits any object with this layout, such as the usage control 9F07.
ResultCode emv_unpack_auc_data(EmvAucFlags* flags, const uint8_t* in, int16_t in_length) {
  if (flags == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  unpack_bits(flags->flag, kAucBits, in);
  return ZEL_OK;
}

// Splits one two-byte rule of a CVM list. The low six bits of the first byte are the method, its
// bit 7 says whether to go on to the next rule after a failure, and its bit 8 is ignored. 42 03
// gives method 2, apply_next 1 and condition 3.
ResultCode emv_unpack_cvm_data(EmvCvRule* rule, const uint8_t* in, int16_t in_length) {
  if (rule == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  const uint32_t method = in[0] & 0x3Fu;
  const uint32_t condition = in[1];
  // Unknown methods and conditions are refused before the rule is written, so a caller keeps its
  // old rule on failure. Accepted are methods 00 to 05, 1E and 1F, and conditions 00 to 09.
  if ((method > 0x05 && method != 0x1E && method != 0x1F) || condition > 0x09) return ZEL_FAILURE;
  rule->apply_next = (in[0] & bit(7)) != 0 ? 1 : 0;
  rule->method_code = method;
  rule->condition_code = condition;
  return ZEL_OK;
}

// Splits the AFL into entries of four bytes: SFI, first record, last record and the number of
// records for offline authentication. An empty AFL is valid and gives a count of 0. A remainder or
// too many entries fails before the table is touched. The record range is passed on unchecked, so
// the reader has to cope with a first record above the last.
ResultCode emv_unpack_afl_data(EmvAflTable* table, const uint8_t* in, int16_t in_length) {
  if (table == nullptr || in_length < 0 || in_length % 4 != 0 || (in_length > 0 && in == nullptr))
    return ZEL_FAILURE;
  const int16_t count = int16_t(in_length / 4);
  if (count > EMV_AFL_ENTRIES) return ZEL_FAILURE;
  for (int16_t i = 0; i < count; ++i) {
    const uint8_t* entry = in + 4 * i;
    // The mask keeps the SFI in the upper five bits and clears the lower three, which is the form
    // the READ RECORD packer expects. An entry 10 01 03 00 stands for SFI 2, records 1 to 3, and
    // keeps 10 as its SFI byte.
    table->entry[i] = EmvAflEntry{uint8_t(entry[0] & 0xF8), entry[1], entry[2], entry[3]};
  }
  table->count = count;
  return ZEL_OK;
}

// Terminal data objects.

namespace {

// Decimal 364, turned into BCD by add_bcd, becomes the two bytes 03 64.
constexpr uint32_t kIranNumericCode = 364;  // currency (rial) and country
// Also decimal: add_bcd makes it the single byte 21, not hexadecimal 15.
constexpr uint32_t kTerminalType = 21;      // merchant, attended, online only
constexpr size_t kSerialObjectSize = 8;
constexpr uint8_t kSecondVersion[] = {0x02, 0x00};
// Must not exceed the size of track2_equivalent in the card block, since it is the bound
// emv_get_value_by_tag checks before copying there.
constexpr int16_t kTrack2Capacity = 128;
// A C5 longer than this makes the lookup fail, and emv_fill_pre_issuer_data with it.
constexpr int16_t kC5Capacity = 3;
constexpr uint8_t kC5WithoutPin = 0x85;
// Held as numbers because the entry code is printed in hexadecimal: 16 comes out as the text 10,
// and 49 as the text 31.
constexpr unsigned kEntryCodeWithPin = 16;     // "10"
constexpr unsigned kEntryCodeWithoutPin = 49;  // "31"

// Adds the number as packed BCD of `bytes` bytes, right-aligned.
ResultCode add_bcd(BerTlvList* list, uint32_t tag, uint32_t number, uint16_t bytes) {
  // Six bytes are the widest object the callers ask for, and `bytes` must not exceed that. Twelve
  // digits have room for any 32-bit number: 150000 over six bytes is 00 00 00 15 00 00.
  uint8_t value[6] = {};
  const ResultCode result = zel_str_number_to_bcd(number, value, bytes, nullptr);
  if (result != ZEL_OK) return result;
  return ber_tlv_list_add_by_tag_num(list, tag, bytes, value);
}

// The objects of the static list that a terminal cannot do without.
ResultCode add_static_required(BerTlvList* list) {
  // Each step runs after the one before succeeded, so the first failure is the one returned. The
  // list may then hold part of the objects, and emv_init_terminal_static_data throws it away.
  ResultCode result = add_bcd(list, 0x5F2A, kIranNumericCode, 2);
  if (result == ZEL_OK) result = add_bcd(list, 0x9F1A, kIranNumericCode, 2);
  if (result == ZEL_OK) result = add_bcd(list, 0x9F35, kTerminalType, 1);
  return result;
}

// The rest of the static list; each object that cannot be had is left out.
void add_static_optional(BerTlvList* list) {
  EmvTerminalCapabilityFlags flags{};
  uint8_t capabilities[3] = {};
  int16_t length = 0;
  // The capability object goes in when both the flags and the packing succeed; with the flags set
  // by default it reads C0 48 C0.
  if (emv_init_terminal_capablity(&flags) == ZEL_OK &&
      emv_pack_terminal_capablity_data(&flags, capabilities, &length, sizeof capabilities) ==
          ZEL_OK)
    ber_tlv_list_add_by_tag_num(list, 0x9F33, uint32_t(length), capabilities);
  char serial[64] = {};
  if (zel_sys_getSN(serial, sizeof serial) == ZEL_OK) {
    uint8_t value[kSerialObjectSize] = {};
    // The copy stops at the serial's end or at eight characters, whichever comes first. A serial
    // of five characters is followed by three 00 bytes, and from a longer one the first eight
    // characters are taken. The object carries no terminator of its own.
    std::memcpy(value, serial, strnlen(serial, kSerialObjectSize));
    ber_tlv_list_add_by_tag_num(list, 0x9F1E, kSerialObjectSize, value);
  }
  add_bcd(list, 0x5F36, 0, 1);
  uint32_t version = 0;
  // The low 16 bits of the version are used: 0x0102 is stored as 02 01, and anything above them is
  // dropped.
  if (zel_sys_getAPVersion(&version) == ZEL_OK) {
    // Low byte first, unlike every other number of these lists.
    const uint8_t value[2] = {uint8_t(version & 0xFF), uint8_t((version >> 8) & 0xFF)};
    ber_tlv_list_add_by_tag_num(list, 0x9F09, sizeof value, value);
  }
  // Lookups take the first 9F09: this one answers only without a version.
  ber_tlv_list_add_by_tag_num(list, 0x9F09, sizeof kSecondVersion, kSecondVersion);
}

ResultCode add_dynamic_required(BerTlvList* list, const EmvTransactionParams* params) {
  // The clock is read once for both objects, so 9A and 9F21 belong to the same instant even when
  // the call runs across midnight.
  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  uint8_t bcd[4] = {};
  uint16_t count = 0;
  ResultCode result = zel_datetime_date_to_bcd(&now, bcd, &count, sizeof bcd);
  if (result == ZEL_OK) result = ber_tlv_list_add_by_tag_num(list, 0x9A, count, bcd);
  // The same four bytes serve the time after the date, so the date has to be in the list before
  // this line. The object's length is the count the codec reports, not the size of the buffer.
  if (result == ZEL_OK) result = zel_datetime_time_to_bcd(&now, bcd, &count, sizeof bcd);
  if (result == ZEL_OK) result = ber_tlv_list_add_by_tag_num(list, 0x9F21, count, bcd);
  if (result == ZEL_OK) {
    // The kind's low byte is the transaction type as it stands: 00 for a purchase, 01 for a
    // balance inquiry. A kind above 255 loses its upper bytes here, while emv_fill_pre_issuer_data
    // compares the full number.
    const uint8_t type = uint8_t(params->kind & 0xFF);
    result = ber_tlv_list_add_by_tag_num(list, 0x9C, 1, &type);
  }
  if (result == ZEL_OK) result = add_bcd(list, 0x9F02, params->amount, 6);
  return result;
}

// Failures are ignored, since the transaction can start without these objects. When no random
// bytes can be had, 9F37 is left out instead of being stored as four zeros that would look like a
// real number.
void add_dynamic_optional(BerTlvList* list, const EmvTransactionParams* params) {
  add_bcd(list, 0x9F03, params->other_amount, 6);
  uint8_t unpredictable[4] = {};
  if (zel_sys_random_bytes(unpredictable, sizeof unpredictable) == ZEL_OK)
    ber_tlv_list_add_by_tag_num(list, 0x9F37, sizeof unpredictable, unpredictable);
}

}  // namespace

ResultCode emv_init_terminal_capablity(EmvTerminalCapabilityFlags* flags) {
  if (flags == nullptr) return ZEL_FAILURE;
  *flags = EmvTerminalCapabilityFlags{};
  // The indexes are rows of kCapabilityBits: 0 and 1 give C0 in byte 0, 4 and 7 give 48 in byte 1,
  // 8 and 9 give C0 in byte 2. The assignment above has cleared the others.
  for (int set : {0, 1, 4, 7, 8, 9}) flags->flag[set] = 1;
  return ZEL_OK;
}

// Builds the static list once. Required objects decide the result, optional ones do not. The list
// becomes the caller's to release.
ResultCode emv_init_terminal_static_data(BerTlvList** list) {
  if (list == nullptr) return ZEL_FAILURE;
  // An existing list is taken as complete and left as it is, so a changed version or serial shows
  // up after the caller has released the list and set the pointer to null.
  if (*list != nullptr) return ZEL_OK;
  ResultCode result = ber_tlv_list_init_by_type(list, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  result = add_static_required(*list);
  if (result != ZEL_OK) {
    // A half-built list must not stay in the pointer: the next call would take it for a finished
    // one and answer success.
    ber_tlv_list_free(list);
    *list = nullptr;
    return result;
  }
  add_static_optional(*list);
  return ZEL_OK;
}

// Starts a transaction: it clears the TVR flags and builds the dynamic list anew, so date, amount
// and random number of the last transaction cannot be reused. Nodes found earlier in the old list
// are invalid afterwards. It has to run before emv_fill_pre_issuer_data, which adds to this list.
ResultCode emv_init_terminal_dynamic_data(EmvTerminalContext* terminal,
                                          const EmvTransactionParams* params) {
  if (terminal == nullptr || params == nullptr) return ZEL_FAILURE;
  std::memset(terminal->tvr_flags, 0, sizeof terminal->tvr_flags);
  if (terminal->dynamic_list != nullptr) ber_tlv_list_free(&terminal->dynamic_list);
  // Cleared before the new list is made, so that a failed initialisation cannot leave the context
  // pointing at released memory.
  terminal->dynamic_list = nullptr;
  ResultCode result = ber_tlv_list_init_by_type(&terminal->dynamic_list,
                                                BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  result = add_dynamic_required(terminal->dynamic_list, params);
  // Without the required objects the list is given up whole. The TVR flags stay cleared, and the
  // context has no dynamic list until a later call succeeds.
  if (result != ZEL_OK) {
    ber_tlv_list_free(&terminal->dynamic_list);
    terminal->dynamic_list = nullptr;
    return result;
  }
  add_dynamic_optional(terminal->dynamic_list, params);
  return ZEL_OK;
}

ResultCode emv_fill_pre_issuer_data(EmvTerminalContext* terminal, const EmvCardContext* card,
                                    const EmvIssuerContext* issuer, QuenlorCardData* block,
                                    const EmvTransactionParams* params) {
  // Fills the parts of the card block that steer PIN entry, plus the track 2 data. It needs the
  // dynamic list for 9F34 and a card list that already holds 57 and C5, so it belongs after the
  // card's records have been read. A failure may leave the track data in the block, while the PIN
  // flags and the entry code are written at the end, once all lookups have succeeded.
  if (terminal == nullptr || card == nullptr || issuer == nullptr || block == nullptr ||
      params == nullptr)
    return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "transaction typee5 = %d", int(params->kind));
  uint8_t cvm_results[3] = {};
  int16_t length = 0;
  ResultCode result =
      emv_pack_cvm_result_data(terminal, card, cvm_results, &length, sizeof cvm_results);
  // From here each step runs if the one before succeeded, and a single check after the last
  // catches them all. The value reaches the dynamic list so that later lookups of 9F34 find it.
  if (result == ZEL_OK)
    result = ber_tlv_list_add_by_tag_num(terminal->dynamic_list, 0x9F34, uint32_t(length),
                                         cvm_results);
  if (result == ZEL_OK)
    result = emv_get_value_by_tag(0x57, 0, 0, terminal, card, issuer, block->track2_equivalent,
                                  &block->track2_equivalent_length, kTrack2Capacity);
  // Zeroed beforehand, because the decision below reads the first byte whatever length the card
  // gave. A C5 without content therefore counts as not starting with 85, and a purchase asks for a
  // PIN.
  uint8_t c5[kC5Capacity] = {};
  if (result == ZEL_OK)
    result = emv_get_value_by_tag(0xC5, 0, 0, terminal, card, issuer, c5, &length, kC5Capacity);
  if (result != ZEL_OK) return result;

  // Purchases of cards whose C5 starts 85 and kinds other than the two go
  // without a PIN; a balance inquiry always asks for one.
  bool pin = false;
  if (params->kind == EMV_TRANSACTION_BALANCE) {
    pin = true;
    ZEL_LOG(ZEL_LOG_INFO, "transaction_type = 1");
  } else if (params->kind == EMV_TRANSACTION_PURCHASE) {
    // The first byte alone decides: a C5 of 85 00 00 gives no PIN and entry code 31, one of 82 00
    // 00 gives a PIN and entry code 10.
    pin = c5[0] != kC5WithoutPin;
  } else {
    ZEL_LOG(ZEL_LOG_INFO, "transaction_type = 2");
  }
  block->pin_entry_flag = pin ? 1 : 0;
  block->merchant_copy_flag = block->pin_entry_flag;
  // Two hexadecimal digits and the terminator take three of the field's four bytes.
  std::snprintf(block->entry_code, sizeof block->entry_code, "%02x",
                pin ? kEntryCodeWithPin : kEntryCodeWithoutPin);
  ZEL_LOG(ZEL_LOG_INFO, "transaction_type = %d", int(block->pin_entry_flag));
  return ZEL_OK;
}

ResultCode emv_util_unpack_multi_template_res(BerTlvList* list, const uint8_t* data,
                                              int16_t length) {
  // Adds the objects of a format 1 or format 2 answer to the caller's list. Format 2, tag 77,
  // carries tagged objects and is decoded as it stands. Format 1, tag 80, is a bare string of
  // bytes that has to be split by position before it can be stored under tags. Any other leading
  // tag is refused.
  if (list == nullptr || data == nullptr || length < 1) return ZEL_FAILURE;
  // The card may pad its answer with 00 bytes: the format is told by the
  // first object's tag.
  int16_t start = 0;
  while (start < length && data[start] == 0x00) ++start;
  // An answer of nothing but padding has no object to tell the format by.
  if (start == length) return ZEL_FAILURE;
  BerTlvTag first{};
  int16_t consumed = 0;
  ResultCode result = ber_tlv_decode_tag(&first, data + start, int16_t(length - start), &consumed);
  if (result != ZEL_OK) return result;
  // Decoding starts at the beginning of the data and not at `start`, since the padded decoder is
  // given the padding as well.
  if (first.tag_number == 0x77) return ber_tlv_list_decode_padded(list, data, length);
  if (first.tag_number != 0x80) return ZEL_FAILURE;

  // Format 1: the AIP's 2 bytes, then the AFL.
  BerTlvList* parsed = nullptr;
  // A list of its own keeps the raw 80 object away from the caller's list, which receives its two
  // parts and not the wrapper.
  result = ber_tlv_list_init_by_type(&parsed, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  result = ber_tlv_list_decode_padded(parsed, data, length);
  // The length is checked before the subtraction below: with fewer than two bytes, length minus 2
  // would wrap round to a huge unsigned number.
  if (result == ZEL_OK && (parsed->first == nullptr || parsed->first->length < 2))
    result = ZEL_FAILURE;
  // With 80 06 7C 00 08 01 01 00, tag 82 receives 7C 00 and tag 94 receives 08 01 01 00. A value
  // of exactly two bytes gives a 94 of length 0.
  if (result == ZEL_OK)
    result = ber_tlv_list_add_by_tag_num(list, 0x82, 2, parsed->first->value);
  if (result == ZEL_OK)
    result = ber_tlv_list_add_by_tag_num(list, 0x94, parsed->first->length - 2,
                                         parsed->first->value + 2);
  // Released on success and failure alike, and after both additions, which read from its first
  // node.
  ber_tlv_list_free(&parsed);
  return result;
}

// Card commands and answers.

namespace {

// Every instruction the terminal sends: its class byte, and whether Le (00,
// as much as the card has) follows.
struct Instruction {
  // The key of the table: find_instruction compares this byte, and the class and Le of a command
  // follow from the row it hits.
  uint8_t ins;
  uint8_t cla;
  bool le;
};

// A command can be built only for an instruction listed here, because start_command and
// finish_command both look it up and fail without a row. The rows without Le are those whose
// answer is a status alone.
constexpr Instruction kInstructions[] = {
    {0x16, 0x80, false},  // CARD BLOCK
    {0x18, 0x80, false},  // APPLICATION UNBLOCK
    {0x1E, 0x80, false},  // APPLICATION BLOCK
    {0x20, 0x00, false},  // VERIFY
    {0x24, 0x80, false},  // PIN CHANGE/UNBLOCK
    {0x82, 0x00, false},  // EXTERNAL AUTHENTICATE
    {0x84, 0x00, true},   // GET CHALLENGE
    {0x88, 0x00, true},   // INTERNAL AUTHENTICATE
    {0xA4, 0x00, true},   // SELECT
    {0xA8, 0x80, true},   // GET PROCESSING OPTIONS
    {0xAE, 0x80, true},   // GENERATE AC
    {0xB2, 0x00, true},   // READ RECORD
    {0xCA, 0x80, true},   // GET DATA
};

constexpr uint8_t kSelect = 0xA4;
constexpr uint8_t kGetProcessingOptions = 0xA8;
constexpr uint8_t kReadRecord = 0xB2;
constexpr uint8_t kGenerateAc = 0xAE;
constexpr uint8_t kExternalAuthenticate = 0x82;
constexpr uint8_t kApplicationBlock = 0x1E;
constexpr uint8_t kApplicationUnblock = 0x18;
constexpr uint8_t kCardBlock = 0x16;
constexpr uint8_t kGetChallenge = 0x84;
constexpr uint8_t kGetData = 0xCA;
constexpr uint8_t kInternalAuthenticate = 0x88;
constexpr uint8_t kPinChangeUnblock = 0x24;
constexpr uint8_t kVerify = 0x20;

// Tells the card that P1 is a record number. It fills the three low bits that the SFI byte from
// the AFL leaves free.
constexpr uint8_t kReadRecordBySfi = 0x04;  // P2: record number in P1, SFI above
constexpr uint8_t kCdaRequested = 0x10;
// The four objects GET DATA can ask for all have tags 9F xx, so P1 is fixed and P2 alone tells
// them apart.
constexpr uint8_t kGetDataP1 = 0x9F;
constexpr int16_t kCryptogramSize = 8;
constexpr size_t kChallengeSize = 4;

// First match wins: a row covers SW1 from..to and SW2 from..to.
struct StatusRow {
  // Both ends of each range belong to it.
  uint8_t sw1_from, sw1_to, sw2_from, sw2_to;
  uint32_t status;
};

// Order matters: within one SW1 the exact rows stand before the row for all of SW2, or they would
// never be reached. 6A 82 is a missing file, while 6A 86 falls through to the wrong-parameter row.
// The last row takes anything left, so every pair of status bytes gets a status.
constexpr StatusRow kStatusRows[] = {
    {0x90, 0x9F, 0x00, 0x00, EMV_STATUS_SUCCESS},
    {0x90, 0x9F, 0x00, 0xFF, EMV_STATUS_SUCCESS_QUALIFIED},
    {0x6A, 0x6A, 0x81, 0x81, EMV_STATUS_FUNCTION_NOT_SUPPORTED},
    {0x6A, 0x6A, 0x82, 0x82, EMV_STATUS_FILE_NOT_FOUND},
    {0x6A, 0x6A, 0x83, 0x83, EMV_STATUS_RECORD_NOT_FOUND},
    {0x6A, 0x6A, 0x88, 0x88, EMV_STATUS_DATA_NOT_FOUND},
    {0x6A, 0x6A, 0x00, 0xFF, EMV_STATUS_WRONG_PARAMETER},
    {0x69, 0x69, 0x83, 0x83, EMV_STATUS_AUTH_METHOD_BLOCKED},
    {0x69, 0x69, 0x84, 0x84, EMV_STATUS_DATA_INVALIDATED},
    {0x69, 0x69, 0x85, 0x85, EMV_STATUS_CONDITIONS_NOT_SATISFIED},
    {0x69, 0x69, 0x00, 0xFF, EMV_STATUS_NOT_ALLOWED},
    {0x62, 0x62, 0x83, 0x83, EMV_STATUS_FILE_INVALIDATED},
    {0x62, 0x62, 0x00, 0xFF, EMV_STATUS_WARNING},
    {0x63, 0x63, 0x00, 0x00, EMV_STATUS_VERIFY_FAILED},
    {0x63, 0x63, 0xC0, 0xCF, EMV_STATUS_VERIFY_FAILED_TRIES},
    {0x63, 0x63, 0x00, 0xFF, EMV_STATUS_STATE_CHANGED},
    // One row of the table: 60, 61, 64 to 68, 6B to 6F.
    {0x60, 0x61, 0x00, 0xFF, EMV_STATUS_OTHER_ERROR},
    {0x64, 0x68, 0x00, 0xFF, EMV_STATUS_OTHER_ERROR},
    {0x6B, 0x6F, 0x00, 0xFF, EMV_STATUS_OTHER_ERROR},
    {0x00, 0xFF, 0x00, 0xFF, EMV_STATUS_UNKNOWN},
};

// Compares the full 32-bit number, so a value above FF finds nothing instead of being cut to a
// byte. The result points into the constant table and is not to be freed.
const Instruction* find_instruction(uint32_t ins) {
  for (const Instruction& entry : kInstructions)
    if (entry.ins == ins) return &entry;
  return nullptr;
}

// A first check that there is an output at all. Whether the command fits is settled later by
// emv_apdu_req_serialize, which knows its length.
bool output_usable(const uint8_t* out, const int16_t* out_length, int16_t capacity) {
  return out != nullptr && out_length != nullptr && capacity >= 1;
}

// A fresh command of the instruction with its class byte.
ResultCode start_command(EmvApduRequest* request, uint8_t ins) {
  // Clearing makes P1, P2 and the data length 0, and the packers count on that when they leave a
  // field alone. Anything set in the request before this call is lost, so it has to come first.
  std::memset(request, 0, sizeof *request);
  request->ins = ins;
  return emv_adpu_get_ins_cls(&request->cla, ins);
}

// Copies caller data of `length` bytes from a field of `field_size` bytes;
// a length the field cannot hold is refused before anything is copied.
ResultCode put_data(EmvApduRequest* request, size_t at, const uint8_t* data, int16_t length,
                    size_t field_size) {
  // The sign is tested first, because a negative length turned into size_t would be enormous. The
  // second test guards the source field, the third the space left behind `at` in the command.
  if (length < 0 || size_t(length) > field_size || at + size_t(length) > EMV_APDU_DATA_SIZE)
    return ZEL_FAILURE;
  std::memcpy(request->data + at, data, size_t(length));
  // The data length becomes the end of this piece, not a running sum, so pieces have to be put in
  // rising order without gaps.
  request->lc = int16_t(at + size_t(length));
  return ZEL_OK;
}

ResultCode put_list(EmvApduRequest* request, const BerTlvList* list) {
  // The encoding starts at the beginning of the data field, so a list cannot be combined with
  // bytes put there before.
  int16_t written = 0;
  const ResultCode result = ber_tlv_list_encode(list, request->data, EMV_APDU_DATA_SIZE, &written);
  if (result != ZEL_OK) return result;
  request->lc = written;
  return ZEL_OK;
}

// Le from the instruction table, then the bytes into the caller's output.
ResultCode finish_command(EmvApduRequest* request, uint8_t* out, int16_t* out_length,
                          int16_t capacity) {
  // Le comes from the table for the instruction already in the request, so a packer need not know
  // whether its command expects data back.
  const ResultCode result =
      emv_apdu_get_expected_res_len(request->ins, &request->le_present, &request->le);
  if (result != ZEL_OK) return result;
  return emv_apdu_req_serialize(request, out, capacity, out_length);
}

// A command whose data are the caller's bytes, `length` of a field of
// `field_size`.
ResultCode pack_data_command(uint8_t ins, uint32_t p1, uint32_t p2, const uint8_t* data,
                             int16_t length, size_t field_size, uint8_t* out, int16_t* out_length,
                             int16_t capacity) {
  if (!output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  EmvApduRequest request;
  ResultCode result = start_command(&request, ins);
  // Set after start_command, which would have cleared them, and cut to the single byte the header
  // has room for.
  request.p1 = uint8_t(p1 & 0xFF);
  request.p2 = uint8_t(p2 & 0xFF);
  if (result == ZEL_OK) result = put_data(&request, 0, data, length, field_size);
  if (result != ZEL_OK) return result;
  return finish_command(&request, out, out_length, capacity);
}

// A command whose data are the list's encoding.
ResultCode pack_list_command(uint8_t ins, uint8_t p1, const BerTlvList* list, uint8_t* out,
                             int16_t* out_length, int16_t capacity) {
  // P2 is not a parameter, because the commands built from a list all send 00 there; start_command
  // has left it so.
  if (list == nullptr || !output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  EmvApduRequest request;
  ResultCode result = start_command(&request, ins);
  request.p1 = p1;
  if (result == ZEL_OK) result = put_list(&request, list);
  if (result != ZEL_OK) return result;
  if (ins == kGenerateAc) ZEL_LOG(ZEL_LOG_INFO, "after successufl encode");
  return finish_command(&request, out, out_length, capacity);
}

ResultCode pack_mac_command(uint8_t ins, const EmvMacCommandRequest* mac, uint8_t* out,
                            int16_t* out_length, int16_t capacity) {
  if (mac == nullptr) return ZEL_FAILURE;
  // P1 and P2 are 00 for the block and unblock commands, and the MAC is the whole data field. A
  // MAC length beyond its field is refused in put_data.
  return pack_data_command(ins, 0, 0, mac->mac, mac->mac_length, sizeof mac->mac, out,
                           out_length, capacity);
}

// Takes the answer apart and stores its status; 2 for every status but
// success.
ResultCode take_answer(EmvApduResponse* apdu, uint32_t* status, const uint8_t* answer,
                       int16_t length) {
  // The status is stored before it is judged, so after a refusal by the card the caller can still
  // read why. If the answer itself is malformed, the status keeps its old value.
  const ResultCode result = emv_apdu_res_deserialize(apdu, answer, length);
  if (result != ZEL_OK) return result;
  *status = apdu->status;
  return apdu->status == EMV_STATUS_SUCCESS ? ZEL_OK : ZEL_FAILURE;
}

// The answer's data objects into a new list in the record: as they stand,
// or as an answer of format 1 or 2.
ResultCode decode_into_new_list(EmvTemplateResponse* response, const EmvApduResponse& apdu,
                                bool formats) {
  // The old pointer is overwritten without being released, so a record that is used again must
  // have had its list freed first. The new list belongs to the caller, and it stays in the record
  // even when decoding fails, so it has to be released after an error too.
  response->list = nullptr;
  const ResultCode result = ber_tlv_list_init_by_type(&response->list, BER_TLV_KIND_TAG_LEN_VALUE);
  if (result != ZEL_OK) return result;
  if (formats)
    return emv_util_unpack_multi_template_res(response->list, apdu.data, apdu.data_length);
  return ber_tlv_list_decode_padded(response->list, apdu.data, apdu.data_length);
}

ResultCode unpack_templates(EmvTemplateResponse* response, const uint8_t* answer, int16_t length,
                            bool formats) {
  // A status other than success returns before the list pointer is touched. A caller that releases
  // the list in every case must therefore set it to null before the call.
  if (response == nullptr || answer == nullptr || length < 1) return ZEL_FAILURE;
  EmvApduResponse apdu{};
  const ResultCode result = take_answer(&apdu, &response->status, answer, length);
  if (result != ZEL_OK) return result;
  return decode_into_new_list(response, apdu, formats);
}

// For commands whose answer carries nothing of use but its status: any data the card sends along
// is dropped with the local record.
ResultCode unpack_status(EmvStatusResponse* response, const uint8_t* answer, int16_t length) {
  if (response == nullptr || answer == nullptr || length < 1) return ZEL_FAILURE;
  EmvApduResponse apdu{};
  return take_answer(&apdu, &response->status, answer, length);
}

}  // namespace

ResultCode emv_adpu_get_ins_cls(uint32_t* cla, uint32_t ins) {
  const Instruction* entry = find_instruction(ins);
  if (cla == nullptr || entry == nullptr) return ZEL_FAILURE;
  *cla = entry->cla;
  return ZEL_OK;
}

// An Le of 0 goes out as the byte 00, which in a short APDU asks for up to 256 bytes. The separate
// flag is needed because 0 cannot also mean that there is no Le.
ResultCode emv_apdu_get_expected_res_len(uint32_t ins, uint8_t* le_present, int16_t* le) {
  const Instruction* entry = find_instruction(ins);
  if (le_present == nullptr || le == nullptr || entry == nullptr) return ZEL_FAILURE;
  *le_present = entry->le ? 1 : 0;
  *le = 0;
  return ZEL_OK;
}

ResultCode emv_adpu_get_res_status(uint32_t* status, int16_t* remaining_tries, uint8_t sw1,
                                   uint8_t sw2) {
  if (status == nullptr) return ZEL_FAILURE;
  for (const StatusRow& row : kStatusRows) {
    if (sw1 < row.sw1_from || sw1 > row.sw1_to || sw2 < row.sw2_from || sw2 > row.sw2_to) continue;
    *status = row.status;
    // The low nibble of a 63 Cx answer is the number of tries left: 63 C2 gives 2. For other
    // statuses the counter is left as it was, so it means something with this status alone.
    if (row.status == EMV_STATUS_VERIFY_FAILED_TRIES && remaining_tries != nullptr)
      *remaining_tries = int16_t(sw2 & 0x0F);
    return ZEL_OK;
  }
  return ZEL_FAILURE;
}

ResultCode emv_apdu_req_serialize(const EmvApduRequest* request, uint8_t* out, int16_t capacity,
                                  int16_t* out_length) {
  if (request == nullptr || out == nullptr || out_length == nullptr) return ZEL_FAILURE;
  // Limits of a short APDU: the data length is one byte, and 0 is left to mean that there is no
  // data field. An Le of 256 is allowed and goes out as 00, just like an Le of 0.
  if (request->lc < 0 || request->lc > 255 || request->le < 0 || request->le > 256)
    return ZEL_FAILURE;
  // Header, length byte, data and Le take at most lc + 6 bytes, and one more must be free. A
  // SELECT with a 7-byte name is 13 bytes long and needs a capacity of 14. With a 256-byte command
  // buffer the data can be at most 249 bytes.
  if (capacity <= request->lc + 6) return ZEL_FAILURE;
  int16_t at = 0;
  out[at++] = uint8_t(request->cla & 0xFF);
  out[at++] = uint8_t(request->ins & 0xFF);
  out[at++] = request->p1;
  out[at++] = request->p2;
  // Without data the length byte is left out as well: a 00 in its place would be read as Le.
  if (request->lc > 0) {
    out[at++] = uint8_t(request->lc);
    std::memcpy(out + at, request->data, size_t(request->lc));
    at = int16_t(at + request->lc);
  }
  if (request->le_present != 0) out[at++] = uint8_t(request->le & 0xFF);
  *out_length = at;
  return ZEL_OK;
}

ResultCode emv_apdu_res_deserialize(EmvApduResponse* response, const uint8_t* answer,
                                    int16_t length) {
  // The last two bytes are the status, so a shorter answer has none. The upper limit keeps the
  // data length at 254 or below, which fits the one-byte cast. An answer of exactly two bytes is
  // valid and has no data.
  if (response == nullptr || answer == nullptr || length < 2 || length > 256) return ZEL_FAILURE;
  response->data_length = uint8_t(length - 2);
  std::memcpy(response->data, answer, response->data_length);
  return emv_adpu_get_res_status(&response->status, &response->remaining_tries,
                                 answer[length - 2], answer[length - 1]);
}

ResultCode emv_command_req_select_pack(const EmvSelectRequest* select, uint8_t* out,
                                       int16_t* out_length, int16_t capacity) {
  // P1 and P2 are the caller's, so the same packer serves the payment environment and an
  // application. For a 7-byte AID the command is 00 A4, P1, P2, 07, the name and 00.
  if (select == nullptr) return ZEL_FAILURE;
  return pack_data_command(kSelect, select->p1, select->p2, select->name, select->name_length,
                           sizeof select->name, out, out_length, capacity);
}

ResultCode emv_command_res_select_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                         int16_t length) {
  ZEL_LOG(ZEL_LOG_INFO, "emv_command_res_select_unpack entered");
  // The same path as unpack_templates without the formats, with log lines between the steps; these
  // print the length of the data and not its content.
  if (response == nullptr || answer == nullptr || length < 1) return ZEL_FAILURE;
  EmvApduResponse apdu{};
  ResultCode result = take_answer(&apdu, &response->status, answer, length);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "after success");
  ZEL_LOG(ZEL_LOG_INFO, "res len is %d", int(apdu.data_length));
  result = decode_into_new_list(response, apdu, false);
  if (result != ZEL_OK) return result;
  ZEL_LOG(ZEL_LOG_INFO, "exited unpack succesfu;;y");
  return ZEL_OK;
}

ResultCode emv_command_req_get_processing_option_pack(const EmvDataListRequest* data,
                                                      uint8_t* out, int16_t* out_length,
                                                      int16_t capacity) {
  // The list must already hold the command template, since its encoding is the data field as it
  // stands: a list with an empty 83 gives the data 83 00.
  if (data == nullptr) return ZEL_FAILURE;
  return pack_list_command(kGetProcessingOptions, 0, data->list, out, out_length, capacity);
}

ResultCode emv_command_res_get_processing_option_unpack(EmvTemplateResponse* response,
                                                        const uint8_t* answer, int16_t length) {
  // Takes both formats, so the card list receives 82 and 94 whichever one the card chose.
  return unpack_templates(response, answer, length, true);
}

ResultCode emv_command_req_read_record_pack(const EmvReadRecordRequest* record, uint8_t* out,
                                            int16_t* out_length, int16_t capacity) {
  // No data field is set, so the command is five bytes: record 1 with the SFI byte 08 gives 00 B2
  // 01 0C 00.
  if (record == nullptr || !output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  EmvApduRequest request;
  const ResultCode result = start_command(&request, kReadRecord);
  if (result != ZEL_OK) return result;
  request.p1 = uint8_t(record->record_number & 0xFF);
  // The SFI has to come already shifted, as emv_unpack_afl_data leaves it. A plain file number
  // would put its bits into the reference-control part of P2.
  request.p2 = uint8_t(record->sfi | kReadRecordBySfi);
  return finish_command(&request, out, out_length, capacity);
}

ResultCode emv_command_res_read_record_unpack(EmvTemplateResponse* response,
                                              const uint8_t* answer, int16_t length) {
  return unpack_templates(response, answer, length, false);
}

ResultCode emv_command_req_crypto_pack(const EmvGenerateAcRequest* generate, uint8_t* out,
                                       int16_t* out_length, int16_t capacity) {
  if (generate == nullptr || generate->data_list == nullptr ||
      !output_usable(out, out_length, capacity))
    return ZEL_FAILURE;
  ZEL_LOG(ZEL_LOG_INFO, "emv_command_req_crypto_pack entered");
  // The kind of cryptogram sits in the top bits of P1, and the CDA request adds a bit beside it:
  // 80 becomes 90. A cda_request other than 1 adds nothing.
  uint8_t p1 = uint8_t(generate->reference_control & 0xFF);
  if (generate->cda_request == 1) p1 |= kCdaRequested;
  return pack_list_command(kGenerateAc, p1, generate->data_list, out, out_length, capacity);
}

ResultCode emv_command_res_crypto_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                         int16_t length) {
  return unpack_templates(response, answer, length, true);
}

ResultCode emv_command_req_ext_auth_pack(const EmvExternalAuthRequest* auth, uint8_t* out,
                                         int16_t* out_length, int16_t capacity) {
  if (auth == nullptr || !output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  EmvApduRequest request;
  // The cryptogram goes in first at offset 0 and the extra data behind it at offset 8, and the
  // second call sets the final length. Extra data of 2 bytes makes a data field of 10; an extra
  // length of 0 leaves the 8. The table gives this command no Le.
  ResultCode result = start_command(&request, kExternalAuthenticate);
  if (result == ZEL_OK)
    result = put_data(&request, 0, auth->cryptogram, kCryptogramSize, sizeof auth->cryptogram);
  if (result == ZEL_OK)
    result = put_data(&request, size_t(kCryptogramSize), auth->extra_data, auth->extra_length,
                      sizeof auth->extra_data);
  if (result != ZEL_OK) return result;
  return finish_command(&request, out, out_length, capacity);
}

ResultCode emv_command_res_ext_auth_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                           int16_t length) {
  // Unlike the other unpackers this one answers success for any status the card sends; a failure
  // means the answer could not be taken apart. The caller must look at response->status before it
  // counts the issuer as authenticated.
  if (response == nullptr || answer == nullptr || length < 1) return ZEL_FAILURE;
  EmvApduResponse apdu{};
  const ResultCode result = emv_apdu_res_deserialize(&apdu, answer, length);
  if (result != ZEL_OK) return result;
  // The caller judges the status.
  response->status = apdu.status;
  return ZEL_OK;
}

// Shares its layout with the application unblock and card block packers: the instruction byte is
// all that differs between the three commands.
ResultCode emv_command_req_app_block_req_pack(const EmvMacCommandRequest* mac, uint8_t* out,
                                              int16_t* out_length, int16_t capacity) {
  return pack_mac_command(kApplicationBlock, mac, out, out_length, capacity);
}

ResultCode emv_command_res_app_block_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                            int16_t length) {
  return unpack_status(response, answer, length);
}

ResultCode emv_command_req_app_unblock_req_pack(const EmvMacCommandRequest* mac, uint8_t* out,
                                                int16_t* out_length, int16_t capacity) {
  return pack_mac_command(kApplicationUnblock, mac, out, out_length, capacity);
}

ResultCode emv_command_res_app_unblock_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                              int16_t length) {
  return unpack_status(response, answer, length);
}

ResultCode emv_command_req_card_block_req_pack(const EmvMacCommandRequest* mac, uint8_t* out,
                                               int16_t* out_length, int16_t capacity) {
  return pack_mac_command(kCardBlock, mac, out, out_length, capacity);
}

ResultCode emv_command_res_card_block_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                             int16_t length) {
  return unpack_status(response, answer, length);
}

ResultCode emv_command_req_get_challenge_pack(const EmvGetChallengeRequest* challenge,
                                              uint8_t* out, int16_t* out_length,
                                              int16_t capacity) {
  // The request record is checked for null but has no part in the command, which is 00 84 00 00
  // 00.
  if (challenge == nullptr || !output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  EmvApduRequest request;
  const ResultCode result = start_command(&request, kGetChallenge);
  if (result != ZEL_OK) return result;
  return finish_command(&request, out, out_length, capacity);
}

ResultCode emv_command_res_get_challenge_req_unpack(EmvChallengeResponse* response,
                                                    const uint8_t* answer, int16_t length) {
  if (response == nullptr || answer == nullptr || length < 1) return ZEL_FAILURE;
  EmvApduResponse apdu{};
  const ResultCode result = take_answer(&apdu, &response->status, answer, length);
  if (result != ZEL_OK) return result;
  // Other lengths are refused, so the copy below stays inside the answer's data. The status has
  // been stored by then and reads success even though the call fails.
  if (apdu.data_length != kChallengeSize) return ZEL_FAILURE;
  std::memcpy(response->challenge, apdu.data, kChallengeSize);
  return ZEL_OK;
}

ResultCode emv_command_req_get_data_pack(const EmvGetDataRequest* get, uint8_t* out,
                                         int16_t* out_length, int16_t capacity) {
  // Builds a GET DATA for one object. The selectors are tried in the order of the table and the
  // first equal to 1 wins, so with several set the later ones are not asked for. The ATC gives 80
  // CA 9F 36 00.
  if (get == nullptr || !output_usable(out, out_length, capacity)) return ZEL_FAILURE;
  // In this order: ATC, last online ATC register, PIN try counter, log format.
  const struct {
    uint8_t selector;
    uint8_t p2;
  } objects[] = {{get->atc, 0x36}, {get->last_online_atc, 0x13}, {get->pin_try_counter, 0x17},
                 {get->log_format, 0x4F}};
  EmvApduRequest request;
  const ResultCode result = start_command(&request, kGetData);
  if (result != ZEL_OK) return result;
  for (const auto& object : objects) {
    if (object.selector != 1) continue;
    request.p1 = kGetDataP1;
    request.p2 = object.p2;
    return finish_command(&request, out, out_length, capacity);
  }
  // Reached when no selector is 1; nothing has been written to the output.
  return ZEL_FAILURE;
}

ResultCode emv_command_res_get_data_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                           int16_t length) {
  // The list has to exist before the call, unlike in the SELECT and READ RECORD unpackers, which
  // make their own. The objects are added to it, so several answers can be gathered in one list.
  if (response == nullptr || response->list == nullptr || answer == nullptr || length < 1)
    return ZEL_FAILURE;
  EmvApduResponse apdu{};
  const ResultCode result = take_answer(&apdu, &response->status, answer, length);
  if (result != ZEL_OK) return result;
  return ber_tlv_list_decode_padded(response->list, apdu.data, apdu.data_length);
}

ResultCode emv_command_req_int_auth_pack(const EmvDataListRequest* data, uint8_t* out,
                                         int16_t* out_length, int16_t capacity) {
  // The list's encoding is sent as it is and should hold the values the card's DDOL asks for. P1
  // and P2 are 00.
  if (data == nullptr) return ZEL_FAILURE;
  return pack_list_command(kInternalAuthenticate, 0, data->list, out, out_length, capacity);
}

ResultCode emv_command_res_int_auth_unpack(EmvTemplateResponse* response, const uint8_t* answer,
                                           int16_t length) {
  // Adds to a list the caller has already made, as the GET DATA unpacker does, but reads the
  // answer through the format 1 and format 2 rules.
  if (response == nullptr || response->list == nullptr || answer == nullptr || length < 1)
    return ZEL_FAILURE;
  EmvApduResponse apdu{};
  const ResultCode result = take_answer(&apdu, &response->status, answer, length);
  if (result != ZEL_OK) return result;
  return emv_util_unpack_multi_template_res(response->list, apdu.data, apdu.data_length);
}

ResultCode emv_command_req_pin_change_lock_pack(const EmvPinChangeRequest* change, uint8_t* out,
                                                int16_t* out_length, int16_t capacity) {
  // P1 stays 00 and P2 is the caller's. The data are sent as given, so their MAC and any
  // encryption have to be in place before the call.
  if (change == nullptr) return ZEL_FAILURE;
  return pack_data_command(kPinChangeUnblock, 0, change->p2, change->data, change->data_length,
                           sizeof change->data, out, out_length, capacity);
}

ResultCode emv_command_res_pin_change_lock_unpack(EmvStatusResponse* response,
                                                  const uint8_t* answer, int16_t length) {
  return unpack_status(response, answer, length);
}

ResultCode emv_command_req_verify_pack(const EmvVerifyRequest* verify, uint8_t* out,
                                       int16_t* out_length, int16_t capacity) {
  // P2 tells the card how the PIN is presented, and the data must already be in that form: nothing
  // here builds or pads a PIN block.
  if (verify == nullptr) return ZEL_FAILURE;
  return pack_data_command(kVerify, 0, verify->p2, verify->data, verify->data_length,
                           sizeof verify->data, out, out_length, capacity);
}

ResultCode emv_command_res_verify_unpack(EmvStatusResponse* response, const uint8_t* answer,
                                         int16_t length) {
  // A wrong PIN is a failure whose status is EMV_STATUS_VERIFY_FAILED_TRIES when the card answers
  // 63 Cx. The record takes the status alone; the number of tries left is not passed on.
  return unpack_status(response, answer, length);
}
