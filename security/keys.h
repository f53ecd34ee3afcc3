// The key store: the two key sets (the payment switch's and the channel
// manager's), their default and working keys, the key type in force, and
// where the keys are kept: the PIN entry device (configuration "kmse", on by
// default), the configuration database ("kmse" 0: sections "default-keys"
// and "keymanagement", the channel manager's names ending in " cm"), or
// DUKPT ("kmsdukpte"). The store is chosen again at every call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/result.h"

using KmsKeySet = uint16_t;
inline constexpr KmsKeySet ZEL_KEY_SET_SWITCH = 8192;
inline constexpr KmsKeySet ZEL_KEY_SET_MIDDLEWARE = 12288;
inline constexpr KmsKeySet ZEL_KEY_SET_DUKPT = 16384;

// Key types: which set's default or working keys are in force.
inline constexpr int32_t ZEL_KEY_TYPE_DEFAULT = 0;
inline constexpr int32_t ZEL_KEY_TYPE_WORKING = 1;
inline constexpr int32_t ZEL_KEY_TYPE_CM_DEFAULT = 2;
inline constexpr int32_t ZEL_KEY_TYPE_CM_WORKING = 3;

inline constexpr size_t ZEL_KEY_SIZE = 16;

struct KeySlot {
  uint8_t key[ZEL_KEY_SIZE];
  int32_t length;   // 0 absent, 8 single DES, 16 double length
};

// The five keys of a set, in this fixed order.
struct KeyRecord {
  KeySlot master;
  KeySlot icv;
  KeySlot mac;
  KeySlot pin;
  KeySlot data;
};

// A key record of the layout above; exported and used by nothing.
extern KeyRecord zelKeys;

// The key type in force; 1 at start. Written by zel_enc_set_key_type from
// the main thread and the financial engine's worker task.
extern std::atomic<int32_t> g_enc_current_key_type;

// The store choice of the configuration, read at each call.
bool zel_enc_kms_enabled();     // "kmse", 1 when absent
bool zel_enc_dukpt_enabled();   // "kmsdukpte", 0 when absent
// The key set of the key type in force: the channel manager's for 2 and 3.
KmsKeySet zel_enc_key_set_in_force();

// Always 0. Also makes the type the one in force of its own set (below).
ResultCode zel_enc_set_key_type(int32_t key_type);
// The key type last set of one set: the payment switch's (0 default or 1
// working, 1 at start) or, with `middleware`, the channel manager's (2 or 3,
// 3 at start). A request takes the one of its destination when it is built,
// so that a step of the other destination cannot change what it is signed
// under.
int32_t zel_enc_key_type_of_set(bool middleware);
// The default keys of the mode (0 the payment switch's, derived from the
// serial number; 2 the channel manager's) into the record; other modes leave
// it unchanged. 0, or 2 (record unchanged) when a key of the deployment data
// ("keys") is missing.
ResultCode zel_enc_GenDefaultKeys(KeyRecord* record, int32_t mode);
ResultCode zel_enc_GenDefaultKeysEx(KeyRecord* record, const char* serial, int32_t mode);
// Stores the record's keys as the default (which 0 and 2) or working (1 and
// 3) keys of the financial (0, 1) or middleware (2, 3) set. In the device a
// key of length 0 is skipped, the first failed write ends the sequence (203);
// in the configuration database every key is stored, an absent one as an
// empty value. 2 for a record with a length outside 0 to 16, or another which.
ResultCode zel_enc_inject_key(const KeyRecord* record, int32_t which);
// Sends the record to the external pin pad when one is active: for key type
// 0 it installs its own defaults, for 1 it gets the received keys as they
// came; 0 when no pin pad is active or nothing is sent.
ResultCode zel_enc_inject_pinpad_key(const KeyRecord* record);
// Makes the type (0 or 2) the key type in force and injects that set's
// default keys; 2 for another type.
ResultCode zel_enc_InjectDefaultKey(int32_t key_type);
// Start-up: the default keys that are not there yet are injected.
ResultCode zel_enc_Initialize();
// Injects the default keys of the configuration database that are missing;
// 2 when the middleware set's were already there.
ResultCode zel_enc_reset();
// Installs the working keys of a logon answer (key type 1 or 3), enciphered
// under the set's master key as the host sent them: the device deciphers
// them itself; for the configuration database they are deciphered here
// (type 1 DES block by block, type 3 DES-CBC under a zero vector). 2 for a
// missing record or another type.
ResultCode zel_enc_UpdateKeys(const KeyRecord* received, int32_t key_type);
// Whether the working keys of a key set are present: 0 with *present set,
// the pin pad's failure (221...) otherwise.
ResultCode zel_enc_check_keys(KmsKeySet key_set, uint8_t* present);
// Removes every working key of the key set, from the device or from section
// "keymanagement"; 0, or the failure of the removal.
ResultCode zel_enc_remove_working_keys(KmsKeySet key_set);

// The secure access module: this terminal has none; both answer 0.
ResultCode zel_enc_samOpen();
ResultCode zel_enc_samClose();

// Key type 1 again, for tests.
void zel_enc_reset_state();
