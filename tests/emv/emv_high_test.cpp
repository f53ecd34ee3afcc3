// The tag dictionary, the lookup over the dialogue's contexts with its
// fitting rules, and the codecs of the bit-coded data objects.
#include "emv/emv_high.h"

#include <gtest/gtest.h>

#include "tlv_support.h"

namespace {

// Contexts holding a few values of a real dialogue.
class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each tag is put in the list where the dictionary places it, because a lookup searches only
    // that one list. 9F4E and 9F11 are put in the card list although they belong to none, for the
    // refusals tested below.
    ASSERT_EQ(decode(static_list_, hex("9F1A 02 0364 5F2A 02 0364 9F33 03 E0F0C8")), 0);
    ASSERT_EQ(decode(dynamic_list_, hex("9F02 06 000000010000 9F37 04 11223344 9F41 02 0001")), 0);
    ASSERT_EQ(decode(card_list_, hex("6F 0A 84 08 A000000999010101"
                                     " 5A 08 1234567890123450"
                                     " 4F 10 A0000009990101020304050607080910"
                                     " 5F2D 04 6661656E"
                                     " 9F4E 02 4142 9F11 01 01")),
              0);
    // The contexts only point at lists that the fixture holds, so a test can swap a pointer for
    // another list or null. The issuer list stays empty on purpose.
    terminal_.static_list = static_list_;
    terminal_.dynamic_list = dynamic_list_;
    card_.card_list = card_list_;
    issuer_.issuer_list = issuer_list_;
  }

  // The value as hexadecimal text, or "2" when refused.
  std::string get(uint32_t tag, int16_t requested, uint8_t fit, int16_t capacity = 64) {
    // Sixty-four bytes, the same as the default capacity; a test that passes a smaller capacity
    // limits the function, not this buffer.
    uint8_t out[64] = {};
    int16_t length = -1;
    const ResultCode result = emv_get_value_by_tag(tag, requested, fit, &terminal_, &card_,
                                                   &issuer_, out, &length, capacity);
    // A result code is a single digit and hexadecimal text has an even number of them, so a
    // refusal cannot be mistaken for a value.
    if (result != 0) return std::to_string(result);
    return hex_of(out, size_t(length));
  }

  OwnedList static_list_, dynamic_list_, card_list_, issuer_list_;
  EmvTerminalContext terminal_{};
  EmvCardContext card_{};
  EmvIssuerContext issuer_{};
};

TEST_F(Lookup, FitsValuesToTheRequestedLengthByFormat) {
  // The amount 000000010000 asked at 4 keeps its last four bytes, 00010000, since a number's low
  // digits are on the right. The card number asked at 4 keeps its first four, 12345678, and asked
  // at 10 gains FFFF. With fit 0 the requested length plays no part, so 3 still gives all six
  // bytes of the amount, and 0 is accepted.
  struct Case {
    uint32_t tag;
    int16_t requested;
    uint8_t fit;
    const char* expected;
  } cases[] = {
      {0x9F02, 4, 1, "00010000"},                      // n: cut on the left
      {0x9F02, 8, 1, "0000000000010000"},              // n: 00 before
      {0x9F02, 6, 1, "000000010000"},
      {0x5A, 10, 1, "1234567890123450FFFF"},           // cn: FF after
      {0x5A, 4, 1, "12345678"},                        // cn: cut on the right
      {0x9F37, 6, 1, "112233440000"},                  // b: 00 after
      {0x9F37, 2, 1, "1122"},                          // b: cut on the right
      {0x5F2D, 2, 1, "6661"},                          // an: first characters
      {0x5F2D, 6, 1, "6661656E0000"},
      {0x9F33, 3, 1, "E0F0C8"},                        // terminal static list
      {0x9F1A, 1, 1, "64"},
      {0x9F02, 3, 0, "000000010000"},                  // plain: never cut
      {0x5F2D, 0, 0, "6661656E"},
      {0x9F02, 0, 1, "2"},                             // fitting to nothing
      {0x84, 8, 1, "A000000999010101"},                // found inside 6F
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.tag, c.requested, c.fit), c.expected)
        << std::hex << c.tag << " asked " << std::dec << c.requested;
  }
}

TEST_F(Lookup, TvrComesFromTheFlagsWhateverLengthIsAsked) {
  // The TVR is always five bytes: neither a shorter nor a longer request cuts or fills it, unlike
  // the tags above.
  for (int16_t requested : {0, 2, 5, 9}) EXPECT_EQ(get(0x95, requested, 1), "0000000000");
  terminal_.tvr_flags[0] = 1;
  terminal_.tvr_flags[17] = 1;
  terminal_.tvr_flags[3] = 2;  // only a byte of exactly 1 is set
  terminal_.tvr_flags[27] = 1;  // beyond the TVR's own flags
  // Flag 0 is the bit 80 of the first byte and flag 17 the bit 80 of the fourth. The flags holding
  // 2 and lying past the end add nothing.
  EXPECT_EQ(get(0x95, 3, 1), "8000008000");
  EXPECT_EQ(get(0x95, 0, 0), "8000008000");
  EXPECT_EQ(get(0x95, 5, 1, 4), "2") << "the capacity must hold five bytes";
}

TEST_F(Lookup, CardProgrammeConstantIsFittedAsBinary) {
  // C7 has neither a format nor a list in the dictionary, so the lookup has to treat it apart. It
  // is still cut and filled on the right like binary data.
  EXPECT_EQ(get(0xC7, 0, 0), "2480400088");
  EXPECT_EQ(get(0xC7, 3, 1), "248040");
  EXPECT_EQ(get(0xC7, 7, 1), "24804000880000");
  EXPECT_EQ(get(0xC7, 0, 0, 4), "2");
}

TEST_F(Lookup, RefusesWhatTheTerminalCannotSupply) {
  // With 9F41 now in the card list as well as the dynamic one, its refusal cannot be for want of a
  // value; the lack of a format is the cause.
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(card_list_, 0x9F41, 2, hex("0001").data()), 0);
  // 9F4E, 6F and 9F11 have a format but no list; 9F41 a list but no format.
  for (uint32_t tag : {0x9F4Eu, 0x6Fu, 0x9F11u, 0x9F41u, 0x87u, 0xBF0Cu, 0x1234u})
    EXPECT_EQ(get(tag, 2, 1), "2") << std::hex << tag;
  EXPECT_EQ(get(0x4F, 0, 0, 8), "2") << "a 16-byte AID in 8 bytes is refused, not cut";
  EXPECT_EQ(get(0x4F, 0, 0, 16), "A0000009990101020304050607080910");
  // The requested length is checked against the capacity too: the value has four bytes and would
  // fit in 8, but filling it to 9 would not.
  EXPECT_EQ(get(0x9F37, 9, 1, 8), "2") << "asked beyond the capacity";
  EXPECT_EQ(get(0x9F37, -1, 1), "2");
  EXPECT_EQ(get(0x9F37, 4, 1, -1), "2");
  EXPECT_EQ(get(0x9F26, 8, 1), "2") << "not in the card list";
  EXPECT_EQ(get(0x91, 8, 1), "2") << "the issuer list is empty";
  // A list pointer that is still null counts as a value not found.
  card_.card_list = nullptr;
  EXPECT_EQ(get(0x5A, 8, 1), "2") << "the card list is not made yet";
  uint8_t out[8];
  int16_t length = 0;
  // 9F37 comes from the terminal's list, yet a null card context is refused all the same.
  EXPECT_EQ(emv_get_value_by_tag(0x9F37, 4, 1, &terminal_, nullptr, &issuer_, out, &length, 8), 2);
}

TEST_F(Lookup, FirstInPreOrderWins) {
  OwnedList inside_first;
  // The template holds 2+1+8 = 11 bytes (0B). Pre-order visits its child before the next object at
  // the top level, so the nested value comes first here; the list below turns the order round.
  ASSERT_EQ(decode(inside_first, hex("70 0B 9F26 08 1111111111111111 9F26 08 2222222222222222")), 0);
  card_.card_list = inside_first;
  EXPECT_EQ(get(0x9F26, 0, 0), "1111111111111111");
  OwnedList top_first;
  ASSERT_EQ(decode(top_first, hex("9F26 08 2222222222222222 70 0B 9F26 08 1111111111111111")), 0);
  card_.card_list = top_first;
  EXPECT_EQ(get(0x9F26, 0, 0), "2222222222222222");
}

// Format and list are independent: 9F41 has a list but no format, 9F4E a format but no list, and
// C7 neither. What each format number means for cutting and filling is pinned down by the padding
// test.
TEST(Dictionary, FormatsAndListsOfEveryTag) {
  struct Case {
    uint32_t tag;
    int format;  // -1: no format
    EmvValueList list;
  } cases[] = {
      {0x5F36, 0, EMV_LIST_STATIC},  {0x9F09, 0, EMV_LIST_STATIC},  {0x9F37, 0, EMV_LIST_DYNAMIC},
      {0x4F, 0, EMV_LIST_CARD},      {0x57, 0, EMV_LIST_CARD},      {0x9F4F, 0, EMV_LIST_CARD},
      {0x87, 0, EMV_LIST_NONE},      {0x9F1E, 1, EMV_LIST_STATIC},  {0x50, 1, EMV_LIST_CARD},
      {0x9F12, 1, EMV_LIST_CARD},    {0x9F60, 1, EMV_LIST_CARD},    {0x5F2A, 2, EMV_LIST_STATIC},
      {0x9F35, 2, EMV_LIST_STATIC},  {0x9A, 2, EMV_LIST_DYNAMIC},   {0x9C, 2, EMV_LIST_DYNAMIC},
      {0x9F03, 2, EMV_LIST_DYNAMIC}, {0x9F21, 2, EMV_LIST_DYNAMIC}, {0x42, 2, EMV_LIST_CARD},
      {0x5F24, 2, EMV_LIST_CARD},    {0x5F34, 2, EMV_LIST_CARD},    {0x9F6E, 2, EMV_LIST_CARD},
      {0x9F11, 2, EMV_LIST_NONE},    {0x5A, 3, EMV_LIST_CARD},      {0x8C, 4, EMV_LIST_CARD},
      {0x9F38, 4, EMV_LIST_CARD},    {0x9F0F, 4, EMV_LIST_CARD},    {0x70, 4, EMV_LIST_NONE},
      {0xBF0C, 4, EMV_LIST_NONE},    {0x80, 4, EMV_LIST_NONE},      {0x9F33, 5, EMV_LIST_STATIC},
      {0x95, 5, EMV_LIST_DYNAMIC},   {0x9F34, 5, EMV_LIST_DYNAMIC}, {0x82, 5, EMV_LIST_CARD},
      {0x94, 5, EMV_LIST_CARD},      {0xDF70, 5, EMV_LIST_CARD},    {0x71, 5, EMV_LIST_ISSUER},
      {0x91, 5, EMV_LIST_ISSUER},    {0x9F4E, 5, EMV_LIST_NONE},    {0x9F41, -1, EMV_LIST_DYNAMIC},
      {0xC7, -1, EMV_LIST_NONE},     {0x5F20, -1, EMV_LIST_NONE},   {0x9F1F, -1, EMV_LIST_NONE},
  };
  for (const Case& c : cases) {
    // A starting value that is no format shows up a lookup that reports success without writing
    // one.
    uint32_t format = 99;
    const ResultCode result = emv_get_value_type_by_tag(&format, c.tag);
    if (c.format < 0) {
      EXPECT_EQ(result, 2) << std::hex << c.tag;
    } else {
      EXPECT_EQ(result, 0) << std::hex << c.tag;
      EXPECT_EQ(format, uint32_t(c.format)) << std::hex << c.tag;
    }
    // Checked for the tags without a format too, since the two answers come from separate
    // functions.
    EXPECT_EQ(emv_value_list_of_tag(c.tag), c.list) << std::hex << c.tag;
  }
  EXPECT_EQ(emv_get_value_type_by_tag(nullptr, 0x9F02), 2);
}

TEST(Padding, DataObjectListRulesForEachFormat) {
  // Three bytes, so a request of 2 cuts and one of 5 fills. Format 2 works on the left (345F and
  // 000012345F) and format 3 fills with FF; formats 0, 1, 4 and 5 keep the left and fill with 00.
  // The unknown format 6 is accepted only when the length already fits.
  const std::vector<uint8_t> value = hex("12345F");
  struct Case {
    uint32_t format;
    int16_t requested;
    const char* expected;
  } cases[] = {
      {0, 2, "1234"},   {0, 5, "12345F0000"}, {1, 1, "12"},       {1, 4, "12345F00"},
      {2, 2, "345F"},   {2, 5, "000012345F"}, {3, 2, "1234"},     {3, 5, "12345FFFFF"},
      {4, 4, "12345F00"}, {5, 4, "12345F00"}, {6, 3, "12345F"},   {6, 4, "2"},
      {2, 0, "2"},      {2, -2, "2"},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    const ResultCode result =
        emv_handle_value_padding(c.format, value.data(), int16_t(value.size()), out, c.requested);
    // The function reports no length of its own: on success exactly the requested number of bytes
    // has been written.
    const std::string got = result != 0 ? std::to_string(result) : hex_of(out, size_t(c.requested));
    EXPECT_EQ(got, c.expected) << "format " << c.format << " to " << c.requested;
  }
}

// Works for each of the flag structures because they all name their array flag. The indices are
// not checked, so they must lie within the structure given.
template <typename Flags>
Flags flags_set(std::initializer_list<int> set) {
  Flags flags{};
  for (int i : set) flags.flag[i] = 1;
  return flags;
}

TEST(Codecs, PackTvrCapabilitiesAndTsi) {
  uint8_t out[8];
  int16_t length = 0;
  const EmvTvrFlags tvr = flags_set<EmvTvrFlags>({0, 17});
  ASSERT_EQ(emv_pack_tvr_data(&tvr, out, &length, 5), 0);
  EXPECT_EQ(hex_of(out, size_t(length)), "8000008000");
  EXPECT_EQ(emv_pack_tvr_data(&tvr, out, &length, 4), 2);
  // One flag for each byte of the TVR: 5 gives 04, 10 gives 08, 16 gives 04, 21 gives 08 and 25
  // gives 10.
  const EmvTvrFlags last = flags_set<EmvTvrFlags>({5, 10, 16, 21, 25});
  ASSERT_EQ(emv_pack_tvr_data(&last, out, &length, 5), 0);
  EXPECT_EQ(hex_of(out, 5), "0408040810");

  // These six flags and the six in the next set cover indices 0 to 11 once each. Their results
  // share no bit: C0 and 20, 48 and B0, C0 and 28.
  const EmvTerminalCapabilityFlags capabilities =
      flags_set<EmvTerminalCapabilityFlags>({0, 1, 4, 7, 8, 9});
  ASSERT_EQ(emv_pack_terminal_capablity_data(&capabilities, out, &length, 3), 0);
  EXPECT_EQ(hex_of(out, size_t(length)), "C048C0");
  const EmvTerminalCapabilityFlags rest = flags_set<EmvTerminalCapabilityFlags>({2, 3, 5, 6, 10, 11});
  ASSERT_EQ(emv_pack_terminal_capablity_data(&rest, out, &length, 3), 0);
  EXPECT_EQ(hex_of(out, 3), "20B028");
  EXPECT_EQ(emv_pack_terminal_capablity_data(&rest, out, &length, 2), 2);

  // Six flags fill the first byte from the top, FC; the second byte has no flag and stays 00.
  const EmvTsiFlags tsi = flags_set<EmvTsiFlags>({0, 1, 2, 3, 4, 5});
  ASSERT_EQ(emv_pack_tsi_data(&tsi, out, &length, 2), 0);
  EXPECT_EQ(hex_of(out, size_t(length)), "FC00");
  EXPECT_EQ(emv_pack_tsi_data(&tsi, out, &length, 1), 2);

  EmvTerminalContext terminal{};
  EmvCardContext card{};
  // Empty contexts, with no C5 to consult, give the 240002 seen in most of the dialogue's
  // commands.
  ASSERT_EQ(emv_pack_cvm_result_data(&terminal, &card, out, &length, 3), 0);
  EXPECT_EQ(hex_of(out, size_t(length)), "240002");
  EXPECT_EQ(emv_pack_cvm_result_data(&terminal, &card, out, &length, 2), 2);
}

TEST(Codecs, TvrUnpacksEachFlagFromItsOwnBit) {
  // One flag at a time, compared over the whole structure, so two flags that shared or swapped a
  // bit would be caught.
  for (int i = 0; i < 26; ++i) {
    const EmvTvrFlags one = flags_set<EmvTvrFlags>({i});
    uint8_t out[5];
    int16_t length = 0;
    ASSERT_EQ(emv_pack_tvr_data(&one, out, &length, 5), 0);
    EmvTvrFlags back{};
    ASSERT_EQ(emv_unpack_tvr_data(&back, out, 5), 0);
    EXPECT_EQ(std::memcmp(&back, &one, sizeof one), 0) << "flag " << i;
  }
  EmvTvrFlags flags{};
  // The length must cover the five bytes, even though the buffer given here really has them.
  EXPECT_EQ(emv_unpack_tvr_data(&flags, hex("0000000000").data(), 4), 2);
}

TEST(Codecs, UnpackAipAucAndCvRule) {
  // The flag order is not the bit order: flag 2 is the lowest bit, 01, while 3, 4 and 5 are 10, 08
  // and 04. All six add up to 7D, and 8280 has only bits without a flag.
  struct Bits {
    const char* in;
    std::vector<int> aip;  // flags set
  } aip_cases[] = {
      {"4000", {0}}, {"2000", {1}}, {"0100", {2}}, {"1000", {3}}, {"0800", {4}}, {"0400", {5}},
      {"8280", {}},  {"7D00", {0, 1, 2, 3, 4, 5}},
  };
  for (const Bits& c : aip_cases) {
    EmvAipFlags flags{};
    ASSERT_EQ(emv_unpack_aip_data(&flags, hex(c.in).data(), 2), 0);
    EmvAipFlags expected{};
    for (int i : c.aip) expected.flag[i] = 1;
    EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0) << c.in;
  }
  EmvAipFlags aip{};
  // Two bytes are required exactly, so a longer length is refused as well.
  EXPECT_EQ(emv_unpack_aip_data(&aip, hex("4000").data(), 3), 2);

  EmvAucFlags auc{};
  // 81 sets the first and last bit of the first byte, flags 0 and 7; C0 sets the top two of the
  // second, flags 8 and 9.
  ASSERT_EQ(emv_unpack_auc_data(&auc, hex("81C0").data(), 2), 0);
  const EmvAucFlags expected = flags_set<EmvAucFlags>({0, 7, 8, 9});
  EXPECT_EQ(std::memcmp(&auc, &expected, sizeof auc), 0);
  EXPECT_EQ(emv_unpack_auc_data(&auc, hex("FF").data(), 1), 2);

  // The bit 40 of the first byte means "apply the next rule" and is taken out of the method: 42
  // gives method 02 and apply_next 1. Method 06 or 20 and condition 0A are refused.
  struct Rule {
    const char* in;
    bool ok;
    uint8_t apply_next;
    uint32_t method, condition;
  } rules[] = {
      {"4203", true, 1, 0x02, 0x03}, {"1E00", true, 0, 0x1E, 0x00}, {"5F09", true, 1, 0x1F, 0x09},
      {"0500", true, 0, 0x05, 0x00}, {"1F0A", false, 0, 0, 0},      {"0600", false, 0, 0, 0},
      {"2000", false, 0, 0, 0},
  };
  for (const Rule& c : rules) {
    // Sevens appear in no expected result, so they show whether a field was written.
    EmvCvRule rule{7, 7, 7};
    const ResultCode result = emv_unpack_cvm_data(&rule, hex(c.in).data(), 2);
    ASSERT_EQ(result, c.ok ? 0 : 2) << c.in;
    if (!c.ok) {
      EXPECT_EQ(rule.apply_next, 7) << "a refused rule writes nothing";
      continue;
    }
    EXPECT_EQ(rule.apply_next, c.apply_next) << c.in;
    EXPECT_EQ(rule.method_code, c.method) << c.in;
    EXPECT_EQ(rule.condition_code, c.condition) << c.in;
  }
}

TEST(Codecs, UnpacksTheFileLocatorWithinItsTable) {
  EmvAflTable table{};
  ASSERT_EQ(emv_unpack_afl_data(&table, hex("08010100 10010301").data(), 8), 0);
  ASSERT_EQ(table.count, 2);
  // The file number stays in its upper five bits, as the card sent it: 08 is file 1 and 10 is file
  // 2. READ RECORD then needs only 04 added.
  EXPECT_EQ(table.entry[0].sfi, 0x08);
  EXPECT_EQ(table.entry[0].first_record, 1);
  EXPECT_EQ(table.entry[0].last_record, 1);
  EXPECT_EQ(table.entry[0].oda_records, 0);
  EXPECT_EQ(table.entry[1].sfi, 0x10);
  EXPECT_EQ(table.entry[1].last_record, 3);
  EXPECT_EQ(table.entry[1].oda_records, 1);
  ASSERT_EQ(emv_unpack_afl_data(&table, hex("0F0102FF").data(), 4), 0);
  EXPECT_EQ(table.entry[0].sfi, 0x08) << "the low three bits are dropped";
  EXPECT_EQ(table.entry[0].oda_records, 0xFF);
  // Six bytes are not a whole number of four-byte entries.
  EXPECT_EQ(emv_unpack_afl_data(&table, hex("080101001001").data(), 6), 2);
  // No bytes at all is valid and gives an empty table, even from a null pointer; the count from
  // the previous call is cleared.
  ASSERT_EQ(emv_unpack_afl_data(&table, nullptr, 0), 0);
  EXPECT_EQ(table.count, 0);

  // 33 entries do not fit the table: refused, and nothing lands beyond it.
  struct Guarded {
    // The guard follows the table within one structure, so a 33rd entry written past the end would
    // change its bytes.
    EmvAflTable table;
    uint8_t guard[16];
  } guarded{};
  std::memset(guarded.guard, 0xA5, sizeof guarded.guard);
  std::vector<uint8_t> afl;
  for (int i = 0; i < 33; ++i) afl.insert(afl.end(), {0x08, 0x01, 0x02, 0x00});
  EXPECT_EQ(emv_unpack_afl_data(&guarded.table, afl.data(), int16_t(afl.size())), 2);
  EXPECT_EQ(guarded.table.count, 0);
  for (uint8_t byte : guarded.guard) EXPECT_EQ(byte, 0xA5);
  // 128 bytes are exactly 32 entries, the most the table takes.
  ASSERT_EQ(emv_unpack_afl_data(&guarded.table, afl.data(), 128), 0);
  EXPECT_EQ(guarded.table.count, 32);
  // Minus four passes a test for multiples of four, so the sign has to be checked separately.
  EXPECT_EQ(emv_unpack_afl_data(&guarded.table, afl.data(), -4), 2);
}

}  // namespace
