// Software cipher steps over libtomcrypt: SHA-1 in steps.
#pragma once

#include <tomcrypt.h>

#include <cstdint>

#include "core/result.h"

inline constexpr int ZEL_SHA1_SIZE = 20;

void zel_hw_encrypt_SHA1Init(hash_state* state);
void zel_hw_encrypt_SHA1Update(hash_state* state, const uint8_t* data, uint16_t length);
void zel_hw_encrypt_SHA1Final(uint8_t digest[ZEL_SHA1_SIZE], hash_state* state);

// Software DES MAC in the ANSI X9.9 manner: each 8-byte block, zero-padded,
// is XORed into the running value and DES-encrypted under the key. The
// initial value is 8 bytes, or null for zeros. 0, else the DES routine's code.
ResultCode zel_hw_encrypt_MAC(const uint8_t* key, uint8_t key_length, const uint8_t* initial_value,
                              const uint8_t* data, uint32_t length, uint8_t mac[8]);
