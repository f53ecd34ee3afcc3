// What the card-programme tests share: bytes from spaced hexadecimal text,
// lists that release themselves, and a comparison of two decoded trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emv/ber_tlv.h"
#include "support/zel_test.h"

inline std::vector<uint8_t> hex(std::string text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  return zel_test_hex(digits);
}

inline std::string hex_of(const uint8_t* bytes, size_t count) {
  return zel_test_to_hex(bytes, count);
}

// A list of the kind, released at the end of the scope.
struct OwnedList {
  BerTlvList* list = nullptr;
  explicit OwnedList(uint32_t kind = BER_TLV_KIND_TAG_LEN_VALUE) {
    EXPECT_EQ(ber_tlv_list_init_by_type(&list, kind), 0);
  }
  ~OwnedList() {
    if (list != nullptr) {
      EXPECT_EQ(ber_tlv_list_free(&list), 0);
    }
  }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  BerTlvList* operator->() const { return list; }
  operator BerTlvList*() const { return list; }
};

inline ResultCode decode(BerTlvList* list, const std::vector<uint8_t>& bytes) {
  return ber_tlv_list_decode(list, list->kind, bytes.data(), int16_t(bytes.size()), nullptr, 0);
}

inline std::string encoded(const BerTlvList* list) {
  uint8_t out[4096];
  int16_t written = -1;
  if (ber_tlv_list_encode(list, out, int16_t(sizeof out), &written) != 0) return "fails";
  return hex_of(out, size_t(written));
}

// Tags in pre-order with the depth of each: "6F 1:84 1:A5 2:BF0C".
inline std::string shape(const BerTlvList* list, int depth = 0) {
  std::string text;
  for (const BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%X", node->tag.tag_number);
    if (!text.empty()) text += ' ';
    text += depth > 0 ? std::to_string(depth) + ":" + tag : std::string(tag);
    if (node->child_list != nullptr) {
      const std::string inner = shape(node->child_list, depth + 1);
      if (!inner.empty()) text += ' ' + inner;
    }
  }
  return text;
}

// Same tags, lengths, values and children at every depth; node counts match.
inline bool same_tree(const BerTlvList* a, const BerTlvList* b) {
  if ((a == nullptr || a->node_count == 0) && (b == nullptr || b->node_count == 0)) return true;
  if (a == nullptr || b == nullptr || a->node_count != b->node_count) return false;
  const BerTlvNode* x = a->first;
  const BerTlvNode* y = b->first;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    if (x->tag.tag_number != y->tag.tag_number || x->tag.constructed != y->tag.constructed ||
        x->tag.tag_class != y->tag.tag_class || x->length != y->length ||
        std::memcmp(x->value, y->value, x->length) != 0 ||
        !same_tree(x->child_list, y->child_list))
      return false;
  }
  return x == nullptr && y == nullptr;
}
