// Software DES, triple DES and the DES-CBC variants against published
// vectors, each deciphered back, and the edge cases of the three CBC forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/encrypt.h"
#include "security/hw_encrypt.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& digits) { return zel_test_hex(digits); }

Bytes text(const std::string& ascii) { return Bytes(ascii.begin(), ascii.end()); }

const Bytes kFipsKey = hex("0123456789ABCDEF");
const Bytes kFipsText = text("Now is the time for all ");

// DES in ECB, one block at a time, through the device-or-software entry with
// the software store configured.
Bytes des_ecb(uint8_t direction, const Bytes& key, const Bytes& input) {
  Bytes out(input.size());
  // Each call is given eight bytes, so the input must be a whole number of blocks; a shorter tail
  // would be read past its end.
  for (size_t at = 0; at < input.size(); at += 8) {
    EXPECT_EQ(zel_enc_DES(direction, key.data(), static_cast<uint8_t>(key.size()),
                          input.data() + at, 8, out.data() + at),
              0);
  }
  return out;
}

class SoftwareDes : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // With "kmse" at 0 the DES entry works in software under the key it is handed, so the
    // published vectors apply.
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  }
};

TEST_F(SoftwareDes, EcbMatchesThePublishedVectorsAndDeciphersBack) {
  const struct {
    Bytes key, clear, cipher;
  } cases[] = {
      // FIPS 81, ECB example.
      {kFipsKey, kFipsText, hex("3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53")},
      // SP 800-17, variable plaintext, first row.
      {hex("0101010101010101"), hex("8000000000000000"), hex("95F8A5E5DD31D900")},
      // A 16-byte key enciphers under its first 8 bytes only.
      {hex("0101010101010101FFFFFFFFFFFFFFFF"), hex("8000000000000000"), hex("95F8A5E5DD31D900")},
  };
  // The key's full size is passed on, so the 16-byte case really offers the FF half and shows that
  // it changes nothing in either direction.
  for (const auto& c : cases) {
    EXPECT_EQ(des_ecb(ZEL_DES_ENCIPHER, c.key, c.clear), c.cipher);
    EXPECT_EQ(des_ecb(ZEL_DES_DECIPHER, c.key, c.cipher), c.clear);
  }
}

TEST(TripleDes, EncipherIsEdeAndDecipherTakesTheKeysInTheGivenOrder) {
  // SP 800-67's example, one block at a time.
  const Bytes k1 = hex("0123456789ABCDEF"), k2 = hex("23456789ABCDEF01"),
              k3 = hex("456789ABCDEF0123");
  // The odd spelling "qufck" belongs to the published example; correcting it would change the
  // cipher text.
  const Bytes clear = text("The qufck brown fox jump");
  const Bytes cipher = hex("A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
  Bytes out(clear.size());
  for (size_t at = 0; at < clear.size(); at += 8) {
    ASSERT_EQ(zel_enc_tripleDES(ZEL_DES_ENCIPHER, k1.data(), k2.data(), k3.data(), 8,
                                clear.data() + at, 8, out.data() + at),
              0);
  }
  EXPECT_EQ(out, cipher);
  // Decipher applies D(key 1) first: the inverse needs the keys reversed,
  // and with key 1 = key 3 (the system's only use) the same order works.
  for (size_t at = 0; at < cipher.size(); at += 8) {
    // Enciphering ran E(k1), D(k2), E(k3), so undoing it takes D(k3), E(k2), D(k1), and k3 is
    // handed over as the first key.
    ASSERT_EQ(zel_enc_tripleDES(ZEL_DES_DECIPHER, k3.data(), k2.data(), k1.data(), 8,
                                cipher.data() + at, 8, out.data() + at),
              0);
  }
  EXPECT_EQ(out, clear);
  const Bytes twoKey = hex("0123456789ABCDEF"), other = hex("FEDCBA9876543210");
  const Bytes block = hex("0123456789ABCDEF");
  Bytes once(8), back(8);
  zel_enc_tripleDES(ZEL_DES_ENCIPHER, twoKey.data(), other.data(), twoKey.data(), 8, block.data(),
                    8, once.data());
  EXPECT_EQ(once, hex("1A4D672DCA6CB335"));
  // The first and third keys are equal here, so the reversed order is the same order and the
  // arguments stay as they were for enciphering.
  zel_enc_tripleDES(ZEL_DES_DECIPHER, twoKey.data(), other.data(), twoKey.data(), 8, once.data(),
                    8, back.data());
  EXPECT_EQ(back, block);
}

TEST(TripleDes, ABadDirectionAnswers257AfterTheFirstStep) {
  const Bytes k1 = hex("0101010101010101"), k2 = hex("0123456789ABCDEF");
  const Bytes block = hex("8000000000000000");
  Bytes out(8);
  EXPECT_EQ(zel_enc_tripleDES(5, k1.data(), k2.data(), k1.data(), 8, block.data(), 8, out.data()),
            257);
  // The output holds the block enciphered under key 1 alone, so after a 257 it is neither the old
  // content nor a usable result.
  EXPECT_EQ(out, hex("95F8A5E5DD31D900"));
}

TEST(DesCbc, MatchesThePublishedVectorAndDeciphersBack) {
  // FIPS 81, CBC example.
  const Bytes vector = hex("1234567890ABCDEF");
  const Bytes cipher = hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
  Bytes out(24), back(24);
  EXPECT_EQ(zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, kFipsKey.data(), 8, vector.data(),
                                   kFipsText.data(), 24, out.data(), out.size()),
            0);
  // The vector is mixed into the first block, which is why it differs from the 3FA40E8A984D4815
  // that ECB gives for the same text and key.
  EXPECT_EQ(out, cipher);
  EXPECT_EQ(zel_hw_encrypt_DES_CBC(ZEL_DES_DECIPHER, kFipsKey.data(), 8, vector.data(),
                                   out.data(), 24, back.data(), back.size()),
            0);
  EXPECT_EQ(back, kFipsText);
  EXPECT_EQ(vector, hex("1234567890ABCDEF")) << "the caller's vector is read only";
  // In place, as the key update deciphers.
  Bytes same = cipher;
  // Input and output are one buffer. Deciphering needs each cipher block again for the block after
  // it, so it must be kept before the clear text overwrites it.
  zel_hw_encrypt_DES_CBC(ZEL_DES_DECIPHER, kFipsKey.data(), 8, vector.data(), same.data(), 24,
                         same.data(), same.size());
  EXPECT_EQ(same, kFipsText);
}

TEST(DesCbc, ThePartialLastBlockIsCompletedWithZerosAndWrittenWhole) {
  const Bytes zero(8, 0);
  // One block under a zero vector is one DES block.
  Bytes one(8);
  zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, kFipsKey.data(), 8, zero.data(), kFipsText.data(), 8,
                         one.data(), one.size());
  EXPECT_EQ(one, hex("3FA40E8A984D4815"));
  // 13 bytes give 16, and decipher to the 13 and three zeros.
  const Bytes input(kFipsText.begin(), kFipsText.begin() + 13);
  // The buffer has one byte more than the call is told about, as a guard: 13 bytes round up to 16,
  // and byte 17 must stay 0xEE.
  Bytes out(17, 0xEE), back(16);
  EXPECT_EQ(zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, kFipsKey.data(), 8, zero.data(), input.data(),
                                   13, out.data(), 16),
            0);
  EXPECT_EQ(out[16], 0xEE);
  Bytes padded = input;
  padded.resize(16, 0);
  Bytes expected(16);
  zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, kFipsKey.data(), 8, zero.data(), padded.data(), 16,
                         expected.data(), expected.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), expected);
  // The true length is not stored in the cipher text. Deciphering returns all 16 bytes, and the
  // caller has to remember that only 13 of them were data.
  zel_hw_encrypt_DES_CBC(ZEL_DES_DECIPHER, kFipsKey.data(), 8, zero.data(), out.data(), 16,
                         back.data(), back.size());
  EXPECT_EQ(back, padded);
}

TEST(DesCbc, AShortOutputOrABadDirectionWritesNothing) {
  const Bytes zero(8, 0);
  Bytes out(16, 0xEE);
  // Nine bytes need two blocks, so 15 bytes of room are one too few. The size is checked before
  // anything is written, so the first block is missing too.
  EXPECT_EQ(zel_hw_encrypt_DES_CBC(ZEL_DES_ENCIPHER, kFipsKey.data(), 8, zero.data(),
                                   kFipsText.data(), 9, out.data(), 15),
            2);
  EXPECT_EQ(out, Bytes(16, 0xEE));
  // An unknown direction answers 0 here, while triple DES answers 257, so the code alone does not
  // tell that output was written.
  EXPECT_EQ(zel_hw_encrypt_DES_CBC(2, kFipsKey.data(), 8, zero.data(), kFipsText.data(), 16,
                                   out.data(), out.size()),
            0);
  EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(DesCbc, TheZeroVectorFormTakesWholeBlocksOnly) {
  Bytes out(12, 0xEE);
  // Only one whole block fits in 12 bytes; the remaining four are neither enciphered nor
  // completed, and their places in the output stay as they were.
  zel_enc_DES_CBC(1, kFipsKey.data(), 8, kFipsText.data(), 12, out.data());
  EXPECT_EQ(out, hex("3FA40E8A984D4815EEEEEEEE"));
  Bytes back(8);
  zel_enc_DES_CBC(0, kFipsKey.data(), 8, out.data(), 8, back.data());
  EXPECT_EQ(back, Bytes(kFipsText.begin(), kFipsText.begin() + 8));
  // Any direction other than 1 deciphers.
  zel_enc_DES_CBC(7, kFipsKey.data(), 8, out.data(), 8, back.data());
  EXPECT_EQ(back, Bytes(kFipsText.begin(), kFipsText.begin() + 8));
}

TEST(DesCbc, TheCallersVectorCarriesTheChainFromCallToCall) {
  Bytes vector = hex("1234567890ABCDEF");
  Bytes out(24);
  // On return the vector holds the last cipher block, ready to be passed to the next call.
  CTOS_DES_CBC_IV(1, kFipsKey.data(), 8, kFipsText.data(), 8, out.data(), vector.data());
  EXPECT_EQ(vector, hex("E5C7CDDE872BF27C"));
  // Of these 12 bytes one block is processed and four are left out. To continue a text over
  // several calls, each piece but the last must therefore be a whole number of blocks.
  CTOS_DES_CBC_IV(1, kFipsKey.data(), 8, kFipsText.data() + 8, 12, out.data() + 8, vector.data());
  // The two calls together give the first 16 bytes of the one-pass CBC example, so splitting the
  // text did not break the chain.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), hex("E5C7CDDE872BF27C43E934008C389C0F"));
  EXPECT_EQ(vector, hex("43E934008C389C0F")) << "a partial block is not part of the chain";
  Bytes back(16);
  // Deciphering starts from a fresh copy of the first vector, as the one used above has already
  // moved on.
  Bytes start = hex("1234567890ABCDEF");
  CTOS_DES_CBC_IV(0, kFipsKey.data(), 8, out.data(), 16, back.data(), start.data());
  EXPECT_EQ(back, Bytes(kFipsText.begin(), kFipsText.begin() + 16));
  // Deciphering also leaves the last cipher block in the vector, not the last clear one, so both
  // directions can be continued in the same way.
  EXPECT_EQ(start, hex("43E934008C389C0F"));
}

TEST(Aes, IsAnEmptyEntry) {
  const Bytes key(16, 1), input(16, 2);
  Bytes out(16, 0xEE);
  EXPECT_EQ(zel_hw_encrypt_AES(1, key.data(), input.data(), 16, out.data()), 0);
  EXPECT_EQ(out, Bytes(16, 0xEE));
}

}  // namespace
