// Key management on the PIN entry device (PED): key writes, presence checks,
// clearing, enciphering under a device key, the device's PIN entry, and the
// DUKPT entries, which are empty in this build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "security/keys.h"

inline constexpr size_t ZEL_PIN_BLOCK_SIZE = 8;
inline constexpr size_t ZEL_KSN_SIZE = 10;

inline constexpr ResultCode ZEL_KMS_INIT_REFUSED = 201;
inline constexpr ResultCode ZEL_KMS_DES_REFUSED = 205;
// The device answers this when it cannot start a PIN entry yet.
inline constexpr ResultCode ZEL_KMS_PIN_NOT_READY = 206;
inline constexpr ResultCode ZEL_KMS_KSN_REFUSED = 207;

// Device key indices of the financial set. The middleware set keeps its keys
// at these indices + ZEL_KMS_MIDDLEWARE_OFFSET, so that writing one set
// leaves the other in place.
inline constexpr uint16_t ZEL_KMS_INDEX_MASTER = 0;
inline constexpr uint16_t ZEL_KMS_INDEX_MAC_DEFAULT = 2;
inline constexpr uint16_t ZEL_KMS_INDEX_MAC_WORKING = 3;
inline constexpr uint16_t ZEL_KMS_INDEX_PIN_DEFAULT = 4;
inline constexpr uint16_t ZEL_KMS_INDEX_PIN_WORKING = 5;
inline constexpr uint16_t ZEL_KMS_INDEX_DATA_DEFAULT = 6;
inline constexpr uint16_t ZEL_KMS_INDEX_DATA_WORKING = 7;
inline constexpr uint16_t ZEL_KMS_MIDDLEWARE_OFFSET = 10;

// Key kinds of zel_kms_Write_Key. The data key is kept as a PIN-type key.
inline constexpr uint16_t ZEL_KMS_KIND_MASTER = 0;
inline constexpr uint16_t ZEL_KMS_KIND_MAC = 2;
inline constexpr uint16_t ZEL_KMS_KIND_PIN = 4;
inline constexpr uint16_t ZEL_KMS_KIND_DATA = 6;

// The DUKPT key serial number in force.
extern uint8_t Current_KSN[ZEL_KSN_SIZE];

// The device index of a financial-set index for the key set: the middleware
// set's is 10 higher, any other set's the same.
uint16_t zel_kms_set_index(KmsKeySet key_set, uint16_t index);

// Sets the PED's PIN prompt region; 0, or 201 when the device refuses.
ResultCode zel_kms_initialize();
// Writes a key into the device at index: an 8-byte key doubled, a longer one
// by its first 16 bytes. Master keys go in clear; MAC, PIN and data keys go
// enciphered under the master key at master_index, as the host sent them.
// 0, or 203 after logging the device's code (2 for a key kind other than 0,
// 2, 4, 6 or a length under 16 other than 8).
ResultCode zel_kms_Write_Key(KmsKeySet key_set, uint16_t index, uint16_t kind, uint8_t unused1,
                             uint8_t unused2, KmsKeySet key_set_again, uint16_t master_index,
                             const uint8_t* key, uint16_t length);
// 1 when the working keys of the key set are all in the device (PIN, MAC and
// data for the financial set; PIN and MAC for the middleware set, whose logon
// carries no data key), else 0. For the DUKPT set, whether a PIN-type key is
// at the index given. The index of the other sets is not read.
uint8_t zel_kms_isKeyExist(KmsKeySet key_set, uint16_t index);
// Clears the device keys named by the two words (ped_clear_user_keys: a bit
// per index); the device's answer cut to 16 bits.
ResultCode zel_kms_delete_key(uint32_t low, uint32_t high);
// Deciphers length bytes with the device's PIN-type key at key_value (the
// callers give the working data key); direction and key_index are not read.
// 0, or 205 when the device refuses.
ResultCode zel_kms_DES(uint8_t direction, uint16_t key_index, const uint8_t* input,
                       uint16_t length, uint8_t* output, const void* unused,
                       uint16_t key_value);

// Polled during a device PIN entry; 1 ends the entry.
using PinCancelPoll = uint8_t (*)();

// A PIN block from the device over the card number; 0, 2 on a device
// failure, 206 when the entry cannot start.
ResultCode zel_kms_Get_Pin(const char* pan, const char* text, uint16_t min_len, uint16_t max_len,
                           uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], PinCancelPoll poll,
                           uint32_t timeout, uint16_t key_type);
// The DUKPT form; the key serial number buffer comes cleared.
ResultCode zel_kms_Get_Pin_DUKPT(const char* pan, const char* text, uint16_t min_len,
                                 uint16_t max_len, uint8_t pin_block[ZEL_PIN_BLOCK_SIZE],
                                 uint8_t ksn[ZEL_KSN_SIZE], uint8_t flag, uint32_t timeout);

// DUKPT. The device operations are empty in this build.
// Whether the DUKPT key is present: zel_kms_isKeyExist with set 16384, index 1.
uint8_t zel_kms_Key_Existed_DUKPT();
// Prepares the default DUKPT key (deployment data "keys", "dukpt-key") and a
// key serial number from the serial number's digits; writes nothing. 0, or 2
// when the key is missing from the deployment data.
ResultCode zel_kms_inject_default_key_DUKPT();
// Advances Current_KSN through the DUKPT triple DES; 0, or 207.
ResultCode zel_kms_Update_KSN_DUKPT();
// Runs the DUKPT triple DES over the caller's key serial number (left as it
// was in this build); that entry's answer.
ResultCode zel_kms_dukpt_generate_ksn(uint8_t ksn[ZEL_KSN_SIZE]);
// DUKPT triple DES: empty in this build, answers 0 and writes nothing.
ResultCode zel_kms_3DES_DUKPT(uint8_t direction, const uint8_t* input, uint16_t length,
                              uint8_t* output, uint8_t ksn[ZEL_KSN_SIZE], uint8_t flag);
