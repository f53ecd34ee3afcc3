// The card programme's data objects: the tag dictionary as a compiled
// decision table, the lookup over the dialogue's contexts with the fitting
// rules of data object lists, and the codecs of the bit-coded objects.
#include "emv/emv_high.h"

#include <cstring>

#include "core/debug.h"

namespace {

// A flag's place: byte index (0 first) and bit mask.
struct FlagBit {
  uint8_t byte;
  uint8_t mask;
};

constexpr uint8_t bit(int n) { return uint8_t(1u << (n - 1)); }

constexpr FlagBit kTvrBits[26] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
    {1, bit(8)}, {1, bit(7)}, {1, bit(6)}, {1, bit(5)}, {1, bit(4)},
    {2, bit(8)}, {2, bit(7)}, {2, bit(6)}, {2, bit(5)}, {2, bit(4)}, {2, bit(3)},
    {3, bit(8)}, {3, bit(7)}, {3, bit(6)}, {3, bit(5)}, {3, bit(4)},
    {4, bit(8)}, {4, bit(7)}, {4, bit(6)}, {4, bit(5)},
};

constexpr FlagBit kCapabilityBits[12] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)},
    {1, bit(8)}, {1, bit(7)}, {1, bit(6)}, {1, bit(5)}, {1, bit(4)},
    {2, bit(8)}, {2, bit(7)}, {2, bit(6)}, {2, bit(4)},
};

constexpr FlagBit kTsiBits[6] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
};

// Not in bit order: SDA, DDA, CDA, then cardholder verification, terminal
// risk management and issuer authentication.
constexpr FlagBit kAipBits[6] = {
    {0, bit(7)}, {0, bit(6)}, {0, bit(1)}, {0, bit(5)}, {0, bit(4)}, {0, bit(3)},
};

constexpr FlagBit kAucBits[10] = {
    {0, bit(8)}, {0, bit(7)}, {0, bit(6)}, {0, bit(5)}, {0, bit(4)},
    {0, bit(3)}, {0, bit(2)}, {0, bit(1)}, {1, bit(8)}, {1, bit(7)},
};

constexpr uint8_t kC7Value[] = {0x24, 0x80, 0x40, 0x00, 0x88};
constexpr uint8_t kCvmResults[] = {0x24, 0x00, 0x02};

// Clears the object's bytes and sets the bit of each flag that is exactly 1.
template <size_t N>
ResultCode pack_bits(const uint8_t* flags, const FlagBit (&bits)[N], int16_t size, uint8_t* out,
                     int16_t* out_length, int16_t capacity) {
  if (out == nullptr || out_length == nullptr || capacity < size) return ZEL_FAILURE;
  std::memset(out, 0, size_t(size));
  for (size_t i = 0; i < N; ++i)
    if (flags[i] == 1) out[bits[i].byte] |= bits[i].mask;
  *out_length = size;
  return ZEL_OK;
}

template <size_t N>
void unpack_bits(uint8_t* flags, const FlagBit (&bits)[N], const uint8_t* in) {
  for (size_t i = 0; i < N; ++i) flags[i] = (in[bits[i].byte] & bits[i].mask) != 0 ? 1 : 0;
}

// The format column of the dictionary; false for a tag it does not know.
bool format_of(uint32_t tag, uint32_t* format) {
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

ResultCode emv_get_value_type_by_tag(uint32_t* format, uint32_t tag_number) {
  if (format == nullptr) return ZEL_FAILURE;
  return format_of(tag_number, format) ? ZEL_OK : ZEL_FAILURE;
}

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

ResultCode emv_get_value_by_tag(uint32_t tag_number, int16_t requested_length, uint8_t fit,
                                const EmvTerminalContext* terminal, const EmvCardContext* card,
                                const EmvIssuerContext* issuer, uint8_t* out, int16_t* out_length,
                                int16_t capacity) {
  if (out == nullptr || out_length == nullptr || terminal == nullptr || card == nullptr ||
      issuer == nullptr || requested_length < 0 || capacity < 0)
    return ZEL_FAILURE;
  if (tag_number == 0x95) {
    EmvTvrFlags flags{};
    std::memcpy(flags.flag, terminal->tvr_flags, sizeof flags.flag);
    return emv_pack_tvr_data(&flags, out, out_length, capacity);
  }
  uint32_t format = EMV_FORMAT_B_ELEMENT;
  const uint8_t* value = kC7Value;
  int16_t length = int16_t(sizeof kC7Value);
  if (tag_number != 0xC7) {
    BerTlvList* list = nullptr;
    BerTlvNode* node = nullptr;
    if (emv_get_value_type_by_tag(&format, tag_number) != ZEL_OK ||
        emv_get_list_of_value_by_tag(tag_number, terminal, card, issuer, &list) != ZEL_OK ||
        ber_tlv_list_get_deep(list, tag_number, &node) != ZEL_OK ||
        node->length > BER_TLV_VALUE_SIZE)
      return ZEL_FAILURE;
    value = node->value;
    length = int16_t(node->length);
  }
  if (fit != 1) {
    if (length > capacity) return ZEL_FAILURE;
    std::memcpy(out, value, size_t(length));
    *out_length = length;
    return ZEL_OK;
  }
  if (requested_length > capacity) return ZEL_FAILURE;
  const ResultCode result = emv_handle_value_padding(format, value, length, out, requested_length);
  if (result != ZEL_OK) return result;
  *out_length = requested_length;
  return ZEL_OK;
}

ResultCode emv_handle_value_padding(uint32_t format, const uint8_t* value, int16_t value_length,
                                    uint8_t* out, int16_t requested_length) {
  ZEL_LOG(ZEL_LOG_INFO, "we are at padding");
  if (value == nullptr || out == nullptr || requested_length <= 0 || value_length < 0)
    return ZEL_FAILURE;
  const size_t have = size_t(value_length);
  const size_t want = size_t(requested_length);
  if (have == want) {
    std::memmove(out, value, want);
    return ZEL_OK;
  }
  if (format > EMV_FORMAT_B_OTHER) return ZEL_FAILURE;
  if (format == EMV_FORMAT_NUMERIC) {
    // Right-aligned digits: the leftmost bytes go, or 00 bytes come before.
    if (want < have) {
      std::memmove(out, value + (have - want), want);
    } else {
      std::memmove(out + (want - have), value, have);
      std::memset(out, 0, want - have);
    }
    return ZEL_OK;
  }
  if (want < have) {
    std::memmove(out, value, want);
  } else {
    std::memmove(out, value, have);
    std::memset(out + have, format == EMV_FORMAT_COMPRESSED ? 0xFF : 0x00, want - have);
  }
  return ZEL_OK;
}

ResultCode emv_pack_tvr_data(const EmvTvrFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity) {
  if (flags == nullptr) return ZEL_FAILURE;
  return pack_bits(flags->flag, kTvrBits, 5, out, out_length, capacity);
}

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

ResultCode emv_pack_tsi_data(const EmvTsiFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity) {
  if (flags == nullptr) return ZEL_FAILURE;
  return pack_bits(flags->flag, kTsiBits, 2, out, out_length, capacity);
}

ResultCode emv_pack_cvm_result_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                    uint8_t* out, int16_t* out_length, int16_t capacity) {
  if (terminal == nullptr || card == nullptr || out == nullptr || out_length == nullptr ||
      capacity < 3)
    return ZEL_FAILURE;
  std::memcpy(out, kCvmResults, sizeof kCvmResults);
  *out_length = int16_t(sizeof kCvmResults);
  return ZEL_OK;
}

ResultCode emv_unpack_aip_data(EmvAipFlags* flags, const uint8_t* in, int16_t in_length) {
  if (flags == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  unpack_bits(flags->flag, kAipBits, in);
  return ZEL_OK;
}

ResultCode emv_unpack_auc_data(EmvAucFlags* flags, const uint8_t* in, int16_t in_length) {
  if (flags == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  unpack_bits(flags->flag, kAucBits, in);
  return ZEL_OK;
}

ResultCode emv_unpack_cvm_data(EmvCvRule* rule, const uint8_t* in, int16_t in_length) {
  if (rule == nullptr || in == nullptr || in_length != 2) return ZEL_FAILURE;
  const uint32_t method = in[0] & 0x3Fu;
  const uint32_t condition = in[1];
  if ((method > 0x05 && method != 0x1E && method != 0x1F) || condition > 0x09) return ZEL_FAILURE;
  rule->apply_next = (in[0] & bit(7)) != 0 ? 1 : 0;
  rule->method_code = method;
  rule->condition_code = condition;
  return ZEL_OK;
}

ResultCode emv_unpack_afl_data(EmvAflTable* table, const uint8_t* in, int16_t in_length) {
  if (table == nullptr || in_length < 0 || in_length % 4 != 0 || (in_length > 0 && in == nullptr))
    return ZEL_FAILURE;
  const int16_t count = int16_t(in_length / 4);
  if (count > EMV_AFL_ENTRIES) return ZEL_FAILURE;
  for (int16_t i = 0; i < count; ++i) {
    const uint8_t* entry = in + 4 * i;
    table->entry[i] = EmvAflEntry{uint8_t(entry[0] & 0xF8), entry[1], entry[2], entry[3]};
  }
  table->count = count;
  return ZEL_OK;
}
