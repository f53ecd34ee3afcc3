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
inline constexpr ResultCode ZEL_KMS_MAC_REFUSED = 204;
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
// 1 when the device holds a key at one index of the financial set, of the
// kind that index keeps (MAC at 2 and 3, PIN-type at 4 to 7, master at 0).
uint8_t zel_kms_key_at(uint16_t index);
// Clears the device keys named by the two words (ped_clear_user_keys: a bit
// per index); the device's answer cut to 16 bits.
ResultCode zel_kms_delete_key(uint32_t low, uint32_t high);
// Deciphers length bytes with the device's PIN-type key at key_value (the
// callers give the working data key); direction and key_index are not read.
// 0, or 205 when the device refuses.
ResultCode zel_kms_DES(uint8_t direction, uint16_t key_index, const uint8_t* input,
                       uint16_t length, uint8_t* output, const void* unused,
                       uint16_t key_value);

// The PAN as a PIN block takes it: four '0' and the twelve digits before
// the check digit, NUL-terminated. false (field untouched) unless the PAN
// is 13 to 19 decimal digits.
inline constexpr size_t ZEL_PAN_FIELD_DIGITS = 16;
bool zel_kms_pan_field(const char* pan, char field[ZEL_PAN_FIELD_DIGITS + 1]);

// Polled during a device PIN entry; 1 ends the entry.
using PinCancelPoll = uint8_t (*)();

// The device's own PIN entry: the PED takes the digits on its pad and
// enciphers the format-0 block under the PIN key of the key type (4 for
// the default types, 5 for the working ones, the middleware set at its own
// indices) into pin_block, cleared first. The PAN needs 13 to 19 digits and
// min_len, the one PIN length the PED accepts, 4 to 12; the device's time-out
// is 30 seconds (text, max_len and timeout are not read). The PED calls poll
// (when given) on this thread while the PIN is typed; its 1 ends the entry.
// 0; 2 when the entry fails, is cancelled (by the cardholder or the poll)
// or times out, or for a refused PAN or length; 206 when the device cannot
// take a PIN now.
ResultCode zel_kms_Get_Pin(const char* pan, const char* text, uint16_t min_len, uint16_t max_len,
                           uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], PinCancelPoll poll,
                           uint32_t timeout, uint16_t key_type);
// The DUKPT form. This build has no DUKPT: 2, the block cleared.
ResultCode zel_kms_Get_Pin_DUKPT(const char* pan, const char* text, uint16_t min_len,
                                 uint16_t max_len, uint8_t pin_block[ZEL_PIN_BLOCK_SIZE],
                                 uint8_t ksn[ZEL_KSN_SIZE], uint8_t flag, uint32_t timeout);

// The device MAC of length bytes into mac, for the key type in force: the
// data in chunks of at most 1024 bytes, each chunk's first 8 bytes XORed
// with the MAC so far, each chunk's MAC by zel_kms_Generate_MAC_ex. Only the
// first 4 bytes of the ICV are used. 0, or the first failure (204).
ResultCode zel_kms_generate_MAC(const uint8_t* data, uint16_t length, const uint8_t* icv,
                                uint8_t mac[8], uint16_t key_type);
// One chunk: the default key types are computed in software under their
// generated default MAC key; the working ones by the device's MAC key (index
// 3, the middleware set's at its own index), the data completed with zeros
// to whole blocks. 0, or 204 when the device refuses (or a chunk over 2048
// bytes).
ResultCode zel_kms_Generate_MAC_ex(const uint8_t* data, uint16_t length, const uint8_t icv[8],
                                   uint8_t mac[8], uint16_t key_type);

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
// The DUKPT MACs. This build has no DUKPT: 204, the MAC left cleared.
ResultCode zel_kms_generate_MAC_DUKPT(const uint8_t* data, uint16_t length, uint8_t mac[8],
                                      uint8_t ksn[ZEL_KSN_SIZE], uint8_t flag, const uint8_t* icv);
ResultCode zel_kms_generate_MAC_DUKPT_temp(const uint8_t key[16], uint8_t ksn[ZEL_KSN_SIZE],
                                           const uint8_t* data, uint16_t length, uint8_t mac[8],
                                           uint8_t flag, const uint8_t* icv);
// A DUKPT key write: empty in this build, answers 0 and writes nothing.
ResultCode zel_kms_Write_Key_DUKPT(uint16_t key_set, uint16_t index, uint16_t kind,
                                   uint16_t master_index, const uint8_t* key, uint16_t length,
                                   const uint8_t* ksn, uint16_t ksn_length);
// The device's user data: empty in this build, both answer 0; the read
// writes nothing into its buffers.
ResultCode zel_kms_read_user_data(uint8_t which, uint8_t* first, uint8_t* second, uint16_t length);
ResultCode zel_kms_write_user_data(uint8_t which, const uint8_t* first, const uint8_t* second,
                                   uint16_t length);
// DUKPT triple DES: empty in this build, answers 0 and writes nothing.
ResultCode zel_kms_3DES_DUKPT(uint8_t direction, const uint8_t* input, uint16_t length,
                              uint8_t* output, uint8_t ksn[ZEL_KSN_SIZE], uint8_t flag);
