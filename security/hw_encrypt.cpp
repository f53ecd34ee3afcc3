// Software cipher steps over libtomcrypt.
#include "security/hw_encrypt.h"

#include "core/debug.h"
#include "core/pending.h"

void zel_hw_encrypt_SHA1Init(hash_state* state) { sha1_init(state); }

void zel_hw_encrypt_SHA1Update(hash_state* state, const uint8_t* data, uint16_t length) {
  const int result = sha1_process(state, data, length);
  if (result != CRYPT_OK) ZEL_LOG(ZEL_LOG_WARNING, "SHA1 process failed with code: %d", result);
}

void zel_hw_encrypt_SHA1Final(uint8_t digest[ZEL_SHA1_SIZE], hash_state* state) {
  const int result = sha1_done(state, digest);
  if (result != CRYPT_OK) ZEL_LOG(ZEL_LOG_WARNING, "SHA1 finalizing failed with code: %d", result);
}

ResultCode zel_hw_encrypt_MAC(const uint8_t*, uint8_t, const uint8_t*, const uint8_t*, uint32_t,
                              uint8_t*) {
  ZEL_PENDING();
}
