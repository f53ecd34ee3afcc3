// The contactless reader on "/dev/nfc": the thin layer under the contactless
// card programme. Used in this order: open, activate, ready to exchange, APDU
// exchanges, deactivate, close. Every operation answers 0 or 2 and logs its
// failure; all but open, close and init answer 2 at once while the reader is
// not open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr int ZEL_CONTACTLESS_TRIES = 10;
inline constexpr uint32_t ZEL_CONTACTLESS_RETRY_MS = 100;
// How often a wait for a card asks the reader: its own polling pace.
inline constexpr uint32_t ZEL_CONTACTLESS_POLL_MS = 50;

ResultCode zel_contactless_open();
// A miss (no card, a card not ready yet) is logged once per opening of the
// reader until a card answers: a wait asks again and again.
ResultCode zel_contactless_activate_card();
// 0 when the card in the field is activated and ready.
ResultCode zel_contactless_ready_to_exchange();
// Sends one command APDU and writes the card's answer into the response of
// response_capacity bytes, its length into *response_length. Up to 10
// attempts 100 ms apart; an attempt counts only when the answer is not
// empty. An answer longer than the capacity fails at once (nothing is
// written to the response, the length is 0).
ResultCode zel_contactless_send_apdu(const uint8_t* command, uint16_t command_length,
                                     uint8_t* response, uint16_t response_capacity,
                                     uint16_t* response_length);
ResultCode zel_contactless_deactivate_card();
ResultCode zel_contactless_close();
// Open and activate in one call.
ResultCode zel_contactless_init();
// Deactivate and close in one call; the reader stays open when the
// deactivation fails.
ResultCode zel_contactless_finalize();
// The reader's card status (0 when the reader is not open).
ResultCode zel_contactless_obtain_status(int32_t* status);
// The reader's last failure and the status word of the card's last answer.
ResultCode zel_contactless_get_lasterror(int32_t* status, int32_t* sw1, int32_t* sw2);

// Masks, in place, the values of the objects that identify the card or its
// holder (card number, track data, name, expiry) in a run of BER-TLV
// objects, wherever they are nested: in constructed objects and in
// primitive ones whose value reads as objects. From a byte that cannot be
// read as an object on, the rest of the run is masked. For the log only.
void zel_contactless_mask_tlv(uint8_t* data, size_t length);

// Back to a closed reader, for tests.
void zel_contactless_reset_state();
