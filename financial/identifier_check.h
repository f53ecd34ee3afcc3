// Check digits of two payment identifiers: the purchase identifier of the
// engineering formula and the bank invoice identifier a cash register may
// send. Both are weighted sums with prime weights modulo 99.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

// Status of a purchase-identifier check.
enum PurchaseIdStatus : uint32_t {
  ZEL_PURCHASE_ID_VALID = 1,
  ZEL_PURCHASE_ID_WRONG_DIGITS = 2,
  ZEL_PURCHASE_ID_MISSING = 3,     // identifier or amount missing, or a step failed
  ZEL_PURCHASE_ID_TOO_LONG = 4,    // longer than 17 characters
  ZEL_PURCHASE_ID_BAD_DATE = 5,    // the date check of kinds 3 and 4
  ZEL_PURCHASE_ID_BAD_KIND = 6,    // position 15 is not 1 to 4
};

inline constexpr size_t ZEL_PURCHASE_ID_LENGTH = 17;

// 0 valid (status 1), else 2 with the status saying why.
ResultCode zel_financial_validate_purchase_id(const char* identifier, const char* amount,
                                              uint32_t* status);
// The steps, each 0 or 2. Positions count from 1 on the 17-character form.
ResultCode zel_financial_purchase_id_sum(const char* identifier, uint32_t* sum);
ResultCode zel_financial_purchase_id_addend(const char* identifier, uint32_t* addend);
ResultCode zel_financial_purchase_amount_sum(const char* amount15, uint32_t* sum);
ResultCode zel_financial_purchase_id_kind(const char* identifier, uint8_t* kind);
// Today's Jalali day of the year against the code at positions 11-14: 2 when
// the day passes the code or the month is not 1 to 12.
ResultCode zel_financial_purchase_id_check_date(const char* identifier, const char* date_code,
                                                const DateTimeRecord* today);
ResultCode zel_financial_purchase_id_check_kind1(const char* identifier, const char* amount,
                                                 uint32_t* status);
ResultCode zel_financial_purchase_id_check_kind2(const char* identifier, const char* amount,
                                                 uint32_t* status);
ResultCode zel_financial_purchase_id_check_kind3(const char* identifier, const char* amount,
                                                 uint32_t* status);
ResultCode zel_financial_purchase_id_check_kind4(const char* identifier, const char* amount,
                                                 uint32_t* status);
// 0 when the bank invoice identifier's check digits are right (made with or
// without the amount), else 2.
ResultCode zel_validation_mellat_id(const char* identifier, const char* amount);
