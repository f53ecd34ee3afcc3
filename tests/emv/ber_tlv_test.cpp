// The BER-TLV list library: tag and length codings, the six list kinds,
// lookup, removal, flattening and the refusals of malformed card input.
#include "emv/ber_tlv.h"

#include <gtest/gtest.h>

#include "tlv_support.h"

namespace {

// The tag number holds the tag's own bytes, most significant first, and the encoder works from it
// alone: class and constructed stay zero here, yet 0xBF0C still comes out as BF 0C. The room must
// cover the bytes exactly, so BF0C fits in 2 while 9F02 is refused in 1.
TEST(BerTlvTag, EncodesSignificantBytesOfTheNumber) {
  struct Case {
    uint32_t number;
    int16_t out_size;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {0x70, 4, "70"},         {0x9F02, 4, "9F02"},       {0xDF70, 4, "DF70"},
      {0xBF0C, 2, "BF0C"},     {0x5F8101, 4, "5F8101"},   {0x5F818101, 4, "5F818101"},
      {0, 4, nullptr},         {0x9F02, 1, nullptr},      {0x70, 0, nullptr},
      {0x70, -1, nullptr},
  };
  for (const Case& c : cases) {
    BerTlvTag tag{};
    tag.tag_number = c.number;
    // The buffer is larger than any room claimed in the table, so what is tested is the encoder's
    // respect for the stated size, not the real end of the array.
    uint8_t out[8] = {};
    int16_t written = -1;
    const ResultCode result = ber_tlv_encode_tag(&tag, out, c.out_size, &written);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, 2) << std::hex << c.number;
    } else {
      // The result must stop the test here: after a refusal the count may still be -1, and
      // size_t(-1) would send hex_of far past the buffer.
      ASSERT_EQ(result, 0) << std::hex << c.number;
      EXPECT_EQ(hex_of(out, size_t(written)), c.expected);
    }
  }
}

// Class and constructed are the first byte's bits left in place, not shifted down. For BF (1011
// 1111) the mask 0xC0 gives 0x80 and the mask 0x20 gives 32; the five low bits are all set, so
// more bytes follow, up to one whose top bit is clear. The number keeps every byte, and at most
// four fit its 32 bits.
TEST(BerTlvTag, DecodesClassConstructedFlagAndNumber) {
  struct Case {
    const char* in;
    bool ok;
    uint32_t tag_class, constructed, number;
    int16_t consumed;
  } cases[] = {
      {"9F02 06", true, 0x80, 0, 0x9F02, 2},
      {"BF0C 0B", true, 0x80, 32, 0xBF0C, 2},
      {"70 21", true, 0x40, 32, 0x70, 1},
      {"5F2D", true, 0x40, 0, 0x5F2D, 2},
      {"84", true, 0x80, 0, 0x84, 1},
      {"E1", true, 0xC0, 32, 0xE1, 1},
      {"1F 81 01", true, 0x00, 0, 0x1F8101, 3},
      {"5F 81 81 01", true, 0x40, 0, 0x5F818101, 4},
      {"9F", false, 0, 0, 0, 0},           // the second byte is missing
      {"9F 81", false, 0, 0, 0, 0},        // runs past the input
      {"5F 81 81 81 01", false, 0, 0, 0, 0},  // five bytes
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = hex(c.in);
    BerTlvTag tag{};
    int16_t consumed = -1;
    const ResultCode result = ber_tlv_decode_tag(&tag, in.data(), int16_t(in.size()), &consumed);
    ASSERT_EQ(result, c.ok ? 0 : 2) << c.in;
    // After a refusal the tag and the consumed count are not looked at; a caller should rely on
    // them only when the result is 0.
    if (!c.ok) continue;
    EXPECT_EQ(tag.tag_class, c.tag_class) << c.in;
    EXPECT_EQ(tag.constructed, c.constructed) << c.in;
    EXPECT_EQ(tag.tag_number, c.number) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
}

// The class comes from the highest byte that is not zero: BF for 0xBF0C, not 0C. The same tag is
// filled twice on purpose, as the class must be replaced: adding 0x40 to the earlier 0x80 would
// leave 0xC0.
TEST(BerTlvTag, FilledFromNumberAsItsFirstByteSays) {
  BerTlvTag tag{};
  ASSERT_EQ(ber_tlv_util_fill_tag_by_tag_num(&tag, 0xBF0C), 0);
  EXPECT_EQ(tag.tag_class, 0x80u);
  EXPECT_EQ(tag.constructed, 32u);
  ASSERT_EQ(ber_tlv_util_fill_tag_by_tag_num(&tag, 0x61), 0);
  EXPECT_EQ(tag.tag_class, 0x40u);
  EXPECT_EQ(tag.constructed, 32u);
  EXPECT_EQ(ber_tlv_util_fill_tag_by_tag_num(&tag, 0), 2);
}

// Lengths up to 127 take one byte and need no more room than that. From 128 on, a first byte 81,
// 82 or 83 counts the length bytes after it: 256 becomes 82 01 00. Three length bytes are the
// limit, so 16777216 is refused even with 8 bytes of room.
TEST(BerTlvLength, EncodesShortAndLongForms) {
  struct Case {
    uint32_t length;
    int16_t out_size;
    const char* expected;
  } cases[] = {
      {0, 1, "00"},          {5, 1, "05"},           {127, 1, "7F"},
      {128, 3, "8180"},      {255, 3, "81FF"},       {256, 4, "820100"},
      {65535, 4, "82FFFF"},  {65536, 5, "83010000"}, {0xFFFFFF, 5, "83FFFFFF"},
      // The long form wants one byte beyond what it writes.
      {128, 2, nullptr},     {256, 3, nullptr},      {65536, 4, nullptr},
      {16777216, 8, nullptr}, {5, 0, nullptr},       {5, -3, nullptr},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    int16_t written = -1;
    const ResultCode result = ber_tlv_encode_len(c.length, out, c.out_size, &written);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, 2) << c.length << " into " << c.out_size;
    } else {
      ASSERT_EQ(result, 0) << c.length;
      EXPECT_EQ(hex_of(out, size_t(written)), c.expected);
    }
  }
}

// A long form is accepted only when at least one byte follows it, and that byte is not counted as
// consumed: 81 05 00 gives length 5 and consumes 2, while 81 05 alone is refused. A short form may
// end the input. Longer codings than needed (81 05 for 5) are accepted, and 80 reads as length 0.
TEST(BerTlvLength, DecodesWithOneSpareInputByte) {
  struct Case {
    const char* in;
    bool ok;
    uint32_t length;
    int16_t consumed;
  } cases[] = {
      {"05", true, 5, 1},          {"7F", true, 127, 1},         {"80 00", true, 0, 1},
      {"81 05 00", true, 5, 2},    {"81 80 00", true, 128, 2},   {"82 01 00 00", true, 256, 3},
      {"83 01 00 00 00", true, 65536, 4},
      {"81 05", false, 0, 0},      {"82 01 00", false, 0, 0},    {"84 00 00 00 01 00", false, 0, 0},
      {"FF 00", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = hex(c.in);
    int16_t consumed = -1;
    uint32_t length = 0;
    const ResultCode result = ber_tlv_decode_len(in.data(), int16_t(in.size()), &consumed, &length);
    ASSERT_EQ(result, c.ok ? 0 : 2) << c.in;
    if (!c.ok) continue;
    EXPECT_EQ(length, c.length) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
  // The byte is a valid short length by itself, so only the negative size can cause the refusal.
  uint8_t byte = 0x05;
  int16_t consumed = 0;
  uint32_t length = 0;
  EXPECT_EQ(ber_tlv_decode_len(&byte, -1, &consumed, &length), 2);
}

// Well-formed answers: each decodes, and its encoding decodes to the same tree.
const char* const kAnswers[] = {
    "9F02 06 000000001000",
    "6F20 840E325041592E5359532E4444463031 A50E BF0C0B 6109 4F07A0000009990101",
    "6F0F 8407A0000009990101 A504 50025A45",
    "8006 1980 08010100",
    "7021 570F9999990000000001D251220100000F 5A089999990000000001 5F2403251231",
    "8012 80 0001 1122334455667788 06010A03A00000",
    "6F00",
    "5F2D 81 04 66616E65 9F02 06 000000001000",
    "E1 04 DF01 01 AA",
};

// Trees are compared, not bytes, because an accepted answer need not use the shortest lengths:
// 5F2D 81 04 is written again as 5F2D 04. The second decode shows that nothing but such coding
// detail was lost.
TEST(BerTlvList, AcceptedAnswersReencodeToTheSameTree) {
  for (const char* answer : kAnswers) {
    OwnedList first;
    ASSERT_EQ(decode(first, hex(answer)), 0) << answer;
    const std::string bytes = encoded(first);
    OwnedList second;
    ASSERT_EQ(decode(second, hex(bytes)), 0) << answer;
    EXPECT_TRUE(same_tree(first, second)) << answer;
  }
}

TEST(BerTlvList, DecodesNestedTemplatesToAnyDepth) {
  OwnedList list;
  ASSERT_EQ(decode(list, hex(kAnswers[1])), 0);
  // In a shape the number before the colon is the depth, left out at the top level. The node count
  // covers the top level only, so it is 1 although six objects were read.
  EXPECT_EQ(shape(list), "6F 1:84 1:A5 2:BF0C 3:61 4:4F");
  EXPECT_EQ(list->node_count, 1);
  BerTlvNode* aid = nullptr;
  // A shallow lookup sees only the list's own nodes and reports 2 for a tag that lies deeper; the
  // deep one goes down through 6F, A5, BF0C and 61 to reach 4F.
  EXPECT_EQ(ber_tlv_list_get_shallow(list, 0x4F, &aid), 2) << "4F lies inside 61";
  ASSERT_EQ(ber_tlv_list_get_deep(list, 0x4F, &aid), 0);
  EXPECT_EQ(hex_of(aid->value, aid->length), "A0000009990101");

  OwnedList amount;
  ASSERT_EQ(decode(amount, hex(kAnswers[0])), 0);
  ASSERT_NE(amount->first, nullptr);
  EXPECT_EQ(amount->first->tag.tag_number, 0x9F02u);
  EXPECT_EQ(amount->first->length, 6u);
}

// The constructed flag, not the child list, tells that a node is a template: an empty one has a
// null child list, which code walking the tree must allow for. Flattening copies only primitive
// objects, so here it succeeds and adds nothing.
TEST(BerTlvList, EmptyTemplateHasNoChildrenAndFlattensToNothing) {
  OwnedList list;
  ASSERT_EQ(decode(list, hex("6F 00")), 0);
  ASSERT_EQ(list->node_count, 1);
  EXPECT_EQ(list->first->tag.constructed, 32u);
  EXPECT_EQ(list->first->length, 0u);
  EXPECT_EQ(list->first->child_list, nullptr);
  OwnedList flat;
  ASSERT_EQ(ber_tlv_util_list_add_flat(flat, list), 0);
  EXPECT_EQ(flat->node_count, 0);
}

// The templates 6F, A5, BF0C and 61 vanish and their primitive objects keep the order in which
// they stood in the input. 9F38 stands after 6F at the top level and is kept although its value is
// empty.
TEST(BerTlvList, FlattensInPreOrder) {
  OwnedList list;
  ASSERT_EQ(decode(list, hex("6F 17 84 02 3250 A5 11 BF0C 0E 61 0C 4F 03 A00001 50 02 5A45 87 01 01"
                             " 9F 38 00")),
            0);
  OwnedList flat;
  ASSERT_EQ(ber_tlv_util_list_add_flat(flat, list), 0);
  EXPECT_EQ(shape(flat), "84 4F 50 87 9F38");
  EXPECT_EQ(encoded(flat), "84023250" "4F03A00001" "50025A45" "870101" "9F3800");
  OwnedList other(BER_TLV_KIND_TAG_LEN);
  // The target must be of a kind that can hold the values; a list of tags and lengths is refused.
  EXPECT_EQ(ber_tlv_util_list_add_flat(other, list), 2);
}

TEST(BerTlvList, MalformedInputIsRefusedAndLeavesTheListEmpty) {
  std::vector<uint8_t> long_value = hex("5F2D 82 01 01");
  // All 257 value bytes that the length 82 01 01 announces are really present, so this input fails
  // for its size and not for being cut short. A node holds at most 256.
  long_value.resize(long_value.size() + 257, 0x41);
  const std::vector<std::vector<uint8_t>> inputs = {
      hex("5A 08 11 22"),                    // value cut short
      hex("9F02 06 000000001000 5A 08 11"),  // a good item, then a short one
      hex("70 03 5A 05 11 22 33 44 55"),     // the inner length runs past its template
      hex("70 01 9F 5A 00"),                 // the inner tag runs past its template
      hex("9F"),                             // a lone first tag byte
      hex("5F 81 81 81 01 00"),              // five tag bytes
      hex("84 84 00 00 00 01"),              // four length bytes
      hex("5A 81 05"),                       // long form without a spare byte
      hex("00 00"),                          // tag number 0
      long_value,                            // a value larger than a node holds
  };
  for (const std::vector<uint8_t>& in : inputs) {
    OwnedList list;
    // The list starts with one object to show that a failed decode also drops what was there
    // before. A caller can't count on its old contents after a refusal, nor on the good items read
    // ahead of the bad one.
    ASSERT_EQ(ber_tlv_list_add_by_tag_num(list, 0x9F37, 4, hex("01020304").data()), 0);
    EXPECT_EQ(decode(list, in), 2) << hex_of(in.data(), in.size());
    EXPECT_EQ(list->node_count, 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
  }
}

// A card's answer may carry 00 bytes before, between and after its objects,
// inside templates too: the card-answer decoder reads the same objects as
// from the answer without them; the plain decoder stays strict.
TEST(BerTlvList, PaddedCardAnswerDecodesToTheSameObjects) {
  // A 00 is padding only where a tag would start. In the third case the last 00 is the length of
  // 9F02, and in the fifth the value 08010200 keeps its own final 00 while the one after it is
  // skipped. Dropping zeros before decoding would therefore damage real objects.
  const struct {
    const char* padded;
    const char* plain;
  } cases[] = {
      {"70 03 5A 01 11 00 00", "70 03 5A 01 11"},
      {"00 00 70 03 5A 01 11", "70 03 5A 01 11"},
      {"70 08 00 5A 01 11 00 9F 02 00", "70 06 5A 01 11 9F 02 00"},
      {"6F 12 00 84 02 3250 00 A5 0A 00 BF0C 06 61 04 00 4F 01 A0 00 00",
       "6F 0E 84 02 3250 A5 08 BF0C 05 61 03 4F 01 A0"},
      {"77 0E 00 82 02 1980 00 00 94 04 08010200 00", "77 0A 82 02 1980 94 04 08010200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padded);
    const std::vector<uint8_t> padded = hex(c.padded);
    OwnedList read;
    ASSERT_EQ(ber_tlv_list_decode_padded(read, padded.data(), int16_t(padded.size())), 0);
    OwnedList plain;
    ASSERT_EQ(decode(plain, hex(c.plain)), 0);
    EXPECT_EQ(shape(read), shape(plain));
    // Padding inside a template is counted in that template's length, 70 08 against 70 06, so the
    // two inputs differ there. The shapes compare the nesting, and the flat lists, which hold no
    // templates, compare the objects themselves.
    OwnedList read_flat;
    OwnedList plain_flat;
    ASSERT_EQ(ber_tlv_util_list_add_flat(read_flat, read), 0);
    ASSERT_EQ(ber_tlv_util_list_add_flat(plain_flat, plain), 0);
    EXPECT_TRUE(same_tree(read_flat, plain_flat));
    EXPECT_EQ(encoded(read_flat), encoded(plain_flat));
    OwnedList strict;
    EXPECT_EQ(decode(strict, padded), 2) << "the plain decoder reads 00 as a tag";
  }
  OwnedList only_padding;
  const std::vector<uint8_t> zeros = hex("00 00 00");
  EXPECT_EQ(ber_tlv_list_decode_padded(only_padding, zeros.data(), int16_t(zeros.size())), 2)
      << "padding alone is no answer";
  EXPECT_EQ(only_padding->node_count, 0);
  // Skipping padding does not loosen the bounds: after the leading 00, template 70 holds three
  // bytes, 5A 05 11, and 5A asks for five value bytes where one is left.
  const std::vector<uint8_t> broken = hex("00 70 03 5A 05 11 00");
  OwnedList refused;
  EXPECT_EQ(ber_tlv_list_decode_padded(refused, broken.data(), int16_t(broken.size())), 2);
  EXPECT_EQ(refused->node_count, 0);
}

// Each call has one thing wrong and the rest valid. The kind passed must be the list's own, 6 lies
// beyond the last kind, and the size must be positive; the 9 given with the null list is the
// input's true size.
TEST(BerTlvList, RefusesBadArgumentsToDecode) {
  const std::vector<uint8_t> in = hex("9F02 06 000000001000");
  OwnedList list;
  EXPECT_EQ(ber_tlv_list_decode(list, BER_TLV_KIND_TAG_LEN, in.data(), int16_t(in.size()), nullptr, 0), 2)
      << "the list's kind differs";
  EXPECT_EQ(ber_tlv_list_decode(list, 6, in.data(), int16_t(in.size()), nullptr, 0), 2);
  EXPECT_EQ(ber_tlv_list_decode(list, BER_TLV_KIND_TAG_LEN_VALUE, in.data(), 0, nullptr, 0), 2);
  EXPECT_EQ(ber_tlv_list_decode(list, BER_TLV_KIND_TAG_LEN_VALUE, in.data(), -4, nullptr, 0), 2);
  EXPECT_EQ(ber_tlv_list_decode(nullptr, BER_TLV_KIND_TAG_LEN_VALUE, in.data(), 9, nullptr, 0), 2);
}

// An object list asks for data by tag and length and carries no values, so the decoder goes from
// each length straight to the next tag. For the same reason a null value is accepted when an entry
// of length 6 is added.
TEST(BerTlvList, ObjectListDecodesToTagsAndLengths) {
  OwnedList pdol(BER_TLV_KIND_TAG_LEN);
  ASSERT_EQ(decode(pdol, hex("9F66 04 9F02 06 9F37 04")), 0);
  ASSERT_EQ(pdol->node_count, 3);
  const uint32_t lengths[] = {4, 6, 4};
  int i = 0;
  // The count was asserted as 3 beforehand, which keeps the index inside the array of expected
  // lengths.
  for (const BerTlvNode* n = pdol->first; n != nullptr; n = n->next) EXPECT_EQ(n->length, lengths[i++]);
  EXPECT_EQ(encoded(pdol), "9F66049F02069F3704");

  OwnedList single(BER_TLV_KIND_TAG_LEN);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(single, 0x9F02, 6, nullptr), 0);
  EXPECT_EQ(encoded(single), "9F0206");
  OwnedList cut(BER_TLV_KIND_TAG_LEN);
  EXPECT_EQ(decode(cut, hex("9F66 04 9F02")), 2) << "a tag without its length";
}

// This kind's bytes carry no lengths, so the caller's table supplies one per item, in order, and
// must use up the input exactly. For three bytes, {1, 1} leaves one over and {1, 2, 1} asks for
// too many. {-1, 4} adds up to 3 and is still refused, so a check of the total alone would not do.
TEST(BerTlvList, ValueTablesMustMatchTheItems) {
  const std::vector<uint8_t> in = hex("01 02 03");
  struct Case {
    std::vector<int16_t> table;
    const char* expected;  // the items, or nullptr: refused
  } cases[] = {
      {{1, 2}, "01|0203"}, {{3}, "010203"},  {{1, 1}, nullptr},   {{1, 2, 1}, nullptr},
      {{4}, nullptr},      {{-1, 4}, nullptr}, {{}, nullptr},
  };
  for (const Case& c : cases) {
    OwnedList list(BER_TLV_KIND_VALUE);
    const ResultCode result = ber_tlv_list_decode(list, BER_TLV_KIND_VALUE, in.data(), 3,
                                                  c.table.data(), int16_t(c.table.size()));
    if (c.expected == nullptr) {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(list->node_count, 0);
      continue;
    }
    ASSERT_EQ(result, 0);
    std::string items;
    for (const BerTlvNode* n = list->first; n != nullptr; n = n->next)
      items += (items.empty() ? "" : "|") + hex_of(n->value, n->length);
    EXPECT_EQ(items, c.expected);
    EXPECT_EQ(encoded(list), "010203");
  }

  // With tags in the input, the table counts only value bytes: 4 for 9F37 and 5 for 95, not the
  // tag bytes before them.
  const std::vector<uint8_t> tagged = hex("9F37 11223344 95 0000000000");
  const int16_t table[] = {4, 5};
  OwnedList list(BER_TLV_KIND_TAG_VALUE);
  ASSERT_EQ(ber_tlv_list_decode(list, BER_TLV_KIND_TAG_VALUE, tagged.data(),
                                int16_t(tagged.size()), table, 2),
            0);
  EXPECT_EQ(shape(list), "9F37 95");
  EXPECT_EQ(encoded(list), "9F3711223344950000000000");
  // The table's first entry, 4, fits the bytes after the tag exactly, which leaves the constructed
  // tag as the only reason to refuse.
  const std::vector<uint8_t> constructed = hex("70 11223344");
  OwnedList refused(BER_TLV_KIND_TAG_VALUE);
  EXPECT_EQ(ber_tlv_list_decode(refused, BER_TLV_KIND_TAG_VALUE, constructed.data(), 5, table, 1), 2)
      << "kind 4 holds no templates";
}

TEST(BerTlvList, LengthValueAndTagKinds) {
  OwnedList values(BER_TLV_KIND_LEN_VALUE);
  // The item of length 0 counts as an item of its own, between AABB and CC, and is written back as
  // a single 00.
  ASSERT_EQ(decode(values, hex("02 AABB 00 01 CC")), 0);
  EXPECT_EQ(values->node_count, 3);
  EXPECT_EQ(encoded(values), "02AABB0001CC");
  OwnedList cut(BER_TLV_KIND_LEN_VALUE);
  EXPECT_EQ(decode(cut, hex("03 AABB")), 2);
  OwnedList tags(BER_TLV_KIND_TAG);
  ASSERT_EQ(decode(tags, hex("9F02 5A BF0C")), 0);
  EXPECT_EQ(shape(tags), "9F02 5A BF0C");
  EXPECT_EQ(encoded(tags), "9F025ABF0C");
  BerTlvNode* node = nullptr;
  EXPECT_EQ(ber_tlv_list_get_deep(values, 0, &node), 2) << "kinds without tags have no lookup";
}

// A template keeps its encoded value beside its children, so a removal has to renew both at every
// level. Taking out 4F with its five bytes lowers each length around it by 5: 61 from 0A to 05,
// BF0C from 0C to 07, A5 from 0F to 0A, 6F from 15 to 10.
TEST(BerTlvList, DeepRemovalReencodesEveryEnclosingTemplate) {
  OwnedList list;
  ASSERT_EQ(decode(list, hex("6F 15 84 02 3250 A5 0F BF0C 0C 61 0A 4F 03 A00001 50 03 5A4541")), 0);
  ASSERT_EQ(ber_tlv_list_remove_deep(list, 0x4F), 0);
  EXPECT_EQ(shape(list), "6F 1:84 1:A5 2:BF0C 3:61 4:50");
  EXPECT_EQ(encoded(list), "6F10" "84023250" "A50A" "BF0C07" "6105" "50035A4541");
  BerTlvNode* aid = nullptr;
  EXPECT_EQ(ber_tlv_list_get_deep(list, 0x4F, &aid), 2);
  // The stored bytes decode to the children that remain.
  OwnedList again;
  ASSERT_EQ(decode(again, hex(encoded(list))), 0);
  EXPECT_TRUE(same_tree(list, again));
  // Removing the last child empties its template.
  ASSERT_EQ(ber_tlv_list_remove_deep(list, 0x50), 0);
  EXPECT_EQ(encoded(list), "6F0B" "84023250" "A505" "BF0C02" "6100");
  EXPECT_EQ(ber_tlv_list_remove_deep(list, 0x50), 2);
}

TEST(BerTlvList, RemovalTakesTheFirstOccurrence) {
  OwnedList list;
  ASSERT_EQ(decode(list, hex("5A 01 01 61 03 5A 01 02 5A 01 03 9F37 01 04")), 0);
  // The shallow removal takes 5A 01 01 at the top level. The deep one then meets the 5A inside 61
  // first, since the children of 61 come before the nodes that follow it.
  ASSERT_EQ(ber_tlv_list_remove_shallow(list, 0x5A), 0);
  EXPECT_EQ(encoded(list), "6103" "5A0102" "5A0103" "9F370104");
  ASSERT_EQ(ber_tlv_list_remove_deep(list, 0x5A), 0) << "pre-order finds the one inside 61";
  EXPECT_EQ(encoded(list), "6100" "5A0103" "9F370104");
  // Removing the last node must move the list's last pointer back to the one before. Otherwise the
  // add below would link its node behind one that has left the list.
  ASSERT_EQ(ber_tlv_list_remove_shallow(list, 0x9F37), 0) << "the last node";
  EXPECT_EQ(list->node_count, 2);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(list, 0x9F02, 1, hex("05").data()), 0);
  EXPECT_EQ(encoded(list), "6100" "5A0103" "9F020105") << "adding after removing the last";
  ASSERT_EQ(ber_tlv_list_remove_shallow(list, 0x61), 0);
  ASSERT_EQ(ber_tlv_list_remove_shallow(list, 0x5A), 0);
  ASSERT_EQ(ber_tlv_list_remove_shallow(list, 0x9F02), 0);
  EXPECT_EQ(list->node_count, 0);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(ber_tlv_list_remove_shallow(list, 0x9F02), 2);
}

// Each item takes 154 bytes: two for the tag, two for the length (81 96) and 150 for the value.
// The first fits in 256 bytes and the second does not, so encoding fails as a whole.
TEST(BerTlvList, EncodingNeedsRoomForEveryPiece) {
  OwnedList list;
  const std::vector<uint8_t> value(150, 0x11);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(list, 0x9F10, 150, value.data()), 0);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(list, 0x9F4F, 150, value.data()), 0);
  uint8_t out[256];
  int16_t written = -1;
  EXPECT_EQ(ber_tlv_list_encode(list, out, int16_t(sizeof out), &written), 2);
  EXPECT_EQ(written, -1) << "bytes written stay unset on failure";
  uint8_t big[308];
  // 308 is an exact fit. The spare byte that a long length wants does not have to lie beyond the
  // output: the value's first byte takes its place.
  ASSERT_EQ(ber_tlv_list_encode(list, big, int16_t(sizeof big), &written), 0);
  EXPECT_EQ(written, 308) << "the value may end at the output's end";
  EXPECT_EQ(ber_tlv_list_encode(list, big, -1, &written), 2);
  OwnedList empty;
  // An empty list is no error: it encodes to zero bytes with result 0.
  ASSERT_EQ(ber_tlv_list_encode(empty, out, 1, &written), 0);
  EXPECT_EQ(written, 0);
}

TEST(BerTlvNode, FillersRefuseWhatTheKindCannotHold) {
  BerTlvTag primitive{};
  BerTlvTag constructed{};
  ASSERT_EQ(ber_tlv_util_fill_tag_by_tag_num(&primitive, 0x9F02), 0);
  ASSERT_EQ(ber_tlv_util_fill_tag_by_tag_num(&constructed, 0x70), 0);
  BerTlvTag bad = primitive;
  // The flag may be 0 or 32 only; 16 makes an otherwise good tag invalid.
  bad.constructed = 16;
  // The value has 257 real bytes, so the cases one over the limit of 256 never name memory that
  // isn't there. Its contents matter for the constructed tag in kind 5: 5A 5A would be a tag with
  // a length of 90 and no value, so no children can be read from it.
  const std::vector<uint8_t> value(257, 0x5A);
  struct Case {
    uint32_t kind;
    const BerTlvTag* tag;
    uint32_t length;
    const uint8_t* value;
    bool ok;
  } cases[] = {
      {0, nullptr, 3, value.data(), true},   {1, nullptr, 0, nullptr, true},
      {0, nullptr, 3, nullptr, false},       {1, nullptr, 257, value.data(), false},
      {2, &primitive, 0, nullptr, true},     {2, nullptr, 0, nullptr, false},
      {3, &primitive, 6, nullptr, true},     {4, &primitive, 2, value.data(), true},
      {4, &constructed, 2, value.data(), false},
      {5, &primitive, 256, value.data(), true}, {5, &primitive, 257, value.data(), false},
      {5, &bad, 1, value.data(), false},     {5, &constructed, 2, value.data(), false},
      {6, &primitive, 1, value.data(), false},
  };
  for (const Case& c : cases) {
    // The pointer starts out non-null so that the check after a refusal proves that the call
    // itself cleared it.
    BerTlvNode* node = reinterpret_cast<BerTlvNode*>(&bad);
    const ResultCode result = ber_tlv_node_init(&node, c.kind, c.tag, c.length, c.value);
    EXPECT_EQ(result, c.ok ? 0 : 2) << "kind " << c.kind << " length " << c.length;
    if (!c.ok) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->child_list, nullptr);
    // Freeing takes the pointer's address and clears it, so a second free of the same variable
    // finds null and gives 2, as the check after the loop shows.
    EXPECT_EQ(ber_tlv_node_free(&node), 0);
    EXPECT_EQ(node, nullptr);
  }
  BerTlvNode* none = nullptr;
  EXPECT_EQ(ber_tlv_node_free(&none), 2);
}

TEST(BerTlvNode, EncodesByTheKindAsked) {
  BerTlvTag tag{};
  ASSERT_EQ(ber_tlv_util_fill_tag_by_tag_num(&tag, 0x9F37), 0);
  BerTlvNode* node = nullptr;
  ASSERT_EQ(ber_tlv_node_init(&node, 5, &tag, 4, hex("11223344").data()), 0);
  // The index is the kind: value, length and value, tag, tag and length, tag and value, and all
  // three. One node filled as kind 5 has every piece, so it can be written as any of them.
  const char* expected[] = {"11223344", "0411223344", "9F37", "9F3704", "9F3711223344",
                            "9F370411223344"};
  for (uint32_t kind = 0; kind <= 5; ++kind) {
    uint8_t out[16];
    int16_t written = 0;
    ASSERT_EQ(ber_tlv_node_encode(node, kind, out, int16_t(sizeof out), &written), 0);
    EXPECT_EQ(hex_of(out, size_t(written)), expected[kind]) << kind;
  }
  uint8_t out[16];
  int16_t written = 0;
  EXPECT_EQ(ber_tlv_node_encode(node, 6, out, 16, &written), 2);
  // The full form takes seven bytes, two of tag, one of length and four of value, so six are one
  // too few.
  EXPECT_EQ(ber_tlv_node_encode(node, 5, out, 6, &written), 2);
  EXPECT_EQ(ber_tlv_node_free(&node), 0);
}

TEST(BerTlvUtil, CopiesAndBuildsTemplates) {
  OwnedList source;
  ASSERT_EQ(decode(source, hex(kAnswers[4])), 0);
  OwnedList copy;
  ASSERT_EQ(ber_tlv_util_copy_list(copy, source), 0);
  EXPECT_TRUE(same_tree(copy, source));
  // With shared children, a change to one list or its release would reach into the other.
  ASSERT_NE(copy->first->child_list, source->first->child_list) << "children are copied too";
  OwnedList other_kind(BER_TLV_KIND_TAG_LEN);
  EXPECT_EQ(ber_tlv_util_copy_list(other_kind, source), 2);

  OwnedList children;
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(children, 0x4F, 3, hex("A00001").data()), 0);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(children, 0x50, 1, hex("41").data()), 0);
  OwnedList list;
  // The children are encoded to make the template's value, 5 bytes for 4F and 3 for 50, hence 61
  // 08. The tag must have its constructed bit set, which 0x5A lacks, and a refused call leaves the
  // list's count at 1.
  ASSERT_EQ(ber_tlv_util_list_add_constructed_value(list, 0x61, children), 0);
  EXPECT_EQ(encoded(list), "6108" "4F03A00001" "500141");
  EXPECT_EQ(shape(list), "61 1:4F 1:50");
  EXPECT_EQ(ber_tlv_util_list_add_constructed_value(list, 0x5A, children), 2) << "primitive tag";
  EXPECT_EQ(ber_tlv_util_list_add_constructed_value(copy, 0, children), 2);
  EXPECT_EQ(list->node_count, 1);
}

TEST(BerTlvList, InitialSetZeroesWithoutReleasing) {
  // The fields start with values that do not agree with the null node pointers, so the call has to
  // overwrite them without walking any nodes. Used on a filled list it would not free them; that
  // is the work of the free call.
  BerTlvList held{7, 3, nullptr, nullptr};
  ASSERT_EQ(ber_tlv_list_initial_set_by_type(&held, 5), 0);
  EXPECT_EQ(held.node_count, 0);
  EXPECT_EQ(held.kind, 5u);
  ASSERT_EQ(ber_tlv_list_initial_set(&held), 0);
  EXPECT_EQ(held.kind, 0u);
  // Unlike the calls above, which reset a list the caller already has, init creates one and must
  // be paired with free. Free clears the pointer, and freeing it again gives 2.
  BerTlvList* list = nullptr;
  ASSERT_EQ(ber_tlv_list_init(&list), 0);
  EXPECT_EQ(list->kind, 0u);
  EXPECT_EQ(ber_tlv_list_free(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ber_tlv_list_free(&list), 2);
  EXPECT_EQ(ber_tlv_list_init_by_type(&list, 6), 2);
}

}  // namespace
