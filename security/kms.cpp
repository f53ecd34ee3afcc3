// Key management on the PIN entry device.
#include "security/kms.h"

#include "core/pending.h"

ResultCode zel_kms_Get_Pin(const char*, const char*, uint16_t, uint16_t,
                           uint8_t[ZEL_PIN_BLOCK_SIZE], PinCancelPoll, uint32_t, uint16_t) {
  ZEL_PENDING();
}

ResultCode zel_kms_Get_Pin_DUKPT(const char*, const char*, uint16_t, uint16_t,
                                 uint8_t[ZEL_PIN_BLOCK_SIZE], uint8_t[ZEL_KSN_SIZE], uint8_t,
                                 uint32_t) {
  ZEL_PENDING();
}
