// The contactless transaction manager: prepares the dialogue's contexts,
// runs the card steps in their order and packs the card's and terminal's
// data objects into the block the transaction carries to the host.
//
// Every operation answers 0, 2 for a missing argument or a failed packing,
// or the code of the call that failed.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "emv/emv_context.h"

// The tags of the packed issuer data, in their order, and the three that
// follow them when present (9F34 always, chosen by the card's C5).
extern const uint32_t g_emv_issuer_tags[14];
extern const uint32_t g_emv_issuer_extra_tags[3];

// The terminal's static list, built once per terminal context.
ResultCode emv_app_init(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                        EmvIssuerContext* issuer);
// Reset, then the dynamic list of the transaction.
ResultCode emv_app_start(const EmvTransactionParams* params, EmvIoBuffer* io,
                         EmvTerminalContext* terminal, EmvCardContext* card,
                         EmvIssuerContext* issuer);
ResultCode emv_app_select(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                          EmvIssuerContext* issuer);
ResultCode emv_get_app_data(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                            EmvIssuerContext* issuer);
ResultCode emv_app_crypto(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                          EmvIssuerContext* issuer);
// Clears the exchange buffer and the TVR flags and makes the dynamic, card
// and issuer lists anew (empty); the static list stays.
ResultCode emv_app_reset(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                         EmvIssuerContext* issuer);
// The packed issuer data (at most 256 bytes) and then the application
// fields of the block. A missing object of the first list leaves the
// packed data as they were and fills no field; a card value longer than
// its field stops the filling there.
ResultCode emv_app_pack_quenlor_data(const EmvTerminalContext* terminal, const EmvCardContext* card,
                                     const EmvIssuerContext* issuer, QuenlorCardData* block);
// Adds BER-TLV data (an issuer's answer) flat to the list.
ResultCode emv_app_unpack_issuer_data(BerTlvList* list, const uint8_t* data, int16_t length);
// Frees the static, dynamic, card and issuer lists (those that exist).
void emv_app_free_lists(EmvTerminalContext* terminal, EmvCardContext* card,
                        EmvIssuerContext* issuer);
