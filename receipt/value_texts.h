// Texts that receipts, reports and result screens share: the amount with its
// separators and currency word, the issuing bank's name of a card number and
// the message of a host response code, each in the current language.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

inline constexpr size_t ZEL_STATUS_TEXT_SIZE = 256;

// Mode of an amount text: 1 puts "-" after the digits (a debit), others nothing.
inline constexpr uint32_t ZEL_AMOUNT_DEBIT = 1;
inline constexpr uint32_t ZEL_AMOUNT_PLAIN = 2;

// The digits grouped by three with ",", then " " and the text of "rial".
// With `prefix` the buffer first becomes "-/" (the print form); without it
// the text is appended to what the buffer holds. 257, the buffer untouched,
// when it is smaller than the digit count + 15.
ResultCode zel_receipt_SetAmountValue_ex(const char* digits, char* out, uint32_t size,
                                         uint8_t prefix, uint32_t mode);
// The print form: prefix on, no sign.
ResultCode zel_receipt_SetAmountValue(const char* digits, char* out, uint32_t size);
// The issuing bank's name by the first 6 (else 5) digits of the card
// number, from section "issuer": 0, or 2 with the text of "sayer".
ResultCode zel_receipt_get_bank_name(const char* card_number, char* out, size_t size);
// The message of a host response code (at most 255 characters, cut to
// `size`); variant 0 (receipts and reports) adds the help-desk sentences to
// code 140, screens pass 1. Always 0.
ResultCode zel_receipt_SetStatusValue(uint32_t code, char* out, size_t size, uint8_t variant);

// The masked card (first 6, "-x-", last 4) and its bank's name. 2 with
// nothing written for an empty card text; else 0, also when no bank matched
// ("sayer" is then the name).
ResultCode zel_receipt_get_card_and_bank_id(const char* card_number, char* masked,
                                            size_t masked_size, char* bank, size_t bank_size);
