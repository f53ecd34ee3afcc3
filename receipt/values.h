// The one place where a transaction record becomes printable text: a value
// key gives a label, a value, an optional title and whether the value is
// already in the printer's glyph encoding; and the amount line's label and
// text. Receipt elements print what these give, reports and result screens
// show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct TransactionRecord;

inline constexpr size_t ZEL_VALUE_TITLE_SIZE = 256;
inline constexpr size_t ZEL_VALUE_LABEL_SIZE = 64;
inline constexpr size_t ZEL_VALUE_TEXT_SIZE = 512;
inline constexpr size_t ZEL_AMOUNT_LABEL_SIZE = 128;
inline constexpr size_t ZEL_AMOUNT_TEXT_SIZE = 40;

// The outputs of zel_receipt_get_value, written only when it answers 0.
struct ReceiptValue {
  char title[ZEL_VALUE_TITLE_SIZE];
  char label[ZEL_VALUE_LABEL_SIZE];
  char value[ZEL_VALUE_TEXT_SIZE];
  uint8_t glyph;   // 1: the value is glyph codes already
};

// The first entry whose key matches decides: exact keys ignore case, "contains"
// keys are case-sensitive substrings, "datetime" begins the key ignoring
// case; "display" in a key (case-sensitive) picks the screen form of an
// amount. 0 with a value; 2 when the entry has no value for this record
// (logged by key); 257 for a key no entry matches.
ResultCode zel_receipt_get_value(const TransactionRecord* record, const char* key,
                                 ReceiptValue* out);
// The amount line: label, amount text (print form, or the screen form with
// "display" in the options, ignoring case) and the reverse flag ("reverse"
// in the options). 0, or the formatting's failure.
ResultCode zel_receipt_prepare_amount(const TransactionRecord* record, const char* options,
                                      char label[ZEL_AMOUNT_LABEL_SIZE],
                                      char amount[ZEL_AMOUNT_TEXT_SIZE], uint8_t* reverse);
// A subsidy purchase (39321, 10649, 12697) with an amount and a subsidy balance.
bool zel_receipt_is_subsidy(const TransactionRecord* record);
// A goods-coupon transaction: 153, 57, 41 or 55.
bool zel_receipt_is_kalabarg(const TransactionRecord* record);
// A purchase whose paid amount differs from its amount (a club discount).
uint32_t zel_receipt_is_ozk(const TransactionRecord* record, const char* value, uint32_t flags);
