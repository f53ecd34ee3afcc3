// Data enciphering with the key set in force in both stores, the
// contactless card scheme's key and chaining, and the Verhoeff check digit
// against published examples. DES results were worked out with OpenSSL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ped.h"
#include "platform/sim.h"
#include "security/crypto_check.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "security/software_store.h"
#include "support/zel_test.h"

namespace {


// K1 is also the first half of K1 K2. This is why both key sets below give the same first cipher
// block, 3FA40E8A984D4815, which is single DES under K1.
const Bytes kK1 = hex("0123456789ABCDEF");
const Bytes kK1K2 = hex("0123456789ABCDEFFEDCBA9876543210");

class DataCrypt : public SoftwareStoreTest {
 protected:
  // The answer and the output, which starts as 0xEE bytes.
  static std::pair<ResultCode, std::string> crypt(uint8_t direction, const Bytes& input,
                                                  size_t output_size) {
    // Bytes the call leaves alone show as EE in the returned hex, so one comparison covers the
    // result code, the output and how far the writing went.
    Bytes out(output_size, 0xEE);
    const ResultCode result = zel_enc_data_crypt(direction, input.data(),
                                                 static_cast<uint16_t>(input.size()), out.data(),
                                                 out.size());
    return {result, zel_test_to_hex(out.data(), out.size())};
  }
};

using Result = std::pair<ResultCode, std::string>;

TEST_F(DataCrypt, TheFinancialSetTakesOneBlockTheMiddlewareSetChainsOverTheWhole) {
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", kK1.data(), 8), 0);
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key cm", kK1K2.data(), 16), 0);
  for (int32_t key_type : {0, 1}) {
    zel_enc_set_key_type(key_type);
    // Sixteen bytes go in but only the first eight are enciphered, and the answer is still 0. A
    // caller with more than one block must loop over them itself.
    EXPECT_EQ(crypt(1, text("Now is the time "), 16),
              Result(0, "3FA40E8A984D4815EEEEEEEEEEEEEEEE"));
    EXPECT_EQ(crypt(0, hex("3FA40E8A984D4815"), 8), Result(0, "4E6F772069732074"));
  }
  for (int32_t key_type : {2, 3}) {
    zel_enc_set_key_type(key_type);
    EXPECT_EQ(crypt(1, text("Now is the time for all "), 24),
              Result(0, "3FA40E8A984D48150B2E73F88DC5856A70A30640CC76DD8B"));
    // A partial last block is completed with zeros and written whole.
    EXPECT_EQ(crypt(1, text("Now is the time for al"), 24),
              Result(0, "3FA40E8A984D48150B2E73F88DC5856AA8239A04DC930039"));
    EXPECT_EQ(crypt(0, hex("3FA40E8A984D48150B2E73F88DC5856A"), 16),
              Result(0, "4E6F77206973207468652074696D6520"));
  }
}

TEST_F(DataCrypt, AMissingKeyAShortBufferAndDukptAreRefusedWithTheOutputUntouched) {
  // Eight untouched 0xEE bytes read as sixteen E characters in hex.
  const std::string untouched(16, 'E');
  zel_enc_set_key_type(1);
  EXPECT_EQ(crypt(1, text("Now is t"), 8), Result(2, std::string(16, 'E')));
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", kK1.data(), 8), 0);
  // Six bytes do not fill the one block this set takes, and they are refused rather than completed
  // with zeros as the middleware set would do.
  EXPECT_EQ(crypt(1, text("Now is"), 8).first, 2);
  EXPECT_EQ(crypt(1, text("Now is t"), 4), Result(2, "EEEEEEEE"));
  zel_enc_set_key_type(3);
  ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key cm", kK1K2.data(), 16), 0);
  // Ten bytes are rounded up to sixteen, so eight bytes of room are too few, and not even the
  // first block is written.
  EXPECT_EQ(crypt(1, text("Now is the"), 8), Result(2, untouched));
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "kmsdukpte", 1), 0);
  EXPECT_EQ(crypt(0, text("Now is t"), 8), Result(205, untouched));
}

TEST_F(DataCrypt, TheDeviceDeciphersUnderTheWorkingDataKeyOfTheSetInForce) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  sim_reset();
  const Bytes master = hex("00112233445566778899AABBCCDDEEFF");
  // The master key has to be in the device first, because the working key that follows arrives
  // enciphered under it.
  ASSERT_EQ(ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, 0, 16, master.data()), 0);
  // K1 K2 sent enciphered under the master: the device keeps K1 K2.
  const Bytes sent = hex("4CD648347C7C41F1691C586546C2CBE1");
  ASSERT_EQ(ped_write_pin_key(0, 7, 16, sent.data()), 0);
  zel_enc_set_key_type(1);
  const Bytes stored = hex("1A4D672DCA6CB335E664964CB9C59AAF");
  // The device deciphers both blocks, each by itself, under K1 K2. The software store takes a
  // single block for the same key type.
  const Bytes expected = check_tdes(kK1K2, stored, false);
  EXPECT_EQ(crypt(0, stored, 16), Result(0, zel_test_to_hex(expected.data(), expected.size())));
  sim_ped_set_answer("ped_tdea", PED_ERR_REFUSED);
  EXPECT_EQ(crypt(0, stored, 16).first, 205);
  // The forced refusal is lifted here, so that the next 205 can come only from the missing key.
  sim_ped_set_answer("ped_tdea", 0);
  zel_enc_set_key_type(3);   // the middleware set's data key is not there
  EXPECT_EQ(crypt(0, stored, 16).first, 205);
}

TEST(DesFire, TheKeyRepeatsK1AndTheChainingRunsBothWays) {
  uint8_t key[24];
  zel_enc_DESFire_generate_key(0, kK1K2.data(), key);
  EXPECT_EQ(zel_test_to_hex(key, 24), "0123456789ABCDEFFEDCBA98765432100123456789ABCDEF");

  const Bytes input = text("Now is the time !!!");   // a partial block at the end
  Bytes out(input.size(), 0xEE);
  zel_enc_DESFire_CBC(1, kK1.data(), 8, input.data(), static_cast<uint16_t>(input.size()),
                      out.data());
  // Two whole blocks of the 19 bytes are enciphered and the last three stay EE. The chaining is
  // not plain CBC: the second block is the DES of "he time " combined by XOR with the clear block
  // before it, 6A271787AB8883F9 with "Now is t" giving 244860A7C2FBA38D.
  EXPECT_EQ(zel_test_to_hex(out.data(), out.size()),
            "3FA40E8A984D4815244860A7C2FBA38DEEEEEE");
  // Direction 0 runs over the same input and not over the output above, so this checks that
  // direction by itself and is no round trip.
  zel_enc_DESFire_CBC(0, kK1.data(), 8, input.data(), 16, out.data());
  EXPECT_EQ(zel_test_to_hex(out.data(), 16), "A416143D9243704C9FCA851F1E042B4A");
}

TEST(Verhoeff, CheckDigitsOfPublishedExamplesAndTheirChecks) {
  const struct {
    const char* digits;
    int32_t check;
  } cases[] = {{"", 0}, {"236", 3}, {"12345", 1}, {"142857", 0}, {"75872", 2},
               {"8473643095483728456789", 2}};
  for (const auto& c : cases) {
    // Starting from -1 keeps an unwritten check digit from passing as the valid 0.
    int32_t check = -1;
    EXPECT_EQ(zel_enc_get_verhoeff(c.digits, &check), 0);
    EXPECT_EQ(check, c.check) << c.digits;
    const std::string whole = std::string(c.digits) + static_cast<char>('0' + c.check);
    EXPECT_EQ(zel_enc_check_verhoeff(whole.c_str()), 0) << whole;
    // Adding 1 to 9 modulo 10 reaches each digit except the right one. For 236 with check digit 3,
    // 2363 passes and the other nine endings must be refused.
    for (int wrong = 1; wrong < 10; ++wrong) {
      const std::string bad = std::string(c.digits) + static_cast<char>('0' + (c.check + wrong) % 10);
      EXPECT_EQ(zel_enc_check_verhoeff(bad.c_str()), 2) << bad;
    }
  }
  // An empty text passes the check, so a caller that needs digits has to test for emptiness
  // itself.
  EXPECT_EQ(zel_enc_check_verhoeff(""), 0);
  EXPECT_EQ(zel_enc_check_verhoeff("2364"), 2);
  // A swap of neighbours is caught.
  EXPECT_EQ(zel_enc_check_verhoeff("3263"), 2);
}

}  // namespace
