// Software cipher steps over libtomcrypt.
#include "security/hw_encrypt.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/debug.h"

// The length arguments are unnamed because exactly 8 key bytes and 8 data bytes are used, so both
// buffers must hold at least that. When the key schedule cannot be set up, the function returns
// before touching the output.
int tomcrypt_des(uint8_t direction, const uint8_t* key, uint8_t, const uint8_t* input, uint16_t,
                 uint8_t* output) {
  symmetric_key schedule;
  if (des_setup(key, static_cast<int>(ZEL_DES_BLOCK), 0, &schedule) != CRYPT_OK) return 1;
  // libtomcrypt works on whole blocks: a copy lets input and output overlap.
  uint8_t block[ZEL_DES_BLOCK];
  std::memcpy(block, input, sizeof block);
  if (direction != 0) {
    des_ecb_encrypt(block, output, &schedule);
  } else {
    des_ecb_decrypt(block, output, &schedule);
  }
  // The copy may hold clear data, and the schedule is enough to run the cipher, so both are wiped.
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&schedule, sizeof schedule);
  return 0;
}

// The answer does not carry tomcrypt_des's result. A caller that must notice a failed key setup
// calls tomcrypt_des itself, as des_mac_chain does.
ResultCode zel_hw_encrypt_DES(uint8_t direction, const uint8_t* key, uint8_t key_length,
                              const uint8_t* input, uint16_t length, uint8_t* output) {
  tomcrypt_des(direction, key, key_length, input, length, output);
  return ZEL_OK;
}

void zel_hw_encrypt_DES_CBC_chain(uint8_t direction, const uint8_t* key, const uint8_t* input,
                                  uint16_t length, uint8_t* output, uint8_t chain[ZEL_DES_BLOCK]) {
  // Reduces the direction to the two known values, so that the branches below and the DES step
  // agree on what a value such as 2 means.
  const uint8_t des_direction = direction == ZEL_DES_DECIPHER ? ZEL_DES_DECIPHER : ZEL_DES_ENCIPHER;
  // The offset is a size_t, so it can pass the largest 16-bit length without wrapping. A length of
  // 0 writes nothing and leaves the chain as it was.
  for (size_t at = 0; at < length; at += ZEL_DES_BLOCK) {
    uint8_t block[ZEL_DES_BLOCK] = {};
    // With a length of 20 the third block takes 4 input bytes and keeps 4 zeros from its
    // initialisation. It is still written whole, so the output needs 24 bytes.
    const size_t count = length - at < ZEL_DES_BLOCK ? length - at : ZEL_DES_BLOCK;
    std::memcpy(block, input + at, count);
    if (des_direction == ZEL_DES_ENCIPHER) {
      // Enciphering mixes the previous cipher block in before the DES step, and the fresh output
      // becomes the next chain value.
      for (size_t i = 0; i < ZEL_DES_BLOCK; ++i) block[i] ^= chain[i];
      zel_hw_encrypt_DES(des_direction, key, ZEL_DES_BLOCK, block, ZEL_DES_BLOCK, output + at);
      std::memcpy(chain, output + at, ZEL_DES_BLOCK);
    } else {
      zel_hw_encrypt_DES(des_direction, key, ZEL_DES_BLOCK, block, ZEL_DES_BLOCK, output + at);
      for (size_t i = 0; i < ZEL_DES_BLOCK; ++i) output[at + i] ^= chain[i];
      // The chain value must come from the saved copy, because with one shared buffer the cipher
      // block at this offset has already been overwritten by clear data.
      std::memcpy(chain, block, ZEL_DES_BLOCK);
    }
    OPENSSL_cleanse(block, sizeof block);
  }
}

ResultCode zel_hw_encrypt_DES_CBC(uint8_t direction, const uint8_t* key, uint8_t,
                                  const uint8_t vector[ZEL_DES_BLOCK], const uint8_t* input,
                                  uint16_t length, uint8_t* output, size_t output_size) {
  if (direction != ZEL_DES_DECIPHER && direction != ZEL_DES_ENCIPHER) return ZEL_OK;
  // Rounds up to whole blocks: 20 + 7 = 27, divided by 8 is 3, giving 24. The sum is done in
  // size_t because a length of 65535 rounds to 65536, which does not fit 16 bits.
  const size_t whole = (static_cast<size_t>(length) + ZEL_DES_BLOCK - 1) / ZEL_DES_BLOCK *
                       ZEL_DES_BLOCK;
  if (output_size < whole) return ZEL_FAILURE;
  uint8_t chain[ZEL_DES_BLOCK];
  // The chain step changes its vector, so it works on a copy and the caller's vector can be reused
  // for the next message.
  std::memcpy(chain, vector, sizeof chain);
  zel_hw_encrypt_DES_CBC_chain(direction, key, input, length, output, chain);
  OPENSSL_cleanse(chain, sizeof chain);
  return ZEL_OK;
}

ResultCode zel_hw_encrypt_AES(uint8_t, const uint8_t*, const uint8_t*, uint16_t, uint8_t*) {
  return ZEL_OK;
}

// A digest takes one Init, then Updates in data order, then one Final. The state needs a new Init
// before it serves another digest.
void zel_hw_encrypt_SHA1Init(hash_state* state) { sha1_init(state); }

// A failure is logged and not returned, so the caller goes on to Final without knowing of it.
void zel_hw_encrypt_SHA1Update(hash_state* state, const uint8_t* data, uint16_t length) {
  const int result = sha1_process(state, data, length);
  if (result != CRYPT_OK) ZEL_LOG(ZEL_LOG_WARNING, "SHA1 process failed with code: %d", result);
}

void zel_hw_encrypt_SHA1Final(uint8_t digest[ZEL_SHA1_SIZE], hash_state* state) {
  const int result = sha1_done(state, digest);
  if (result != CRYPT_OK) ZEL_LOG(ZEL_LOG_WARNING, "SHA1 finalizing failed with code: %d", result);
}

namespace {

// The CBC-MAC chain under key[0..7]: each block, the last completed with
// zeros, XORed into the running value and enciphered. false when the key
// cannot be set up.
bool des_mac_chain(const uint8_t* key, const uint8_t* data, uint32_t length,
                   uint8_t value[ZEL_DES_BLOCK]) {
  // A length of 0 runs no block, so the value passed in comes back unchanged.
  for (uint32_t at = 0; at < length; at += ZEL_DES_BLOCK) {
    const uint32_t count = length - at < ZEL_DES_BLOCK ? length - at : ZEL_DES_BLOCK;
    // Only the bytes present are XORed. This equals zero padding, since XOR with zero changes
    // nothing: of 12 bytes, the second block mixes in 4 and leaves the other 4 bytes of the value
    // alone.
    for (uint32_t i = 0; i < count; ++i) value[i] ^= data[at + i];
    // Input and output are the same buffer here, which works because tomcrypt_des copies the block
    // first.
    if (tomcrypt_des(ZEL_DES_ENCIPHER, key, ZEL_DES_BLOCK, value, ZEL_DES_BLOCK, value) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

ResultCode zel_hw_encrypt_MAC(const uint8_t* key, uint8_t, const uint8_t* initial_value,
                              const uint8_t* data, uint32_t length, uint8_t mac[8]) {
  // The chain runs in a local value, so the caller's mac is written only after the last block has
  // succeeded.
  uint8_t value[ZEL_DES_BLOCK] = {};
  if (initial_value != nullptr) std::memcpy(value, initial_value, sizeof value);
  const bool done = des_mac_chain(key, data, length, value);
  if (done) std::memcpy(mac, value, sizeof value);
  OPENSSL_cleanse(value, sizeof value);
  return done ? ZEL_OK : 1;
}

ResultCode zel_hw_encrypt_mac_x9_19(const uint8_t* key, uint8_t, const uint8_t* initial_value,
                                    const uint8_t* data, uint32_t length, uint8_t mac[8]) {
  uint8_t value[ZEL_DES_BLOCK] = {};
  if (initial_value != nullptr) std::memcpy(value, initial_value, sizeof value);
  des_mac_chain(key, data, length, value);
  // The second half of the key starts at byte 8, so the buffer must hold 16 bytes whatever length
  // is passed. If both halves are equal, the decipher and encipher steps cancel out and the result
  // is the plain chain MAC.
  tomcrypt_des(ZEL_DES_DECIPHER, key + ZEL_DES_BLOCK, ZEL_DES_BLOCK, value, ZEL_DES_BLOCK, value);
  tomcrypt_des(ZEL_DES_ENCIPHER, key, ZEL_DES_BLOCK, value, ZEL_DES_BLOCK, mac);
  OPENSSL_cleanse(value, sizeof value);
  return ZEL_OK;
}
