// The key store: key sets, default and working keys.
#pragma once

#include <cstdint>

#include "core/result.h"

inline constexpr uint16_t ZEL_KEYSET_SWITCH = 8192;
inline constexpr uint16_t ZEL_KEYSET_MIDDLEWARE = 12288;

ResultCode zel_enc_Initialize();
// Whether the working keys of a key set are present: 0 with *present set,
// 221 on a pin-pad failure, another failure otherwise.
ResultCode zel_enc_check_keys(uint16_t key_set, uint8_t* present);
