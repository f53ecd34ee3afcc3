// The data entry of a transaction: what each type asks before its card and
// PIN (amount, mobile number, purchase identifier, voucher count, refund
// data, reset code, litres, invoice period), written into the request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"
#include "financial/transaction.h"

struct MagCardData;
struct NetworkHandle;

// The caller's parameter: none, a small number (a static menu item's) or a
// text (a dynamic menu item's data). The kinds never mix: a number is never
// read as a text, and none is the number 0.
enum class AskParamKind : uint8_t { kNone, kNumber, kText };
struct AskParam {
  AskParamKind kind = AskParamKind::kNone;
  uint32_t number = 0;
  const char* text = nullptr;
};
inline AskParam zel_ask_param_none() { return {}; }
inline AskParam zel_ask_param_number(uint32_t number) {
  return {AskParamKind::kNumber, number, nullptr};
}
inline AskParam zel_ask_param_text(const char* text) { return {AskParamKind::kText, 0, text}; }

// Asks what the request's type needs; `amount` 0 means none was given. 0 to
// go on; 4 cancelled; 2 a value refused with a message; a widget's code
// otherwise (10 time-out). Fields written before a failure stay written.
ResultCode zel_financial_ask_info(uint64_t amount, AskParam param, TransactionRequest* request,
                                  MagCardData* card, NetworkHandle* handle);
// 11 digits beginning "09" into `mobile` (size bytes), asked until one is;
// the prompt's code when it fails.
ResultCode zel_financial_ask_mobile_number(uint32_t type, char* mobile, size_t size);
// The purchase identifier (up to 35 digits); a non-empty one replaces
// invoice_number. 0, or the prompt's code.
ResultCode zel_financial_ask_invoice_number(TransactionRequest* request);
// 0 when invoice_number passes the formula-99 check, else 2.
ResultCode zel_financial_check_formula_99(const TransactionRequest* request);
// The start of the recent invoice list at `now`: the last list's time when
// it is less than `minutes` old, else now less `minutes`.
DateTimeRecord zel_financial_invoice_list_start(DateTimeRecord now, DateTimeRecord last,
                                                uint32_t minutes);

// The entries of the goods and bill types, run by zel_financial_ask_info.
ResultCode zel_financial_ask_kalabarg_info(uint64_t amount, TransactionRequest* request,
                                           MagCardData* card);
ResultCode zel_financial_ask_food_info(AskParam param, TransactionRequest* request);
ResultCode zel_financial_ask_bill_info(TransactionRequest* request, NetworkHandle* handle);
ResultCode zel_financial_ask_electricity_bill_info(TransactionRequest* request);
// The bill amount against section "bill" key "bma": 0; 507 for a filled
// electricity bill of amount 0 (already paid); 120 otherwise when smaller.
ResultCode zel_financial_check_bill_amount(const char* amount, int32_t bill_type, uint8_t filled);
// The confirmation of a bill payment (type 35; every other type passes with
// 0). The cash register reports status 2 first. 0 confirmed, 4 declined, 10
// time-out, or the pin pad's failure (shown).
ResultCode zel_financial_confirm_payment_info(const TransactionRequest* request,
                                              uint32_t pinpad_timeout_ms);
struct MultilineText;
// The confirmation page of a bill payment: 0, or the amount formatting's code.
ResultCode zel_financial_build_confirm_page(const TransactionRequest* request, MultilineText* page);
// The goods groups of a food package and their amounts (one total or one per
// group): 0, 4 when left, or the item list build's code.
ResultCode zel_financial_ask_goods_amounts(TransactionRequest* request);
