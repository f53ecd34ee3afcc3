// Texts that receipts, reports and result screens share: the amount with its
// separators and currency word, the issuing bank's name of a card number and
// the message of a host response code, each in the current language.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

inline constexpr size_t ZEL_STATUS_TEXT_SIZE = 256;

// Mode of an amount text: 1 puts "-" after the digits (a debit), others nothing.
inline constexpr uint32_t ZEL_AMOUNT_DEBIT = 1;
inline constexpr uint32_t ZEL_AMOUNT_PLAIN = 2;

// The digits grouped by three with ",", then " " and the text of "rial".
// With `prefix` the buffer first becomes "-/" (the print form; empty under
// a left-to-right language, whose readers do not close amounts); without it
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

struct TransactionRecord;

inline constexpr size_t ZEL_RECEIPT_LINE_SIZE = 128;
inline constexpr uint16_t ZEL_EVOUCHER_SERIAL_MAX = 16;  // BCD bytes
inline constexpr uint16_t ZEL_EVOUCHER_PIN_MAX = 32;     // enciphered bytes

// The masked card (first 6, "-x-", last 4) and its bank's name. 2 with
// nothing written for an empty card text; else 0, also when no bank matched
// ("sayer" is then the name).
ResultCode zel_receipt_get_card_and_bank_id(const char* card_number, char* masked,
                                            size_t masked_size, char* bank, size_t bank_size);
// The bank's name as label, the masked number as value; both empty for an
// empty card text.
ResultCode zel_receipt_print_card_and_bank_id(const char* card_number);
// The Jalali date "%d/%02d/%02d " (a blank at the end) and the time "%02d:%02d".
ResultCode zel_receipt_getDateTime(DateTimeRecord date_time, char* date, size_t date_size,
                                   char* time, size_t time_size);
ResultCode zel_receipt_printDateTime(DateTimeRecord date_time);
ResultCode zel_receipt_printDate(DateTimeRecord date, const char* label);
// The serial's digits, leading zero digits dropped; 2 and nothing printed
// for a serial over 16 bytes.
ResultCode zel_receipt_printEvoucherSerialNumber(const uint8_t* serial, uint16_t length);
// The deciphered PIN (configuration "kmsdukpte" chooses block by block or
// whole); printed, never logged, cleared after use. 2 and nothing printed
// for a PIN over 32 bytes; the deciphering's failure is answered unprinted.
ResultCode zel_receipt_printEvoucherPin(const uint8_t* pin, uint16_t length);
// The amount text as the e-voucher's value; 257 unprinted when it does not fit.
ResultCode zel_receipt_printEvoucherValue(const char* digits);
// The operator's charge command (MTN 9935, Rightel 9920, MCI 9912); other
// codes print the label with an empty value.
ResultCode zel_receipt_print_operator_command(uint32_t operator_code);
// Bill company, bill id and bill payment id lines of a report row.
ResultCode zel_receipt_print_bill_details(const TransactionRecord* record);
// The e-voucher count (above one voucher), then the serials or the PINs.
ResultCode zel_receipt_print_evoucher_details(const TransactionRecord* record, uint8_t unused,
                                              uint8_t serials);
// The communication medium's name; 2 and nothing written for a code without one.
ResultCode zel_receipt_get_comm_type_name(int32_t code, char* out, size_t size);
// "faal" for 1, "gheire faal" for 0; 2 and nothing written for other values.
ResultCode zel_receipt_get_enable_text(uint8_t value, char* out, size_t size);
// The help-desk phone line of kind 1 or 2; other kinds print nothing (0).
ResultCode zel_receipt_printHelpDesk_Phone(uint8_t kind);
// The merchant's name and phone, centred, when a name is set.
ResultCode zel_receipt_printMerchantInfo();
