// The BER-TLV list library of the card programme: tags and lengths, nodes
// and lists of six kinds, with lookup, removal and flattening. Card answers
// are outside input: every length read is checked against what is left of
// its enclosing item, and nothing is ever logged.
#include "emv/ber_tlv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Heap blocks still granted before one is refused as an exhausted heap
// refuses it; negative grants every block. Tests set it to walk the
// failure paths of the callers.
std::atomic<int32_t> g_allocations_left{-1};

// A count of 0 is never lowered, so once the grant is used up each later call is refused too.
// calloc's zero bytes matter to the callers: a new node starts with no next node, no child list
// and length 0, and a new list starts empty.
void* allocate(size_t size) {
  int32_t left = g_allocations_left.load();
  while (left >= 0) {
    if (left == 0) return nullptr;
    // A failed exchange reloads left with the current count, so the loop tests it again before
    // taking a block.
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) break;
  }
  return std::calloc(1, size);
}

// Appending stops at this count, because sizes and counts here are kept in int16_t and one more
// node would overflow it.
constexpr int16_t kMaxCount = INT16_MAX;

// Guards the index into kPieces as well as the switch on kind, so it has to run before either uses
// the number.
bool is_kind(uint32_t kind) { return kind <= BER_TLV_KIND_TAG_LEN_VALUE; }

// 32 is the 0x20 bit that ber_tlv_decode_tag masks out of a tag's first byte. 0x70 has it set and
// is a template; 0x9F has it clear and is not.
bool is_template(const BerTlvTag& tag) { return tag.constructed == 32; }

bool valid_constructed_flag(const BerTlvTag& tag) {
  return tag.constructed == 0 || tag.constructed == 32;
}

// A value the node can hold: at most 256 bytes, and bytes to copy when any.
bool value_fits(uint32_t length, const uint8_t* value) {
  return length <= BER_TLV_VALUE_SIZE && (length == 0 || value != nullptr);
}

// A tag of number 0 could never be written again, so no node holds one.
bool tag_usable(const BerTlvTag* tag) { return tag != nullptr && tag->tag_number != 0; }

// Empties the list but keeps the list object, which can then be filled again. The next pointer is
// read first because freeing the node ends its life.
void release_nodes(BerTlvList* list) {
  BerTlvNode* node = list->first;
  while (node != nullptr) {
    BerTlvNode* next = node->next;
    ber_tlv_node_free(&node);
    node = next;
  }
  list->first = nullptr;
  list->last = nullptr;
  list->node_count = 0;
}

// A failed decode leaves nothing behind: nodes that stood in the list before the decode began are
// released along with the new ones.
ResultCode fail_decode(BerTlvList* list) {
  release_nodes(list);
  return ZEL_FAILURE;
}

// Declared ahead because the calls form a ring: node_init builds a template through
// tag_len_value_init, which runs decode_items on the value, which adds each child through add_new
// and so node_init again.
ResultCode node_init(BerTlvNode** node, uint32_t kind, const BerTlvTag* tag, uint32_t length,
                     const uint8_t* value, bool padded);

// Makes a node of the list's kind and hands it to the list; `padded` lets a
// template's children stand between 00 bytes, as in a card's answer.
ResultCode add_new(BerTlvList* list, const BerTlvTag* tag, uint32_t length, const uint8_t* value,
                   bool padded = false) {
  BerTlvNode* node = nullptr;
  ResultCode result = node_init(&node, list->kind, tag, length, value, padded);
  if (result != ZEL_OK) return result;
  result = ber_tlv_list_add_by_node(list, node);
  // A list that refuses the node, being full, has not taken it over, so it is still this
  // function's to free.
  if (result != ZEL_OK) ber_tlv_node_free(&node);
  return result;
}

// One value whose length the table gives, taken from what is left.
ResultCode table_length(const int16_t* lengths, int16_t count, int16_t index, int16_t left,
                        int16_t* length) {
  // Input is left but the table has no entry for it, so the two do not describe the same data.
  if (index >= count) return ZEL_FAILURE;
  const int16_t wanted = lengths[index];
  // Negative entries are refused here, before the caller turns the length into an unsigned number.
  if (wanted < 0 || wanted > left) return ZEL_FAILURE;
  *length = wanted;
  return ZEL_OK;
}

bool decode_args(const BerTlvList* list, uint32_t kind, const uint8_t* in, int16_t in_size) {
  return list != nullptr && in != nullptr && in_size >= 1 && list->kind == kind;
}

// What an item of each kind is made of, in the order it is written.
struct KindPieces {
  bool tag;
  bool ber_length;    // a BER length precedes the value
  bool table_length;  // the value's length is the table's next entry
  bool value;
};

// Indexed by kind, so the rows must stay in the order of the BER_TLV_KIND_ values: value, length
// and value, tag, tag and length, tag and value, tag with length and value.
constexpr KindPieces kPieces[] = {
    {false, false, true, true},  {false, true, false, true}, {true, false, false, false},
    {true, true, false, false},  {true, false, true, true},  {true, true, false, true},
};

// Walks the input one item at a time into nodes of the list's kind. Every
// length read is checked against what is left of this input, which for a
// template's children is the template's own value. `padded` (tagged kinds
// only) skips 00 bytes before, between and after the items: no tag starts
// with 00, and a card may pad its answer with them.
ResultCode decode_items(BerTlvList* list, uint32_t kind, const uint8_t* in, int16_t in_size,
                        const int16_t* lengths, int16_t length_count, bool padded = false) {
  // Bad arguments are answered without touching the list, unlike failures inside the loop, which
  // empty it. Empty input counts as a bad argument.
  if (!is_kind(kind) || !decode_args(list, kind, in, in_size)) return ZEL_FAILURE;
  const KindPieces& pieces = kPieces[kind];
  if (pieces.table_length && lengths == nullptr) return ZEL_FAILURE;
  int16_t at = 0;
  int16_t index = 0;
  // Each pass reads one item and moves `at` past it. For 9F 02 01 05 in a tag-length-value list
  // the tag takes 2 bytes, the length 1 and the value 1, so `at` goes 2, 3, 4 and the walk ends
  // with one node.
  while (at < in_size) {
    if (padded && pieces.tag && in[at] == 0x00) {
      ++at;
      continue;
    }
    BerTlvTag tag{};
    int16_t consumed = 0;
    if (pieces.tag) {
      if (ber_tlv_decode_tag(&tag, in + at, int16_t(in_size - at), &consumed) != ZEL_OK)
        return fail_decode(list);
      at = int16_t(at + consumed);
    }
    uint32_t length = 0;
    if (pieces.ber_length) {
      // The tag may have used the last byte, so the position is tested before the length byte is
      // read.
      if (at >= in_size ||
          ber_tlv_decode_len(in + at, int16_t(in_size - at), &consumed, &length) != ZEL_OK)
        return fail_decode(list);
      at = int16_t(at + consumed);
    } else if (pieces.table_length) {
      int16_t entry = 0;
      // The index moves on with each item, so the entries are used up in input order and the count
      // can be compared after the loop.
      if (table_length(lengths, length_count, index++, int16_t(in_size - at), &entry) != ZEL_OK)
        return fail_decode(list);
      length = uint32_t(entry);
    }
    // Applies only where value bytes follow. A tag-and-length item just records its length, which
    // may therefore exceed what is left of the input.
    if (pieces.value && length > uint32_t(in_size - at)) return fail_decode(list);
    // A node refuses a value larger than it can hold.
    if (add_new(list, pieces.tag ? &tag : nullptr, length, pieces.value ? in + at : nullptr,
                padded) != ZEL_OK)
      return fail_decode(list);
    if (pieces.value) at = int16_t(at + length);
  }
  // Table and input must end together: unused entries mean that values are lacking, and the whole
  // decode is given up.
  if (pieces.table_length && index != length_count) return fail_decode(list);
  return ZEL_OK;
}

// Searches depth first, testing a template before its children and its children before its next
// sibling. With duplicates the first in written order is found; without a match `found` is not
// written.
ResultCode find_deep(const BerTlvList* list, uint32_t tag_number, BerTlvNode** found) {
  for (BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    if (node->tag.tag_number == tag_number) {
      *found = node;
      return ZEL_OK;
    }
    if (node->child_list != nullptr && find_deep(node->child_list, tag_number, found) == ZEL_OK)
      return ZEL_OK;
  }
  return ZEL_FAILURE;
}

// Takes the node out without freeing it; the caller still holds it. When the only node goes, first
// and last both become null, and ber_tlv_list_add_by_node relies on a null last to recognise an
// empty list.
void unlink(BerTlvList* list, BerTlvNode* previous, BerTlvNode* node) {
  if (previous == nullptr)
    list->first = node->next;
  else
    previous->next = node->next;
  if (list->last == node) list->last = previous;
  node->next = nullptr;
  --list->node_count;
}

// Rewrites a template's stored bytes from its children after one of them went.
ResultCode reencode_template(BerTlvNode* node) {
  // Encoding goes to a local buffer first, so a failure leaves the node's stored value and length
  // as they were.
  uint8_t encoded[BER_TLV_VALUE_SIZE];
  int16_t written = 0;
  const ResultCode result =
      ber_tlv_list_encode(node->child_list, encoded, int16_t(sizeof encoded), &written);
  if (result != ZEL_OK) return result;
  std::memcpy(node->value, encoded, size_t(written));
  node->length = uint32_t(written);
  // A template left without children gives up its list too, the same shape tag_len_value_init
  // gives a template of length 0.
  if (node->child_list->node_count == 0) ber_tlv_list_free(&node->child_list);
  return ZEL_OK;
}

// 0 removed somewhere below, 2 not found, else the result of a re-encoding.
ResultCode remove_deep(BerTlvList* list, uint32_t tag_number, bool* found) {
  BerTlvNode* previous = nullptr;
  for (BerTlvNode* node = list->first; node != nullptr; previous = node, node = node->next) {
    if (node->tag.tag_number == tag_number) {
      unlink(list, previous, node);
      *found = true;
      return ber_tlv_node_free(&node);
    }
    if (node->child_list == nullptr) continue;
    const ResultCode result = remove_deep(node->child_list, tag_number, found);
    // As the recursion returns, each enclosing template is rewritten, innermost first, because an
    // outer one copies the inner one's new value and length. A failure ends the rewriting and is
    // passed up.
    if (*found) return result == ZEL_OK ? reencode_template(node) : result;
  }
  return ZEL_FAILURE;
}

}  // namespace

// Writes the tag number as it stands, highest byte first, in the fewest bytes that hold it: 0x5A
// gives 5A and 0x9F02 gives 9F 02. The class and constructed fields are not consulted, since their
// bits are already part of the number.
ResultCode ber_tlv_encode_tag(const BerTlvTag* tag, uint8_t* out, int16_t out_size,
                              int16_t* written) {
  if (tag == nullptr || out == nullptr || written == nullptr || out_size < 1) return ZEL_FAILURE;
  const uint32_t number = tag->tag_number;
  if (number == 0) return ZEL_FAILURE;
  int16_t n = 4;
  if (number <= 0xFF)
    n = 1;
  else if (number <= 0xFFFF)
    n = 2;
  else if (number <= 0xFFFFFF)
    n = 3;
  if (n > out_size) return ZEL_FAILURE;
  for (int16_t i = 0; i < n; ++i) out[i] = uint8_t(number >> (8 * (n - 1 - i)));
  *written = n;
  return ZEL_OK;
}

// The tag number keeps the complete tag bytes, not just the number bits. 9F 02 gives number
// 0x9F02, class 0x80, constructed 0 and 2 bytes consumed. The outputs are written only on success.
ResultCode ber_tlv_decode_tag(BerTlvTag* tag, const uint8_t* in, int16_t in_size,
                              int16_t* consumed) {
  if (tag == nullptr || in == nullptr || consumed == nullptr || in_size < 1) return ZEL_FAILURE;
  int16_t n = 1;
  // Five low bits all set announce further tag bytes; any other first byte is the entire tag.
  if ((in[0] & 0x1F) == 0x1F) {
    // Subsequent bytes run while bit 8 is set; the first with it clear ends the tag.
    for (;;) {
      // Stops at the end of the input and after four bytes, the most that the 32-bit number can
      // hold.
      if (n >= in_size || n >= 4) return ZEL_FAILURE;
      const uint8_t byte = in[n++];
      if ((byte & 0x80) == 0) break;
    }
  }
  uint32_t number = 0;
  for (int16_t i = 0; i < n; ++i) number = (number << 8) | in[i];
  tag->tag_class = in[0] & 0xC0u;
  tag->constructed = in[0] & 0x20u;
  tag->tag_number = number;
  *consumed = n;
  return ZEL_OK;
}

// Lengths below 128 take one byte. Longer ones take a byte of 0x80 plus the count of length bytes,
// then the length with its highest byte first: 200 becomes 81 C8 and 300 becomes 82 01 2C.
ResultCode ber_tlv_encode_len(uint32_t length, uint8_t* out, int16_t out_size, int16_t* written) {
  if (out == nullptr || written == nullptr || out_size < 1) return ZEL_FAILURE;
  if (length < 0x80) {
    out[0] = uint8_t(length);
    *written = 1;
    return ZEL_OK;
  }
  // Three length bytes is also the most that ber_tlv_decode_len accepts.
  if (length > 0xFFFFFF) return ZEL_FAILURE;
  const int16_t n = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 3;
  if (out_size <= 1 + n) return ZEL_FAILURE;
  out[0] = uint8_t(0x80 + n);
  for (int16_t i = 0; i < n; ++i) out[1 + i] = uint8_t(length >> (8 * (n - 1 - i)));
  *written = int16_t(1 + n);
  return ZEL_OK;
}

ResultCode ber_tlv_decode_len(const uint8_t* in, int16_t in_size, int16_t* consumed,
                              uint32_t* length) {
  if (in == nullptr || consumed == nullptr || length == nullptr || in_size < 1) return ZEL_FAILURE;
  if (in[0] < 0x80) {
    *length = in[0];
    *consumed = 1;
    return ZEL_OK;
  }
  // The low seven bits give the number of length bytes that follow: for 82 01 2C n is 2, the
  // length 0x012C, which is 300, and 3 bytes are consumed.
  const int16_t n = in[0] & 0x7F;
  if (n > 3 || 1 + n >= in_size) return ZEL_FAILURE;
  uint32_t value = 0;
  for (int16_t i = 0; i < n; ++i) value = (value << 8) | in[1 + i];
  *length = value;
  *consumed = int16_t(1 + n);
  return ZEL_OK;
}

// Shifts the number down to its first byte and reads class and constructed bit from there, as
// decoding the written tag would. 0xBF0C comes down to 0xBF, giving class 0x80 and constructed
// 0x20.
ResultCode ber_tlv_util_fill_tag_by_tag_num(BerTlvTag* tag, uint32_t tag_number) {
  if (tag == nullptr || tag_number == 0) return ZEL_FAILURE;
  uint32_t first = tag_number;
  while (first > 0xFF) first >>= 8;
  tag->tag_class = first & 0xC0u;
  tag->constructed = first & 0x20u;
  tag->tag_number = tag_number;
  return ZEL_OK;
}

// Copies the bytes into the node's own storage, so the caller's buffer need not outlive the call.
// The check comes before any write, so a refused value leaves the node unchanged; with length 0
// the value may be null.
ResultCode ber_tlv_node_len_value_init(BerTlvNode* node, uint32_t length, const uint8_t* value) {
  if (node == nullptr || !value_fits(length, value)) return ZEL_FAILURE;
  node->length = length;
  if (length > 0) std::memcpy(node->value, value, length);
  return ZEL_OK;
}

ResultCode ber_tlv_node_tag_init(BerTlvNode* node, const BerTlvTag* tag) {
  if (node == nullptr || !tag_usable(tag)) return ZEL_FAILURE;
  node->tag = *tag;
  return ZEL_OK;
}

// No value is stored, so the length is not held to the node's value size here.
ResultCode ber_tlv_node_tag_len_init(BerTlvNode* node, const BerTlvTag* tag, uint32_t length) {
  if (node == nullptr || !tag_usable(tag)) return ZEL_FAILURE;
  node->tag = *tag;
  node->length = length;
  return ZEL_OK;
}

// Refuses constructed tags, because this kind carries no length for its children and builds no
// child list.
ResultCode ber_tlv_node_tag_value_init(BerTlvNode* node, const BerTlvTag* tag, uint32_t length,
                                       const uint8_t* value) {
  if (node == nullptr || !tag_usable(tag) || tag->constructed != 0) return ZEL_FAILURE;
  if (ber_tlv_node_len_value_init(node, length, value) != ZEL_OK) return ZEL_FAILURE;
  node->tag = *tag;
  return ZEL_OK;
}

namespace {

// Stores the value and, for a template that is not empty, also parses it into a child list, so the
// same data is held twice. The node must come without a child list, since that pointer is
// overwritten. If parsing fails, the emptied list stays attached and node_init releases it.
ResultCode tag_len_value_init(BerTlvNode* node, const BerTlvTag* tag, uint32_t length,
                              const uint8_t* value, bool padded) {
  // ber_tlv_node_free refuses a node whose constructed flag is neither 0 nor 32, so such a tag
  // must not get into one.
  if (node == nullptr || !tag_usable(tag) || !valid_constructed_flag(*tag)) return ZEL_FAILURE;
  if (ber_tlv_node_len_value_init(node, length, value) != ZEL_OK) return ZEL_FAILURE;
  node->tag = *tag;
  if (!is_template(*tag) || length == 0) return ZEL_OK;
  if (ber_tlv_list_init_by_type(&node->child_list, BER_TLV_KIND_TAG_LEN_VALUE) != ZEL_OK)
    return ZEL_FAILURE;
  // Parses the node's own copy of the value. The recursion ends because a child's tag and length
  // take at least 2 bytes, so each nested value is shorter than the one around it. The length was
  // limited by value_fits, so the cast keeps it whole.
  return decode_items(node->child_list, BER_TLV_KIND_TAG_LEN_VALUE, node->value, int16_t(length),
                      nullptr, 0, padded);
}

}  // namespace

ResultCode ber_tlv_node_tag_len_value_init(BerTlvNode* node, const BerTlvTag* tag,
                                           uint32_t length, const uint8_t* value) {
  return tag_len_value_init(node, tag, length, value, false);
}

ResultCode ber_tlv_node_init(BerTlvNode** node, uint32_t kind, const BerTlvTag* tag,
                             uint32_t length, const uint8_t* value) {
  return node_init(node, kind, tag, length, value, false);
}

namespace {

// Clears the caller's pointer first and sets it only for a finished node, so after a failure it is
// null. The kind decides which arguments count; a tag given for a bare value, for instance, is
// ignored.
ResultCode node_init(BerTlvNode** node, uint32_t kind, const BerTlvTag* tag, uint32_t length,
                     const uint8_t* value, bool padded) {
  if (node == nullptr) return ZEL_FAILURE;
  *node = nullptr;
  if (!is_kind(kind)) return ZEL_FAILURE;
  auto* made = static_cast<BerTlvNode*>(allocate(sizeof(BerTlvNode)));
  if (made == nullptr) return ZEL_FAILURE;
  ResultCode result = ZEL_FAILURE;
  switch (kind) {
    case BER_TLV_KIND_VALUE:
    case BER_TLV_KIND_LEN_VALUE: result = ber_tlv_node_len_value_init(made, length, value); break;
    case BER_TLV_KIND_TAG: result = ber_tlv_node_tag_init(made, tag); break;
    case BER_TLV_KIND_TAG_LEN: result = ber_tlv_node_tag_len_init(made, tag, length); break;
    case BER_TLV_KIND_TAG_VALUE: result = ber_tlv_node_tag_value_init(made, tag, length, value); break;
    case BER_TLV_KIND_TAG_LEN_VALUE:
      result = tag_len_value_init(made, tag, length, value, padded);
      break;
  }
  if (result != ZEL_OK) {
    // A template can fail halfway through its children, so its list has to be released before the
    // node that points to it.
    if (made->child_list != nullptr) ber_tlv_list_free(&made->child_list);
    std::free(made);
    return ZEL_FAILURE;
  }
  *node = made;
  return ZEL_OK;
}

}  // namespace

// Writes the pieces of the given kind in the order tag, length, value. Tag 0x9F02 with the
// one-byte value 05 becomes 9F 02 01 05, and `written` is 4. On failure `written` is untouched,
// though `out` may already hold the first pieces.
ResultCode ber_tlv_node_encode(const BerTlvNode* node, uint32_t kind, uint8_t* out,
                               int16_t out_size, int16_t* written) {
  if (node == nullptr || out == nullptr || written == nullptr || out_size < 1 || !is_kind(kind))
    return ZEL_FAILURE;
  // Relies on the numbering of the kinds: those from BER_TLV_KIND_TAG upward carry a tag.
  const bool has_tag = kind >= BER_TLV_KIND_TAG;
  const bool has_length = kind == BER_TLV_KIND_LEN_VALUE || kind == BER_TLV_KIND_TAG_LEN ||
                          kind == BER_TLV_KIND_TAG_LEN_VALUE;
  const bool has_value = kind != BER_TLV_KIND_TAG && kind != BER_TLV_KIND_TAG_LEN;
  int16_t used = 0;
  int16_t piece = 0;
  if (has_tag) {
    if (ber_tlv_encode_tag(&node->tag, out, out_size, &piece) != ZEL_OK) return ZEL_FAILURE;
    used = int16_t(used + piece);
  }
  if (has_length) {
    if (ber_tlv_encode_len(node->length, out + used, int16_t(out_size - used), &piece) != ZEL_OK)
      return ZEL_FAILURE;
    used = int16_t(used + piece);
  }
  if (has_value) {
    // The first test guards the read from the node, whose length can exceed its storage when it
    // was set without a value; the second guards the write.
    if (node->length > BER_TLV_VALUE_SIZE || node->length > uint32_t(out_size - used))
      return ZEL_FAILURE;
    std::memcpy(out + used, node->value, node->length);
    used = int16_t(used + node->length);
  }
  *written = used;
  return ZEL_OK;
}

// Frees the children before the node and clears the caller's pointer only on success. It does not
// unlink: a node still in a list must be taken out first, or the list keeps a dangling pointer.
ResultCode ber_tlv_node_free(BerTlvNode** node) {
  if (node == nullptr || *node == nullptr) return ZEL_FAILURE;
  BerTlvNode* target = *node;
  if (!valid_constructed_flag(target->tag)) return ZEL_FAILURE;
  if (target->child_list != nullptr) {
    // Only a template may own children; a node that breaks this is refused and left as it is.
    if (!is_template(target->tag)) return ZEL_FAILURE;
    const ResultCode result = ber_tlv_list_free(&target->child_list);
    if (result != ZEL_OK) return result;
  }
  std::free(target);
  *node = nullptr;
  return ZEL_OK;
}

ResultCode ber_tlv_list_init(BerTlvList** list) {
  return ber_tlv_list_init_by_type(list, BER_TLV_KIND_VALUE);
}

// The list comes from the heap and belongs to the caller, who returns it with ber_tlv_list_free.
// The caller's pointer is written only on success.
ResultCode ber_tlv_list_init_by_type(BerTlvList** list, uint32_t kind) {
  if (list == nullptr || !is_kind(kind)) return ZEL_FAILURE;
  auto* made = static_cast<BerTlvList*>(allocate(sizeof(BerTlvList)));
  if (made == nullptr) return ZEL_FAILURE;
  made->kind = kind;
  *list = made;
  return ZEL_OK;
}

ResultCode ber_tlv_list_initial_set(BerTlvList* list) {
  return ber_tlv_list_initial_set_by_type(list, BER_TLV_KIND_VALUE);
}

// Sets up a list in storage the caller provides. Nodes it already holds are dropped from it
// without being freed, so it is meant for a list without any. Storage that did not come from the
// heap must not go to ber_tlv_list_free, which frees the list object as well.
ResultCode ber_tlv_list_initial_set_by_type(BerTlvList* list, uint32_t kind) {
  if (list == nullptr) return ZEL_FAILURE;
  *list = BerTlvList{0, kind, nullptr, nullptr};
  return ZEL_OK;
}

// On success the list owns the node; on failure it stays with the caller. The node must not be in
// another list, because its next pointer is overwritten.
ResultCode ber_tlv_list_add_by_node(BerTlvList* list, BerTlvNode* node) {
  if (list == nullptr || node == nullptr || list->node_count >= kMaxCount) return ZEL_FAILURE;
  node->next = nullptr;
  if (list->last == nullptr)
    list->first = node;
  else
    list->last->next = node;
  list->last = node;
  ++list->node_count;
  return ZEL_OK;
}

ResultCode ber_tlv_list_add_by_tag(BerTlvList* list, const BerTlvTag* tag, uint32_t length,
                                   const uint8_t* value) {
  if (list == nullptr) return ZEL_FAILURE;
  return add_new(list, tag, length, value);
}

ResultCode ber_tlv_list_add_by_tag_num(BerTlvList* list, uint32_t tag_number, uint32_t length,
                                       const uint8_t* value) {
  BerTlvTag tag{};
  if (list == nullptr || ber_tlv_util_fill_tag_by_tag_num(&tag, tag_number) != ZEL_OK)
    return ZEL_FAILURE;
  return ber_tlv_list_add_by_tag(list, &tag, length, value);
}

ResultCode ber_tlv_list_get_shallow(const BerTlvList* list, uint32_t tag_number,
                                    BerTlvNode** node) {
  // Kinds below BER_TLV_KIND_TAG hold no tags to compare, so they are refused. The node handed out
  // still belongs to the list and goes when the list is freed.
  if (list == nullptr || node == nullptr || list->kind < BER_TLV_KIND_TAG) return ZEL_FAILURE;
  for (BerTlvNode* each = list->first; each != nullptr; each = each->next) {
    if (each->tag.tag_number == tag_number) {
      *node = each;
      return ZEL_OK;
    }
  }
  return ZEL_FAILURE;
}

ResultCode ber_tlv_list_get_deep(const BerTlvList* list, uint32_t tag_number, BerTlvNode** node) {
  if (list == nullptr || node == nullptr || list->kind < BER_TLV_KIND_TAG) return ZEL_FAILURE;
  return find_deep(list, tag_number, node);
}

// Looks only at the list's own nodes, not inside templates, and removes the first match; later
// duplicates stay.
ResultCode ber_tlv_list_remove_shallow(BerTlvList* list, uint32_t tag_number) {
  if (list == nullptr) return ZEL_FAILURE;
  BerTlvNode* previous = nullptr;
  for (BerTlvNode* node = list->first; node != nullptr; previous = node, node = node->next) {
    if (node->tag.tag_number == tag_number) {
      unlink(list, previous, node);
      return ber_tlv_node_free(&node);
    }
  }
  return ZEL_FAILURE;
}

ResultCode ber_tlv_list_remove_deep(BerTlvList* list, uint32_t tag_number) {
  if (list == nullptr) return ZEL_FAILURE;
  bool found = false;
  return remove_deep(list, tag_number, &found);
}

// Joins the nodes' encodings in list order. An empty list succeeds with 0 bytes written, which
// reencode_template needs when the last child has gone.
ResultCode ber_tlv_list_encode(const BerTlvList* list, uint8_t* out, int16_t out_size,
                               int16_t* written) {
  if (list == nullptr || out == nullptr || written == nullptr || out_size < 1) return ZEL_FAILURE;
  int16_t used = 0;
  for (const BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    // A bare empty value writes nothing, so it fits a full output.
    if (used == out_size && list->kind == BER_TLV_KIND_VALUE && node->length == 0) continue;
    int16_t piece = 0;
    const ResultCode result =
        ber_tlv_node_encode(node, list->kind, out + used, int16_t(out_size - used), &piece);
    if (result != ZEL_OK) return result;
    used = int16_t(used + piece);
  }
  *written = used;
  return ZEL_OK;
}

// The table gives one length per value: with lengths 2 and 3, five input bytes become two nodes,
// while four or six bytes are refused.
ResultCode ber_tlv_list_decode_value(BerTlvList* list, const uint8_t* in, int16_t in_size,
                                     const int16_t* value_lengths, int16_t value_length_count) {
  return decode_items(list, BER_TLV_KIND_VALUE, in, in_size, value_lengths, value_length_count);
}

ResultCode ber_tlv_list_decode_len_value(BerTlvList* list, const uint8_t* in, int16_t in_size) {
  return decode_items(list, BER_TLV_KIND_LEN_VALUE, in, in_size, nullptr, 0);
}

ResultCode ber_tlv_list_decode_tag(BerTlvList* list, const uint8_t* in, int16_t in_size) {
  return decode_items(list, BER_TLV_KIND_TAG, in, in_size, nullptr, 0);
}

ResultCode ber_tlv_list_decode_tag_len(BerTlvList* list, const uint8_t* in, int16_t in_size) {
  return decode_items(list, BER_TLV_KIND_TAG_LEN, in, in_size, nullptr, 0);
}

ResultCode ber_tlv_list_decode_tag_value(BerTlvList* list, const uint8_t* in, int16_t in_size,
                                         const int16_t* value_lengths, int16_t value_length_count) {
  return decode_items(list, BER_TLV_KIND_TAG_VALUE, in, in_size, value_lengths,
                      value_length_count);
}

ResultCode ber_tlv_list_decode_tag_len_value(BerTlvList* list, const uint8_t* in,
                                             int16_t in_size) {
  return decode_items(list, BER_TLV_KIND_TAG_LEN_VALUE, in, in_size, nullptr, 0);
}

ResultCode ber_tlv_list_decode_padded(BerTlvList* list, const uint8_t* in, int16_t in_size) {
  // The list may already hold nodes, so only a rise in the count shows that this input added one.
  // A null list is let through here because decode_items refuses it.
  const int16_t before = list != nullptr ? list->node_count : 0;
  const ResultCode result =
      decode_items(list, BER_TLV_KIND_TAG_LEN_VALUE, in, in_size, nullptr, 0, true);
  // Padding alone is no answer: at least one object must stand in it.
  if (result == ZEL_OK && list->node_count == before) return fail_decode(list);
  return result;
}

// The length table matters only to the two kinds without a length of their own; for the others it
// is ignored.
ResultCode ber_tlv_list_decode(BerTlvList* list, uint32_t kind, const uint8_t* in, int16_t in_size,
                               const int16_t* value_lengths, int16_t value_length_count) {
  switch (kind) {
    case BER_TLV_KIND_VALUE:
      return ber_tlv_list_decode_value(list, in, in_size, value_lengths, value_length_count);
    case BER_TLV_KIND_LEN_VALUE: return ber_tlv_list_decode_len_value(list, in, in_size);
    case BER_TLV_KIND_TAG: return ber_tlv_list_decode_tag(list, in, in_size);
    case BER_TLV_KIND_TAG_LEN: return ber_tlv_list_decode_tag_len(list, in, in_size);
    case BER_TLV_KIND_TAG_VALUE:
      return ber_tlv_list_decode_tag_value(list, in, in_size, value_lengths, value_length_count);
    case BER_TLV_KIND_TAG_LEN_VALUE: return ber_tlv_list_decode_tag_len_value(list, in, in_size);
    default: return ZEL_FAILURE;
  }
}

// Frees the nodes from the front, and through ber_tlv_node_free their child lists as well, then
// the list object itself.
ResultCode ber_tlv_list_free(BerTlvList** list) {
  if (list == nullptr || *list == nullptr) return ZEL_FAILURE;
  BerTlvList* target = *list;
  while (target->first != nullptr) {
    BerTlvNode* node = target->first;
    BerTlvNode* next = node->next;
    const ResultCode result = ber_tlv_node_free(&node);
    if (result != ZEL_OK) return result;
    // The head and count move on only after a successful free, so if a node is refused the list
    // still holds it and those behind it.
    target->first = next;
    --target->node_count;
  }
  target->last = nullptr;
  std::free(target);
  *list = nullptr;
  return ZEL_OK;
}

// Appends copies of the primitive nodes in written order and drops the templates around them: 70
// holding 5A and 9F02, followed by 9A, gives 5A, 9F02, 9A. The lists must differ, or the walk
// would keep meeting the nodes it adds. A failure leaves the copies made so far in the
// destination.
ResultCode ber_tlv_util_list_add_flat(BerTlvList* destination, const BerTlvList* source) {
  if (destination == nullptr || source == nullptr ||
      destination->kind != BER_TLV_KIND_TAG_LEN_VALUE || source->kind != BER_TLV_KIND_TAG_LEN_VALUE)
    return ZEL_FAILURE;
  for (const BerTlvNode* node = source->first; node != nullptr; node = node->next) {
    ResultCode result = ZEL_OK;
    if (!is_template(node->tag))
      result = ber_tlv_list_add_by_tag(destination, &node->tag, node->length, node->value);
    else if (node->child_list != nullptr)
      result = ber_tlv_util_list_add_flat(destination, node->child_list);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// Appends to what the destination already holds. Each node is made anew, with a template's
// children parsed again from its stored value, so the lists share no nodes. A failure keeps the
// copies already added.
ResultCode ber_tlv_util_copy_list(BerTlvList* destination, const BerTlvList* source) {
  if (destination == nullptr || source == nullptr || destination->kind != source->kind)
    return ZEL_FAILURE;
  for (const BerTlvNode* node = source->first; node != nullptr; node = node->next) {
    const ResultCode result =
        ber_tlv_list_add_by_tag(destination, &node->tag, node->length, node->value);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// Encodes the children into one value and adds it under the template tag, which parses it into
// nodes of its own, so child_list stays with the caller. A child 9F 02 01 05 under 0x70 is stored
// with length 4. Children encoding to more than the value size are refused.
ResultCode ber_tlv_util_list_add_constructed_value(BerTlvList* list, uint32_t tag_number,
                                                   const BerTlvList* child_list) {
  if (list == nullptr || child_list == nullptr || list->kind != BER_TLV_KIND_TAG_LEN_VALUE)
    return ZEL_FAILURE;
  uint8_t encoded[BER_TLV_VALUE_SIZE];
  int16_t written = 0;
  const ResultCode result = ber_tlv_list_encode(child_list, encoded, int16_t(sizeof encoded), &written);
  if (result != ZEL_OK) return result;
  BerTlvTag tag{};
  if (ber_tlv_util_fill_tag_by_tag_num(&tag, tag_number) != ZEL_OK || !is_template(tag))
    return ZEL_FAILURE;
  return ber_tlv_list_add_by_tag(list, &tag, uint32_t(written), encoded);
}

// Nodes and lists draw on the same count: a template with one child takes three blocks, for the
// node, its child list and the child. With 2 granted the child is refused and node_init gives the
// first two back.
void ber_tlv_test_fail_allocation(int32_t granted) { g_allocations_left = granted; }
