// The card programme's data objects: the terminal's tag dictionary (format
// and holding list of each tag it can supply), the lookup that answers a
// request plainly or fitted to the length a data object list asks for, and
// the codecs of the bit-coded objects (TVR, capabilities, TSI, CVM results,
// AIP, AUC, one CV rule, AFL).
//
// Every operation answers 0 or 2. The values of 5A, 57, 56, 5F20 and 9F1F
// identify the cardholder: callers never log them.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "emv/emv_context.h"

// How a value is cut or grown to a requested length.
enum EmvValueFormat : uint32_t {
  EMV_FORMAT_B_ELEMENT = 0,   // right cut, 00 after
  EMV_FORMAT_TEXT = 1,        // right cut, 00 after
  EMV_FORMAT_NUMERIC = 2,     // left cut, 00 before
  EMV_FORMAT_COMPRESSED = 3,  // right cut, FF after
  EMV_FORMAT_TEMPLATE = 4,    // right cut, 00 after
  EMV_FORMAT_B_OTHER = 5,     // right cut, 00 after
};

// Where the dictionary keeps a tag, as emv_get_list_of_value_by_tag answers.
enum EmvValueList : uint32_t {
  EMV_LIST_NONE = 0,
  EMV_LIST_STATIC = 1,
  EMV_LIST_DYNAMIC = 2,
  EMV_LIST_CARD = 3,
  EMV_LIST_ISSUER = 4,
};

// Flags are bytes; only a byte of exactly 1 counts as set.
struct EmvTvrFlags {
  uint8_t flag[26];
};
struct EmvTerminalCapabilityFlags {
  uint8_t flag[12];
};
struct EmvTsiFlags {
  uint8_t flag[6];  // ODA, CVM, card risk, issuer auth, terminal risk, scripts performed
};
struct EmvAipFlags {
  uint8_t flag[6];  // SDA, DDA, CDA, CVM, terminal risk, issuer authentication
};
struct EmvAucFlags {
  uint8_t flag[10];
};

struct EmvCvRule {
  uint8_t apply_next;       // 1: apply the succeeding rule if this one fails
  uint32_t condition_code;  // 00 to 09
  uint32_t method_code;     // 00 to 05, 1E, 1F
};

struct EmvAflEntry {
  uint8_t sfi;  // the SFI shifted left by 3
  uint16_t first_record;
  uint16_t last_record;
  uint16_t oda_records;
};

inline constexpr int16_t EMV_AFL_ENTRIES = 32;

struct EmvAflTable {
  EmvAflEntry entry[EMV_AFL_ENTRIES];
  int16_t count;
};

// Writes the value of the tag into out (capacity bytes). 95 is packed from
// the terminal context's TVR flags (5 bytes whatever the request); C7 is the
// card programme's constant. A plain lookup (fit other than 1) is never cut
// and answers 2 when the value exceeds the capacity; a fitted one writes
// exactly requested_length bytes.
ResultCode emv_get_value_by_tag(uint32_t tag_number, int16_t requested_length, uint8_t fit,
                                const EmvTerminalContext* terminal, const EmvCardContext* card,
                                const EmvIssuerContext* issuer, uint8_t* out, int16_t* out_length,
                                int16_t capacity);
ResultCode emv_get_value_type_by_tag(uint32_t* format, uint32_t tag_number);
// The list the dictionary keeps the tag in, EMV_LIST_NONE for tags no list holds.
EmvValueList emv_value_list_of_tag(uint32_t tag_number);
// Hands back the list that holds the tag (null when that list is not made yet).
ResultCode emv_get_list_of_value_by_tag(uint32_t tag_number, const EmvTerminalContext* terminal,
                                        const EmvCardContext* card, const EmvIssuerContext* issuer,
                                        BerTlvList** list);
// Writes exactly requested_length bytes of the value fitted by its format;
// out must hold them.
ResultCode emv_handle_value_padding(uint32_t format, const uint8_t* value, int16_t value_length,
                                    uint8_t* out, int16_t requested_length);

ResultCode emv_pack_tvr_data(const EmvTvrFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity);
ResultCode emv_unpack_tvr_data(EmvTvrFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_pack_terminal_capablity_data(const EmvTerminalCapabilityFlags* flags, uint8_t* out,
                                            int16_t* out_length, int16_t capacity);
ResultCode emv_pack_tsi_data(const EmvTsiFlags* flags, uint8_t* out, int16_t* out_length,
                             int16_t capacity);
// Always 24 00 02: the terminal reports online PIN, condition always, success.
ResultCode emv_pack_cvm_result_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                    uint8_t* out, int16_t* out_length, int16_t capacity);
ResultCode emv_unpack_aip_data(EmvAipFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_unpack_auc_data(EmvAucFlags* flags, const uint8_t* in, int16_t in_length);
ResultCode emv_unpack_cvm_data(EmvCvRule* rule, const uint8_t* in, int16_t in_length);
// An AFL of more than 32 entries is refused.
ResultCode emv_unpack_afl_data(EmvAflTable* table, const uint8_t* in, int16_t in_length);
