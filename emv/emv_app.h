// The card dialogue of the contactless programme: selection of the payment
// environment, selection of the application, GET PROCESSING OPTIONS, READ
// RECORD over the AFL and GENERATE AC. Each step is a send half (builds the
// command into the exchange buffer and exchanges it) and a receive half
// (takes the answer apart and adds its data objects flat to the card list).
//
// Every operation takes the exchange buffer and the terminal, card and
// issuer contexts, and answers 0, 2 (a missing context, a length over its
// limit, an answer whose status is not success) or the code of the codec,
// list or reader that failed. Nothing here logs a value: the card list
// holds the card number and track data.
#pragma once

#include "core/result.h"
#include "emv/emv_context.h"

ResultCode emv_app_select_pse(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                              EmvIssuerContext* issuer);
ResultCode emv_app_select_pse_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_app_select_pse_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer);

// Selects the first AID (4F) the card list holds; one longer than the
// select's name field is refused before anything is sent.
ResultCode emv_app_select_aid(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                              EmvIssuerContext* issuer);
ResultCode emv_app_select_aid_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_app_select_aid_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer);

// The place of a choice among several applications; 0 with the contexts,
// and nothing else.
ResultCode emv_app_select_aid_list(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                   EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_app_select_aid_list_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_app_select_aid_list_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer);

// The PDOL's values (zeros for a tag the terminal lacks), 83 00 without a
// PDOL; a PDOL asking for more than 256 bytes is refused, nothing sent.
ResultCode emv_get_app_data_gpo(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_get_app_data_gpo_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                     EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_get_app_data_gpo_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                     EmvCardContext* card, EmvIssuerContext* issuer);

// Reads every record the AFL names. A record that fails ends only the
// reading of its AFL entry; the step answers 0 once the AFL is read, 2 for
// a missing or malformed AFL (or one of more than 32 entries).
ResultCode emv_get_app_data_read_record(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                        EmvCardContext* card, EmvIssuerContext* issuer);
// READ RECORD of the card context's current record and SFI.
ResultCode emv_get_app_data_read_record_send(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                             EmvCardContext* card, EmvIssuerContext* issuer);
ResultCode emv_get_app_data_read_record_recv(EmvIoBuffer* io, EmvTerminalContext* terminal,
                                             EmvCardContext* card, EmvIssuerContext* issuer);

// GENERATE AC for an ARQC over the CDOL1's values, with the terminal's
// fixed TVR, CVM results (by the card's C5) and merchant name. A card
// without C5 is sent nothing.
ResultCode emv_crypto(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                      EmvIssuerContext* issuer);
ResultCode emv_crypto_send(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                           EmvIssuerContext* issuer);
ResultCode emv_crypto_recv(EmvIoBuffer* io, EmvTerminalContext* terminal, EmvCardContext* card,
                           EmvIssuerContext* issuer);

// Sets the TVR flags of differing application versions (9F08 against
// 9F09, first two bytes) and of an expired application (5F24 before the
// transaction date 9A). Dates are YYMMDD in BCD; years under 50 are of this
// century, the others of the last, so the comparison holds across 2000. A
// missing or malformed object leaves its flag as it was. 2 without a
// context, else 0.
ResultCode emv_processing_restriction(EmvTerminalContext* terminal, EmvCardContext* card,
                                      EmvIssuerContext* issuer);

// The TVR the card and the host are given, whatever the TVR flags hold.
inline constexpr uint8_t EMV_FIXED_TVR[5] = {0x80, 0x00, 0x00, 0x80, 0x00};

// The CVM results the terminal reports for the card's C5: 02 00 00 when C5
// begins with 82, 24 00 02 otherwise. Writes 3 bytes; answers the lookup of
// C5 (2 for a card without C5, or with one longer than 3 bytes).
ResultCode emv_app_cvm_results_of_card(const EmvTerminalContext* terminal,
                                       const EmvCardContext* card, const EmvIssuerContext* issuer,
                                       uint8_t (&out)[3]);
