// Software ciphers and digests of the key module: DES that goes to the PIN
// entry device when the device key store is configured, triple DES from DES
// steps, the DES-CBC variants and SHA-1 of buffers and data-directory files.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "security/hw_encrypt.h"

// One DES block under key[0..7] in software, or, when configuration "kmse"
// is on, deciphered by the device under the working data key of the set in
// force (zel_kms_DES; the key bytes are not used then). 0, or the device's
// 205.
ResultCode zel_enc_DES(uint8_t direction, const uint8_t* key, uint8_t key_length,
                       const uint8_t* input, uint16_t length, uint8_t* output);
// One block of triple DES from three DES steps: encipher is E(key3) D(key2)
// E(key1), decipher D(key1) E(key2) D(key3), each key 8 bytes. 257 for a
// direction other than 0 and 1, after the first step has written the output.
ResultCode zel_enc_tripleDES(uint8_t direction, const uint8_t* key1, const uint8_t* key2,
                             const uint8_t* key3, uint8_t key_length, const uint8_t* input,
                             uint16_t length, uint8_t* output);
// DES-CBC under a zero vector over the whole blocks of the input only (a
// final partial block is ignored and its output bytes untouched): direction
// 1 enciphers, any other deciphers.
void zel_enc_DES_CBC(uint8_t direction, const uint8_t* key, uint8_t key_length,
                     const uint8_t* input, uint16_t length, uint8_t* output);
// The same with the caller's vector, which afterwards holds the last cipher
// block, so that a following call continues the chain.
void CTOS_DES_CBC_IV(uint8_t direction, const uint8_t* key, uint8_t key_length,
                     const uint8_t* input, uint16_t length, uint8_t* output,
                     uint8_t vector[ZEL_DES_BLOCK]);

// SHA-1 of the first `length` bytes; always 0.
ResultCode zel_enc_SHA1(const uint8_t* data, uint16_t length, uint8_t digest[ZEL_SHA1_SIZE]);
// SHA-1 of the first `count` bytes of a data-directory file, read 1024 bytes
// at a time. The file layer's code when it cannot be opened (no digest is
// written); else the digest of what was read and the last read's code (94
// when the file is shorter than count).
ResultCode zel_enc_file_sha1(const char* name, uint32_t count, uint8_t digest[ZEL_SHA1_SIZE]);

// Enciphers (direction 1) or deciphers (0) stored data with the key set in
// force. Software store: the PIN key of the key type in force; types 0 and 1
// one DES block (the first 8 bytes; output needs 8), types 2 and 3 DES-CBC
// with a zero vector over the whole length (output needs it rounded up to
// 8). Device store: the device's working data key (zel_kms_DES, which
// deciphers). 2 for a short input or output or a missing key, 205 from the
// device, and 205 under DUKPT, which this build lacks (output untouched).
ResultCode zel_enc_data_crypt(uint8_t direction, const uint8_t* input, uint16_t length,
                              uint8_t* output, size_t output_size);
// The contactless card scheme's 24-byte key: the 16 bytes, then bytes 0 to
// 7 again.
void zel_enc_DESFire_generate_key(uint32_t unused, const uint8_t key[16], uint8_t out[24]);
// The scheme's chaining over whole blocks from a zero vector, single DES
// under key[0..7]: direction 1 enciphers each block and XORs the chain into
// the result (the input block chains on); any other XORs the chain into the
// input and deciphers (the output block chains on). A final partial block
// is left untouched.
void zel_enc_DESFire_CBC(uint8_t direction, const uint8_t* key, uint8_t key_length,
                         const uint8_t* input, uint16_t length, uint8_t* output);
// The Verhoeff check digit (0 to 9) of a decimal digit string; always 0.
ResultCode zel_enc_get_verhoeff(const char* digits, int32_t* check_digit);
// 0 when the string ends with its right Verhoeff check digit, else 2.
ResultCode zel_enc_check_verhoeff(const char* digits);
