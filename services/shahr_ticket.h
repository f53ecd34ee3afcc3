// Metro QR ticket purchase: the card payment of type 51, the tickets read
// from the host's answer and the ticket receipt with one Aztec code a ticket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct JsonToken;
struct MagCardData;
struct NetworkHandle;
struct TransactionRecord;

inline constexpr uint32_t ZEL_SHAHR_TICKET_MAX = 4;
inline constexpr size_t ZEL_SHAHR_TICKET_SERIAL_SIZE = 32;
inline constexpr size_t ZEL_SHAHR_TICKET_TEXT_SIZE = 1024;

// The tickets of one purchase as the host's answer carries them.
struct QrTicketAnswer {
  uint32_t count;  // set before reading: exactly this many are taken
  char serial[ZEL_SHAHR_TICKET_MAX][ZEL_SHAHR_TICKET_SERIAL_SIZE];
  char content[ZEL_SHAHR_TICKET_MAX][ZEL_SHAHR_TICKET_TEXT_SIZE];  // the Aztec code's data
  int32_t type[ZEL_SHAHR_TICKET_MAX];                              // city code
  char expiry[ZEL_SHAHR_TICKET_MAX][ZEL_SHAHR_TICKET_TEXT_SIZE];   // "%04d-%02d-%02d %02d:%02d:%02d"
};

// The token service's answer of the older flow.
struct TicketServiceToken {
  char access_token[2080];
  int32_t lifetime_ms;
};

// Buys `count` (1 to 4) tickets of the city (70, 35, 36 or 33) paid by the
// card. 0 once the host approved the payment: the tickets printed, or the
// payment was reversed for tickets that could not be read or printed (the
// error box has been shown); 2 when the city has no price, the count is out
// of range (both before anything is sent) or the payment was not approved.
// A null handle takes one of its own for the payment switch.
ResultCode zel_shahr_ticket_buy_qr(NetworkHandle* handle, uint32_t city, uint32_t count,
                                   MagCardData* card);

// Reads answer->count tickets of the zero-terminated JSON text (`length` is
// not consulted). 0; 2 for any deviation from the expected form, a value
// longer than its field among them (no ticket is ever cut).
ResultCode zel_shahr_ticket_qr_parse_response(const char* text, uint32_t length,
                                              QrTicketAnswer* answer);

// Prints the ticket receipt; ordinary is 0 for a card of the 900137 range.
// 2 before anything is printed when the first ticket's type is no city;
// otherwise the first failed print step's result, or 0.
ResultCode zel_shahr_ticket_print_receipt(const QrTicketAnswer* answer,
                                          const TransactionRecord* record, uint8_t ordinary);

// Copies the token's text (raw, escapes kept) and a zero byte into `out`.
// 2 when it does not fit in `size` bytes or the token lies outside the
// text's `length`; `out` is then empty.
ResultCode zel_shahr_ticket_copy_token_text(const char* json, size_t length,
                                            const JsonToken* token, char* out, size_t size);

// The older flow and the operator's token service; nothing calls them.
ResultCode zel_shahr_ticket_buy_qr_old(NetworkHandle* handle, uint32_t city, uint32_t count,
                                       MagCardData* card);
// Reads the QR service's address; the answer stays empty.
ResultCode zel_shahr_ticket_get_qr_url(uint32_t city, uint32_t count, const char* terminal_code,
                                       const char* card_number, const char* password,
                                       QrTicketAnswer* answer);
// Reads the token service's address; nothing is sent.
ResultCode zel_shahr_ticket_get_token_url();
ResultCode zel_shahr_ticket_token_parse_response(const char* text, uint32_t length,
                                                 TicketServiceToken* token);
