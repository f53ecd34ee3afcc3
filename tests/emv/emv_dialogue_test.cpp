// The card dialogue and the packing of the issuer data over the simulated
// reader, on a fixed clock and fixed random bytes so that whole commands
// compare: each case is a card (a shipped one, with some answers replaced)
// and the commands it must receive, and where the dialogue must stop.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "devices/contactless.h"
#include "emv/emv_app.h"
#include "emv/emv_high.h"
#include "emv/emv_manager.h"
#include "platform/contactless.h"
#include "support/zel_test.h"
#include "tlv_support.h"

namespace {

// The commands of the complete PIN card (tools/cards/pin.card) for a
// purchase of 500 rial on 2026-03-05 with the unpredictable number 11223344.
const std::string kPpse = "00A404000E325041592E5359532E444446303100";
// CLA, INS, P1 and P2, then length 07, the seven-byte AID A0000009990101 and Le 00. The test cases
// also use this text as the left side of an override line, so a change here moves both the
// expected command and the answer scripted for it.
const std::string kSelect = "00A4040007A000000999010100";
// With no PDOL the data is template 83 of length zero, two bytes in all, hence Lc 02.
const std::string kGpoEmpty = "80A8000002830000";
// The third header byte packs the file and the addressing mode: 0C is file 1 shifted left by three
// (08) plus 04 for "P1 is a record number".
const std::string kRecord1 = "00B2010C00";
const std::string kRecord2 = "00B2020C00";
// Four bytes and sixteen zero bytes, twenty in all, which is the 14 (hexadecimal) that the CDOL1
// asks for 9F4E.
const std::string kMerchant = "46494D45" + std::string(32, '0');

// The data follows the order of the CDOL1 in record 2: 9F02, 9F03, 9F1A, 95, 5F2A, 9A, 9C, 9F37,
// 9F34, 9F4E. Their lengths 6+6+2+5+2+3+1+4+3+20 make 52, the Lc of 34. Only the CVM result
// differs between cases, so it is the one parameter.
std::string generate_ac(const std::string& cvm) {
  return "80AE800034" "000000000500" "000000000000" "0364" "8000008000" "0364" "260305" "00"
         "11223344" + cvm + kMerchant + "00";
}

// Tag, BER length and value, in hexadecimal.
std::string tlv(const std::string& tag, const std::string& value) {
  // Two characters stand for one byte, so the value must have an even number of digits.
  const size_t length = value.size() / 2;
  char head[24];
  // Below 80 the length is its own byte. Above that a count byte comes first: the 132 bytes of 33
  // AFL entries give 8184, and a value of 300 bytes gives 82012C.
  if (length < 0x80) std::snprintf(head, sizeof head, "%02zX", length);
  else if (length < 0x100) std::snprintf(head, sizeof head, "81%02zX", length);
  else std::snprintf(head, sizeof head, "82%04zX", length);
  return tag + head + value;
}

// The whole answer to SELECT, status word included, so that it can stand directly on the right
// side of an override line. The AID under 84 is the one kSelect names.
std::string fci(const std::string& proprietary) {
  return tlv("6F", tlv("84", "A0000009990101") + tlv("A5", proprietary)) + "9000";
}

// In the order run() goes through them. A stop at kPackStage therefore comes after the whole card
// dialogue, while the earlier ones also cut the list of commands short.
enum Stage { kSelectStage, kDataStage, kCryptoStage, kPackStage, kDone };

struct Case {
  const char* name;
  const char* card;                    // in tools/cards
  // Written as "command -> answer", both in hexadecimal, with the status word at the end of the
  // answer.
  std::vector<std::string> overrides;  // card-file lines that win over the card's own
  Stage stops;                         // the stage that fails, kDone for none
  std::vector<std::string> commands;
};

// Holds one set of contexts and one block, which the tests pass to the emv_app functions in the
// manager's order. A test with one card calls tap(); a loop over cards calls retap() so that
// nothing carries over from the case before.
class Dialogue : public ZelLogTest {
 protected:
  void SetUp() override {
    ZelLogTest::SetUp();
    // The log has to go to a file because the last test of this fixture reads it back as
    // debug.log.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    // This date reappears as 260305 in 9A, and the expiry cases are placed around it.
    const DateTimeRecord when = zel_test_datetime(2026, 3, 5, 14, 7, 9, 4);
    zel_sys_set_test_datetime(&when);
    const uint8_t random[] = {0x11, 0x22, 0x33, 0x44};
    // These four bytes become 9F37 wherever it is sent or packed, which lets the expected commands
    // be plain constants.
    zel_sys_set_test_random(random, sizeof random, 0);
    params_.kind = EMV_TRANSACTION_PURCHASE;
    // Encoded as twelve decimal digits in 9F02: 000000000500.
    params_.amount = 500;
  }
  void TearDown() override {
    // The clock and the random bytes are set through free functions and not held in the fixture,
    // so they must be put back here or the next test would inherit them.
    zel_contactless_close();
    emv_app_free_lists(&terminal_, &card_, &issuer_);
    zel_sys_set_test_datetime(nullptr);
    zel_sys_set_test_random(nullptr, 0, 0);
    ZelLogTest::TearDown();
  }

  // Puts the card (its overriding lines first) into the field of an open
  // reader.
  void tap(const std::string& card, const std::vector<std::string>& overrides = {}) {
    std::string text;
    for (const std::string& line : overrides) text += line + "\n";
    text += zel_test_read_file(std::string(ZEL_SOURCE_DIR) + "/tools/cards/" + card);
    write_data_file("tapped.card", text);
    // Checking the joined text first makes a mistake in an override line fail here with its
    // message, and not later as a puzzling dialogue.
    ASSERT_EQ(sim_check_card_file(data_path("tapped.card")), "");
    // The tap is queued before the reader is opened and the card activated, so that activation
    // finds a card. The ASSERT macros return from the enclosing function, which is why this helper
    // returns void.
    sim_push_tap(data_path("tapped.card"));
    ASSERT_EQ(zel_contactless_open(), 0);
    ASSERT_EQ(zel_contactless_activate_card(), 0);
  }

  // A fresh reader, contexts and block for the next case, and its card.
  void retap(const std::string& card, const std::vector<std::string>& overrides = {}) {
    // Clearing the simulator first matters for commands(): each case compares the full list, so
    // commands left from the previous card would fail it.
    sim_contactless_reset();
    zel_contactless_reset_state();
    // The old lists are released before tap() and the next emv_app_init, while the contexts still
    // point at them.
    emv_app_free_lists(&terminal_, &card_, &issuer_);
    // A zeroed block is what gives the later checks for zero lengths and a zero card_result their
    // meaning.
    block_ = QuenlorCardData{};
    tap(card, overrides);
  }

  // The manager's sequence up to the packing; the first stage that fails.
  Stage run() {
    // Initialising and starting send nothing to the card, so their failure is counted with the
    // selection. The order is fixed: emv_app_start empties the card and issuer lists, and would
    // throw away anything gathered before it.
    if (emv_app_init(&io_, &terminal_, &card_, &issuer_) != 0 ||
        emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_) != 0)
      return kSelectStage;
    if (emv_app_select(&io_, &terminal_, &card_, &issuer_) != 0) return kSelectStage;
    if (emv_get_app_data(&io_, &terminal_, &card_, &issuer_) != 0) return kDataStage;
    if (emv_app_crypto(&io_, &terminal_, &card_, &issuer_) != 0) return kCryptoStage;
    // The values that come from the transaction parameters go into the block first, then those
    // from the lists. Either failure is a packing failure, since no command is sent from here on.
    if (emv_fill_pre_issuer_data(&terminal_, &card_, &issuer_, &block_, &params_) != 0 ||
        emv_app_pack_quenlor_data(&terminal_, &card_, &issuer_, &block_) != 0)
      return kPackStage;
    return kDone;
  }

  // Static because the simulator keeps the record, in the order of sending, and not the fixture.
  static std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const auto& command : sim_contactless_commands())
      out.push_back(hex_of(command.data(), command.size()));
    return out;
  }

  // Only the bytes counted by the length field belong to the data, so the rest of the buffer is
  // left out of the comparison.
  std::string issuer_data() const {
    return hex_of(block_.issuer_data, size_t(block_.issuer_data_length));
  }

  // Everything below starts zeroed, because retap() calls emv_app_free_lists before the first
  // emv_app_init has built any list.
  EmvTransactionParams params_{};
  EmvIoBuffer io_{};
  EmvTerminalContext terminal_{};
  EmvCardContext card_{};
  EmvIssuerContext issuer_{};
  QuenlorCardData block_{};
};

TEST_F(Dialogue, CommandsAndStopsByCard) {
  // The CDOL1 is 27 bytes (1B) of tag and length pairs. It is kept apart from the tail so that a
  // case can put its own C5 between them.
  const std::string record2_head = "8C1B9F02069F03069F1A0295055F2A029A039C019F37049F34039F4E14";
  const std::string record2_tail = "9F6E0430300000";
  // Seventy digits are 35 bytes of AID.
  const std::string long_aid = std::string(70, 'A');
  std::string afl33;
  // One entry more than the 32 that the file locator table holds; each takes four bytes.
  for (int i = 0; i < 33; ++i) afl33 += "08010100";
  // In the first PDOL case 83 holds 6+4+4+2 = 16 bytes (10), and with its own header 18 (12). The
  // refused PDOL asks 255 bytes for DF01 and 2 for 9F02, 257 together. The short CDOL1 asks
  // 3+2+4+6 = 15 bytes, but the TVR, the CVM result and 9F4E go out whole at 5, 3 and 20, so with
  // the amount Lc is 34 (22 in hexadecimal). The failing record is in file 2, hence 14 in its
  // header, and GENERATE AC still follows.
  const std::vector<Case> cases = {
      {"no PDOL: 83 00", "pin.card", {}, kDone,
       {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2, generate_ac("240002")}},
      {"PDOL with a tag the terminal lacks: zeros in its place", "pdol.card", {}, kDone,
       {kPpse, kSelect, "80A80000128310" "000000000500" "11223344" "00000000" "0364" "00", kRecord1,
        kRecord2, generate_ac("240002")}},
      {"PDOL of 257 bytes: nothing sent", "pin.card",
       {kSelect + " -> " + fci(tlv("50", "5A454C") + tlv("9F38", "DF0181FF9F0202"))}, kDataStage,
       {kPpse, kSelect}},
      {"a failing record ends only its AFL entry", "bad-record.card", {}, kDone,
       {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2, "00B2011400", generate_ac("240002")}},
      {"AFL of 6 bytes", "pin.card",
       {kGpoEmpty + " -> " + tlv("77", tlv("82", "1980") + tlv("94", "080102001001")) + "9000"},
       kDataStage, {kPpse, kSelect, kGpoEmpty}},
      {"AFL of 33 entries", "pin.card",
       {kGpoEmpty + " -> " + tlv("77", tlv("82", "1980") + tlv("94", afl33)) + "9000"},
       kDataStage, {kPpse, kSelect, kGpoEmpty}},
      {"CDOL1 lengths give way to the fixed values' own", "pin.card",
       {kRecord2 + " -> " +
        tlv("70", tlv("8C", "95039F34029F4E049F0206") + tlv("C5", "050000") + record2_tail) +
        "9000"},
       kDone,
       {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2,
        "80AE800022" "8000008000" "240002" + kMerchant + "000000000500" "00"}},
      {"C5 beginning with 82", "pin.card",
       {kRecord2 + " -> " + tlv("70", record2_head + tlv("C5", "820000") + record2_tail) + "9000"},
       kDone, {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2, generate_ac("020000")}},
      {"no C5: GENERATE AC not sent", "no-c5.card", {}, kCryptoStage,
       {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2}},
      {"two applications: the first is selected", "pin.card",
       {kPpse + " -> " +
        tlv("6F", tlv("84", "325041592E5359532E4444463031") +
                      tlv("A5", tlv("BF0C", tlv("61", tlv("4F", "A0000009990101")) +
                                                tlv("61", tlv("4F", "A0000009990202"))))) +
        "9000"},
       kDone, {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2, generate_ac("240002")}},
      {"an AID longer than the select's name: nothing sent", "pin.card",
       {kPpse + " -> " +
        tlv("6F", tlv("84", "325041592E5359532E4444463031") +
                      tlv("A5", tlv("BF0C", tlv("61", tlv("4F", long_aid))))) +
        "9000"},
       kSelectStage, {kPpse}},
      {"SELECT answered 90 00 alone", "pin.card", {kSelect + " -> 9000"}, kSelectStage,
       {kPpse, kSelect}},
      {"PPSE not found", "no-ppse.card", {}, kSelectStage, {kPpse}},
      {"an answer over 256 bytes", "pin.card",
       {kGpoEmpty + " -> " + tlv("77", tlv("DF71", std::string(600, '0'))) + "9000"}, kDataStage,
       {kPpse, kSelect, kGpoEmpty}},
      {"GENERATE AC in format 1: the packing fails", "format1-ac.card", {}, kPackStage,
       {kPpse, kSelect, kGpoEmpty, kRecord1, kRecord2, generate_ac("240002")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    retap(c.card, c.overrides);
    EXPECT_EQ(run(), c.stops);
    // Compared for the failing cases too: this shows that nothing more was sent after the step
    // that failed.
    EXPECT_EQ(commands(), c.commands);
    if (c.stops != kDone) {
      // A dialogue that stopped early must not leave a result in the block that could be taken for
      // a finished one.
      EXPECT_EQ(block_.card_result, 0u);
    }
  }
}

TEST_F(Dialogue, MissingContextSendsNothing) {
  // With a card in the field that would answer, an empty command list can only come from the steps
  // holding back.
  tap("pin.card");
  ASSERT_EQ(emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_), 0);
  using Step = ResultCode (*)(EmvIoBuffer*, EmvTerminalContext*, EmvCardContext*,
                              EmvIssuerContext*);
  // The casts give the functions one common type, which the braced list needs. The single steps
  // and the functions that combine them have to refuse a null buffer or card context alike.
  for (Step step : {Step(emv_app_select_pse), Step(emv_app_select_aid),
                    Step(emv_get_app_data_gpo), Step(emv_get_app_data_read_record),
                    Step(emv_crypto), Step(emv_app_select), Step(emv_app_select_aid_list)}) {
    EXPECT_EQ(step(nullptr, &terminal_, &card_, &issuer_), 2);
    EXPECT_EQ(step(&io_, &terminal_, nullptr, &issuer_), 2);
  }
  // With every context present but no application in the card list yet, there is nothing to
  // select. That is a success without a command, not an error.
  EXPECT_EQ(emv_app_select_aid_list(&io_, &terminal_, &card_, &issuer_), 0);
  EXPECT_TRUE(commands().empty());
}

// Every object of the complete card in its place: 84 is the AID (not the
// environment's name that the PPSE answer also listed under 84), the TVR
// is fixed, 9F03 comes from the dynamic list and DF70 from the card.
TEST_F(Dialogue, IssuerDataOfTheCompleteCard) {
  tap("pin.card");
  ASSERT_EQ(run(), kDone);
  // Each literal is one tag, length and value, in the order they are packed. The comparison covers
  // the order as well as the contents, so moving an object in the packing fails here.
  EXPECT_EQ(issuer_data(),
            "5F2A020364" "82021980" "95058000008000" "9A03260305" "9C0100" "9F0206000000000500"
            "9F100706010A03A00000" "9F1A020364" "8407A0000009990101" "9F26081122334455667788"
            "9F270180" "9F36020001" "9F370411223344" "9F6E0430300000" "9F0306000000000000"
            "DF70020102" "9F3403240002");
  EXPECT_EQ(hex_of(block_.application_id, size_t(block_.application_id_length)), "A0000009990101");
  // The name is counted bytes, not a terminated string, so its length field has to bound it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block_.preferred_name),
                        size_t(block_.preferred_name_length)),
            "ZEL PAY");
  // The same eight bytes as 9F26 in the issuer data; the block carries them a second time in their
  // own field.
  EXPECT_EQ(hex_of(block_.cryptogram, size_t(block_.cryptogram_length)), "1122334455667788");
  // 9F25 goes only into its own field and is absent from the issuer data above, whereas 9F6E
  // appears in both places.
  EXPECT_EQ(hex_of(block_.tag_9f25, size_t(block_.tag_9f25_length)), "0002");
  EXPECT_EQ(hex_of(block_.tag_9f6e, size_t(block_.tag_9f6e_length)), "30300000");
  EXPECT_EQ(block_.pin_entry_flag, 1);
  EXPECT_STREQ(block_.entry_code, "10");
}

TEST_F(Dialogue, PackingRules) {
  struct {
    const char* name;
    const char* card;
    // Applied between the cryptogram and the packing, so it alters what is packed and not what the
    // card was sent. Lambdas without captures convert to this pointer type; null leaves the
    // contexts as the dialogue left them.
    void (*change)(EmvTerminalContext*, EmvCardContext*);
    ResultCode result;
    std::string issuer_data;  // "" when it must stay empty
  } cases[] = {
      {"no DF70, C5 85: no PIN", "phone.card", nullptr, 0,
       "5F2A020364" "82021980" "95058000008000" "9A03260305" "9C0100" "9F0206000000000500"
       "9F100706010A03A00000" "9F1A020364" "8407A0000009990101" "9F2608A1B2C3D4E5F60718"
       "9F270180" "9F36020007" "9F370411223344" "9F6E0430310000" "9F0306000000000000"
       "9F3403240002"},
      {"TVR flags set: the TVR stays fixed; C5 82", "pin.card",
       [](EmvTerminalContext* terminal, EmvCardContext* card) {
         // Flags 0 and 5 are the bits 80 and 04 of the first byte in emv_pack_tvr_data, yet the
         // expected 95 is still 8000008000: the packing does not read the flags.
         terminal->tvr_flags[0] = 1;
         terminal->tvr_flags[5] = 1;
         // The card's own C5 is taken out first, so that the new value replaces it and does not
         // merely stand beside it. With 82 in front, 9F34 becomes 020000 where it was 240002.
         ber_tlv_list_remove_deep(card->card_list, 0xC5);
         const uint8_t c5[] = {0x82, 0x00, 0x00};
         ber_tlv_list_add_by_tag_num(card->card_list, 0xC5, sizeof c5, c5);
       },
       0,
       "5F2A020364" "82021980" "95058000008000" "9A03260305" "9C0100" "9F0206000000000500"
       "9F100706010A03A00000" "9F1A020364" "8407A0000009990101" "9F26081122334455667788"
       "9F270180" "9F36020001" "9F370411223344" "9F6E0430300000" "9F0306000000000000"
       "DF70020102" "9F3403020000"},
      {"no 9F03 in the dynamic list: left out", "phone.card",
       [](EmvTerminalContext* terminal, EmvCardContext*) {
         // 9F03 is optional here: the result stays 0 and the other objects close up around the
         // gap.
         ber_tlv_list_remove_shallow(terminal->dynamic_list, 0x9F03);
       },
       0,
       "5F2A020364" "82021980" "95058000008000" "9A03260305" "9C0100" "9F0206000000000500"
       "9F100706010A03A00000" "9F1A020364" "8407A0000009990101" "9F2608A1B2C3D4E5F60718"
       "9F270180" "9F36020007" "9F370411223344" "9F6E0430310000" "9F3403240002"},
      {"no 9F6E: 2 and no field filled", "pin.card",
       [](EmvTerminalContext*, EmvCardContext* card) {
         // 9F6E is required, and its absence must be noticed before the first field is written;
         // the loop checks for zero lengths.
         ber_tlv_list_remove_deep(card->card_list, 0x9F6E);
       },
       2, ""},
      {"no 9F12: 2 after the identifier", "pin.card",
       [](EmvTerminalContext*, EmvCardContext* card) {
         // 9F12 is missed later than 9F6E, when the identifier is already in the block. This
         // refusal therefore leaves a partly filled block, which callers must judge by the result
         // code.
         ber_tlv_list_remove_deep(card->card_list, 0x9F12);
       },
       2, "any"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    retap(c.card);
    // The steps of run() are spelled out so that the change can come just before the packing.
    // emv_fill_pre_issuer_data is left out, so the expected issuer data comes from
    // emv_app_pack_quenlor_data alone.
    ASSERT_EQ(emv_app_init(&io_, &terminal_, &card_, &issuer_), 0);
    ASSERT_EQ(emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_), 0);
    ASSERT_EQ(emv_app_select(&io_, &terminal_, &card_, &issuer_), 0);
    ASSERT_EQ(emv_get_app_data(&io_, &terminal_, &card_, &issuer_), 0);
    ASSERT_EQ(emv_app_crypto(&io_, &terminal_, &card_, &issuer_), 0);
    if (c.change != nullptr) c.change(&terminal_, &card_);
    EXPECT_EQ(emv_app_pack_quenlor_data(&terminal_, &card_, &issuer_, &block_), c.result);
    if (c.issuer_data.empty()) {
      EXPECT_EQ(block_.issuer_data_length, 0);
      EXPECT_EQ(block_.application_id_length, 0);
      EXPECT_EQ(block_.tag_9f6e_length, 0);
    } else if (c.issuer_data == "any") {
      // The identifier A0000009990101 is seven bytes.
      EXPECT_EQ(block_.application_id_length, 7) << "the fields before stay";
      EXPECT_EQ(block_.preferred_name_length, 0);
    } else {
      EXPECT_EQ(issuer_data(), c.issuer_data);
    }
  }
}

TEST_F(Dialogue, IssuerDataOver256BytesFails) {
  tap("pin.card");
  // A complete run fills the block first, so the comparison below is made against real contents
  // and not zeros.
  ASSERT_EQ(run(), kDone);
  // The other sixteen objects take 101 bytes, so this value alone carries the total past 256
  // whatever its header adds.
  const std::vector<uint8_t> big(250, 0x11);
  ASSERT_EQ(ber_tlv_list_remove_deep(card_.card_list, 0x9F10), 0);
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(card_.card_list, 0x9F10, uint32_t(big.size()), big.data()), 0);
  const QuenlorCardData before = block_;
  EXPECT_EQ(emv_app_pack_quenlor_data(&terminal_, &card_, &issuer_, &block_), 2);
  EXPECT_EQ(std::memcmp(&before, &block_, sizeof block_), 0) << "the block stays as it was";
}

TEST_F(Dialogue, InitBuildsTheStaticListOnceAndStartResets) {
  ASSERT_EQ(emv_app_init(&io_, &terminal_, &card_, &issuer_), 0);
  BerTlvList* first = terminal_.static_list;
  ASSERT_NE(first, nullptr);
  // A second init must keep the list it finds. The pointer is compared, since a rebuilt list with
  // equal contents would pass a comparison by value.
  ASSERT_EQ(emv_app_init(&io_, &terminal_, &card_, &issuer_), 0);
  EXPECT_EQ(terminal_.static_list, first);
  EXPECT_EQ(emv_app_init(nullptr, &terminal_, &card_, &issuer_), 2);

  ASSERT_EQ(emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_), 0);
  // From here one piece of state of each kind is made dirty: a list, a flag, the current file and
  // the response length. The second start has to clear them all.
  const uint8_t aid[] = {0xA0, 0x01};
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(card_.card_list, 0x4F, sizeof aid, aid), 0);
  terminal_.tvr_flags[3] = 1;
  card_.current_sfi = 0x10;
  io_.response_length = 9;
  ASSERT_EQ(emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_), 0);
  EXPECT_EQ(card_.card_list->node_count, 0);
  EXPECT_EQ(issuer_.issuer_list->node_count, 0);
  EXPECT_EQ(terminal_.tvr_flags[3], 0);
  EXPECT_EQ(card_.current_sfi, 0);
  EXPECT_EQ(io_.response_length, 0);
  // The terminal's static values outlive a transaction; start resets only what belongs to one.
  EXPECT_EQ(terminal_.static_list, first);
  EXPECT_EQ(emv_app_start(nullptr, &io_, &terminal_, &card_, &issuer_), 2);
}

TEST_F(Dialogue, UnpackIssuerDataAddsFlat) {
  OwnedList list;
  // Template 71 wraps 9F18 in six bytes (2+1+3), and 91 stands after it at the top level. The
  // shallow lookup does not enter templates, so finding 9F18 that way shows it was lifted out.
  const std::vector<uint8_t> data = hex("71 06 9F18 03 010203 91 02 AABB");
  EXPECT_EQ(emv_app_unpack_issuer_data(list, data.data(), int16_t(data.size())), 0);
  BerTlvNode* node = nullptr;
  EXPECT_EQ(ber_tlv_list_get_shallow(list, 0x9F18, &node), 0) << "the template's child on top";
  EXPECT_EQ(ber_tlv_list_get_shallow(list, 0x91, &node), 0);
  // No data and no list are both refused, not taken as nothing to do.
  EXPECT_EQ(emv_app_unpack_issuer_data(list, data.data(), 0), 2);
  EXPECT_EQ(emv_app_unpack_issuer_data(nullptr, data.data(), 4), 2);
}

TEST_F(Dialogue, ProcessingRestrictionSetsVersionAndExpiryFlags) {
  struct {
    const char* name;
    const char* card_version;  // 9F08, "" for none
    const char* expiry;        // 5F24, "" for none
    // The expiry day itself still counts as valid, and the year 99 is read as 1999, so it has
    // expired. A date with digits that are not decimal leaves the flag clear.
    uint8_t versions_flag, expired_flag;
  } cases[] = {
      {"same version, valid", "DE05", "271231", 0, 0},
      {"other version", "0002", "271231", 1, 0},
      {"expired the day before", "DE05", "260304", 0, 1},
      {"expires today", "DE05", "260305", 0, 0},
      {"expired last century", "DE05", "991231", 0, 1},
      {"nothing to compare", "", "", 0, 0},
      {"malformed expiry", "DE05", "26AA01", 0, 0},
  };
  // 1502 is 05DE in hexadecimal, and the 9F08 that matches it holds those bytes low one first:
  // DE05.
  write_identity_file("Name=zel\nVersion=1502\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emv_app_free_lists(&terminal_, &card_, &issuer_);
    ASSERT_EQ(emv_app_init(&io_, &terminal_, &card_, &issuer_), 0);
    ASSERT_EQ(emv_app_start(&params_, &io_, &terminal_, &card_, &issuer_), 0);
    for (auto [tag, text] : {std::pair{0x9F08u, c.card_version}, std::pair{0x5F24u, c.expiry}}) {
      const std::vector<uint8_t> value = hex(text);
      // An empty text adds no object at all, which is different from adding one of length zero.
      if (!value.empty()) {
        ASSERT_EQ(ber_tlv_list_add_by_tag_num(card_.card_list, tag, uint32_t(value.size()),
                                              value.data()), 0);
      }
    }
    // The result is 0 even when a restriction applies; the finding is reported through the flags
    // alone.
    EXPECT_EQ(emv_processing_restriction(&terminal_, &card_, &issuer_), 0);
    EXPECT_EQ(terminal_.tvr_flags[6], c.versions_flag);
    EXPECT_EQ(terminal_.tvr_flags[7], c.expired_flag);
  }
  EXPECT_EQ(emv_processing_restriction(&terminal_, nullptr, &issuer_), 2);
}

// The bytes of every hex dump in the log, joined, in upper case.
std::string dumped_bytes(const std::string& log) {
  // An eight-digit offset, then sixteen columns of two digits and a space. A column may also be
  // three blanks, so that a short last row still matches.
  static const std::regex row("^[0-9a-f]{8} ((?:[0-9a-f]{2} |   ){16})");
  std::string bytes;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    // Dropping the blanks and joining the rows lets a value be found even where it runs across the
    // end of a row.
    for (char c : match[1].str())
      if (c != ' ') bytes += char(std::toupper(static_cast<unsigned char>(c)));
  }
  return bytes;
}

// A CDOL1 that asks for the card number, the track-2 equivalent data, the
// expiry and the name: the card gets them, the log never.
TEST_F(Dialogue, CardDataAskedBackNeverLogged) {
  // Amount, then 5A (8 bytes), 57 (15), 5F24 (3), 5F20 (10) and the CVM result. The lengths equal
  // those of the values record 1 supplies below, so they go back to the card uncut.
  const std::string cdol = "9F02065A08570F5F24035F200A9F3403";
  tap("pin.card",
      {kRecord1 + " -> " +
           tlv("70", tlv("57", "9999990000000002D271220100000F") + tlv("5A", "9999990000000002") +
                         tlv("5F24", "271231") + tlv("5F20", "5A454C20544553544552") +
                         tlv("9F25", "0002")) +
           "9000",
       kRecord2 + " -> " +
           tlv("70", tlv("8C", cdol) + tlv("C5", "050000") + tlv("9F6E", "30300000")) + "9000"});
  ASSERT_EQ(run(), kDone);
  const std::vector<std::string> sent = commands();
  ASSERT_EQ(sent.size(), 6u);
  // Without this check the searches below could succeed merely because the number was never sent.
  EXPECT_NE(sent.back().find("9999990000000002"), std::string::npos) << "the card was given it";
  // The log is closed before it is read, so that all of it is in the file.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  ASSERT_NE(log.find("apdu send"), std::string::npos) << "commands were dumped";
  const std::string dumps = dumped_bytes(log);
  // The number, the part of the track-2 data after it, the expiry and the name. The number is also
  // the start of the track-2 data, so the first search covers both.
  for (const char* secret : {"9999990000000002", "D2712201", "271231", "5A454C20544553544552"}) {
    EXPECT_EQ(dumps.find(secret), std::string::npos) << secret;
    // The raw text is searched as well, for a value printed in a message outside the dumps.
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // The name could also be logged as characters, which the hexadecimal searches would miss.
  EXPECT_EQ(log.find("ZEL TESTER"), std::string::npos);
}

}  // namespace
