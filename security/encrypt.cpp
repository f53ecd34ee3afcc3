// Software ciphers and digests of the key module.
#include "security/encrypt.h"

#include <openssl/crypto.h>

#include "core/debug.h"
#include "core/file.h"
#include "security/keys.h"
#include "security/kms.h"

namespace {

constexpr uint32_t kFileChunk = 1024;

uint16_t whole_blocks(uint16_t length) {
  return static_cast<uint16_t>(length / ZEL_DES_BLOCK * ZEL_DES_BLOCK);
}

}  // namespace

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
  uint8_t scratch[ZEL_DES_BLOCK];
  zel_hw_encrypt_DES(opposite, key2, key_length, output, length, scratch);
  zel_hw_encrypt_DES(direction, key3, key_length, scratch, length, output);
  OPENSSL_cleanse(scratch, sizeof scratch);
  return ZEL_OK;
}

void zel_enc_DES_CBC(uint8_t direction, const uint8_t* key, uint8_t,
                     const uint8_t* input, uint16_t length, uint8_t* output) {
  uint8_t chain[ZEL_DES_BLOCK] = {};
  zel_hw_encrypt_DES_CBC_chain(direction == 1 ? ZEL_DES_ENCIPHER : ZEL_DES_DECIPHER, key, input,
                               whole_blocks(length), output, chain);
  OPENSSL_cleanse(chain, sizeof chain);
}

void CTOS_DES_CBC_IV(uint8_t direction, const uint8_t* key, uint8_t, const uint8_t* input,
                     uint16_t length, uint8_t* output, uint8_t vector[ZEL_DES_BLOCK]) {
  zel_hw_encrypt_DES_CBC_chain(direction == 1 ? ZEL_DES_ENCIPHER : ZEL_DES_DECIPHER, key, input,
                               whole_blocks(length), output, vector);
}

ResultCode zel_enc_SHA1(const uint8_t* data, uint16_t length, uint8_t digest[ZEL_SHA1_SIZE]) {
  hash_state state;
  zel_hw_encrypt_SHA1Init(&state);
  zel_hw_encrypt_SHA1Update(&state, data, length);
  zel_hw_encrypt_SHA1Final(digest, &state);
  return ZEL_OK;
}

ResultCode zel_enc_file_sha1(const char* name, uint32_t count, uint8_t digest[ZEL_SHA1_SIZE]) {
  // A missing file is an ordinary answer here, not worth a log line.
  zel_debug_silent(1);
  ZelFile file = nullptr;
  const ResultCode opened = zel_file_open(name, 255, &file, 1);
  zel_debug_silent(0);
  if (opened != ZEL_OK) return opened;

  hash_state state;
  zel_hw_encrypt_SHA1Init(&state);
  ResultCode result = ZEL_OK;
  uint8_t chunk[kFileChunk];
  for (uint32_t hashed = 0; hashed < count;) {
    uint32_t want = count - hashed < kFileChunk ? count - hashed : kFileChunk;
    result = zel_file_read(file, chunk, &want);
    if (result != ZEL_OK || want == 0) break;
    zel_hw_encrypt_SHA1Update(&state, chunk, static_cast<uint16_t>(want));
    hashed += want;
  }
  zel_file_close(file);
  zel_hw_encrypt_SHA1Final(digest, &state);
  return result;
}
