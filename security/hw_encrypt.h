// Software cipher steps over libtomcrypt: one DES block, DES in CBC mode and
// SHA-1 in steps. A DES key is the first 8 bytes of the key buffer; key
// lengths are carried along and never change which bytes are used.
#pragma once

#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr int ZEL_SHA1_SIZE = 20;
inline constexpr size_t ZEL_DES_BLOCK = 8;

// Directions of the DES routines.
inline constexpr uint8_t ZEL_DES_DECIPHER = 0;
inline constexpr uint8_t ZEL_DES_ENCIPHER = 1;

// One DES block in ECB mode under key[0..7]: any non-zero direction
// enciphers, 0 deciphers. 1 when the key cannot be set up, else 0.
int tomcrypt_des(uint8_t direction, const uint8_t* key, uint8_t key_length, const uint8_t* input,
                 uint16_t length, uint8_t* output);
// One tomcrypt_des step; always 0.
ResultCode zel_hw_encrypt_DES(uint8_t direction, const uint8_t* key, uint8_t key_length,
                              const uint8_t* input, uint16_t length, uint8_t* output);

// DES-CBC over the whole length, the last block completed with zero bytes:
// the output is written in whole blocks, the length rounded up to a multiple
// of 8, and output_size must hold that (else nothing is written and the
// answer is 2). The vector is read only. A direction other than 0 and 1
// writes nothing. 0 otherwise.
ResultCode zel_hw_encrypt_DES_CBC(uint8_t direction, const uint8_t* key, uint8_t key_length,
                                  const uint8_t vector[ZEL_DES_BLOCK], const uint8_t* input,
                                  uint16_t length, uint8_t* output, size_t output_size);
// The chaining step the CBC routines share: ceil(length / 8) blocks, the last
// one completed with zero bytes, each written whole; direction 0 deciphers,
// any other enciphers; `chain` goes in as the vector and comes out as the
// last cipher block. Input and output may be the same buffer.
void zel_hw_encrypt_DES_CBC_chain(uint8_t direction, const uint8_t* key, const uint8_t* input,
                                  uint16_t length, uint8_t* output, uint8_t chain[ZEL_DES_BLOCK]);

// No AES exists in this system: always 0, the output untouched.
ResultCode zel_hw_encrypt_AES(uint8_t direction, const uint8_t* key, const uint8_t* input,
                              uint16_t length, uint8_t* output);

void zel_hw_encrypt_SHA1Init(hash_state* state);
void zel_hw_encrypt_SHA1Update(hash_state* state, const uint8_t* data, uint16_t length);
void zel_hw_encrypt_SHA1Final(uint8_t digest[ZEL_SHA1_SIZE], hash_state* state);

// Software DES MAC in the ANSI X9.9 manner: each 8-byte block, the last one
// completed with zeros (no block is added to a whole one), is XORed into the
// running value and DES-enciphered under key[0..7]. The initial value is 8
// bytes, or null for zeros; no data leaves it as the MAC. 0, or 1 when the
// key cannot be set up (the MAC is then left as it was).
ResultCode zel_hw_encrypt_MAC(const uint8_t* key, uint8_t key_length, const uint8_t* initial_value,
                              const uint8_t* data, uint32_t length, uint8_t mac[8]);
// The ANSI X9.19 retail MAC under a 16-byte key K1 K2: the X9.9 chain under
// K1, then the last value deciphered under K2 and enciphered under K1.
// Always 0.
ResultCode zel_hw_encrypt_mac_x9_19(const uint8_t* key, uint8_t key_length,
                                    const uint8_t* initial_value, const uint8_t* data,
                                    uint32_t length, uint8_t mac[8]);
