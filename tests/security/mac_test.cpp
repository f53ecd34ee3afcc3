// MACs against published vectors (FIPS 113, ANSI X9.19) and against values
// worked out with OpenSSL outside the code: X9.9, X9.19, the triple-DES
// CBC-MAC, the CMAC, the software store's choice of key and algorithm, the
// device MAC in 1024-byte chunks, and the refusals.
#include "security/mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ped.h"
#include "platform/sim.h"
#include "security/hw_encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "security/software_store.h"
#include "support/zel_test.h"

namespace {


const Bytes kK1 = hex("0123456789ABCDEF");
const Bytes kK2 = hex("FEDCBA9876543210");
// The first half is kK1 and the second kK2, so the double-length results can be related to the
// single-length ones.
const Bytes kK1K2 = hex("0123456789ABCDEFFEDCBA9876543210");
// 28 bytes, three blocks and a half, so this text needs padding; kNow is 24 bytes and needs none.
const Bytes kFips113 = text("7654321 Now is the time for ");
const Bytes kNow = text("Now is the time for all ");

// 1500 bytes are more than one 1024-byte device chunk and not a multiple of 8: 187 blocks and four
// bytes over. The pattern starts 3, 10, 17 and repeats after 256 bytes.
Bytes long_data() {
  Bytes data(1500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  return data;
}

// Runs the software X9.9 MAC and returns it as hex. The buffer starts as AA bytes, so a call that
// succeeds without writing shows as "AAAA..." and is not mistaken for the zeros expected with
// empty data.
std::string x99(const Bytes& key, const Bytes& data, const uint8_t* icv = nullptr) {
  uint8_t mac[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(zel_hw_encrypt_MAC(key.data(), static_cast<uint8_t>(key.size()), icv, data.data(),
                               static_cast<uint32_t>(data.size()), mac),
            0);
  return zel_test_to_hex(mac, 8);
}

TEST(SoftwareMac, X99FollowsFips113AndPadsOnlyAPartialLastBlock) {
  const Bytes icv = hex("0102030405060708");
  EXPECT_EQ(x99(kK1, kFips113), "F1D30F6849312CA4");
  // One block for 8 bytes; 9 bytes take a second block of the ninth byte and
  // seven zeros.
  EXPECT_EQ(x99(kK1, text("Now is t")), "3FA40E8A984D4815");
  EXPECT_EQ(x99(kK1, text("Now is th")), "5770223B2E9589FB");
  // The software takes the 1500 bytes as one chain, with no limit at 1024 as on the device.
  EXPECT_EQ(x99(kK1, long_data()), "011124B75EDB455C");
  EXPECT_EQ(x99(kK1, kNow, icv.data()), "BFADFE067DB20E85");
  // No data: the ICV, or zeros.
  EXPECT_EQ(x99(kK1, {}, icv.data()), "0102030405060708");
  EXPECT_EQ(x99(kK1, {}), "0000000000000000");
}

TEST(SoftwareMac, X919AndTheTripleDesCbcMacMatchTheirVectors) {
  uint8_t mac[8];
  // X9.19 runs single DES under the first half and applies the second half to the last block
  // alone. The cases below use the same key and data with triple DES on every block, hence the
  // different result.
  EXPECT_EQ(zel_hw_encrypt_mac_x9_19(kK1K2.data(), 16, nullptr, kNow.data(), 24, mac), 0);
  EXPECT_EQ(zel_test_to_hex(mac, 8), "A1C72E74EA3FA9B6");

  const struct {
    Bytes data;
    const char* mac;
  } cases[] = {
      {kNow, "93462A6DB9B4A4D1"},
      {text("Now is th"), "492C2BC412821087"},
      {{}, "0000000000000000"},
  };
  for (const auto& c : cases) {
    // Filled again for every case, since the empty message must yield zeros that the call wrote
    // itself, not a leftover.
    std::fill(std::begin(mac), std::end(mac), 0xAA);
    EXPECT_EQ(zel_enc_cbc_mac_3des(kK1K2.data(), 16, c.data.data(),
                                   static_cast<uint16_t>(c.data.size()), mac),
              0);
    EXPECT_EQ(zel_test_to_hex(mac, 8), c.mac) << c.data.size() << " bytes";
  }
}

// The K1 and K2 of the name are the CMAC subkeys, not the constants kK1 and kK2. Triple DES with
// three equal keys reduces to single DES, because the middle step undoes the first, so OpenSSL's
// values apply here.
TEST(SoftwareMac, CmacWithSingleDesPadsWithK2AndTakesWholeBlocksWithK1) {
  // OpenSSL's CMAC over DES-EDE3-CBC under K1 K1 K1.
  const struct {
    // Lengths 0, 8, 23 and 24. The first and third end in a partial block, which is padded with 80
    // and zeros and uses K2; the others end on a block boundary and use K1.
    std::string message;
    const char* mac;
  } cases[] = {
      {"", "86F79C13FD306E67"},
      {"Now is t", "EB28D4AE112D5A24"},
      {"Now is the time for all", "49E5FE209892A269"},
      {"Now is the time for all ", "A96DB53D7D11648D"},
  };
  for (const auto& c : cases) {
    // Zeroed for each message, so no earlier MAC is handed to the next call.
    uint8_t in_out[8] = {};
    const Bytes message = text(c.message);
    zel_enc_get_CBC_mac(kK1.data(), 8, message.data(), static_cast<uint16_t>(message.size()),
                        in_out);
    EXPECT_EQ(zel_test_to_hex(in_out, 8), c.mac) << '"' << c.message << '"';
  }
}

class MacStore : public SoftwareStoreTest {
 protected:
  // Puts the key in the database in clear, as the store keeps it after a logon; no master key is
  // involved.
  static void store(const char* section, const char* name, const Bytes& key) {
    ASSERT_EQ(zel_config_set_binary(section, name, key.data(), static_cast<uint32_t>(key.size())),
              0);
  }

  // zel_enc_MACEx under the key type; its answer and the MAC.
  static std::pair<ResultCode, std::string> mac(int32_t key_type, const Bytes& data,
                                                const uint8_t* icv = nullptr) {
    // The key type is state of the key module, so it stays set after this call until the next one
    // changes it. The output starts as AA bytes, which means the zeros expected on a refusal must
    // have been written by the code.
    zel_enc_set_key_type(key_type);
    uint8_t out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const ResultCode result = zel_enc_MACEx(data.data(), static_cast<uint16_t>(data.size()), out,
                                            nullptr, 0, icv, 0);
    return {result, zel_test_to_hex(out, 8)};
  }
};

TEST_F(MacStore, TheKeyTypeChoosesTheSectionTheKeyAndTheAlgorithm) {
  // Types 0 and 2 read "default-keys", 1 and 3 "keymanagement"; 2 and 3 take the "cm" names. For
  // types 0 and 1 the key length decides between X9.9 and X9.19: the next test stores 8 bytes for
  // type 1 and gets X9.9.
  store("default-keys", "mac key", kK1);                 // type 0: X9.9
  store("keymanagement", "mac key", kK1K2);              // type 1: X9.19
  store("default-keys", "mac key cm", kK1K2);            // type 2: triple-DES CBC-MAC
  store("keymanagement", "mac key cm", kK1K2);           // type 3
  store("keymanagement", "icv key cm", hex("0102030405060708"));   // never used
  using Result = std::pair<ResultCode, std::string>;
  EXPECT_EQ(mac(0, kFips113), Result(0, "F1D30F6849312CA4"));
  EXPECT_EQ(mac(1, kNow), Result(0, "A1C72E74EA3FA9B6"));
  EXPECT_EQ(mac(2, kNow), Result(0, "93462A6DB9B4A4D1"));
  EXPECT_EQ(mac(3, kNow), Result(0, "93462A6DB9B4A4D1"));
  const Bytes icv = hex("0102030405060708");
  // The middleware MAC ignores the caller's ICV as well as the stored one. With empty data either
  // would come out unchanged as the result, so the zeros on the next line rule out the stored one
  // too.
  EXPECT_EQ(mac(3, kNow, icv.data()), Result(0, "93462A6DB9B4A4D1"));
  EXPECT_EQ(mac(3, {}), Result(0, "0000000000000000"));
}

TEST_F(MacStore, TheStoredIcvIsUsedUnlessTheCallerGivesOneAndAMissingOneIsZeros) {
  store("keymanagement", "mac key", kK1);
  using Result = std::pair<ResultCode, std::string>;
  EXPECT_EQ(mac(1, kFips113), Result(0, "F1D30F6849312CA4"));
  // Stored after the first MAC on purpose: the same key type works before with zeros as its ICV
  // and picks up this value from then on.
  store("keymanagement", "icv key", hex("0102030405060708"));
  EXPECT_EQ(mac(1, kNow), Result(0, "BFADFE067DB20E85"));
  EXPECT_EQ(mac(1, {}), Result(0, "0102030405060708"));
  // A vector of zeros is not the same as no vector: it overrides the stored ICV, where a null
  // pointer would bring that ICV back.
  const Bytes zeros(8, 0);
  EXPECT_EQ(mac(1, {}, zeros.data()), Result(0, "0000000000000000"));
}

TEST_F(MacStore, AMissingMacKeyIsRefusedNotComputedUnderZeros) {
  store("keymanagement", "mac key", kK1);
  using Result = std::pair<ResultCode, std::string>;
  // Key type 1 is the one with a key here, so the others also show that there is no falling back
  // to another set's key. The zeroed output keeps a caller that ignores the 204 from sending stale
  // bytes.
  for (int32_t key_type : {0, 2, 3}) {
    EXPECT_EQ(mac(key_type, kNow), Result(204, "0000000000000000")) << "key type " << key_type;
  }
  // An entry of length 0 must count as missing, just as an absent one does.
  ASSERT_EQ(zel_config_set_binary("keymanagement", "mac key", nullptr, 0), 0);
  EXPECT_EQ(mac(1, kNow), Result(204, "0000000000000000"));
}

TEST_F(MacStore, DukptWhichThisBuildLacksIsRefused) {
  store("keymanagement", "mac key", kK1);
  // The usable MAC key stored above and the DUKPT key in the deployment data must both be left
  // alone: once this setting is on, the answer is 204 for either flag.
  ASSERT_EQ(zel_config_set_number("configuration", "kmsdukpte", 1), 0);
  write_data_file("deployment.conf", "[keys]\ndukpt-mac-key = C3E91B57A04D2F86B1D5937E0A6C48F2\n");
  for (uint8_t flag : {0, 1}) {
    uint8_t out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const uint8_t ksn[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(zel_enc_MAC(kNow.data(), 24, out, ksn, flag), 204) << "flag " << int(flag);
    EXPECT_EQ(zel_test_to_hex(out, 8), "0000000000000000");
  }
}

// The device store: the PED holds master M and the working MAC keys sent
// enciphered under it.
class DeviceMac : public MacStore {
 protected:
  // The master goes to index 0 for the financial set and to index 10 for the middleware set, after
  // sim_reset(), so that the PED starts with these two keys.
  void SetUp() override {
    MacStore::SetUp();
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
    sim_reset();
    const Bytes master = hex("00112233445566778899AABBCCDDEEFF");
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, master.data()),
              0);
    ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 10, 16, master.data()),
              0);
  }
  // K1 K2 (or K1 K1) enciphered under M with two-key triple DES.
  static void write_mac_key(int index, bool doubled) {
    // The halves are enciphered independently, so both strings start with the same block for K1.
    // Repeating it gives the key K1 K1; the other string ends in the block for K2.
    const Bytes sent = hex(doubled ? "4CD648347C7C41F14CD648347C7C41F1"
                                   : "4CD648347C7C41F1691C586546C2CBE1");
    ASSERT_EQ(ped_write_mac_key(index >= 10 ? 10 : 0, index, 16, sent.data()), 0);
  }
};

TEST_F(DeviceMac, ChunksOf1024BytesChainThroughTheFirstBlockOfTheNext) {
  write_mac_key(3, false);
  write_mac_key(13, false);
  using Result = std::pair<ResultCode, std::string>;
  // X9.19 of the first 1024 bytes XORed into bytes 1024-1031, then X9.19 of
  // the 476 left; the middleware set the same with the triple-DES CBC-MAC.
  EXPECT_EQ(mac(1, long_data()), Result(0, "766E3E71E9C674BB"));
  EXPECT_EQ(mac(3, long_data()), Result(0, "AD75907176134059"));
  EXPECT_EQ(mac(1, kNow), Result(0, "A1C72E74EA3FA9B6"));
}

TEST_F(DeviceMac, ADoubledKeyGivesTheSoftwareStoresX99AndARefusalIs204) {
  // With equal halves the closing decipher and encipher of X9.19 cancel each other, which leaves
  // X9.9. A single-length key can therefore be held doubled on the PED and still agree with the
  // software store.
  write_mac_key(3, true);
  using Result = std::pair<ResultCode, std::string>;
  EXPECT_EQ(mac(1, kFips113), Result(0, "F1D30F6849312CA4"));
  sim_ped_set_answer("ped_get_mac", PED_ERR_REFUSED);
  EXPECT_EQ(mac(1, kFips113), Result(204, "0000000000000000"));
  sim_ped_set_answer("ped_get_mac", 0);
  // The mask has one bit for each index, so this deletes key 3 alone. The PED answers normally
  // again by then, and the 204 that follows comes from the missing key.
  ASSERT_EQ(ped_clear_user_keys(1u << 3, 0), 0);
  EXPECT_EQ(mac(1, kFips113).first, 204);
}

}  // namespace
