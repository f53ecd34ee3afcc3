// Message authentication codes of host packets: the store in force chooses
// the path (DUKPT, the PIN entry device or the keys of the configuration
// database), the key type in force the algorithm (X9.9 or X9.19 for the
// payment switch's set, a triple-DES CBC-MAC for the channel manager's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "security/kms.h"

inline constexpr size_t ZEL_MAC_SIZE = 8;

// The MAC of length bytes into mac (8 bytes, cleared first), with the
// stored ICV. See zel_enc_MACEx.
ResultCode zel_enc_MAC(const uint8_t* data, uint16_t length, uint8_t mac[ZEL_MAC_SIZE],
                       const uint8_t* ksn, uint8_t ksn_flag);
// The MAC of length bytes into mac, cleared first. The ICV is the caller's
// 8 bytes, or the stored "icv key" of the key type in force, or zeros. The
// software store answers 204 (MAC cleared) when the MAC key of the key type
// in force is missing; the device store answers its own refusals (204);
// DUKPT, which this build lacks, answers 204.
ResultCode zel_enc_MACEx(const uint8_t* data, uint16_t length, uint8_t mac[ZEL_MAC_SIZE],
                         const uint8_t* ksn, uint8_t ksn_flag, const uint8_t* icv, uint8_t unused);
// zel_enc_MACEx under the given key type instead of the one in force: a host
// packet is signed and checked under the key set its request chose.
ResultCode zel_enc_MAC_under(int32_t key_type, const uint8_t* data, uint16_t length,
                             uint8_t mac[ZEL_MAC_SIZE], const uint8_t* ksn, uint8_t ksn_flag,
                             const uint8_t* icv);
// The software MAC under a given key for the key type in force: triple-DES
// CBC-MAC for 2 and 3 (the ICV not used), else X9.19 for a 16-byte key and
// X9.9 for any other. The chosen routine's answer.
ResultCode zel_enc_generate_mac(const uint8_t* data, uint16_t length, const uint8_t* key,
                                uint8_t key_length, const uint8_t* icv,
                                uint8_t mac[ZEL_MAC_SIZE]);
// The same for a given key type.
ResultCode zel_enc_generate_mac_for(int32_t key_type, const uint8_t* data, uint16_t length,
                                    const uint8_t* key, uint8_t key_length, const uint8_t* icv,
                                    uint8_t mac[ZEL_MAC_SIZE]);
// CBC-MAC with two-key triple DES (K1 K2 K1) from a zero chaining value; no
// data gives 8 zero bytes. 0, or the failing step's code with mac cleared.
ResultCode zel_enc_cbc_mac_3des(const uint8_t key[16], uint8_t key_length, const uint8_t* data,
                                uint16_t length, uint8_t mac[ZEL_MAC_SIZE]);
// CMAC with single DES (64-bit block) under key[0..7]; the 8 bytes of
// in_out are the chaining vector on entry (zeros for the standard CMAC) and
// the MAC on return.
void zel_enc_get_CBC_mac(const uint8_t* key, uint8_t key_length, const uint8_t* data,
                         uint16_t length, uint8_t in_out[ZEL_MAC_SIZE]);
