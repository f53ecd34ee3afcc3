/*
 * Checks the SHA-1 of a memory buffer and of a file's leading bytes against known digests,
 * compared as upper-case hex text. The file tests write their data file first and then pass its
 * name and a byte count, with the buffer hash as the reference for a partial read.
 */
#include "security/encrypt.h"

#include <gtest/gtest.h>

#include <string>

#include "support/zel_test.h"

namespace {

std::string hex(const uint8_t* digest) { return zel_test_to_hex(digest, ZEL_SHA1_SIZE); }

TEST(Sha1, KnownDigests) {
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
  };
  for (const auto& c : cases) {
    uint8_t digest[ZEL_SHA1_SIZE] = {};
    EXPECT_EQ(zel_enc_SHA1(reinterpret_cast<const uint8_t*>(c.data.data()),
                           static_cast<uint16_t>(c.data.size()), digest),
              0);
    EXPECT_EQ(hex(digest), c.digest);
  }
}

using FileSha1 = ZelTest;

TEST_F(FileSha1, HashesTheFileInChunks) {
  // One million 'a' is the long standard vector.
  write_data_file("big.bin", std::string(1000000, 'a'));
  uint8_t digest[ZEL_SHA1_SIZE] = {};
  EXPECT_EQ(zel_enc_file_sha1("big.bin", 1000000, digest), 0);
  EXPECT_EQ(hex(digest), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
  // A count below the file's size hashes just that many leading bytes, so the result must equal
  // the digest of "aaa".
  EXPECT_EQ(zel_enc_file_sha1("big.bin", 3, digest), 0);
  uint8_t expected[ZEL_SHA1_SIZE] = {};
  zel_enc_SHA1(reinterpret_cast<const uint8_t*>("aaa"), 3, expected);
  EXPECT_EQ(hex(digest), hex(expected));
}

TEST_F(FileSha1, CountBeyondTheFileHashesTheWholeFileAndAnswers94) {
  write_data_file("abc.txt", "abc");
  uint8_t digest[ZEL_SHA1_SIZE] = {};
  EXPECT_EQ(zel_enc_file_sha1("abc.txt", 5000, digest), 94);
  EXPECT_EQ(hex(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // The 7 marks the buffer, so that a failed open can be seen to leave the digest bytes alone.
  uint8_t untouched[ZEL_SHA1_SIZE] = {7};
  EXPECT_EQ(zel_enc_file_sha1("missing", 10, untouched), 91);
  EXPECT_EQ(untouched[0], 7);
}

}  // namespace
