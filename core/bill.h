// Utility bills: the bill id and payment id with their mod-11 check digits,
// the amount, kind and company a bill names, the national id (code melli)
// check and right-aligned invoice numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// The check digit at position n - 1 over the n - 1 characters before it,
// weights 2, 3, ... from the right (back to 2 after 7 with wrap): expected 0
// when the sum mod 11 is 0 or 1, else 11 minus it.
bool zel_str_check_digit_mod11(const char* text, size_t n, bool wrap);

ResultCode zel_str_bill_id_validate(const char* bill_id);                          // 0 or 122
ResultCode zel_str_bill_payment_id_validate(const char* bill_id, const char* payment_id);  // 0 or 123
// The amount in rials; 2 when the payment id has fewer than five significant
// digits or the amount does not fit in `size`.
ResultCode zel_str_bill_get_amount(const char* payment_id, char* amount, size_t size);
// The kind number of the bill id's second-last digit; 2 for an invalid kind
// (output untouched).
ResultCode zel_str_bill_get_type(const char* bill_id, int32_t* type);
// The four digits before the check digit; 257 for a bill id shorter than 5.
ResultCode zel_str_bill_get_company_id(const char* bill_id, char* company, size_t size);
// The configured name of the company, else "<bill> <kind>" in the current
// language; 0, or 257 for a short bill id.
ResultCode zel_str_bill_get_company_name(const char* bill_id, char* name, size_t size);
bool zel_str_is_valid_code_melli(const char* national_id);
// Writes exactly `length` characters (at most 19, no NUL): zeros, then the
// number right-aligned. 2 when an argument is missing, the number is empty or
// longer than length.
ResultCode zel_str_prepare_invoice(const char* number, char* out, uint16_t length);
