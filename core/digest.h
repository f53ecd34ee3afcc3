// SHA-1 digests of a buffer and of the head of a data-directory file, for
// the modules below the security layer (delivered file versions, the
// supervisor password of the day).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr size_t ZEL_DIGEST_SHA1_SIZE = 20;

// The digest of `length` bytes; 0, or 2 when the hash refuses them.
ResultCode zel_digest_sha1(const uint8_t* data, size_t length,
                           uint8_t digest[ZEL_DIGEST_SHA1_SIZE]);

// The digest of the first `count` bytes of a data-directory file (fewer when
// the file is shorter). The open's result when the file cannot be opened
// (nothing logged: a missing file is an ordinary answer), the read's when a
// read fails; the digest is then that of what was read.
ResultCode zel_digest_file_sha1(const char* name, uint32_t count,
                                uint8_t digest[ZEL_DIGEST_SHA1_SIZE]);
