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
// Makes a key set the one in force for the following MAC and PIN work: 0
// default keys, 1 working keys, 2 and 3 the same of the channel manager's set.
ResultCode zel_enc_set_key_type(uint8_t key_type);
// Injects the default keys of a key mode (0 the payment switch's, 2 the
// channel manager's).
ResultCode zel_enc_InjectDefaultKey(uint8_t key_mode);
