// SHA-1 over libtomcrypt, for the modules below the security layer.
#include "core/digest.h"

#include <tomcrypt.h>

#include "core/debug.h"
#include "core/file.h"

namespace {

constexpr uint32_t kFileChunk = 1024;

}  // namespace

ResultCode zel_digest_sha1(const uint8_t* data, size_t length,
                           uint8_t digest[ZEL_DIGEST_SHA1_SIZE]) {
  hash_state state;
  sha1_init(&state);
  if (sha1_process(&state, data, static_cast<unsigned long>(length)) != CRYPT_OK) {
    return ZEL_FAILURE;
  }
  return sha1_done(&state, digest) == CRYPT_OK ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_digest_file_sha1(const char* name, uint32_t count,
                                uint8_t digest[ZEL_DIGEST_SHA1_SIZE]) {
  zel_debug_silent(1);
  ZelFile file = nullptr;
  const ResultCode opened = zel_file_open(name, 255, &file, 1);
  // Switched back before the result is tested, so the early return below cannot leave the silent
  // setting on.
  zel_debug_silent(0);
  if (opened != ZEL_OK) return opened;

  hash_state state;
  sha1_init(&state);
  ResultCode result = ZEL_OK;
  uint8_t chunk[kFileChunk];
  for (uint32_t hashed = 0; hashed < count;) {
    // Asks for no more than what is left of count: for 2500 bytes the requests are 1024, 1024 and
    // 452. The read then replaces want with the number it got, so a short read advances hashed by
    // the right amount.
    uint32_t want = count - hashed < kFileChunk ? count - hashed : kFileChunk;
    result = zel_file_read(file, chunk, &want);
    if (result != ZEL_OK || want == 0) break;
    if (sha1_process(&state, chunk, want) != CRYPT_OK) {
      result = ZEL_FAILURE;
      break;
    }
    hashed += want;
  }
  zel_file_close(file);
  // Runs after a failed read too, and an earlier error code wins over a failure here.
  if (sha1_done(&state, digest) != CRYPT_OK && result == ZEL_OK) result = ZEL_FAILURE;
  return result;
}
