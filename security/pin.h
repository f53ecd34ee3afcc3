// The cardholder's PIN as an enciphered 8-byte PIN block, by one of three
// paths chosen at each call: an active external pin pad, else the PIN entry
// device (configuration "kmse" or "kmsdukpte"), else the terminal's keypad
// with the block formed here.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "security/kms.h"

// A PIN of exactly four digits within configuration "kmst" seconds (30 when
// absent); see zel_enc_GetPinEx.
ResultCode zel_enc_GetPin(const char* title, const char* text, const char* pan,
                          uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint32_t unused);
// pin_block is cleared first and stays zero unless a path forms a block.
// The pin pad's answer (shown when not 0); the device entry's (0, 2, 206);
// on the keypad 4 (cancelled), 10 (time-out) or the software block's answer.
// The PIN's digits never leave this module on the keypad path and are wiped
// on every way out; on the device path they never reach the application.
ResultCode zel_enc_GetPinEx(const char* title, const char* text, const char* pan,
                            uint8_t pin_block[ZEL_PIN_BLOCK_SIZE], uint32_t unused,
                            uint8_t min_len, uint8_t max_len, uint8_t unused_byte,
                            uint8_t widget_byte, uint32_t timeout_seconds);
// The software PIN block: for the channel manager's key types (2, 3)
// zel_enc_GenCipherBlock_CM; else ISO 9564 format 0 over the PAN, DES under
// the first 8 bytes of "keymanagement"/"pin key". 2 (block zero) for a PIN
// that is not 4 to 12 digits, a PAN that is not 13 to 19 digits, or a PIN
// key missing from the software store; else zel_enc_DES's answer.
ResultCode zel_enc_GenCipherBlock(const char* pin, const char* pan,
                                  uint8_t pin_block[ZEL_PIN_BLOCK_SIZE]);
// The channel manager's block: the PIN's ASCII digits in 8 zero bytes,
// DES-CBC with a zero vector under "keymanagement"/"pin key cm" (its first
// 8 bytes). 2 (block zero) for more than 8 digits, another character or a
// missing key.
ResultCode zel_enc_GenCipherBlock_CM(const char* pin, uint8_t pin_block[ZEL_PIN_BLOCK_SIZE]);
// Polled during a device PIN entry: 1 when the pin-pad link or the cash
// register asks to cancel; cash-register status and notification requests
// are answered on the way, and any other register request "busy". 0
// otherwise.
uint8_t zel_enc_pin_cancel_poll();
