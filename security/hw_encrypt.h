// Software cipher steps over libtomcrypt: SHA-1 in steps.
#pragma once

#include <tomcrypt.h>

#include <cstdint>

inline constexpr int ZEL_SHA1_SIZE = 20;

void zel_hw_encrypt_SHA1Init(hash_state* state);
void zel_hw_encrypt_SHA1Update(hash_state* state, const uint8_t* data, uint16_t length);
void zel_hw_encrypt_SHA1Final(uint8_t digest[ZEL_SHA1_SIZE], hash_state* state);
