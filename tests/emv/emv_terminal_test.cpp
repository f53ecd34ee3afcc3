// The terminal's own data objects: the static list (once, with its two
// 9F09), the dynamic list of each transaction on a fixed clock and fixed
// random bytes, the data for the host after the card dialogue, and the
// split of format-1 and format-2 answers. Failing heap blocks show which
// failures leave no list behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emv/emv_high.h"
#include "platform/sim.h"
#include "support/text_support.h"
#include "tlv_support.h"

namespace {

// The list encoded for version 1502 and serial ZEL1234567890. The first 9F09 holds the version in
// binary, low byte first: 1502 is 0x05DE, so DE 05. The 9F1E value is the first eight characters
// of the serial, ZEL12345. Order matters here, because both the encoding and the lookup of the
// doubled tag depend on it.
constexpr const char* kStatic1502 =
    "5F2A020364" "9F1A020364" "9F350121" "9F3303C048C0" "9F1E085A454C3132333435" "5F360100"
    "9F0902DE05" "9F09020200";

// Pins everything the terminal lists are made from (serial number, version, clock, random bytes),
// so that whole encoded lists can be compared as text. A test may free or rebuild either list as
// it likes, since the fixture releases only what is still there at the end.
class TerminalData : public ZelLogTest {
 protected:
  void SetUp() override {
    ZelLogTest::SetUp();
    zel_sys_set_fake_serial_number("ZEL1234567890");
    write_identity_file("Name=zel\nVersion=1502\n");
    // These values come back as BCD in the dynamic list: 26 03 05 in 9A and 14 07 09 in 9F21.
    const DateTimeRecord when = zel_test_datetime(2026, 3, 5, 14, 7, 9, 4);
    zel_sys_set_test_datetime(&when);
    const uint8_t random[] = {0x11, 0x22, 0x33, 0x44};
    zel_sys_set_test_random(random, sizeof random, 0);
  }
  void TearDown() override {
    // The allocation limit outlives a test that stops at a failed ASSERT, so it is lifted before
    // anything else runs. The lists are released only when present, because the failure tests end
    // with none.
    ber_tlv_test_fail_allocation(-1);
    if (terminal_.static_list != nullptr) {
      EXPECT_EQ(ber_tlv_list_free(&terminal_.static_list), 0);
    }
    if (terminal_.dynamic_list != nullptr) {
      EXPECT_EQ(ber_tlv_list_free(&terminal_.dynamic_list), 0);
    }
    ZelLogTest::TearDown();
  }

  // Gives the value as hexadecimal text or, on failure, the result code in decimal. The two cannot
  // be confused for the codes used here: a value has two digits a byte, while a refusal reads "2".
  std::string lookup(uint32_t tag) {
    uint8_t out[16];
    int16_t length = 0;
    const ResultCode result =
        emv_get_value_by_tag(tag, 0, 0, &terminal_, &card_, &issuer_, out, &length, sizeof out);
    return result == 0 ? hex_of(out, size_t(length)) : std::to_string(result);
  }

  EmvTerminalContext terminal_{};
  EmvCardContext card_{};
  EmvIssuerContext issuer_{};
};

TEST_F(TerminalData, StaticListInItsOrderAndBuiltOnce) {
  ASSERT_EQ(emv_init_terminal_static_data(&terminal_.static_list), 0);
  EXPECT_EQ(encoded(terminal_.static_list), kStatic1502);
  EXPECT_EQ(lookup(0x9F09), "DE05") << "the first 9F09 wins";
  EXPECT_EQ(lookup(0x9F33), "C048C0");

  // Both sources are changed after the first build, so a rebuild would show as other bytes in 9F1E
  // and 9F09. The kept pointer shows that the list itself was not replaced either.
  BerTlvList* const built = terminal_.static_list;
  write_identity_file("Version=7\n");
  zel_sys_set_fake_serial_number("OTHER");
  EXPECT_EQ(emv_init_terminal_static_data(&terminal_.static_list), 0);
  EXPECT_EQ(terminal_.static_list, built);
  EXPECT_EQ(encoded(terminal_.static_list), kStatic1502) << "a second build changes nothing";
  EXPECT_EQ(emv_init_terminal_static_data(nullptr), 2);
}

TEST_F(TerminalData, StaticObjectsThatCannotBeHadAreLeftOut) {
  write_identity_file("Name=zel\n");
  // A serial shorter than eight characters is filled up with zero bytes: AB12 becomes 41 42 31 32
  // 00 00 00 00.
  zel_sys_set_fake_serial_number("AB12");
  ASSERT_EQ(emv_init_terminal_static_data(&terminal_.static_list), 0);
  EXPECT_EQ(encoded(terminal_.static_list),
            "5F2A020364" "9F1A020364" "9F350121" "9F3303C048C0" "9F1E084142313200000000"
            "5F360100" "9F09020200");
  EXPECT_EQ(lookup(0x9F09), "0200") << "without a version";
  // A list that exists is kept as it is, so it has to be released before the next build can show
  // the effect of another serial number.
  EXPECT_EQ(ber_tlv_list_free(&terminal_.static_list), 0);

  zel_sys_set_fake_serial_number("");
  // The fake number and the simulated device's serial are both emptied, so 9F1E has no value to
  // take and is left out while the objects after it are still added.
  sim_set_serial("");
  ASSERT_EQ(emv_init_terminal_static_data(&terminal_.static_list), 0);
  EXPECT_EQ(shape(terminal_.static_list), "5F2A 9F1A 9F35 9F33 5F36 9F09");
  EXPECT_EQ(lookup(0x9F1E), "2") << "no serial number";
}

// Heap blocks granted before every one is refused, and what stays.
struct Granted {
  // The list takes one block and each object one more. Four blocks are therefore the list and
  // three objects, and nine are the list and all eight static objects.
  int32_t blocks;
  ResultCode result;
  const char* shape;  // nullptr: no list
};

// The first three objects are required: without them the build returns 2 and leaves a null
// pointer, not a short list. From the fourth on, an object that gets no memory is left out and the
// build still succeeds.
TEST_F(TerminalData, StaticListWithoutItsFirstThreeObjectsIsNoList) {
  const Granted cases[] = {
      {0, 2, nullptr},
      {1, 2, nullptr},
      {3, 2, nullptr},
      {4, 0, "5F2A 9F1A 9F35"},
      {5, 0, "5F2A 9F1A 9F35 9F33"},
      {8, 0, "5F2A 9F1A 9F35 9F33 9F1E 5F36 9F09"},
      {9, 0, "5F2A 9F1A 9F35 9F33 9F1E 5F36 9F09 9F09"},
  };
  for (const Granted& c : cases) {
    ber_tlv_test_fail_allocation(c.blocks);
    EXPECT_EQ(emv_init_terminal_static_data(&terminal_.static_list), c.result) << c.blocks;
    // Lifted before the checks, so that only the build under test runs short of memory and the
    // next case starts from a heap without a limit.
    ber_tlv_test_fail_allocation(-1);
    if (c.shape == nullptr) {
      EXPECT_EQ(terminal_.static_list, nullptr) << c.blocks;
      // Nothing to release here, and the null pointer is what lets the next case build afresh.
      continue;
    }
    ASSERT_NE(terminal_.static_list, nullptr) << c.blocks;
    EXPECT_EQ(shape(terminal_.static_list), c.shape) << c.blocks;
    EXPECT_EQ(ber_tlv_list_free(&terminal_.static_list), 0);
  }
}

// Amounts become twelve BCD digits: 120000 is 00 00 00 12 00 00, and the largest 32-bit value,
// 4294967295, still fits as 004294967295. The third parameter goes to 9F03 in the same form, so 15
// ends in 00 15. Only the low byte of the kind reaches 9C, as 0x102 gives 02.
TEST_F(TerminalData, DynamicListOfEachTransaction) {
  struct Case {
    EmvTransactionParams params;
    const char* expected;
  } cases[] = {
      {{EMV_TRANSACTION_PURCHASE, 120000, 0},
       "9A03260305" "9F2103140709" "9C0100" "9F0206000000120000" "9F0306000000000000"
       "9F370411223344"},
      {{EMV_TRANSACTION_BALANCE, 0, 0},
       "9A03260305" "9F2103140709" "9C0101" "9F0206000000000000" "9F0306000000000000"
       "9F370411223344"},
      {{0x102, 4294967295u, 15}, "9A03260305" "9F2103140709" "9C0102" "9F0206004294967295"
                                 "9F0306000000000015" "9F370411223344"},
  };
  for (const Case& c : cases) {
    // The flags are set to nonzero before each build, since otherwise the check that a new
    // transaction clears them would pass on flags never touched.
    std::memset(terminal_.tvr_flags, 1, sizeof terminal_.tvr_flags);
    // The list of the transaction before is released, not added to.
    ASSERT_EQ(emv_init_terminal_dynamic_data(&terminal_, &c.params), 0);
    EXPECT_EQ(encoded(terminal_.dynamic_list), c.expected);
    for (uint8_t flag : terminal_.tvr_flags) EXPECT_EQ(flag, 0);
  }
  // A valid parameter block is used with the null context, and a valid context with the null
  // block, so each refusal has one cause.
  const EmvTransactionParams purchase{EMV_TRANSACTION_PURCHASE, 1, 0};
  EXPECT_EQ(emv_init_terminal_dynamic_data(nullptr, &purchase), 2);
  EXPECT_EQ(emv_init_terminal_dynamic_data(&terminal_, nullptr), 2);
}

// Date, time, type and amount are required here, one object more than in the static list. The two
// after them, 9F03 and 9F37, may be missing from a list that is still returned.
TEST_F(TerminalData, DynamicListWithoutItsFirstFourObjectsIsNoList) {
  const EmvTransactionParams purchase{EMV_TRANSACTION_PURCHASE, 120000, 0};
  const Granted cases[] = {
      {0, 2, nullptr},
      {2, 2, nullptr},
      {4, 2, nullptr},
      {5, 0, "9A 9F21 9C 9F02"},
      {6, 0, "9A 9F21 9C 9F02 9F03"},
      {7, 0, "9A 9F21 9C 9F02 9F03 9F37"},
  };
  for (const Granted& c : cases) {
    // An empty list stands in for the one of an earlier transaction, made before the limit is set
    // so that it costs none of the granted blocks. The null pointer after a failed build shows
    // that the old list is not left behind either.
    ASSERT_EQ(ber_tlv_list_init_by_type(&terminal_.dynamic_list, BER_TLV_KIND_TAG_LEN_VALUE), 0);
    ber_tlv_test_fail_allocation(c.blocks);
    EXPECT_EQ(emv_init_terminal_dynamic_data(&terminal_, &purchase), c.result) << c.blocks;
    ber_tlv_test_fail_allocation(-1);
    if (c.shape == nullptr) {
      EXPECT_EQ(terminal_.dynamic_list, nullptr) << c.blocks;
      continue;
    }
    ASSERT_NE(terminal_.dynamic_list, nullptr) << c.blocks;
    EXPECT_EQ(shape(terminal_.dynamic_list), c.shape) << c.blocks;
    EXPECT_EQ(ber_tlv_list_free(&terminal_.dynamic_list), 0);
  }

  // A clock the BCD forms cannot hold stops the build too.
  for (const DateTimeRecord& when :
       {zel_test_datetime(2026, 123, 5, 14, 7, 9), zel_test_datetime(2026, 3, 5, 140, 7, 9)}) {
    // Month 123 and hour 140 each need three digits where the BCD byte holds two, so neither date
    // nor time can be written. Both belong to the required objects, and the build fails as it does
    // without memory.
    zel_sys_set_test_datetime(&when);
    EXPECT_EQ(emv_init_terminal_dynamic_data(&terminal_, &purchase), 2);
    EXPECT_EQ(terminal_.dynamic_list, nullptr);
  }

  const DateTimeRecord when = zel_test_datetime(2026, 3, 5, 14, 7, 9);
  zel_sys_set_test_datetime(&when);
  // Here the random source itself is made to fail. 9F37 is one of the objects that may be missing,
  // so the build succeeds and a later lookup of the tag is what reports the gap.
  zel_sys_set_test_random(nullptr, 0, 1);
  ASSERT_EQ(emv_init_terminal_dynamic_data(&terminal_, &purchase), 0);
  EXPECT_EQ(shape(terminal_.dynamic_list), "9A 9F21 9C 9F02 9F03") << "no random bytes";
  EXPECT_EQ(lookup(0x9F37), "2");
}

// Adds the card and issuer lists that the step before the host message reads beside the terminal's
// own. Each test loads its card objects through start() and then calls fill() on the same context,
// parameters and block.
class PreIssuerData : public TerminalData {
 protected:
  void SetUp() override {
    TerminalData::SetUp();
    ASSERT_EQ(ber_tlv_list_init_by_type(&card_.card_list, BER_TLV_KIND_TAG_LEN_VALUE), 0);
    ASSERT_EQ(ber_tlv_list_init_by_type(&issuer_.issuer_list, BER_TLV_KIND_TAG_LEN_VALUE), 0);
  }
  void TearDown() override {
    // Both frees expect a list, so a test that releases one of them has to create it again, as
    // start() does.
    EXPECT_EQ(ber_tlv_list_free(&card_.card_list), 0);
    EXPECT_EQ(ber_tlv_list_free(&issuer_.issuer_list), 0);
    TerminalData::TearDown();
  }

  // A new transaction of the kind on a card holding these objects.
  void start(uint32_t kind, const std::string& card_objects) {
    // The dynamic list comes first because filling the block adds 9F34 to it; a fresh one for each
    // case keeps that object from piling up. The card list is replaced, not added to, so an object
    // of the case before cannot answer for one that is missing now.
    params_ = EmvTransactionParams{kind, 120000, 0};
    ASSERT_EQ(emv_init_terminal_dynamic_data(&terminal_, &params_), 0);
    ASSERT_EQ(ber_tlv_list_free(&card_.card_list), 0);
    ASSERT_EQ(ber_tlv_list_init_by_type(&card_.card_list, BER_TLV_KIND_TAG_LEN_VALUE), 0);
    ASSERT_EQ(decode(card_.card_list, hex(card_objects)), 0);
    // Cleared so that a refused card can be told by the fields still being empty.
    block_ = QuenlorCardData{};
  }

  ResultCode fill() {
    return emv_fill_pre_issuer_data(&terminal_, &card_, &issuer_, &block_, &params_);
  }

  EmvTransactionParams params_{};
  QuenlorCardData block_{};
};

// Fourteen bytes, the 0E written as its length in the cards below: sixteen digits of card number,
// the separator D, then the rest of the track.
constexpr const char* kTrack2 = "9999990000000001D25122010000";

// On a purchase the top bit of the first C5 byte decides: 05 asks for the PIN and gives entry code
// 10, while 85, the same with 0x80 set, gives 31 and no PIN. A balance inquiry asks for the PIN
// with either value, and the other kinds do not ask even with 05. Two bytes of C5 are enough.
TEST_F(PreIssuerData, FlagsAndEntryCodeByKindAndC5) {
  struct Case {
    uint32_t kind;
    const char* c5;  // length and value
    uint8_t pin;
    const char* entry_code;
    const char* kind_line;  // nullptr: none
  } cases[] = {
      {EMV_TRANSACTION_PURCHASE, "03 850000", 0, "31", nullptr},
      {EMV_TRANSACTION_PURCHASE, "03 050000", 1, "10", nullptr},
      {EMV_TRANSACTION_PURCHASE, "02 8500", 0, "31", nullptr},
      {EMV_TRANSACTION_BALANCE, "03 850000", 1, "10", "transaction_type = 1"},
      {EMV_TRANSACTION_BALANCE, "03 050000", 1, "10", "transaction_type = 1"},
      {2, "03 050000", 0, "31", "transaction_type = 2"},
      {0x100, "03 050000", 0, "31", "transaction_type = 2"},
  };
  for (const Case& c : cases) {
    start(c.kind, std::string("57 0E ") + kTrack2 + " C5 " + c.c5);
    // Starts as a failure, so the assertion below holds only if the logged call really ran and
    // succeeded.
    ResultCode result = 2;
    const std::string log = zel_test_logged([&] { result = fill(); });
    ASSERT_EQ(result, 0) << c.kind << " " << c.c5;
    EXPECT_EQ(block_.pin_entry_flag, c.pin) << c.kind << " " << c.c5;
    EXPECT_EQ(block_.merchant_copy_flag, c.pin) << c.kind << " " << c.c5;
    EXPECT_STREQ(block_.entry_code, c.entry_code) << c.kind << " " << c.c5;
    EXPECT_EQ(hex_of(block_.track2_equivalent, size_t(block_.track2_equivalent_length)), kTrack2);
    // The object is appended, so it is looked for at the end of the list. Its value is the same 24
    // 00 02 for each row, with or without a PIN.
    BerTlvNode* last = terminal_.dynamic_list->last;
    EXPECT_EQ(last->tag.tag_number, 0x9F34u);
    EXPECT_EQ(hex_of(last->value, last->length), "240002");
    // The log text is matched letter for letter, the odd spelling included. The kind is printed in
    // decimal, so 0x100 is looked for as 256.
    EXPECT_NE(log.find("transaction typee5 = " + std::to_string(int(c.kind))), std::string::npos)
        << log;
    if (c.kind_line != nullptr) {
      EXPECT_NE(log.find(c.kind_line), std::string::npos) << log;
    }
    // The line break belongs to the search: without it, a logged 12 would pass for 1.
    EXPECT_NE(log.find("transaction_type = " + std::to_string(c.pin) + "\n"), std::string::npos)
        << log;
    // The six digits are the start of the card number in kTrack2, so even a part of the track in
    // the log would be found.
    EXPECT_EQ(log.find("999999"), std::string::npos) << "no card number in the log: " << log;
  }
}

TEST_F(PreIssuerData, CardsWithoutUsableTrackOrC5AreRefused) {
  // 81 80 is the long form of the length 128, and 256 digits are those 128 bytes, the largest
  // track accepted. The row refused for its size says 81 81, 129 bytes, with 258 digits.
  const std::string track128 = "57 81 80 " + std::string(256, '9');
  struct Case {
    const char* what;
    std::string card;
    ResultCode result;
  } cases[] = {
      {"no track-2 equivalent data", "C5 03 050000", 2},
      {"no C5", std::string("57 0E ") + kTrack2, 2},
      {"C5 over 3 bytes", std::string("57 0E ") + kTrack2 + " C5 04 05000000", 2},
      {"57 over 128 bytes", "57 81 81 " + std::string(258, '9') + " C5 03 050000", 2},
      {"57 of 128 bytes", track128 + " C5 03 050000", 0},
  };
  for (const Case& c : cases) {
    start(EMV_TRANSACTION_PURCHASE, c.card);
    EXPECT_EQ(fill(), c.result) << c.what;
    // 9F34 goes into the dynamic list before the card's objects are judged, and a refusal does not
    // take it back. A caller that tries again on the same list has to reckon with it being there.
    EXPECT_EQ(terminal_.dynamic_list->last->tag.tag_number, 0x9F34u) << c.what << ": it stays";
    if (c.result != 0) {
      EXPECT_STREQ(block_.entry_code, "") << c.what;
      EXPECT_EQ(block_.pin_entry_flag, 0) << c.what;
    }
  }
  // Reads the block left by the last row, the only accepted one, so that row must stay at the end
  // of the table.
  EXPECT_EQ(block_.track2_equivalent_length, 128);

  EXPECT_EQ(emv_fill_pre_issuer_data(&terminal_, &card_, nullptr, &block_, &params_), 2);
  EXPECT_EQ(emv_fill_pre_issuer_data(&terminal_, &card_, &issuer_, nullptr, &params_), 2);
  EXPECT_EQ(emv_fill_pre_issuer_data(&terminal_, &card_, &issuer_, &block_, nullptr), 2);
  // Done last, as the calls above need the list. The teardown skips the pointer once it is null.
  ASSERT_EQ(ber_tlv_list_free(&terminal_.dynamic_list), 0);
  EXPECT_EQ(fill(), 2) << "no dynamic list to take 9F34";
}

// Under tag 80 the first two value bytes become 82 and the rest 94, so 18 00 08 01 01 00 splits
// into 18 00 and 08 01 01 00. Two bytes alone give an empty 94, and fewer are refused. Tag 77
// holds ready-made objects and is kept whole with its children. Another template, a cut-off header
// or a length past the end is refused.
TEST(MultiTemplate, FormatsOneAndTwo) {
  struct Case {
    const char* answer;
    ResultCode result;
    const char* list;  // the list encoded afterwards
  } cases[] = {
      {"80 06 18 00 08 01 01 00", 0, "82021800" "940408010100"},
      {"80 02 18 00", 0, "82021800" "9400"},
      {"80 01 18", 2, ""},
      {"80 00", 2, ""},
      {"77 0A 82 02 18 00 94 04 08 01 01 00", 0, "770A82021800940408010100"},
      {"77 05 82 02 18", 2, ""},
      {"70 04 9F 17 01 03", 2, ""},
      {"9F", 2, ""},
      {"80 06 18 00", 2, ""},
  };
  for (const Case& c : cases) {
    // A new list for each answer, so that the empty encoding after a refusal shows that no
    // half-decoded object was left in it.
    OwnedList list;
    const std::vector<uint8_t> bytes = hex(c.answer);
    EXPECT_EQ(emv_util_unpack_multi_template_res(list, bytes.data(), int16_t(bytes.size())),
              c.result)
        << c.answer;
    EXPECT_EQ(encoded(list), c.list) << c.answer;
  }
  OwnedList list;
  const std::vector<uint8_t> bytes = hex("77 0A 82 02 18 00 94 04 08 01 01 00");
  ASSERT_EQ(emv_util_unpack_multi_template_res(list, bytes.data(), 12), 0);
  // The count covers the top level only: 82 and 94 are children of 77 and stand in its own list,
  // at depth 1 in the shape.
  EXPECT_EQ(list->node_count, 1);
  EXPECT_EQ(shape(list), "77 1:82 1:94");
  // A zero or negative length is refused although the bytes are valid, as are null bytes and a
  // null list. These calls come after the successful one, so the list is not empty when they are
  // made.
  EXPECT_EQ(emv_util_unpack_multi_template_res(list, bytes.data(), 0), 2);
  EXPECT_EQ(emv_util_unpack_multi_template_res(list, bytes.data(), -12), 2);
  EXPECT_EQ(emv_util_unpack_multi_template_res(list, nullptr, 12), 2);
  EXPECT_EQ(emv_util_unpack_multi_template_res(nullptr, bytes.data(), 12), 2);
}

}  // namespace
