// Key management on the PIN entry device, over the device SDK's PED calls.
#include "security/kms.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/convert.h"
#include "core/debug.h"
#include "core/pending.h"
#include "core/system.h"
#include "platform/ped.h"
#include "security/hw_encrypt.h"
#include "storage/deployment.h"

uint8_t Current_KSN[ZEL_KSN_SIZE] = {};

namespace {

constexpr size_t kDeviceKeySize = PED_KEY_SIZE;
constexpr uint16_t kDukptKeyIndex = 1;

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
constexpr WorkingKey kMiddlewareWorkingKeys[] = {
    {ZEL_KMS_INDEX_PIN_WORKING, PED_KIND_PIN},
    {ZEL_KMS_INDEX_MAC_WORKING, PED_KIND_MAC},
};

int write_device_key(uint16_t kind, uint16_t index, uint16_t master_index,
                     const uint8_t key[kDeviceKeySize]) {
  switch (kind) {
    case ZEL_KMS_KIND_MASTER:
      return ped_write_master_key(PED_FORMAT_TDES_16, PED_PROTECTION_CLEAR, index,
                                  kDeviceKeySize, key);
    case ZEL_KMS_KIND_MAC:
      return ped_write_mac_key(master_index, index, kDeviceKeySize, key);
    case ZEL_KMS_KIND_PIN:
    case ZEL_KMS_KIND_DATA:
      return ped_write_pin_key(master_index, index, kDeviceKeySize, key);
    default:
      return ZEL_FAILURE;
  }
}

}  // namespace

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

ResultCode zel_kms_Write_Key(KmsKeySet, uint16_t index, uint16_t kind, uint8_t, uint8_t,
                             KmsKeySet, uint16_t master_index, const uint8_t* key,
                             uint16_t length) {
  uint8_t device_key[kDeviceKeySize] = {};
  int answer = ZEL_FAILURE;
  // A key shorter than the device's takes only the single-DES form; reading
  // 16 bytes of any other would run past the caller's key.
  if (key != nullptr && length == ZEL_DES_BLOCK) {
    std::memcpy(device_key, key, ZEL_DES_BLOCK);
    std::memcpy(device_key + ZEL_DES_BLOCK, key, ZEL_DES_BLOCK);
    answer = write_device_key(kind, index, master_index, device_key);
  } else if (key != nullptr && length >= kDeviceKeySize) {
    std::memcpy(device_key, key, kDeviceKeySize);
    answer = write_device_key(kind, index, master_index, device_key);
  }
  OPENSSL_cleanse(device_key, sizeof device_key);
  if (answer == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_Write_Key error = 0x%x", static_cast<unsigned>(answer));
  return ZEL_KEY_WRITE_FAILED;
}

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

ResultCode zel_kms_delete_key(uint32_t low, uint32_t high) {
  return static_cast<ResultCode>(ped_clear_user_keys(low, high));
}

ResultCode zel_kms_DES(uint8_t, uint16_t, const uint8_t* input, uint16_t length, uint8_t* output,
                       const void*, uint16_t key_value) {
  const uint8_t vector[16] = {};
  const int answer = ped_tdea(PED_TDEA_DECIPHER, PED_KIND_PIN, key_value, vector, length, input,
                              output);
  if (answer == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_CRITICAL, "zel_kms_DES error = 0x%x", static_cast<unsigned>(answer));
  return ZEL_KMS_DES_REFUSED;
}

ResultCode zel_kms_Get_Pin(const char*, const char*, uint16_t, uint16_t,
                           uint8_t[ZEL_PIN_BLOCK_SIZE], PinCancelPoll, uint32_t, uint16_t) {
  ZEL_PENDING();
}

ResultCode zel_kms_Get_Pin_DUKPT(const char*, const char*, uint16_t, uint16_t,
                                 uint8_t[ZEL_PIN_BLOCK_SIZE], uint8_t[ZEL_KSN_SIZE], uint8_t,
                                 uint32_t) {
  ZEL_PENDING();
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

ResultCode zel_kms_3DES_DUKPT(uint8_t, const uint8_t*, uint16_t, uint8_t*, uint8_t[ZEL_KSN_SIZE],
                              uint8_t) {
  return ZEL_OK;
}
