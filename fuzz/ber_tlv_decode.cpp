// The BER-TLV list decoder over card answers. The first byte picks the kind
// (5, 3, 0 or 4); kinds 0 and 4 take a table of value lengths from the next
// bytes (a count, then one byte each, less 8 so that negative lengths come
// too). A refused input leaves the list empty; an accepted kind-5 answer
// re-encodes to bytes that decode to the same tree, flattens, and survives
// lookups, deep removal and copying; kinds 0 and 4 encode back to the input.
// max_len: 1024 (a card answer of 256 bytes, with a table of 16 lengths)
#include <cstdint>
#include <cstring>
#include <vector>

#include "emv/ber_tlv.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kKinds[] = {BER_TLV_KIND_TAG_LEN_VALUE, BER_TLV_KIND_TAG_LEN,
                               BER_TLV_KIND_VALUE, BER_TLV_KIND_TAG_VALUE};

// Counts, last pointers, value sizes and children hold at every depth.
void check_list(const BerTlvList* list) {
  int16_t count = 0;
  const BerTlvNode* last = nullptr;
  for (const BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    ++count;
    last = node;
    if (list->kind != BER_TLV_KIND_TAG_LEN) FUZZ_CHECK(node->length <= BER_TLV_VALUE_SIZE);
    if (list->kind >= BER_TLV_KIND_TAG) FUZZ_CHECK(node->tag.tag_number != 0);
    if (node->child_list != nullptr) {
      FUZZ_CHECK(node->tag.constructed == 32 && node->length > 0);
      FUZZ_CHECK(node->child_list->kind == BER_TLV_KIND_TAG_LEN_VALUE);
      check_list(node->child_list);
    } else if (list->kind == BER_TLV_KIND_TAG_LEN_VALUE) {
      FUZZ_CHECK(node->tag.constructed == 0 || node->length == 0);
    }
  }
  FUZZ_CHECK(count == list->node_count);
  FUZZ_CHECK(last == list->last);
}

bool same_tree(const BerTlvList* a, const BerTlvList* b) {
  const bool a_empty = a == nullptr || a->node_count == 0;
  const bool b_empty = b == nullptr || b->node_count == 0;
  if (a_empty || b_empty) return a_empty == b_empty;
  if (a->node_count != b->node_count) return false;
  const BerTlvNode* x = a->first;
  const BerTlvNode* y = b->first;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    if (x->tag.tag_number != y->tag.tag_number || x->tag.constructed != y->tag.constructed ||
        x->length != y->length)
      return false;
    if (a->kind != BER_TLV_KIND_TAG_LEN && std::memcmp(x->value, y->value, x->length) != 0)
      return false;
    if (!same_tree(x->child_list, y->child_list)) return false;
  }
  return x == nullptr && y == nullptr;
}

// Decodes the encoding of the list again and compares.
void check_reencoding(const BerTlvList* list, size_t room) {
  fuzz::Block<uint8_t> out(room);
  int16_t written = -1;
  FUZZ_CHECK(ber_tlv_list_encode(list, out.data(), int16_t(room), &written) == 0);
  FUZZ_CHECK(written >= 0 && size_t(written) <= room);
  if (written == 0) {
    FUZZ_CHECK(list->node_count == 0);
    return;
  }
  BerTlvList* again = nullptr;
  FUZZ_CHECK(ber_tlv_list_init_by_type(&again, list->kind) == 0);
  FUZZ_CHECK(ber_tlv_list_decode(again, list->kind, out.data(), written, nullptr, 0) == 0);
  FUZZ_CHECK(same_tree(list, again));
  FUZZ_CHECK(ber_tlv_list_free(&again) == 0);
}

void exercise_tree(BerTlvList* list, size_t room) {
  check_reencoding(list, room);
  BerTlvList* flat = nullptr;
  FUZZ_CHECK(ber_tlv_list_init_by_type(&flat, BER_TLV_KIND_TAG_LEN_VALUE) == 0);
  FUZZ_CHECK(ber_tlv_util_list_add_flat(flat, list) == 0);
  check_list(flat);
  for (const BerTlvNode* node = flat->first; node != nullptr; node = node->next) {
    BerTlvNode* found = nullptr;
    FUZZ_CHECK(ber_tlv_list_get_deep(list, node->tag.tag_number, &found) == 0);
  }
  BerTlvList* copy = nullptr;
  FUZZ_CHECK(ber_tlv_list_init_by_type(&copy, BER_TLV_KIND_TAG_LEN_VALUE) == 0);
  FUZZ_CHECK(ber_tlv_util_copy_list(copy, list) == 0);
  FUZZ_CHECK(same_tree(copy, list));
  // Removing the first primitive in pre-order keeps every template equal to its children.
  if (flat->first != nullptr) {
    FUZZ_CHECK(ber_tlv_list_remove_deep(copy, flat->first->tag.tag_number) == 0);
    check_list(copy);
    check_reencoding(copy, room);
  }
  FUZZ_CHECK(ber_tlv_list_free(&copy) == 0);
  FUZZ_CHECK(ber_tlv_list_free(&flat) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const uint32_t kind = kKinds[data[0] % 4];
  size_t at = 1;
  std::vector<int16_t> lengths;
  if (kind == BER_TLV_KIND_VALUE || kind == BER_TLV_KIND_TAG_VALUE) {
    const size_t count = data[at++] % 17;
    if (size < at + count) return 0;
    for (size_t i = 0; i < count; ++i) lengths.push_back(int16_t(data[at++]) - 8);
  }
  const fuzz::Block<uint8_t> input(data + at, size - at);
  const fuzz::Block<int16_t> table(lengths.data(), lengths.size());
  BerTlvList* list = nullptr;
  FUZZ_CHECK(ber_tlv_list_init_by_type(&list, kind) == 0);
  const ResultCode result = ber_tlv_list_decode(list, kind, input.data(), int16_t(input.size()),
                                                table.data(), int16_t(table.size()));
  check_list(list);
  if (result != 0) {
    FUZZ_CHECK(list->node_count == 0 && list->first == nullptr && list->last == nullptr);
  } else if (kind == BER_TLV_KIND_TAG_LEN_VALUE) {
    exercise_tree(list, input.size());
  } else if (kind == BER_TLV_KIND_TAG_LEN) {
    check_reencoding(list, input.size());
  } else {
    // Values and tags are kept as read: the encoding is the input itself.
    fuzz::Block<uint8_t> out(input.size());
    int16_t written = -1;
    FUZZ_CHECK(ber_tlv_list_encode(list, out.data(), int16_t(out.size()), &written) == 0);
    FUZZ_CHECK(size_t(written) == input.size());
    FUZZ_CHECK(std::memcmp(out.data(), input.data(), input.size()) == 0);
  }
  FUZZ_CHECK(ber_tlv_list_free(&list) == 0);
  return 0;
}
