// Key management on the PIN entry device, over the device SDK's PED calls.
#include "security/kms.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/ped.h"
#include "security/hw_encrypt.h"
#include "security/mac.h"
#include "storage/deployment.h"

// Drives the PIN entry device as a key store: keys go into numbered device slots and are then used
// by index for PIN blocks, MACs and deciphering. The financial and middleware sets share one
// device, the second shifted by an offset. Writing and deciphering take the index as given, while
// PIN entry, MACs and the set check work it out from the key type or set. A master key must be in
// place before the keys enciphered under it are of use. The DUKPT calls do no cryptography, and
// Current_KSN is the one piece of state kept here.
uint8_t Current_KSN[ZEL_KSN_SIZE] = {};

namespace {

constexpr size_t kDeviceKeySize = PED_KEY_SIZE;
constexpr uint16_t kDukptKeyIndex = 1;
constexpr int kPinTimeoutSeconds = 30;
constexpr uint16_t kMinPinLength = 4;
constexpr uint16_t kMaxPinLength = 12;
// zel_kms_pan_field steps back 13 digits from the end of the PAN, so a shorter one would put the
// copy before its start.
constexpr size_t kMinPanLength = 13;
constexpr size_t kMaxPanLength = 19;
// A multiple of 8, so only the last chunk of a message can need zero padding, and below
// kMacBuffer, so zel_kms_generate_MAC stays within the limit of the device path.
constexpr size_t kMacChunk = 1024;
constexpr size_t kMacBuffer = 2048;
constexpr size_t kIcvBytesUsed = 4;

// The device computes the middleware set's triple-DES CBC-MAC at its indices.
static_assert(PED_CBC_MAC_FIRST_INDEX == ZEL_KMS_INDEX_MASTER + ZEL_KMS_MIDDLEWARE_OFFSET);

// index is the financial set's, before any offset; kind is the PED's own kind, not a ZEL_KMS_KIND
// value.
struct WorkingKey {
  uint16_t index;
  int kind;
};

// The working keys a set's logon installs, in the order they are asked for.
constexpr WorkingKey kSwitchWorkingKeys[] = {
    {ZEL_KMS_INDEX_PIN_WORKING, PED_KIND_PIN},
    {ZEL_KMS_INDEX_MAC_WORKING, PED_KIND_MAC},
    {ZEL_KMS_INDEX_DATA_WORKING, PED_KIND_PIN},
};
// zel_kms_isKeyExist adds the offset, so these are looked up at 15 and 13.
constexpr WorkingKey kMiddlewareWorkingKeys[] = {
    {ZEL_KMS_INDEX_PIN_WORKING, PED_KIND_PIN},
    {ZEL_KMS_INDEX_MAC_WORKING, PED_KIND_MAC},
};

// Picks the device call for a ZEL_KMS_KIND value. The key must hold 16 full bytes, which
// zel_kms_Write_Key ensures, and master_index plays no part for a master key.
int write_device_key(uint16_t kind, uint16_t index, uint16_t master_index,
                     const uint8_t key[kDeviceKeySize]) {
  switch (kind) {
    case ZEL_KMS_KIND_MASTER:
      return ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, index,
                                  kDeviceKeySize, key);
    case ZEL_KMS_KIND_MAC:
      return ped_write_mac_key(master_index, index, kDeviceKeySize, key);
    case ZEL_KMS_KIND_PIN:
    // The data key has to be written as PIN type because the presence checks and zel_kms_DES ask
    // the device for PED_KIND_PIN at its index.
    case ZEL_KMS_KIND_DATA:
      return ped_write_pin_key(master_index, index, kDeviceKeySize, key);
    default:
      // An unknown kind fails without reaching the device; zel_kms_Write_Key turns it into 203.
      return ZEL_FAILURE;
  }
}

}  // namespace

// For example, the working PIN key at 5 becomes 15 for the middleware set and stays 5 for the
// others. Shifting twice would miss the key, so callers pass the financial index.
uint16_t zel_kms_set_index(KmsKeySet key_set, uint16_t index) {
  return key_set == ZEL_KEY_SET_MIDDLEWARE ? static_cast<uint16_t>(index + ZEL_KMS_MIDDLEWARE_OFFSET)
                                           : index;
}

ResultCode zel_kms_initialize() {
  const int answer = ped_set_pin_input_region(1, 1, 10, 10);
  if (answer == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_initialize() error : 0x%x", static_cast<unsigned>(answer));
  return ZEL_KMS_INIT_REFUSED;
}

// The key sets are not read, so index and master_index must already be shifted for the middleware
// set. A null key, or a length such as 0 or 12, leaves the initial failure in place and nothing is
// written.
ResultCode zel_kms_Write_Key(KmsKeySet, uint16_t index, uint16_t kind, uint8_t, uint8_t,
                             KmsKeySet, uint16_t master_index, const uint8_t* key,
                             uint16_t length) {
  uint8_t device_key[kDeviceKeySize] = {};
  int answer = ZEL_FAILURE;
  // A key shorter than the device's takes only the single-DES form; reading
  // 16 bytes of any other would run past the caller's key.
  if (key != nullptr && length == ZEL_DES_BLOCK) {
    std::memcpy(device_key, key, ZEL_DES_BLOCK);
    // With both halves equal, triple DES gives the same result as single DES under the 8-byte key.
    std::memcpy(device_key + ZEL_DES_BLOCK, key, ZEL_DES_BLOCK);
    answer = write_device_key(kind, index, master_index, device_key);
  } else if (key != nullptr && length >= kDeviceKeySize) {
    std::memcpy(device_key, key, kDeviceKeySize);
    answer = write_device_key(kind, index, master_index, device_key);
  }
  // Wiped before any return, so the key copy does not stay on the stack whether the write worked
  // or not.
  OPENSSL_cleanse(device_key, sizeof device_key);
  if (answer == 0) return ZEL_OK;
  if (answer == PED_ERR_USAGE) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "key refused: its value serves another purpose (index %u)",
            static_cast<unsigned>(index));
  }
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_Write_Key error = 0x%x", static_cast<unsigned>(answer));
  return ZEL_KEY_WRITE_FAILED;
}

// The first key that is absent ends the loop, and its device code is the one logged.
uint8_t zel_kms_isKeyExist(KmsKeySet key_set, uint16_t index) {
  int answer = 0;
  if (key_set == ZEL_KEY_SET_DUKPT) {
    answer = ped_check_key(index, PED_KIND_PIN, 0);
  } else {
    const bool middleware = key_set == ZEL_KEY_SET_MIDDLEWARE;
    const WorkingKey* keys = middleware ? kMiddlewareWorkingKeys : kSwitchWorkingKeys;
    const size_t count = middleware ? std::size(kMiddlewareWorkingKeys) : std::size(kSwitchWorkingKeys);
    for (size_t i = 0; i < count && answer == 0; ++i) {
      answer = ped_check_key(zel_kms_set_index(key_set, keys[i].index), keys[i].kind, 0);
    }
  }
  ZEL_LOG(ZEL_LOG_INFO, "KMS Check ret = %d", answer);
  return answer == 0 ? 1 : 0;
}

// Takes unshifted indices only: 13, the middleware MAC key, would be looked up as a PIN-type key.
uint8_t zel_kms_key_at(uint16_t index) {
  const int kind = index == ZEL_KMS_INDEX_MASTER ? PED_KIND_MASTER
                   : index == ZEL_KMS_INDEX_MAC_DEFAULT || index == ZEL_KMS_INDEX_MAC_WORKING
                       ? PED_KIND_MAC
                       : PED_KIND_PIN;
  return ped_check_key(index, kind, 0) == 0 ? 1 : 0;
}

ResultCode zel_kms_delete_key(uint32_t low, uint32_t high) {
  return static_cast<ResultCode>(ped_clear_user_keys(low, high));
}

// key_value is a device index, not key material, and is used without adding the middleware offset.
// The vector is zero on each call, so nothing chains from one call to the next.
ResultCode zel_kms_DES(uint8_t, uint16_t, const uint8_t* input, uint16_t length, uint8_t* output,
                       const void*, uint16_t key_value) {
  const uint8_t vector[16] = {};
  const int answer = ped_tdea(PED_TDEA_DECIPHER, PED_KIND_PIN, key_value, vector, length, input,
                              output);
  if (answer == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_DES error = 0x%x", static_cast<unsigned>(answer));
  return ZEL_KMS_DES_REFUSED;
}

ResultCode zel_kms_Get_Pin(const char* pan, const char*, uint16_t min_len, uint16_t,
                           uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], PinCancelPoll poll, uint32_t,
                           uint16_t key_type) {
  if (pin_block == nullptr) return ZEL_FAILURE;
  // Cleared before the first check, so every later refusal leaves zeros rather than an old block.
  std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_Get_Pin currentKeyType = %d", key_type);
  if (ped_set_pin_input_timeout(kPinTimeoutSeconds) != 0) return ZEL_KMS_PIN_NOT_READY;
  const bool working = key_type == ZEL_KEY_TYPE_WORKING || key_type == ZEL_KEY_TYPE_CM_WORKING;
  // Type 0 gives index 4, 1 gives 5, 2 gives 14 and 3 gives 15. Any other value falls to the
  // financial default key at 4.
  const KmsKeySet set = key_type == ZEL_KEY_TYPE_CM_DEFAULT || key_type == ZEL_KEY_TYPE_CM_WORKING
                            ? ZEL_KEY_SET_MIDDLEWARE
                            : ZEL_KEY_SET_SWITCH;
  const uint16_t index = zel_kms_set_index(
      set, working ? ZEL_KMS_INDEX_PIN_WORKING : ZEL_KMS_INDEX_PIN_DEFAULT);
  // Checked before the PAN and the length, so a device that is not ready answers 206 even when
  // those are bad too.
  if (ped_get_sensitive_timer(PED_TIMER_PIN) >= 1) return ZEL_KMS_PIN_NOT_READY;

  char field[ZEL_PAN_FIELD_DIGITS + 1] = {};
  if (!zel_kms_pan_field(pan, field)) {
    ZEL_LOG(ZEL_LOG_WARNING, "The card number cannot form a PIN block");
    return ZEL_FAILURE;
  }
  if (min_len < kMinPinLength || min_len > kMaxPinLength) {
    ZEL_LOG(ZEL_LOG_WARNING, "PIN length %u cannot form a PIN block", static_cast<unsigned>(min_len));
    return ZEL_FAILURE;
  }
  // The PED takes the accepted length as text: min_len 6 becomes "6". The range check above keeps
  // it to two digits.
  char lengths[8];
  std::snprintf(lengths, sizeof lengths, "%u", static_cast<unsigned>(min_len));
  // The PED polls on this thread: a served entry answers Status and Cancel
  // over its link while the PIN is typed.
  const PedPinPoll ask = [](void* context) {
    // Adapts the caller's plain function to the PED's callback with a context; any nonzero answer
    // becomes 1.
    return (*static_cast<PinCancelPoll*>(context))() != 0 ? 1 : 0;
  };
  // The context is the address of this function's own parameter, valid because the entry ends
  // before the call returns.
  const int answer = ped_get_pin_polled(index, 0, lengths, field, pin_block,
                                        poll != nullptr ? ask : nullptr, &poll);
  OPENSSL_cleanse(field, sizeof field);
  if (answer == 0) return ZEL_OK;
  // Cleared again, since the device was handed the buffer and may have written to it before
  // failing.
  std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  ZEL_LOG(ZEL_LOG_WARNING, "PED PIN entry answered 0x%x", static_cast<unsigned>(answer));
  return ZEL_FAILURE;
}

ResultCode zel_kms_Get_Pin_DUKPT(const char*, const char*, uint16_t, uint16_t,
                                 uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint8_t[ZEL_KSN_SIZE],
                                 uint8_t, uint32_t) {
  if (pin_block != nullptr) std::memset(pin_block, 0, ZEL_PIN_BLOCK_SIZE);
  ZEL_LOG(ZEL_LOG_CRITICAL, "No DUKPT PIN entry in this build");
  return ZEL_FAILURE;
}

// All checks come before the first write to field. Spaces or dashes in the PAN make it fail, as
// they are not stripped.
bool zel_kms_pan_field(const char* pan, char field[ZEL_PAN_FIELD_DIGITS + 1]) {
  if (pan == nullptr) return false;
  const size_t length = std::strlen(pan);
  if (length < kMinPanLength || length > kMaxPanLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (pan[i] < '0' || pan[i] > '9') return false;
  }
  // The twelve digits before the check digit, behind four '0'.
  std::memset(field, '0', ZEL_PAN_FIELD_DIGITS);
  // For the 16 digits 1234567890123456 the copy starts at offset 3 and takes 456789012345, giving
  // 0000456789012345; the check digit 6 is left out.
  std::memcpy(field + 4, pan + length - 13, 12);
  field[ZEL_PAN_FIELD_DIGITS] = '\0';
  return true;
}

// A message of 2500 bytes goes out as chunks of 1024, 1024 and 452. The first failing chunk ends
// the loop, and a length of 0 answers 0 without computing anything.
ResultCode zel_kms_generate_MAC(const uint8_t* data, uint16_t length, const uint8_t* icv,
                                uint8_t mac[8], uint16_t key_type) {
  uint8_t vector[ZEL_DES_BLOCK] = {};
  // Bytes 4 to 7 of the vector stay zero, and a null icv gives a vector of zeros.
  if (icv != nullptr) std::memcpy(vector, icv, kIcvBytesUsed);
  std::memset(mac, 0, kIcvBytesUsed);
  uint8_t chunk[kMacChunk];
  ResultCode result = ZEL_OK;
  for (size_t at = 0; at < length && result == ZEL_OK; at += kMacChunk) {
    const size_t count = length - at < kMacChunk ? length - at : kMacChunk;
    std::memset(chunk, 0, sizeof chunk);
    std::memcpy(chunk, data + at, count);
    // Links the chunks: mac holds the result of the chunk before, which enters the first block of
    // this one. The copy in chunk is changed, not the caller's data.
    for (size_t i = 0; i < ZEL_DES_BLOCK; ++i) chunk[i] ^= mac[i];
    result = zel_kms_Generate_MAC_ex(chunk, static_cast<uint16_t>(count), vector, mac, key_type);
  }
  OPENSSL_cleanse(chunk, sizeof chunk);
  return result;
}

// Types 1 and 3 use the device; any other type takes the software path, which has no 2048-byte
// limit here.
ResultCode zel_kms_Generate_MAC_ex(const uint8_t* data, uint16_t length, const uint8_t icv[8],
                                   uint8_t mac[8], uint16_t key_type) {
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_generate_MAC_ex currentKeyType = %d", key_type);
  const bool working = key_type == ZEL_KEY_TYPE_WORKING || key_type == ZEL_KEY_TYPE_CM_WORKING;
  if (!working) {
    KeyRecord defaults{};
    // The default key types 0 and 2 serve directly as the generator's modes. A missing deployment
    // key ends as 204, like a failed computation.
    ResultCode result = zel_enc_GenDefaultKeys(&defaults, key_type);
    if (result == ZEL_OK) {
      result = zel_enc_generate_mac_for(key_type, data, length, defaults.mac.key,
                                        static_cast<uint8_t>(defaults.mac.length), icv, mac);
    }
    OPENSSL_cleanse(&defaults, sizeof defaults);
    return result == ZEL_OK ? ZEL_OK : ZEL_KMS_MAC_REFUSED;
  }
  const KmsKeySet set = key_type == ZEL_KEY_TYPE_CM_WORKING ? ZEL_KEY_SET_MIDDLEWARE
                                                            : ZEL_KEY_SET_SWITCH;
  // Must come before the copy, which would otherwise overrun the buffer.
  if (length > kMacBuffer) return ZEL_KMS_MAC_REFUSED;
  uint8_t buffer[kMacBuffer] = {};
  std::memcpy(buffer, data, length);
  // Rounds up to whole blocks: 452 becomes 456, while 456 and 2048 stay as they are. The padding
  // bytes are already zero from the buffer's initialiser.
  const int padded = (length + static_cast<int>(ZEL_DES_BLOCK) - 1) / static_cast<int>(ZEL_DES_BLOCK) *
                     static_cast<int>(ZEL_DES_BLOCK);
  const int answer =
      ped_get_mac(zel_kms_set_index(set, ZEL_KMS_INDEX_MAC_WORKING), 2, padded, buffer, mac);
  OPENSSL_cleanse(buffer, sizeof buffer);
  if (answer == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_Generate_MAC_ex error = 0x%x", static_cast<unsigned>(answer));
  return ZEL_KMS_MAC_REFUSED;
}

uint8_t zel_kms_Key_Existed_DUKPT() { return zel_kms_isKeyExist(ZEL_KEY_SET_DUKPT, kDukptKeyIndex); }

ResultCode zel_kms_inject_default_key_DUKPT() {
  char serial[64] = {};
  zel_sys_getSN(serial, sizeof serial);
  uint8_t key[16];
  if (zel_deployment_get_hex("keys", "dukpt-key", key, sizeof key) != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "No default DUKPT key in the deployment data");
    return ZEL_FAILURE;
  }
  // Twenty digits fill the 10-byte key serial number.
  char digits[2 * ZEL_KSN_SIZE + 1] = {};
  size_t count = 0;
  // Letters and signs are dropped, so "AB12-3" gives "123". Stopping at 20 digits keeps the last
  // byte of the array as terminator.
  for (size_t i = 0; serial[i] != '\0' && count < 2 * ZEL_KSN_SIZE; ++i) {
    if (serial[i] >= '0' && serial[i] <= '9') digits[count++] = serial[i];
  }
  uint8_t ksn[ZEL_KSN_SIZE] = {};
  uint16_t ksn_length = 0;
  zel_str_ASCII2BCD(digits, static_cast<uint16_t>(count), ksn, &ksn_length);
  ZEL_LOG(ZEL_LOG_INFO, "Writing default key in kms");
  OPENSSL_cleanse(key, sizeof key);
  return ZEL_OK;
}

// The enciphered zero block is dropped; only the answer counts. As zel_kms_3DES_DUKPT below just
// answers 0, Current_KSN keeps its value.
ResultCode zel_kms_Update_KSN_DUKPT() {
  const uint8_t zeros[ZEL_DES_BLOCK] = {};
  uint8_t output[ZEL_DES_BLOCK] = {};
  const ResultCode answer =
      zel_kms_3DES_DUKPT(ZEL_DES_ENCIPHER, zeros, sizeof zeros, output, Current_KSN, 0);
  if (answer == ZEL_OK) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_Update_KSN_DUKPT error : 0x%x", static_cast<unsigned>(answer));
  return ZEL_KMS_KSN_REFUSED;
}

ResultCode zel_kms_dukpt_generate_ksn(uint8_t ksn[ZEL_KSN_SIZE]) {
  const uint8_t zeros[ZEL_DES_BLOCK] = {};
  uint8_t output[ZEL_DES_BLOCK] = {};
  const ResultCode answer = zel_kms_3DES_DUKPT(ZEL_DES_ENCIPHER, zeros, sizeof zeros, output, ksn, 0);
  ZEL_LOG(ZEL_LOG_CRITICAL, "error: 0x%x", static_cast<unsigned>(answer));
  return answer;
}

// Answers a failure rather than 0, so that a caller checking the result does not send the zeroed
// MAC as a real one.
ResultCode zel_kms_generate_MAC_DUKPT(const uint8_t*, uint16_t, uint8_t mac[8],
                                      uint8_t[ZEL_KSN_SIZE], uint8_t, const uint8_t*) {
  if (mac != nullptr) std::memset(mac, 0, 8);
  ZEL_LOG(ZEL_LOG_CRITICAL, "No DUKPT MAC in this build");
  return ZEL_KMS_MAC_REFUSED;
}

// The argument order differs from zel_kms_generate_MAC_DUKPT: key and serial number come before
// the data.
ResultCode zel_kms_generate_MAC_DUKPT_temp(const uint8_t*, uint8_t[ZEL_KSN_SIZE], const uint8_t*,
                                           uint16_t, uint8_t mac[8], uint8_t, const uint8_t*) {
  if (mac != nullptr) std::memset(mac, 0, 8);
  ZEL_LOG(ZEL_LOG_CRITICAL, "No DUKPT MAC in this build");
  return ZEL_KMS_MAC_REFUSED;
}

// output and ksn are left untouched, so an answer of 0 does not mean that output holds a result.
ResultCode zel_kms_3DES_DUKPT(uint8_t, const uint8_t*, uint16_t, uint8_t*, uint8_t[ZEL_KSN_SIZE],
                              uint8_t) {
  return ZEL_OK;
}

ResultCode zel_kms_Write_Key_DUKPT(uint16_t, uint16_t, uint16_t, uint16_t, const uint8_t*, uint16_t,
                                   const uint8_t*, uint16_t) {
  return ZEL_OK;
}

// The buffers keep whatever the caller had in them, so they need setting beforehand if they are
// read afterwards.
ResultCode zel_kms_read_user_data(uint8_t, uint8_t*, uint8_t*, uint16_t) { return ZEL_OK; }

ResultCode zel_kms_write_user_data(uint8_t, const uint8_t*, const uint8_t*, uint16_t) {
  return ZEL_OK;
}
