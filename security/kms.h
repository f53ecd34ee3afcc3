// Key management on the PIN entry device: PIN capture into an enciphered
// PIN block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr size_t ZEL_PIN_BLOCK_SIZE = 8;
inline constexpr size_t ZEL_KSN_SIZE = 10;
// The device answers this when it cannot start a PIN entry yet.
inline constexpr ResultCode ZEL_KMS_PIN_NOT_READY = 206;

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
