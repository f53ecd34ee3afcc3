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

// The contactless card programme's data of one card read.
struct QuenlorCardData {
  uint8_t issuer_data[256];  // BER-TLV, packed; in an answer the host's issuer data
  int16_t issuer_data_length;
  uint8_t contactless_flag;           // online PIN: 0 none; 1 after a first answer with code 76
  uint8_t contactless_merchant_copy;  // the merchant copy is allowed after a code-76 answer
  uint8_t card_field[32];
  uint16_t card_field_length;
  uint8_t tag_9f25[4];
  uint16_t tag_9f25_length;
  uint8_t preferred_name[32];  // tag 9F12
  uint16_t preferred_name_length;
  uint8_t application_id[32];  // tag 4F
  uint16_t application_id_length;
  uint8_t cryptogram[8];  // tag 9F26
  uint16_t cryptogram_length;
  uint8_t tag_9f6e[10];
  uint16_t tag_9f6e_length;
  uint8_t track2_equivalent[128];  // tag 57, packed BCD, separator nibble 0xD
  int16_t track2_equivalent_length;
  char contactless_reason[12];  // two hexadecimal digits
  uint32_t card_words[2];       // the second is 11 after a complete card read
};

// One working key of a logon answer.
struct WorkingKey {
  uint8_t key[16];
  uint32_t length;
};

// Working keys in the order master, icv, mac, pin, data.
inline constexpr uint32_t ZEL_WORKING_KEYS = 5;

// The recent transactions of a type-19 answer.
struct RecentTransactionEntry {
  DateTimeRecord date_time;  // as received; the day of the week stays 0
  uint32_t amount;
  uint32_t remaining;
  char description[34];  // Iran System bytes, zero-filled
  int16_t description_length;
  char reference[8];  // 6 characters and zeros
};
static_assert(sizeof(RecentTransactionEntry) == 64);

inline constexpr uint32_t ZEL_RECENT_TRANSACTIONS = 10;

struct RecentTransactions {
  uint16_t count;
  RecentTransactionEntry entries[ZEL_RECENT_TRANSACTIONS];
};
static_assert(sizeof(RecentTransactions) == 644);

inline constexpr uint32_t ZEL_EVOUCHERS = 50;
inline constexpr uint32_t ZEL_MIDDLEWARE_SIZE = 65536;
inline constexpr uint32_t ZEL_MULTIPAY_SIZE = 8802;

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
  char terminal_unique_id[20];
  char merchant_code[20];
  char amount[16];
  char real_amount[16];
  HostResponseCode response_code;
  char reference_number[28];
  char masked_card[41];
  char card_number[35];
  DateTimeRecord response_time;  // purchase: time of the request
  DateTimeRecord date_time;
  uint8_t clock_sync;  // 1 when the answer carried the host's date-time
  char bill_id[15];
  char bill_payment_id[15];
  char company_id[15];
  char company_name[83];
  DateTimeRecord conf_rev_date_time;

  // E-vouchers.
  uint8_t evoucher_serials[ZEL_EVOUCHERS][33];
  uint32_t evoucher_serial_lengths[ZEL_EVOUCHERS];
  uint8_t evoucher_pins[ZEL_EVOUCHERS][33];  // enciphered, as received
  uint32_t evoucher_pin_lengths[ZEL_EVOUCHERS];
  uint8_t serial_count;

  // Answer details.
  uint32_t club_number;
  uint8_t merchant_footer_present;
  uint8_t cardholder_footer_present;
  uint8_t merchant_info_present;
  uint16_t answer_flags;  // bit 0 confirmation asked, bit 2 terminal-management update
  uint8_t account_list[ZEL_MULTIPAY_SIZE];
  int32_t account_list_length;
  SubsidyItem food_items[ZEL_SUBSIDY_ITEMS];
  uint32_t oil_value;
  char oil_number[12];
  char carried_text[64];
  uint32_t carried_number;
  char invoice_number[65];
  uint8_t service_request_data[65];
  uint16_t service_request_length;
  SettleFlags settle_flags;
  WorkingKey working_keys[ZEL_WORKING_KEYS];
  uint8_t cardholder_footer[256];
  uint32_t cardholder_footer_length;
  uint8_t merchant_footer[256];
  uint32_t merchant_footer_length;
  uint8_t merchant_name[256];
  uint32_t merchant_name_length;
  uint8_t merchant_phone[256];
  uint32_t merchant_phone_length;
  uint8_t terminal_message[256];
  uint32_t terminal_message_length;
  uint8_t answer_ksn[10];

  // Middleware and credit service.
  uint8_t chm_answer[ZEL_MIDDLEWARE_SIZE];
  int32_t chm_answer_length;  // 0: none
  char ticket_text[64];
  char ulmir_discount_amount[16];  // credit-service discount

  // Balances and goods.
  uint8_t additional_amounts_data[ZEL_ADDITIONAL_AMOUNT_SLOTS * ZEL_ADDITIONAL_AMOUNT_ENTRY];
  int16_t additional_amounts_length;
  AdditionalAmount additional_amounts[ZEL_ADDITIONAL_AMOUNT_SLOTS];
  RecentTransactions recent_transactions;
  QuenlorCardData quenlor_card;
};
