// Heap lists of BER-TLV data objects: tags and lengths, nodes, lists in six
// kinds (bare values up to full tag-length-value), their encoding, decoding,
// lookup, removal and flattening. The library keeps no state and logs
// nothing: card data pass through it, the card number among them.
//
// Every operation answers 0 or 2 (missing argument, kind out of range, no
// room, malformed input, tag not found, heap exhausted). Buffer sizes and
// byte counts are signed 16-bit; a negative size is refused.
#pragma once

#include <cstdint>

#include "core/result.h"

// A node holds its value inline; nothing longer is accepted.
inline constexpr uint32_t BER_TLV_VALUE_SIZE = 256;

// What the nodes of a list hold and how they are written.
enum BerTlvListKind : uint32_t {
  BER_TLV_KIND_VALUE = 0,             // the value alone (answer to an object list)
  BER_TLV_KIND_LEN_VALUE = 1,         // length, value
  BER_TLV_KIND_TAG = 2,               // tag alone
  BER_TLV_KIND_TAG_LEN = 3,           // tag, length (an object list)
  BER_TLV_KIND_TAG_VALUE = 4,         // primitive tag, value
  BER_TLV_KIND_TAG_LEN_VALUE = 5,     // ordinary BER-TLV
};

struct BerTlvTag {
  uint32_t tag_class;    // first tag byte AND C0
  uint32_t constructed;  // first tag byte AND 20: 0 or 32
  uint32_t tag_number;   // every tag byte, big-endian (9F02, BF0C)
};

struct BerTlvList;

struct BerTlvNode {
  BerTlvTag tag;
  uint32_t length;
  uint8_t value[BER_TLV_VALUE_SIZE];  // a template's encoded children
  BerTlvList* child_list;             // the decoded children of a non-empty template
  BerTlvNode* next;
};

struct BerTlvList {
  int16_t node_count;  // top-level nodes
  uint32_t kind;
  BerTlvNode* first;
  BerTlvNode* last;
};

// Tags and lengths. The long length form wants one byte of output (or input)
// beyond its length bytes: 81 05 alone is refused, 81 05 xx reads 5.
ResultCode ber_tlv_encode_tag(const BerTlvTag* tag, uint8_t* out, int16_t out_size,
                              int16_t* written);
ResultCode ber_tlv_decode_tag(BerTlvTag* tag, const uint8_t* in, int16_t in_size,
                              int16_t* consumed);
ResultCode ber_tlv_encode_len(uint32_t length, uint8_t* out, int16_t out_size, int16_t* written);
ResultCode ber_tlv_decode_len(const uint8_t* in, int16_t in_size, int16_t* consumed,
                              uint32_t* length);
// Tag number 0 is refused; class and constructed flag come from the most
// significant non-zero byte.
ResultCode ber_tlv_util_fill_tag_by_tag_num(BerTlvTag* tag, uint32_t tag_number);

// Nodes. The initialisers copy the value (at most 256 bytes); a kind-5
// template decodes its value into a child list. On failure *node stays null.
ResultCode ber_tlv_node_init(BerTlvNode** node, uint32_t kind, const BerTlvTag* tag,
                             uint32_t length, const uint8_t* value);
ResultCode ber_tlv_node_len_value_init(BerTlvNode* node, uint32_t length, const uint8_t* value);
ResultCode ber_tlv_node_tag_init(BerTlvNode* node, const BerTlvTag* tag);
ResultCode ber_tlv_node_tag_len_init(BerTlvNode* node, const BerTlvTag* tag, uint32_t length);
ResultCode ber_tlv_node_tag_value_init(BerTlvNode* node, const BerTlvTag* tag, uint32_t length,
                                       const uint8_t* value);
ResultCode ber_tlv_node_tag_len_value_init(BerTlvNode* node, const BerTlvTag* tag,
                                           uint32_t length, const uint8_t* value);
// Writes the node by the kind; a template's stored value, not its children.
ResultCode ber_tlv_node_encode(const BerTlvNode* node, uint32_t kind, uint8_t* out,
                               int16_t out_size, int16_t* written);
// Releases the node with its children and clears *node.
ResultCode ber_tlv_node_free(BerTlvNode** node);

// Lists.
ResultCode ber_tlv_list_init(BerTlvList** list);
ResultCode ber_tlv_list_init_by_type(BerTlvList** list, uint32_t kind);
// Zero a list record the caller holds, releasing nothing.
ResultCode ber_tlv_list_initial_set(BerTlvList* list);
ResultCode ber_tlv_list_initial_set_by_type(BerTlvList* list, uint32_t kind);
// Hands the node to the list.
ResultCode ber_tlv_list_add_by_node(BerTlvList* list, BerTlvNode* node);
// Copies the value into a new node of the list's kind.
ResultCode ber_tlv_list_add_by_tag(BerTlvList* list, const BerTlvTag* tag, uint32_t length,
                                   const uint8_t* value);
ResultCode ber_tlv_list_add_by_tag_num(BerTlvList* list, uint32_t tag_number, uint32_t length,
                                       const uint8_t* value);
// The first node with the tag number: at the top level, or at any depth in
// pre-order. The pointer stays the list's.
ResultCode ber_tlv_list_get_shallow(const BerTlvList* list, uint32_t tag_number, BerTlvNode** node);
ResultCode ber_tlv_list_get_deep(const BerTlvList* list, uint32_t tag_number, BerTlvNode** node);
// Releases the first such node; deep removal re-encodes every enclosing
// template so that its stored bytes stay equal to its children.
ResultCode ber_tlv_list_remove_shallow(BerTlvList* list, uint32_t tag_number);
ResultCode ber_tlv_list_remove_deep(BerTlvList* list, uint32_t tag_number);
// *written is set only on success.
ResultCode ber_tlv_list_encode(const BerTlvList* list, uint8_t* out, int16_t out_size,
                               int16_t* written);
// Appends the input's items to a list of that kind. Kinds 0 and 4 read their
// value lengths from the table, whose count must match the items exactly.
// A failure leaves the list empty.
ResultCode ber_tlv_list_decode(BerTlvList* list, uint32_t kind, const uint8_t* in, int16_t in_size,
                               const int16_t* value_lengths, int16_t value_length_count);
ResultCode ber_tlv_list_decode_value(BerTlvList* list, const uint8_t* in, int16_t in_size,
                                     const int16_t* value_lengths, int16_t value_length_count);
ResultCode ber_tlv_list_decode_len_value(BerTlvList* list, const uint8_t* in, int16_t in_size);
ResultCode ber_tlv_list_decode_tag(BerTlvList* list, const uint8_t* in, int16_t in_size);
ResultCode ber_tlv_list_decode_tag_len(BerTlvList* list, const uint8_t* in, int16_t in_size);
ResultCode ber_tlv_list_decode_tag_value(BerTlvList* list, const uint8_t* in, int16_t in_size,
                                         const int16_t* value_lengths, int16_t value_length_count);
ResultCode ber_tlv_list_decode_tag_len_value(BerTlvList* list, const uint8_t* in, int16_t in_size);
// A card's answer into a kind-5 list: as the kind-5 decoder, but 00 bytes
// before, between and after objects, at every depth, are padding and are
// skipped; padding with no object at all is refused. The other decoders
// stay strict (a 00 there is a malformed tag).
ResultCode ber_tlv_list_decode_padded(BerTlvList* list, const uint8_t* in, int16_t in_size);
// Releases every node at every depth, then the list, and clears *list.
ResultCode ber_tlv_list_free(BerTlvList** list);

// Utilities (kind-5 lists). Flattening and copying stop at the first failure
// and keep what was added.
ResultCode ber_tlv_util_list_add_flat(BerTlvList* destination, const BerTlvList* source);
ResultCode ber_tlv_util_copy_list(BerTlvList* destination, const BerTlvList* source);
// Adds a template of the tag number whose value is the child list encoded.
ResultCode ber_tlv_util_list_add_constructed_value(BerTlvList* list, uint32_t tag_number,
                                                   const BerTlvList* child_list);

// Tests: after `granted` more heap blocks every one is refused, as an
// exhausted heap refuses it; a negative count grants every block again.
void ber_tlv_test_fail_allocation(int32_t granted);
