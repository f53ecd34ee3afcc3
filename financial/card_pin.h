// The card step of a transaction: the card's data into the request, its
// masked number, the amount text of the PIN screen and the enciphered PIN
// block; and the external pin pad made ready for a new transaction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

struct MagCardData;

// Copies the card into the request and, where the type asks for one, takes
// the PIN. 0 when the step is complete (with or without PIN); 2 when the
// track-2 text is refused (a number under 13 or over 20 characters, a stated
// length beyond the text); else the PIN entry's code, the block unchanged.
// The card is not read for the contactless types 8857 and 8858.
ResultCode zel_financial_set_card_info(TransactionRequest* request, const MagCardData* card);

// The amount text of the PIN screen into `out` (size bytes): "Amount:
// 50,000 Rials", for the top-ups with the mobile number on a second line;
// empty for the types that show no amount.
void zel_financial_pin_amount_text(const TransactionRequest* request, char* out, size_t size);

// Makes an active external pin pad idle (a busy one is cancelled) and sets
// its text encoding. 0, also without a pin pad; the failing status request's
// code, after showing it.
ResultCode zel_financial_reset_pinpad();

// The pin-pad requests of the transaction screens, replaceable so that a
// test can record them; none restores the link's own.
struct FinancialPinpadCalls {
  uint8_t (*is_active)();
  ResultCode (*status)(uint8_t* status, uint32_t wait_ms);
  ResultCode (*cancel)(uint32_t wait_ms);
  ResultCode (*set_encoding)(uint8_t encoding, uint32_t wait_ms);
  ResultCode (*show_message)(const char* title, const char* message, uint32_t wait_ms);
};
void zel_financial_set_pinpad_calls(const FinancialPinpadCalls* calls);
// The calls in force.
const FinancialPinpadCalls& zel_financial_pinpad_calls();
