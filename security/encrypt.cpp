// Software digests of buffers and data-directory files.
#include "security/encrypt.h"

#include "core/debug.h"
#include "core/file.h"
#include "core/pending.h"

namespace {

constexpr uint32_t kFileChunk = 1024;

}  // namespace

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

ResultCode zel_enc_remove_working_keys(uint16_t) { ZEL_PENDING(); }
