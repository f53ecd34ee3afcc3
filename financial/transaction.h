// The request and answer records of one transaction. The financial engine
// owns both; this header holds the members that the core, storage and device
// layers fill or read, with the engine's names, widths and member order.
#pragma once

#include <cstdint>

#include "core/system.h"

// One goods group of a food-subsidy purchase.
struct SubsidyItem {
  uint8_t code;       // group digit minus '1'; 0x99 for the open-amount group 6
  uint8_t amount[4];  // packed BCD, right-aligned, leading bytes 0
  uint8_t spare[3];
};
static_assert(sizeof(SubsidyItem) == 8);

inline constexpr uint32_t ZEL_SUBSIDY_ITEMS = 5;

// One decoded additional amount of a host answer (ISO 8583 field 54).
struct AdditionalAmount {
  char account_type[3];
  char currency_code[4];
  uint8_t spare;
  uint32_t amount_type;
  char amount[16];  // 12 digits
  uint32_t sign;    // 2 credit, 1 debit, 0 none
};
static_assert(sizeof(AdditionalAmount) == 32);

// The amount types of the record's additional-amount slots, in slot order.
inline constexpr uint32_t ZEL_ADDITIONAL_AMOUNT_TYPES[] = {1, 2, 5, 9, 10, 41, 43, 44};
inline constexpr uint32_t ZEL_ADDITIONAL_AMOUNT_SLOTS = 8;
inline constexpr uint32_t ZEL_ADDITIONAL_AMOUNT_ENTRY = 20;  // bytes of one field-54 entry

using HostResponseCode = uint32_t;
using SettleFlags = uint32_t;  // bit 0 reversal due, bit 1 confirmation due

struct TransactionRequest {
  uint32_t type;
  uint32_t sequence;
  char company_id[15];
  char bill_id[15];
  char bill_payment_id[15];
  char amount[16];
  // The transaction's policy bytes.
  uint8_t reversible;
  uint8_t needs_confirmation;
  uint8_t save_to_journal;
  uint8_t cardholder_receipt;
  uint8_t merchant_receipt;
  SubsidyItem food_items[ZEL_SUBSIDY_ITEMS];
  uint32_t food_item_count;
  uint8_t food_amount_mode;  // 2 when the open-amount group 6 is present
  char invoice_number[65];
  uint8_t multipay_data[8802];  // split-settlement host data
  uint32_t multipay_data_length;  // 0: no split
  char ulmir_menu_id[128];        // credit-service item text
  uint32_t ulmir_number;          // credit-service item count
};

struct TransactionRecord {
  uint32_t type;
  uint32_t sequence;
  char track2_data[128];
  char terminal_code[20];
  char amount[16];
  char real_amount[16];
  HostResponseCode response_code;
  char reference_number[28];
  char masked_card[41];
  char card_number[35];
  DateTimeRecord date_time;
  char bill_id[15];
  char bill_payment_id[15];
  char company_id[15];
  DateTimeRecord conf_rev_date_time;
  SettleFlags settle_flags;
  char ulmir_discount_amount[16];  // credit-service discount
  uint8_t additional_amounts_data[ZEL_ADDITIONAL_AMOUNT_SLOTS * ZEL_ADDITIONAL_AMOUNT_ENTRY];
  int16_t additional_amounts_length;
  AdditionalAmount additional_amounts[ZEL_ADDITIONAL_AMOUNT_SLOTS];
};
