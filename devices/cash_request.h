// The bodies of cash-register requests: the morvanid row of fields separated
// by 0x1C, the saman tagged record carrying an amount twice, and the parsian
// text with the amount behind "AM", parsed into one CashRequestFields.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "devices/cash.h"

// Sub_types whose morvanid body carries fields of their own.
inline constexpr uint32_t ZEL_CASH_SUB_EXTRA_TEXT = 0x5052;
inline constexpr uint32_t ZEL_CASH_SUB_CREDIT_ITEM = 0x4592;
inline constexpr uint32_t ZEL_CASH_SUB_NOTIFICATION_FIRST = 0x81;
inline constexpr uint32_t ZEL_CASH_SUB_NOTIFICATION_LAST = 0x83;

// Texts are NUL-terminated and hold at most their size less one characters.
struct CashRequestFields {
  char request_code[4];   // echoed at the head of the reply; no terminator
  uint32_t operator_code;
  char amount[16];
  char bill_id[15];
  char bill_payment_id[15];
  uint16_t sequence;
  char password[9];       // kept, never logged
  char extra_text[31];
  char multi_account[501];
  char invoice[65];
  char bank_invoice[65];
  char organisation_id[16];
  char food_security[56];
  char credit_item[128];
  uint32_t item_count;
  uint32_t item_action;
  char notification[256];
};

// Parses g_cash_request by the framing in force into the fields; 0 when the
// body was accepted, else 2 with the fields cleared.
ResultCode zel_cash_parse_request(CashRequestFields* fields);
ResultCode zel_cash_parse_protocol_morvanid(const CashMessage* request, CashRequestFields* fields);
ResultCode zel_cash_parse_protocol_saman(const CashMessage* request, CashRequestFields* fields);
ResultCode zel_cash_parse_protocol_parsian(const CashMessage* request, CashRequestFields* fields);
