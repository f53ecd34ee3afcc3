// Software digests of buffers and data-directory files.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "security/hw_encrypt.h"

// SHA-1 of the first `length` bytes; always 0.
ResultCode zel_enc_SHA1(const uint8_t* data, uint16_t length, uint8_t digest[ZEL_SHA1_SIZE]);
// SHA-1 of the first `count` bytes of a data-directory file, read 1024 bytes
// at a time. The file layer's code when it cannot be opened (no digest is
// written); else the digest of what was read and the last read's code (94
// when the file is shorter than count).
ResultCode zel_enc_file_sha1(const char* name, uint32_t count, uint8_t digest[ZEL_SHA1_SIZE]);

// Working key sets of the two hosts.
inline constexpr uint16_t ZEL_KEY_SET_SWITCH = 8192;
inline constexpr uint16_t ZEL_KEY_SET_MIDDLEWARE = 12288;

// Removes the working keys of a key set: from the device key store when
// configuration "kmse" is on, else the stored MAC key of section
// "keymanagement".
ResultCode zel_enc_remove_working_keys(uint16_t key_set);
