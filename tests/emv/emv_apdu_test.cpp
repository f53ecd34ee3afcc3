// The card commands as short APDUs: the packs byte for byte, the class, Le
// and status-word tables, the serialiser's limits, the unpacks with their
// lists (under failing heap blocks too), and the example card answering the
// commands built here through the simulated reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devices/contactless.h"
#include "emv/emv_high.h"
#include "platform/contactless.h"
#include "support/text_support.h"
#include "tlv_support.h"

namespace {

using Pack = std::function<ResultCode(uint8_t*, int16_t*, int16_t)>;

// The packed command as hexadecimal text, or the result code when refused
// (the output and its length then untouched).
std::string packed(const Pack& pack, int16_t capacity = 261) {
  // Holds as many bytes as the largest capacity passed in this file, 300, so a pack that keeps to
  // its limit stays inside it. The EE fill makes a stray first byte visible after a refusal.
  uint8_t out[300];
  std::memset(out, 0xEE, sizeof out);
  // A length is never negative, so -7 can only survive if the pack did not write it.
  int16_t length = -7;
  const ResultCode result = pack(out, &length, capacity);
  if (result != 0) {
    EXPECT_EQ(length, -7) << "a refused pack writes no length";
    EXPECT_EQ(out[0], 0xEE) << "a refused pack writes nothing";
    // The code is returned as decimal text, so a refusal reads "2". It cannot be mistaken for a
    // command, because hexadecimal text has an even number of digits.
    return std::to_string(result);
  }
  return hex_of(out, size_t(length));
}

// Binds a request record to its pack function so that different record types fit one table. The
// record is captured by value, so a temporary may be passed in. A list inside it is only a
// pointer, though, and has to outlive every call of the returned Pack.
template <typename Request, typename Function>
Pack pack_of(Function function, const Request& request) {
  return [function, request](uint8_t* out, int16_t* length, int16_t capacity) {
    return function(&request, out, length, capacity);
  };
}

EmvSelectRequest select_of(const std::string& name, uint32_t p1 = 0x04, uint32_t p2 = 0x00) {
  EmvSelectRequest request{};
  request.p1 = p1;
  request.p2 = p2;
  // The copy stops at the field's size while name_length keeps the string's full size. Names may
  // contain zero bytes, which is why the length comes from the string object and not from a
  // terminator.
  std::memcpy(request.name, name.data(), std::min(name.size(), sizeof request.name));
  request.name_length = int16_t(name.size());
  return request;
}

// A kind-5 list of one 83 whose value has `length` bytes of 5A.
struct Template83 : OwnedList {
  // The encoding grows with the value: 246 bytes need the two-byte length 81 F6 and give 1 + 2 +
  // 246 = 249 bytes in all. The capacity tests below count on these sizes.
  explicit Template83(uint32_t length) {
    const std::vector<uint8_t> value(length, 0x5A);
    EXPECT_EQ(ber_tlv_list_add_by_tag_num(list, 0x83, length, value.data()), 0);
  }
};

TEST(ApduPacks, CommandsByteForByte) {
  // Encodes to the two bytes 83 00, which is what GET PROCESSING OPTIONS sends when the card asked
  // for no data.
  OwnedList empty_83;
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(empty_83, 0x83, 0, nullptr), 0);
  // The answer to a CDOL1 of four objects: 29 bytes of values alone.
  const std::vector<uint8_t> values = hex("000000012000 000000000000 0364 0000000000 0364 260305 00"
                                          " 11223344");
  ASSERT_EQ(values.size(), 29u);
  OwnedList cdol_data(BER_TLV_KIND_VALUE);
  // A list of bare values has no tags or lengths to cut it by, so the decoder needs the lengths
  // from outside. They have to add up to the whole input: 6 + 6 + 2 + 5 + 2 + 3 + 1 + 4 = 29, the
  // 1D seen as Lc in the expected commands.
  const int16_t lengths[] = {6, 6, 2, 5, 2, 3, 1, 4};
  ASSERT_EQ(ber_tlv_list_decode(cdol_data, BER_TLV_KIND_VALUE, values.data(), 29, lengths, 8), 0);
  // An ordinary list keeps its tags and lengths when packed, so this one takes 7 bytes of command
  // data where the value-only list above would send just the 4 of the number.
  OwnedList challenge_data;
  ASSERT_EQ(decode(challenge_data, hex("9F37 04 01020304")), 0);

  // The cryptogram type sets the upper bits of P1 and CDA adds 10: an ARQC gives 80, an ARQC with
  // CDA 90, and a TC with CDA 40 + 10 = 50.
  const EmvGenerateAcRequest arqc{EMV_CRYPTOGRAM_ARQC, 0, cdol_data};
  const EmvGenerateAcRequest arqc_cda{EMV_CRYPTOGRAM_ARQC, 1, cdol_data};
  const EmvGenerateAcRequest tc_cda{EMV_CRYPTOGRAM_TC, 1, cdol_data};
  // The CDA field is compared with 1 and not tested for being non-zero, so 2 adds nothing and P1
  // stays 00 for an AAC.
  const EmvGenerateAcRequest cda_not_one{EMV_CRYPTOGRAM_AAC, 2, empty_83};
  EmvExternalAuthRequest auth{};
  std::memcpy(auth.cryptogram, hex("0102030405060708").data(), 8);
  std::memcpy(auth.extra_data, hex("3030").data(), 2);
  // Eight cryptogram bytes and these two make Lc 0A. Only extra_length counts towards Lc, not the
  // size of the extra field.
  auth.extra_length = 2;
  EmvMacCommandRequest mac{};
  std::memcpy(mac.mac, hex("A1B2C3D4").data(), 4);
  mac.mac_length = 4;
  // P2 is given wider than a byte on purpose: only the low byte of 102 goes out, as 02.
  EmvPinChangeRequest change{0x102, {}, 8};
  std::memcpy(change.data, hex("2412345FFFFFFFFF").data(), 8);
  EmvVerifyRequest verify{0x80, {}, 8};
  std::memcpy(verify.data, hex("2412345FFFFFFFFF").data(), 8);
  const EmvGetChallengeRequest challenge{};

  // READ RECORD takes the file identifier already shifted left by three and adds 4 for P2, so 08
  // becomes 0C and 10 becomes 14. GET DATA looks at its selectors in order and takes the first
  // that is exactly 1: {1, 1, 1, 1} asks for 9F36, while {2, 1, 0, 1} passes over the 2 and asks
  // for 9F13.
  struct Case {
    const char* what;
    Pack pack;
    std::string expected;
  } cases[] = {
      {"SELECT of the payment environment",
       pack_of(emv_command_req_select_pack, select_of("2PAY.SYS.DDF01")),
       "00A404000E325041592E5359532E444446303100"},
      {"SELECT, next occurrence, low bytes of P1 and P2",
       pack_of(emv_command_req_select_pack,
               select_of(std::string("\xA0\x00\x00\x09\x99", 5), 0x104, 0x302)),
       "00A4040205A00000099900"},
      {"READ RECORD 1 of SFI 1", pack_of(emv_command_req_read_record_pack,
                                         EmvReadRecordRequest{1, 0x08}), "00B2010C00"},
      {"READ RECORD 3 of SFI 2, record number's low byte",
       pack_of(emv_command_req_read_record_pack, EmvReadRecordRequest{0x103, 0x10}), "00B2031400"},
      {"GENERATE AC for an ARQC", pack_of(emv_command_req_crypto_pack, arqc),
       "80AE80001D" + hex_of(values.data(), 29) + "00"},
      {"GENERATE AC with CDA", pack_of(emv_command_req_crypto_pack, arqc_cda),
       "80AE90001D" + hex_of(values.data(), 29) + "00"},
      {"GENERATE AC for a TC with CDA", pack_of(emv_command_req_crypto_pack, tc_cda),
       "80AE50001D" + hex_of(values.data(), 29) + "00"},
      {"GENERATE AC, CDA only when exactly 1", pack_of(emv_command_req_crypto_pack, cda_not_one),
       "80AE000002830000"},
      {"GET PROCESSING OPTIONS without PDOL",
       pack_of(emv_command_req_get_processing_option_pack, EmvDataListRequest{empty_83}),
       "80A8000002830000"},
      {"INTERNAL AUTHENTICATE",
       pack_of(emv_command_req_int_auth_pack, EmvDataListRequest{challenge_data}),
       "00880000079F37040102030400"},
      {"EXTERNAL AUTHENTICATE: cryptogram, then the extra data, no Le",
       pack_of(emv_command_req_ext_auth_pack, auth), "008200000A01020304050607083030"},
      {"GET CHALLENGE", pack_of(emv_command_req_get_challenge_pack, challenge), "0084000000"},
      {"CARD BLOCK", pack_of(emv_command_req_card_block_req_pack, mac), "8016000004A1B2C3D4"},
      {"APPLICATION BLOCK", pack_of(emv_command_req_app_block_req_pack, mac),
       "801E000004A1B2C3D4"},
      {"APPLICATION UNBLOCK", pack_of(emv_command_req_app_unblock_req_pack, mac),
       "8018000004A1B2C3D4"},
      {"PIN CHANGE/UNBLOCK", pack_of(emv_command_req_pin_change_lock_pack, change),
       "80240002082412345FFFFFFFFF"},
      {"VERIFY", pack_of(emv_command_req_verify_pack, verify), "00200080082412345FFFFFFFFF"},
      {"GET DATA of the PIN try counter",
       pack_of(emv_command_req_get_data_pack, EmvGetDataRequest{0, 0, 1, 0}), "80CA9F1700"},
      {"GET DATA of the ATC first", pack_of(emv_command_req_get_data_pack,
                                             EmvGetDataRequest{1, 1, 1, 1}), "80CA9F3600"},
      {"GET DATA of the last online ATC",
       pack_of(emv_command_req_get_data_pack, EmvGetDataRequest{2, 1, 0, 1}), "80CA9F1300"},
      {"GET DATA of the log format",
       pack_of(emv_command_req_get_data_pack, EmvGetDataRequest{0, 0, 0, 1}), "80CA9F4F00"},
      {"GET DATA without a selector",
       pack_of(emv_command_req_get_data_pack, EmvGetDataRequest{0, 0, 0, 0}), "2"},
      {"GET DATA, a selector other than 1",
       pack_of(emv_command_req_get_data_pack, EmvGetDataRequest{2, 0, 0, 0}), "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(packed(c.pack), c.expected) << c.what;
  // Forty digits are 20 bytes: four of header, Lc, the 14 of the name and Le.
  EXPECT_EQ(packed(pack_of(emv_command_req_select_pack, select_of("2PAY.SYS.DDF01"))).size(), 40u);
}

TEST(ApduPacks, LengthsBeyondTheirFieldOrTheCommandAreRefused) {
  // The name is filled to its full 34 bytes and the length then set separately, so a length can be
  // tried that disagrees with the field.
  auto select = [](int16_t length) {
    EmvSelectRequest request = select_of(std::string(34, 'A'));
    request.name_length = length;
    return pack_of(emv_command_req_select_pack, request);
  };
  // The cryptogram has a fixed size, so the extra data is the only length here that can go wrong.
  auto auth = [](int16_t length) {
    EmvExternalAuthRequest request{};
    request.extra_length = length;
    return pack_of(emv_command_req_ext_auth_pack, request);
  };
  auto mac = [](int16_t length) {
    EmvMacCommandRequest request{};
    request.mac_length = length;
    return pack_of(emv_command_req_card_block_req_pack, request);
  };
  auto change = [](int16_t length) {
    EmvPinChangeRequest request{};
    request.data_length = length;
    return pack_of(emv_command_req_pin_change_lock_pack, request);
  };
  auto verify = [](int16_t length) {
    EmvVerifyRequest request{};
    request.data_length = length;
    return pack_of(emv_command_req_verify_pack, request);
  };
  // Each builder turns a length into a finished pack, which lets one loop try the full field, one
  // byte more, 256 and -1 on five different records. EXTERNAL AUTHENTICATE has 13 bytes before its
  // field because the 8 of the cryptogram follow the 5 of header and Lc.
  struct Case {
    const char* what;
    std::function<Pack(int16_t)> pack;
    int16_t field;  // bytes the record holds
    size_t header;  // bytes of the command before the field's data
  } cases[] = {
      {"SELECT name", select, 34, 5}, {"EXTERNAL AUTHENTICATE extra data", auth, 8, 13},
      {"MAC", mac, 32, 5},           {"PIN CHANGE data", change, 64, 5},
      {"VERIFY data", verify, 32, 5},
  };
  for (const Case& c : cases) {
    const std::string whole = packed(c.pack(c.field));
    // A lower bound, since SELECT also appends Le: its full name gives 2 * (5 + 34) = 78 digits
    // plus 2. A refusal would return the single digit "2" and fail here too.
    EXPECT_GE(whole.size(), 2 * (c.header + size_t(c.field))) << c.what << " of its full size";
    // One byte over would still fit the output, so it is the record's own field that sets this
    // limit.
    EXPECT_EQ(packed(c.pack(int16_t(c.field + 1))), "2") << c.what << " one byte over";
    // 256 has a low byte of 00, so a check made after narrowing to Lc's single byte would take it
    // for an empty field.
    EXPECT_EQ(packed(c.pack(256)), "2") << c.what;
    // A negative length turns into a huge count once it is converted to an unsigned size for a
    // copy, so it has to be refused before that.
    EXPECT_EQ(packed(c.pack(-1)), "2") << c.what << " negative";
  }

  // A data list encoding to 249 bytes fits 256 bytes of output, one of 250
  // does not (the output must exceed Lc + 6); 256 bytes exceed Lc's byte.
  auto gpo = [](uint32_t value_length, int16_t capacity) {
    const Template83 data(value_length);
    return packed(pack_of(emv_command_req_get_processing_option_pack, EmvDataListRequest{data}),
                  capacity);
  };
  // The first nine bytes are the header, Lc F9 for 249, then tag 83 with its length 81 F6 and the
  // first value byte.
  EXPECT_EQ(gpo(246, 256).substr(0, 18), "80A80000F98381F65A");
  // The command itself is 5 + 249 + 1 = 255 bytes and the capacity of 256 exceeds Lc + 6 = 255, so
  // it just passes.
  EXPECT_EQ(gpo(246, 256).size(), 2u * 255);
  // Here Lc is 250, so Lc + 6 equals the capacity of 256. Equality is not enough, even though the
  // command would fill exactly 256 bytes.
  EXPECT_EQ(gpo(247, 256), "2");
  EXPECT_EQ(gpo(247, 257).size(), 2u * 256);
  // The output has room for this one, which leaves the one-byte Lc as the reason: 3 + 253 = 256.
  EXPECT_EQ(gpo(253, 300), "2") << "Lc 256";
  EXPECT_EQ(gpo(254, 300), "2") << "more than the command data holds";
}

// Pointers and capacity are checked before anything is built. The commands that carry a list also
// refuse a record whose list is null, which is different from a list without objects.
TEST(ApduPacks, MissingArgumentsAreRefused) {
  const EmvReadRecordRequest record{1, 0x08};
  uint8_t out[16];
  int16_t length = 0;
  EXPECT_EQ(emv_command_req_read_record_pack(nullptr, out, &length, 16), 2);
  EXPECT_EQ(emv_command_req_read_record_pack(&record, nullptr, &length, 16), 2);
  EXPECT_EQ(emv_command_req_read_record_pack(&record, out, nullptr, 16), 2);
  EXPECT_EQ(emv_command_req_read_record_pack(&record, out, &length, 0), 2);
  EXPECT_EQ(emv_command_req_read_record_pack(&record, out, &length, 5), 2) << "under Lc + 6";
  // READ RECORD has no data and is only 5 bytes long, yet the same rule holds for it: with Lc 0
  // the capacity has to exceed 6, so 7 is the smallest that works.
  EXPECT_EQ(emv_command_req_read_record_pack(&record, out, &length, 7), 0);
  const EmvDataListRequest no_list{nullptr};
  EXPECT_EQ(emv_command_req_get_processing_option_pack(&no_list, out, &length, 16), 2);
  EXPECT_EQ(emv_command_req_int_auth_pack(&no_list, out, &length, 16), 2);
  const EmvGenerateAcRequest no_data{EMV_CRYPTOGRAM_ARQC, 0, nullptr};
  EXPECT_EQ(emv_command_req_crypto_pack(&no_data, out, &length, 16), 2);
  EXPECT_EQ(emv_command_req_get_challenge_pack(nullptr, out, &length, 16), 2);
}

// Walks both lookup tables with the same instruction codes, because a command needs its class from
// one and its Le from the other. An instruction added to one table belongs in the other and in
// these rows.
TEST(ApduTables, ClassAndLeOfEveryInstruction) {
  struct Row {
    uint32_t ins, cla;
    uint8_t le_present;
  } rows[] = {
      {0x16, 0x80, 0}, {0x18, 0x80, 0}, {0x1E, 0x80, 0}, {0x20, 0x00, 0}, {0x24, 0x80, 0},
      {0x82, 0x00, 0}, {0x84, 0x00, 1}, {0x88, 0x00, 1}, {0xA4, 0x00, 1}, {0xA8, 0x80, 1},
      {0xAE, 0x80, 1}, {0xB2, 0x00, 1}, {0xCA, 0x80, 1},
  };
  for (const Row& row : rows) {
    // The outputs start at values no row expects. Had they started at 0, a lookup that wrote
    // nothing would pass for the rows whose class or Le flag is 0.
    uint32_t cla = 0x55;
    uint8_t le_present = 7;
    int16_t le = 7;
    ASSERT_EQ(emv_adpu_get_ins_cls(&cla, row.ins), 0) << std::hex << row.ins;
    EXPECT_EQ(cla, row.cla) << std::hex << row.ins;
    ASSERT_EQ(emv_apdu_get_expected_res_len(row.ins, &le_present, &le), 0);
    EXPECT_EQ(le_present, row.le_present) << std::hex << row.ins;
    // Le is 0 for every instruction. Where the flag is set it goes out as the byte 00, which asks
    // for as many bytes as the card has.
    EXPECT_EQ(le, 0);
  }
  // 1A4 ends in the byte of SELECT, so its refusal shows that the whole number is looked up and
  // not its low byte.
  for (uint32_t unknown : {0x00u, 0xC0u, 0xB0u, 0x1A4u}) {
    uint32_t cla = 0;
    uint8_t le_present = 0;
    int16_t le = 0;
    EXPECT_EQ(emv_adpu_get_ins_cls(&cla, unknown), 2) << std::hex << unknown;
    EXPECT_EQ(emv_apdu_get_expected_res_len(unknown, &le_present, &le), 2) << std::hex << unknown;
  }
}

// Exact pairs come before the ranges: 6A 82 has its own status 4 while 6D 00 falls to 2, the
// answer for the rest of 60 to 6F. 63 Cx gives 15 with x as the tries left, so C2 means 2 tries,
// but 63 D2 has another upper half and gives 16. First bytes outside the known groups give 17.
TEST(ApduTables, StatusOfEveryRow) {
  struct Row {
    uint8_t sw1, sw2;
    uint32_t status;
    int16_t tries;  // -1: left untouched
  } rows[] = {
      {0x90, 0x00, 0, -1},  {0x9F, 0x00, 0, -1},  {0x91, 0x00, 0, -1},  {0x91, 0x23, 1, -1},
      {0x90, 0x01, 1, -1},  {0x6A, 0x81, 3, -1},  {0x6A, 0x82, 4, -1},  {0x6A, 0x83, 5, -1},
      {0x6A, 0x88, 6, -1},  {0x6A, 0x80, 7, -1},  {0x69, 0x83, 8, -1},  {0x69, 0x84, 9, -1},
      {0x69, 0x85, 10, -1}, {0x69, 0x86, 11, -1}, {0x62, 0x83, 12, -1}, {0x62, 0x00, 13, -1},
      {0x63, 0x00, 14, -1}, {0x63, 0xC2, 15, 2},  {0x63, 0xC0, 15, 0},  {0x63, 0xCF, 15, 15},
      {0x63, 0x81, 16, -1}, {0x63, 0xD2, 16, -1}, {0x60, 0x00, 2, -1},  {0x61, 0x10, 2, -1},
      {0x64, 0x00, 2, -1},  {0x67, 0x00, 2, -1},  {0x68, 0x81, 2, -1},  {0x6B, 0x00, 2, -1},
      {0x6D, 0x00, 2, -1},  {0x6E, 0x00, 2, -1},  {0x6F, 0xFF, 2, -1},  {0x70, 0x00, 17, -1},
      {0x8F, 0x00, 17, -1}, {0xA0, 0x00, 17, -1}, {0x00, 0x00, 17, -1}, {0x5F, 0x00, 17, -1},
  };
  for (const Row& row : rows) {
    // 99 is not a status of any row, so it cannot pass for a result.
    uint32_t status = 99;
    int16_t tries = -1;
    ASSERT_EQ(emv_adpu_get_res_status(&status, &tries, row.sw1, row.sw2), 0);
    EXPECT_EQ(status, row.status) << std::hex << int(row.sw1) << " " << int(row.sw2);
    EXPECT_EQ(tries, row.tries) << std::hex << int(row.sw1) << " " << int(row.sw2);
  }
  uint32_t status = 0;
  // The tries are optional: a null pointer is accepted even for 63 C1, which has a count to
  // report. The status pointer is required.
  EXPECT_EQ(emv_adpu_get_res_status(&status, nullptr, 0x63, 0xC1), 0);
  EXPECT_EQ(status, 15u);
  EXPECT_EQ(emv_adpu_get_res_status(nullptr, nullptr, 0x90, 0x00), 2);
}

TEST(ApduCodecs, SerialiserWritesWhatItHasAndNoMore) {
  EmvApduRequest request{};
  // CLA and INS are set above one byte to show that the serialiser sends their low bytes, 80 and
  // CA.
  request.cla = 0x180;
  request.ins = 0x1CA;
  request.p1 = 0x9F;
  request.p2 = 0x36;
  uint8_t out[300];
  int16_t length = 0;
  // The request is read by reference, so each call sees the changes made just before it. The
  // length is reset every time, since an earlier success would otherwise hide a write during a
  // refusal.
  auto serialized = [&](int16_t capacity) -> std::string {
    length = -7;
    const ResultCode result = emv_apdu_req_serialize(&request, out, capacity, &length);
    if (result != 0) {
      EXPECT_EQ(length, -7);
      return std::to_string(result);
    }
    return hex_of(out, size_t(length));
  };
  // With no data and no Le the output is the bare four-byte header, without an Lc of 00. The
  // capacity still has to exceed Lc + 6, so 7 passes and 6 does not.
  EXPECT_EQ(serialized(7), "80CA9F36") << "low bytes of CLA and INS, nothing else";
  EXPECT_EQ(serialized(6), "2");
  request.le_present = 1;
  // A single Le byte can ask for at most 256, which it writes as 00. The next value, 257, would
  // come out as 01 and is refused.
  request.le = 256;
  EXPECT_EQ(serialized(7), "80CA9F3600") << "Le 256 goes as 00";
  request.le = 257;
  EXPECT_EQ(serialized(300), "2");
  request.le = -1;
  EXPECT_EQ(serialized(300), "2");
  // Le is switched off again so that the refusals that follow can only come from the data length.
  request.le_present = 0;
  request.le = 0;
  request.lc = 3;
  std::memcpy(request.data, hex("010203").data(), 3);
  // Lc 3 needs a capacity above 9. The command takes 4 + 1 + 3 = 8 bytes.
  EXPECT_EQ(serialized(10), "80CA9F3603010203") << "data without Le";
  EXPECT_EQ(serialized(9), "2");
  request.lc = 255;
  // 255 is the largest Lc one byte can state: 4 + 1 + 255 = 260 bytes, with the capacity of 262
  // just over 255 + 6 = 261.
  EXPECT_EQ(serialized(262).size(), 2u * 260);
  request.lc = 256;
  EXPECT_EQ(serialized(300), "2");
  request.lc = -1;
  EXPECT_EQ(serialized(300), "2");
  EXPECT_EQ(emv_apdu_req_serialize(nullptr, out, 300, &length), 2);
  EXPECT_EQ(emv_apdu_req_serialize(&request, out, 300, nullptr), 2);
}

TEST(ApduCodecs, DeserialiserSplitsDataAndStatusWord) {
  EmvApduResponse response{};
  // A count set beforehand shows that the tries are written only for a 63 Cx status: 69 85 leaves
  // the 9 alone and 63 C2 replaces it with 2.
  response.remaining_tries = 9;
  // The call succeeds although the card refused the command. Its result speaks only of the form of
  // the answer, so callers have to look at the status as well.
  ASSERT_EQ(emv_apdu_res_deserialize(&response, hex("01020304 6985").data(), 6), 0);
  EXPECT_EQ(response.data_length, 4);
  EXPECT_EQ(hex_of(response.data, 4), "01020304");
  EXPECT_EQ(response.status, 10u) << "the status is the caller's to judge";
  EXPECT_EQ(response.remaining_tries, 9);
  // The same record is used again, so data_length has to go back to 0. Otherwise the four bytes of
  // the previous answer would still count as data.
  ASSERT_EQ(emv_apdu_res_deserialize(&response, hex("63C2").data(), 2), 0);
  EXPECT_EQ(response.data_length, 0);
  EXPECT_EQ(response.status, 15u);
  EXPECT_EQ(response.remaining_tries, 2);

  // An answer may have 256 bytes including its status word, which leaves 254 of data. The next
  // byte makes it 257 and is refused, as is anything too short to hold a status word.
  std::vector<uint8_t> longest(256, 0x11);
  longest[254] = 0x90;
  longest[255] = 0x00;
  ASSERT_EQ(emv_apdu_res_deserialize(&response, longest.data(), 256), 0);
  EXPECT_EQ(response.data_length, 254);
  longest.push_back(0x00);
  EXPECT_EQ(emv_apdu_res_deserialize(&response, longest.data(), 257), 2);
  EXPECT_EQ(emv_apdu_res_deserialize(&response, longest.data(), 1), 2);
  EXPECT_EQ(emv_apdu_res_deserialize(&response, longest.data(), -2), 2);
  EXPECT_EQ(emv_apdu_res_deserialize(&response, nullptr, 2), 2);
}

// A response record whose list the test releases whatever the unpack did.
struct Answer {
  // Status 99 marks a record no unpack has written to, and the null list shows whether the unpack
  // made one.
  EmvTemplateResponse response{99, nullptr};
  // An unpack may leave a list behind even when it fails, so the release depends on the pointer
  // and not on the result code.
  ~Answer() {
    if (response.list != nullptr) {
      EXPECT_EQ(ber_tlv_list_free(&response.list), 0);
    }
  }
};

using TemplateUnpack = ResultCode (*)(EmvTemplateResponse*, const uint8_t*, int16_t);
using StatusUnpack = ResultCode (*)(EmvStatusResponse*, const uint8_t*, int16_t);

// These unpacks make the list themselves, and only after the status word has been judged a
// success. That gives two kinds of failure: a refusing card leaves the list null, while a success
// with missing or malformed data returns 2 with status 0 and an empty list. The caller has to
// release that empty list too.
TEST(ApduUnpacks, AnswersWithDataObjects) {
  struct Case {
    const char* what;
    TemplateUnpack unpack;
    const char* answer;
    ResultCode result;
    uint32_t status;
    // Top-level tags stand alone and nested ones carry their depth, so "77 1:82 1:94" is a 77 with
    // two objects inside. An empty string means a list was made but holds nothing.
    const char* shape;  // nullptr: no list made
  } cases[] = {
      {"SELECT", emv_command_res_select_unpack, "6F0A 8408A000000999010101 9000", 0, 0, "6F 1:84"},
      {"SELECT with a qualified success", emv_command_res_select_unpack,
       "6F0A 8408A000000999010101 9123", 2, 1, nullptr},
      {"SELECT of a missing application", emv_command_res_select_unpack, "6A82", 2, 4, nullptr},
      {"SELECT, status alone", emv_command_res_select_unpack, "9000", 2, 0, ""},
      {"SELECT, malformed data", emv_command_res_select_unpack, "6F0A 8408A0 9000", 2, 0, ""},
      {"READ RECORD", emv_command_res_read_record_unpack, "7006 5F2403251231 9000", 0, 0,
       "70 1:5F24"},
      {"READ RECORD, status alone", emv_command_res_read_record_unpack, "9000", 2, 0, ""},
      {"READ RECORD beyond the last", emv_command_res_read_record_unpack, "6A83", 2, 5, nullptr},
      {"READ RECORD, success with 91 00", emv_command_res_read_record_unpack,
       "7004 9F170103 9100", 0, 0, "70 1:9F17"},
      {"READ RECORD of an invalidated file", emv_command_res_read_record_unpack, "6283", 2, 12,
       nullptr},
      {"GET PROCESSING OPTIONS, format 1", emv_command_res_get_processing_option_unpack,
       "8006 1980 08010100 9000", 0, 0, "82 94"},
      {"GET PROCESSING OPTIONS, format 2", emv_command_res_get_processing_option_unpack,
       "770A 82021800 940408010100 9000", 0, 0, "77 1:82 1:94"},
      {"GET PROCESSING OPTIONS, record template", emv_command_res_get_processing_option_unpack,
       "7004 9F170103 9000", 2, 0, ""},
      {"GET PROCESSING OPTIONS, status alone", emv_command_res_get_processing_option_unpack,
       "9000", 2, 0, ""},
      {"GET PROCESSING OPTIONS refused", emv_command_res_get_processing_option_unpack, "6985",
       2, 10, nullptr},
      {"GENERATE AC, format 1", emv_command_res_crypto_unpack,
       "8012 80 0001 1122334455667788 06010A03A00000 9000", 0, 0, "82 94"},
      {"GENERATE AC, format 2", emv_command_res_crypto_unpack,
       "770F 9F2701 80 9F3602 0001 9F2603 112233 9000", 0, 0, "77 1:9F27 1:9F36 1:9F26"},
      {"GENERATE AC, format 1 too short", emv_command_res_crypto_unpack, "8001 18 9000", 2, 0,
       ""},
  };
  for (const Case& c : cases) {
    Answer answer;
    const std::vector<uint8_t> bytes = hex(c.answer);
    EXPECT_EQ(c.unpack(&answer.response, bytes.data(), int16_t(bytes.size())), c.result)
        << c.what;
    EXPECT_EQ(answer.response.status, c.status) << c.what;
    if (c.shape == nullptr) {
      EXPECT_EQ(answer.response.list, nullptr) << c.what;
    } else {
      // Stops the test here, because the next line walks the list.
      ASSERT_NE(answer.response.list, nullptr) << c.what;
      EXPECT_EQ(shape(answer.response.list), c.shape) << c.what;
    }
  }
}

// The template 80 holds bare values, so the split goes by position: the first two bytes, 18 00,
// become 82 and the remaining four become 94. The caller then finds the same tags as in an answer
// of format 2.
TEST(ApduUnpacks, FormatOneSplitsIntoProfileAndFileLocator) {
  Answer answer;
  const std::vector<uint8_t> bytes = hex("8006 1800 08010100 9000");
  ASSERT_EQ(emv_command_res_get_processing_option_unpack(&answer.response, bytes.data(), 10), 0);
  EXPECT_EQ(encoded(answer.response.list), "82021800" "940408010100");
}

// Unlike the unpacks above, these two add to a list the caller already owns. They never replace
// the pointer, and a refused answer leaves the list empty.
TEST(ApduUnpacks, AnswersIntoTheCallersList) {
  struct Case {
    const char* what;
    TemplateUnpack unpack;
    const char* answer;
    ResultCode result;
    const char* shape;
  } cases[] = {
      {"GET DATA", emv_command_res_get_data_unpack, "9F1701 03 9000", 0, "9F17"},
      {"GET DATA not found", emv_command_res_get_data_unpack, "6A88", 2, ""},
      {"GET DATA, status alone", emv_command_res_get_data_unpack, "9000", 2, ""},
      {"INTERNAL AUTHENTICATE, format 1", emv_command_res_int_auth_unpack, "8003 112233 9000", 0,
       "82 94"},
      {"INTERNAL AUTHENTICATE, format 2", emv_command_res_int_auth_unpack,
       "7705 9F4B02 AABB 9000", 0, "77 1:9F4B"},
      {"INTERNAL AUTHENTICATE refused", emv_command_res_int_auth_unpack, "6985", 2, ""},
  };
  for (const Case& c : cases) {
    OwnedList list;
    EmvTemplateResponse response{99, list};
    const std::vector<uint8_t> bytes = hex(c.answer);
    EXPECT_EQ(c.unpack(&response, bytes.data(), int16_t(bytes.size())), c.result) << c.what;
    EXPECT_EQ(response.list, list.list) << c.what << ": the caller's list stays";
    EXPECT_EQ(shape(list), c.shape) << c.what;
    // A missing list is refused before the answer is read, so even the status keeps its old value.
    EmvTemplateResponse without_list{99, nullptr};
    EXPECT_EQ(c.unpack(&without_list, bytes.data(), int16_t(bytes.size())), 2) << c.what;
    EXPECT_EQ(without_list.status, 99u) << c.what;
  }
}

// For these answers any status but 0 makes the unpack return 2, even the qualified success 91 23.
// EXTERNAL AUTHENTICATE is the exception: it returns 0 for 69 85 and leaves the refusal to be read
// from the status, so its callers cannot rely on the result code alone.
TEST(ApduUnpacks, StatusAnswers) {
  struct Case {
    const char* what;
    StatusUnpack unpack;
    const char* answer;
    ResultCode result;
    uint32_t status;
  } cases[] = {
      {"VERIFY", emv_command_res_verify_unpack, "9000", 0, 0},
      {"VERIFY, success with 91 00", emv_command_res_verify_unpack, "9100", 0, 0},
      {"VERIFY, two tries left", emv_command_res_verify_unpack, "63C2", 2, 15},
      {"VERIFY, qualified success", emv_command_res_verify_unpack, "9123", 2, 1},
      {"PIN CHANGE/UNBLOCK", emv_command_res_pin_change_lock_unpack, "9000", 0, 0},
      {"PIN CHANGE/UNBLOCK blocked", emv_command_res_pin_change_lock_unpack, "6983", 2, 8},
      {"APPLICATION BLOCK", emv_command_res_app_block_unpack, "9000", 0, 0},
      {"APPLICATION UNBLOCK", emv_command_res_app_unblock_unpack, "6985", 2, 10},
      {"CARD BLOCK", emv_command_res_card_block_unpack, "6D00", 2, 2},
      {"EXTERNAL AUTHENTICATE, conditions not satisfied", emv_command_res_ext_auth_unpack,
       "6985", 0, 10},
      {"EXTERNAL AUTHENTICATE", emv_command_res_ext_auth_unpack, "9000", 0, 0},
  };
  for (const Case& c : cases) {
    EmvStatusResponse response{99};
    const std::vector<uint8_t> bytes = hex(c.answer);
    EXPECT_EQ(c.unpack(&response, bytes.data(), int16_t(bytes.size())), c.result) << c.what;
    EXPECT_EQ(response.status, c.status) << c.what;
    // A fresh record is needed, because the first one already holds the status of the full answer.
    EmvStatusResponse untouched{99};
    EXPECT_EQ(c.unpack(&untouched, bytes.data(), 1), 2) << c.what << ": one byte";
    EXPECT_EQ(untouched.status, 99u);
  }
}

TEST(ApduUnpacks, AnswersOutsideTheirLengthsAreRefused) {
  // The 257 bytes end in a proper 90 00, so the length is the only thing wrong with them.
  std::vector<uint8_t> long_answer(257, 0x00);
  long_answer[255] = 0x90;
  long_answer[256] = 0x00;
  for (int16_t length : {int16_t(1), int16_t(0), int16_t(-1), int16_t(257)}) {
    Answer answer;
    EXPECT_EQ(emv_command_res_select_unpack(&answer.response, long_answer.data(), length), 2);
    // Neither the list nor the status is touched, since the length is checked before the answer is
    // taken apart.
    EXPECT_EQ(answer.response.list, nullptr) << length;
    EXPECT_EQ(answer.response.status, 99u);
    EmvStatusResponse status{99};
    EXPECT_EQ(emv_command_res_ext_auth_unpack(&status, long_answer.data(), length), 2) << length;
    EXPECT_EQ(status.status, 99u);
  }
  Answer answer;
  EXPECT_EQ(emv_command_res_read_record_unpack(&answer.response, nullptr, 2), 2);
  EXPECT_EQ(emv_command_res_read_record_unpack(nullptr, long_answer.data(), 2), 2);
}

// The challenge goes into a fixed field of four bytes. A longer answer is refused and not cut
// short, and a refusal leaves the EE fill in place. The status is still reported: 0 when only the
// length was wrong, 10 when the card sent 69 85.
TEST(ApduUnpacks, ChallengeWantsExactlyFourBytes) {
  struct Case {
    const char* answer;
    ResultCode result;
    uint32_t status;
    const char* challenge;
  } cases[] = {
      {"A1B2C3D4 9000", 0, 0, "A1B2C3D4"},
      {"A1B2C3D4A1B2C3D4 9000", 2, 0, "EEEEEEEE"},
      {"A1B2C3 9000", 2, 0, "EEEEEEEE"},
      {"A1B2C3D4 6985", 2, 10, "EEEEEEEE"},
  };
  for (const Case& c : cases) {
    EmvChallengeResponse response{99, {0xEE, 0xEE, 0xEE, 0xEE}};
    const std::vector<uint8_t> bytes = hex(c.answer);
    EXPECT_EQ(emv_command_res_get_challenge_req_unpack(&response, bytes.data(),
                                                       int16_t(bytes.size())),
              c.result)
        << c.answer;
    EXPECT_EQ(response.status, c.status) << c.answer;
    EXPECT_EQ(hex_of(response.challenge, 4), c.challenge) << c.answer;
  }
}

// Every heap block of an unpack refused in turn: each failure answers 2 and
// leaves nothing behind but the record's list, which the caller releases;
// the leak check at the end of the run finds anything else.
TEST(ApduUnpacks, FailingHeapLeavesNothingButTheCallersList) {
  struct Case {
    TemplateUnpack unpack;
    const char* answer;
  } cases[] = {
      {emv_command_res_select_unpack,
       "6F20 840E325041592E5359532E4444463031 A50E BF0C0B 6109 4F07A0000009990101 9000"},
      {emv_command_res_read_record_unpack, "7009 5F2403251231 9F0800 9000"},
      {emv_command_res_get_processing_option_unpack, "8006 1980 08010100 9000"},
      {emv_command_res_crypto_unpack, "770F 9F2701 80 9F3602 0001 9F2603 112233 9000"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = hex(c.answer);
    bool succeeded = false;
    // Grants no block at first and one more each round until the unpack gets through, so every
    // allocation on the way is once the one that fails. The limit of 32 only ends the loop if
    // success never comes.
    for (int32_t granted = 0; granted < 32 && !succeeded; ++granted) {
      // Made anew each round, so that a partly filled list is released before the next round
      // starts.
      Answer answer;
      ber_tlv_test_fail_allocation(granted);
      const ResultCode result = c.unpack(&answer.response, bytes.data(), int16_t(bytes.size()));
      // Failing is switched off directly after the call, so the checks and the release of the list
      // run with a working heap.
      ber_tlv_test_fail_allocation(-1);
      succeeded = result == 0;
      if (!succeeded) {
        EXPECT_EQ(result, 2) << c.answer << " with " << granted << " blocks";
      }
    }
    // Without a success the loop would have ended at its limit, and later allocations might never
    // have been tried.
    EXPECT_TRUE(succeeded) << c.answer;
  }
}

const std::string kExampleCard = std::string(ZEL_SOURCE_DIR) + "/tools/cards/example.card";

class ExampleCard : public ZelLogTest {
 protected:
  // The tap is queued before the reader starts, so the example card is already there when the
  // reader is made ready to exchange.
  void SetUp() override {
    ZelLogTest::SetUp();
    sim_push_tap(kExampleCard);
    ASSERT_EQ(zel_contactless_init(), 0);
    ASSERT_EQ(zel_contactless_ready_to_exchange(), 0);
  }
  void TearDown() override {
    // The reader is closed while the log fixture still stands, in the reverse of the order in
    // SetUp.
    zel_contactless_finalize();
    ZelLogTest::TearDown();
  }

  // Packs with the command area's limit, exchanges, and unpacks the answer.
  ResultCode exchange(const Pack& pack, TemplateUnpack unpack, EmvTemplateResponse* response) {
    EmvIoBuffer io{};
    ResultCode result = pack(io.command, &io.command_length, sizeof io.command);
    if (result != 0) return result;
    uint16_t length = 0;
    result = zel_contactless_send_apdu(io.command, uint16_t(io.command_length), io.response,
                                       sizeof io.response, &length);
    if (result != 0) return result;
    // The length includes the status word, which the unpack expects at the end. It fits the signed
    // field because the response area holds only 256 bytes.
    io.response_length = int16_t(length);
    return unpack(response, io.response, io.response_length);
  }
};

// Each step feeds the next: the directory gives the application's name, the selected application
// gives the file locator, and the locator says which record to read. The order matters because the
// card is in one session throughout.
TEST_F(ExampleCard, AnswersTheCommandsBuiltHere) {
  Answer ppse;
  ASSERT_EQ(exchange(pack_of(emv_command_req_select_pack, select_of("2PAY.SYS.DDF01")),
                     emv_command_res_select_unpack, &ppse.response),
            0);
  EXPECT_EQ(shape(ppse.response.list), "6F 1:84 1:A5 2:BF0C 3:61 4:4F");
  BerTlvNode* aid = nullptr;
  // The name sits four levels down, under 6F, A5, BF0C and 61, so a search of the top level would
  // miss it. The node is used further on while ppse still holds its list.
  ASSERT_EQ(ber_tlv_list_get_deep(ppse.response.list, 0x4F, &aid), 0);
  ASSERT_EQ(hex_of(aid->value, aid->length), "A0000009990101");

  EmvSelectRequest application{0x04, 0x00, {}, int16_t(aid->length)};
  std::memcpy(application.name, aid->value, aid->length);
  Answer fci;
  ASSERT_EQ(exchange(pack_of(emv_command_req_select_pack, application),
                     emv_command_res_select_unpack, &fci.response),
            0);
  EXPECT_EQ(shape(fci.response.list), "6F 1:84 1:A5 2:50");

  // This list serves twice, as the empty answer to a missing PDOL and later as the data of
  // GENERATE AC, where it is sent as 83 00.
  OwnedList no_pdol;
  ASSERT_EQ(ber_tlv_list_add_by_tag_num(no_pdol, 0x83, 0, nullptr), 0);
  Answer options;
  ASSERT_EQ(exchange(pack_of(emv_command_req_get_processing_option_pack,
                             EmvDataListRequest{no_pdol}),
                     emv_command_res_get_processing_option_unpack, &options.response),
            0);
  // The locator 08 01 01 00 names the file by its shifted identifier 08 and records 1 to 1, which
  // are the values the READ RECORD below uses.
  EXPECT_EQ(encoded(options.response.list), "82021980" "940408010100");

  Answer record;
  std::string log;
  // Only this exchange is captured, because its answer carries the card number in 5A and 57.
  log = zel_test_logged([&] {
    ASSERT_EQ(exchange(pack_of(emv_command_req_read_record_pack, EmvReadRecordRequest{1, 0x08}),
                       emv_command_res_read_record_unpack, &record.response),
              0);
  });
  EXPECT_EQ(shape(record.response.list), "70 1:57 1:5A 1:5F24");

  Answer cryptogram;
  EXPECT_EQ(exchange(pack_of(emv_command_req_crypto_pack,
                             EmvGenerateAcRequest{EMV_CRYPTOGRAM_ARQC, 0, no_pdol}),
                     emv_command_res_crypto_unpack, &cryptogram.response),
            0);
  EXPECT_EQ(shape(cryptogram.response.list), "82 94");
  // The number is searched for both as one run of digits and as spaced bytes, the two forms a
  // hexadecimal dump could give it.
  EXPECT_EQ(log.find("9999990000000001"), std::string::npos) << log;
  EXPECT_EQ(log.find("99 99 99"), std::string::npos) << log;
}

TEST_F(ExampleCard, PackAndUnpackLogOnlyTheirFixedTexts) {
  OwnedList data;
  // Both objects hold the same recognisable digits, so one search of the log covers them.
  ASSERT_EQ(decode(data, hex("5A08 9999990000000001 57 08 9999990000000001")), 0);
  uint8_t out[64];
  int16_t length = 0;
  const EmvGenerateAcRequest generate{EMV_CRYPTOGRAM_ARQC, 0, data};
  std::string log = zel_test_logged(
      [&] { EXPECT_EQ(emv_command_req_crypto_pack(&generate, out, &length, sizeof out), 0); });
  // The texts are matched letter for letter, so a change of wording in the module has to be made
  // here as well. Finding them also proves the log was captured, without which the search for
  // digits below would pass on an empty text.
  EXPECT_NE(log.find("emv_command_req_crypto_pack entered"), std::string::npos) << log;
  EXPECT_NE(log.find("after successufl encode"), std::string::npos) << log;
  EXPECT_EQ(log.find("9999"), std::string::npos) << log;
  EXPECT_NE(log.find("emv_high.cpp"), std::string::npos) << "the module names its lines";

  Answer answer;
  // The template holds 10 bytes of 5A and 3 of 50, hence 0D. With its own two bytes that makes 15,
  // the length expected in the log once the status word is taken off the 17 received.
  const std::vector<uint8_t> fci = hex("6F0D 5A08 9999990000000001 5001 41 9000");
  log = zel_test_logged([&] {
    EXPECT_EQ(emv_command_res_select_unpack(&answer.response, fci.data(), int16_t(fci.size())), 0);
  });
  for (const char* line : {"emv_command_res_select_unpack entered", "after success",
                           "res len is 15", "exited unpack succesfu;;y"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
  EXPECT_EQ(log.find("9999"), std::string::npos) << log;
}

}  // namespace
