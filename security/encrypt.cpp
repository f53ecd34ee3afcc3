// Software ciphers and digests of the key module.
#include "security/encrypt.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/debug.h"
#include "core/digest.h"
#include "core/file.h"
#include "security/keys.h"
#include "security/kms.h"
#include "storage/config.h"

namespace {

// Verhoeff's tables: the dihedral group D5's multiplication, the position
// permutation and the inverse.
constexpr uint8_t kVerhoeffD[10][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
};
// The row is the digit's position from the right modulo 8, so the pattern repeats after eight
// digits. Row 0 leaves the digit as it is.
constexpr uint8_t kVerhoeffP[8][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
    {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
    {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8},
};
// For each c, kVerhoeffD[c][kVerhoeffInverse[c]] is 0: 1 pairs with 4, 2 pairs with 3, and the
// others are their own inverses. Appending that digit therefore brings a later check to 0.
constexpr uint8_t kVerhoeffInverse[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

// The walk from the right end; shift 1 computes a check digit, 0 checks.
uint8_t verhoeff_walk(const char* digits, size_t shift) {
  // A null pointer is walked like an empty string and gives 0, which the check then accepts as
  // valid.
  const size_t length = digits == nullptr ? 0 : std::strlen(digits);
  uint8_t c = 0;
  for (size_t i = 0; i < length; ++i) {
    const char digit = digits[length - 1 - i];
    // A character that is not a digit counts as 0 but still takes up a position, so it changes the
    // permutation row of the digits to its left.
    const uint8_t value = digit >= '0' && digit <= '9' ? static_cast<uint8_t>(digit - '0') : 0;
    // For "236" with shift 1, digit 6 permutes to 3 and c becomes 3, digit 3 permutes to 3 and c
    // becomes 1, digit 2 permutes to 1 and c becomes 2. The inverse of 2 is 3, so the full number
    // is "2363", which walks to 0 with shift 0.
    c = kVerhoeffD[c][kVerhoeffP[(i + shift) % 8][value]];
  }
  return c;
}

// Rounds down to a multiple of 8, so 20 gives 16 and 7 gives 0. The CBC wrappers need this because
// the chain step would otherwise pad a partial block with zeros and write it as a whole one.
uint16_t whole_blocks(uint16_t length) {
  return static_cast<uint16_t>(length / ZEL_DES_BLOCK * ZEL_DES_BLOCK);
}

}  // namespace

// The setting is looked up on each call, so the same call may go to the device or to software as
// the configuration changes. On the device path the key argument is dropped and the slot follows
// the current key type.
ResultCode zel_enc_DES(uint8_t direction, const uint8_t* key, uint8_t key_length,
                       const uint8_t* input, uint16_t length, uint8_t* output) {
  if (zel_enc_kms_enabled()) {
    const uint16_t index = zel_kms_set_index(zel_enc_key_set_in_force(), ZEL_KMS_INDEX_DATA_WORKING);
    return zel_kms_DES(direction, key_length, input, length, output, nullptr, index);
  }
  return zel_hw_encrypt_DES(direction, key, key_length, input, length, output);
}

ResultCode zel_enc_tripleDES(uint8_t direction, const uint8_t* key1, const uint8_t* key2,
                             const uint8_t* key3, uint8_t key_length, const uint8_t* input,
                             uint16_t length, uint8_t* output) {
  zel_hw_encrypt_DES(direction, key1, key_length, input, length, output);
  if (direction != ZEL_DES_DECIPHER && direction != ZEL_DES_ENCIPHER) return ZEL_GENERIC_FAILURE;
  const uint8_t opposite = direction == ZEL_DES_ENCIPHER ? ZEL_DES_DECIPHER : ZEL_DES_ENCIPHER;
  // One block is enough whatever length says, because the DES step reads and writes exactly 8
  // bytes and ignores its length argument.
  uint8_t scratch[ZEL_DES_BLOCK];
  zel_hw_encrypt_DES(opposite, key2, key_length, output, length, scratch);
  zel_hw_encrypt_DES(direction, key3, key_length, scratch, length, output);
  OPENSSL_cleanse(scratch, sizeof scratch);
  return ZEL_OK;
}

// The direction is mapped here because the chain step treats any non-zero value as encipher, while
// this call deciphers for anything but 1. The local chain starts at zero, so separate calls are
// not linked.
void zel_enc_DES_CBC(uint8_t direction, const uint8_t* key, uint8_t,
                     const uint8_t* input, uint16_t length, uint8_t* output) {
  uint8_t chain[ZEL_DES_BLOCK] = {};
  zel_hw_encrypt_DES_CBC_chain(direction == 1 ? ZEL_DES_ENCIPHER : ZEL_DES_DECIPHER, key, input,
                               whole_blocks(length), output, chain);
  OPENSSL_cleanse(chain, sizeof chain);
}

// The chain step updates the caller's vector in place. To split a message over several calls, pass
// the same vector again and cut the data at multiples of 8, since the tail of a partial block is
// dropped.
void CTOS_DES_CBC_IV(uint8_t direction, const uint8_t* key, uint8_t, const uint8_t* input,
                     uint16_t length, uint8_t* output, uint8_t vector[ZEL_DES_BLOCK]) {
  zel_hw_encrypt_DES_CBC_chain(direction == 1 ? ZEL_DES_ENCIPHER : ZEL_DES_DECIPHER, key, input,
                               whole_blocks(length), output, vector);
}

// The step functions log a libtomcrypt failure and return nothing, so the ZEL_OK here does not
// report one.
ResultCode zel_enc_SHA1(const uint8_t* data, uint16_t length, uint8_t digest[ZEL_SHA1_SIZE]) {
  hash_state state;
  zel_hw_encrypt_SHA1Init(&state);
  zel_hw_encrypt_SHA1Update(&state, data, length);
  zel_hw_encrypt_SHA1Final(digest, &state);
  return ZEL_OK;
}

ResultCode zel_enc_file_sha1(const char* name, uint32_t count, uint8_t digest[ZEL_SHA1_SIZE]) {
  return zel_digest_file_sha1(name, count, digest);
}

ResultCode zel_enc_data_crypt(uint8_t direction, const uint8_t* input, uint16_t length,
                              uint8_t* output, size_t output_size) {
  if (input == nullptr || output == nullptr) return ZEL_FAILURE;
  // The setting is read once so that the DUKPT test and the choice of store below agree with each
  // other.
  const bool kms = zel_enc_kms_enabled();
  if (kms && zel_enc_dukpt_enabled()) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No DUKPT data enciphering in this build");
    return ZEL_KMS_DES_REFUSED;
  }
  if (kms) {
    // The device path asks for room for the length as given, without rounding it up as the
    // software CBC path does.
    if (output_size < length) return ZEL_FAILURE;
    const uint16_t index =
        zel_kms_set_index(zel_enc_key_set_in_force(), ZEL_KMS_INDEX_DATA_WORKING);
    return zel_kms_DES(direction, 8, input, length, output, nullptr, index);
  }
  // The atomic is copied once, so the key name and the cipher mode chosen below belong to the same
  // key type even if another thread changes it meanwhile.
  const int32_t key_type = g_enc_current_key_type;
  const bool middleware = key_type == ZEL_KEY_TYPE_CM_DEFAULT || key_type == ZEL_KEY_TYPE_CM_WORKING;
  uint8_t key[ZEL_KEY_SIZE] = {};
  uint32_t key_length = 0;
  // These names must match what store_name in the key store builds for the PIN slot. A failed read
  // forces the length to 0, so one test below covers both a missing and an empty entry.
  if (zel_config_get_binary("keymanagement", middleware ? "pin key cm" : "pin key", key,
                            sizeof key, &key_length) != ZEL_OK) {
    key_length = 0;
  }
  // This value stands when no branch below runs a cipher, which covers a missing key and an input
  // or output under 8 bytes. The single exit also ensures the key is wiped.
  ResultCode result = ZEL_FAILURE;
  if (key_length == 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No data key in the key store");
  } else if (middleware) {
    const uint8_t vector[ZEL_DES_BLOCK] = {};
    // The callee checks the output size against the rounded length: 12 input bytes need 16 output
    // bytes, otherwise it answers ZEL_FAILURE.
    result = zel_hw_encrypt_DES_CBC(direction, key, static_cast<uint8_t>(key_length), vector,
                                    input, length, output, output_size);
  } else if (length >= ZEL_DES_BLOCK && output_size >= ZEL_DES_BLOCK) {
    result = zel_hw_encrypt_DES(direction, key, static_cast<uint8_t>(key_length), input,
                                ZEL_DES_BLOCK, output);
  }
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

// The result has the K1 K2 K1 layout of two-key triple DES, with K1 repeated in bytes 16 to 23.
void zel_enc_DESFire_generate_key(uint32_t, const uint8_t key[16], uint8_t out[24]) {
  std::memcpy(out, key, 16);
  std::memcpy(out + 16, key, ZEL_DES_BLOCK);
}

void zel_enc_DESFire_CBC(uint8_t direction, const uint8_t* key, uint8_t, const uint8_t* input,
                         uint16_t length, uint8_t* output) {
  uint8_t chain[ZEL_DES_BLOCK] = {};
  uint8_t block[ZEL_DES_BLOCK];
  // A length of 20 handles the blocks at 0 and 8 and stops at 16, because 16 + 8 is beyond the
  // end.
  for (size_t at = 0; at + ZEL_DES_BLOCK <= length; at += ZEL_DES_BLOCK) {
    // The copy keeps the input block available after the output has been written, so input and
    // output may be the same buffer.
    std::memcpy(block, input + at, sizeof block);
    if (direction == 1) {
      zel_hw_encrypt_DES(ZEL_DES_ENCIPHER, key, ZEL_DES_BLOCK, block, ZEL_DES_BLOCK, output + at);
      for (size_t i = 0; i < ZEL_DES_BLOCK; ++i) output[at + i] ^= chain[i];
      // Both directions chain on the clear block. Enciphering gives C = E(P) XOR chain, so
      // deciphering finds P = D(C XOR chain), and the two sides stay in step only while both carry
      // P forward.
      std::memcpy(chain, block, sizeof chain);
    } else {
      for (size_t i = 0; i < ZEL_DES_BLOCK; ++i) block[i] ^= chain[i];
      zel_hw_encrypt_DES(ZEL_DES_DECIPHER, key, ZEL_DES_BLOCK, block, ZEL_DES_BLOCK, output + at);
      std::memcpy(chain, output + at, sizeof chain);
    }
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(chain, sizeof chain);
}

// The walk uses shift 1 because the check digit, not yet present, will occupy position 0. A null
// result pointer is accepted and nothing is stored.
ResultCode zel_enc_get_verhoeff(const char* digits, int32_t* check_digit) {
  if (check_digit != nullptr) *check_digit = kVerhoeffInverse[verhoeff_walk(digits, 1)];
  return ZEL_OK;
}

// The check digit is part of the string here, so positions start at 0. A right number brings the
// walk to the group's identity, 0.
ResultCode zel_enc_check_verhoeff(const char* digits) {
  return verhoeff_walk(digits, 0) == 0 ? ZEL_OK : ZEL_FAILURE;
}
