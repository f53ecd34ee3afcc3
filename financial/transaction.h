// The request and answer records of one transaction, and the packet function
// set that carries a request to its host. This header is the one definition
// of both records: the engine, the packet drivers, the journal and the
// receipts all read and write these members.
//
// Both records are plain, trivially copyable blocks of fixed size (each well
// over 64 KiB for its middleware buffer): they are cleared with zeros and
// copied whole, and live on the heap (std::make_unique<T>() value-initialises
// them to zeros), never on a worker thread's stack. They hold track 2, the
// PIN block, working keys and voucher PINs: no log line prints a record or
// those members, only the masked card text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/system.h"
#include "emv/emv_context.h"
#include "services/kalabarg.h"

struct NetworkHandle;
struct TransactionRequest;
struct TransactionRecord;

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
// Slots with names of their own.
inline constexpr uint32_t ZEL_SLOT_COUPON_PAYABLE = 5;            // amount type 41
inline constexpr uint32_t ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE = 6;    // amount type 43
inline constexpr uint32_t ZEL_SLOT_SUBSIDY_DISCOUNT_BALANCE = 7;  // amount type 44

// The host's answer code, with the values the engine gives a meaning of their
// own; every other code is a decline.
using HostResponseCode = uint32_t;
inline constexpr HostResponseCode ZEL_RESPONSE_APPROVED = 0;
inline constexpr HostResponseCode ZEL_RESPONSE_CONFIRMATION_ACCEPTED = 21;
inline constexpr HostResponseCode ZEL_RESPONSE_INVALID_ANSWER = 30;  // set by the terminal
inline constexpr HostResponseCode ZEL_RESPONSE_ALARM_34 = 34;
inline constexpr HostResponseCode ZEL_RESPONSE_ALARM_43 = 43;
inline constexpr HostResponseCode ZEL_RESPONSE_ALARM_63 = 63;
inline constexpr HostResponseCode ZEL_RESPONSE_CARDHOLDER_VERIFICATION = 76;
inline constexpr HostResponseCode ZEL_RESPONSE_CLEARED = 84;
inline constexpr HostResponseCode ZEL_RESPONSE_CALLED_OFF = 93;
inline constexpr HostResponseCode ZEL_RESPONSE_LOGON_NEEDED = 501;
inline constexpr HostResponseCode ZEL_RESPONSE_NO_ANSWER = 506;

// Bit 0 reversal due, bit 1 confirmation due, bit 2 receipt unprinted.
using SettleFlags = uint32_t;

// The six operations of one host flavour. Send calls its own fill, receive
// its own check and extract; the engine calls send, receive and validate.
// Both fills have the same shape (the handle is not used) so that either set
// fits the request's slots.
using PacketFillFunction = ResultCode (*)(const TransactionRequest* request, uint8_t* buffer,
                                          uint32_t size, uint32_t* length, NetworkHandle* handle);
using PacketExtractFunction = ResultCode (*)(TransactionRecord* response, const uint8_t* bytes,
                                             uint32_t length);
using PacketCheckFunction = ResultCode (*)(const uint8_t* message, uint16_t length);
using PacketSendFunction = ResultCode (*)(NetworkHandle* handle, const TransactionRequest* request);
using PacketReceiveFunction = ResultCode (*)(NetworkHandle* handle, TransactionRecord* response);
using PacketValidateFunction = ResultCode (*)(const TransactionRequest* request,
                                              const TransactionRecord* response);

struct PacketFunctionSet {
  PacketFillFunction fill;
  PacketExtractFunction extract;
  PacketCheckFunction check;
  PacketSendFunction send;
  PacketReceiveFunction receive;
  PacketValidateFunction validate;
};

// Rewrites the request for the next transaction from the finished one's record.
using FollowUpFunction = void (*)(TransactionRequest* request, const TransactionRecord* record);

inline constexpr uint32_t ZEL_COUPON_ITEMS_SIZE = 12804;  // u16 count, then 50 items of 256 bytes

// Additional key and value pairs of a bill or an invoice.
struct BillInfoPair {
  char key[40];
  char value[256];
};

struct InvoiceInfoPair {
  char key[40];
  char value[128];
};

inline constexpr uint32_t ZEL_INFO_PAIRS = 20;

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
// The metro ticket answer: four tickets of up to 1023-character codes and
// expiry texts with their JSON around them.
inline constexpr uint32_t ZEL_TICKET_ANSWER_SIZE = 16384;
inline constexpr uint32_t ZEL_MULTIPAY_SIZE = 8802;

// Everything one transaction sends and the steps before the exchange need.
// Zero is "not set" for every number and an empty text for every text.
struct TransactionRequest {
  // Identity, codes and numbers.
  uint32_t type;
  char general_text[64];  // title of the dynamic menu item that started it
  uint32_t sequence;      // 0: the next number is taken when the request leaves
  char serial_number[64];
  char track2[128];
  char pin_block[17];  // 16 upper-case hexadecimal characters
  char terminal_code[20];
  char terminal_unique_id[20];
  char merchant_code[23];
  uint32_t last_success_sequence;
  char previous_reference[14];  // reference of the transaction this one follows
  char company_id[15];
  char extra_id[31];
  char bill_id[15];
  char bill_payment_id[15];
  char reset_code[5];
  char amount[16];
  char coupon_discount[16];
  char coupon_amount[16];
  char card_number[21];
  uint32_t app_version;
  char balance_marker[4];  // "0" for the balance types
  uint32_t reversed_sequence;
  char reversal_marker[12];  // "0" in a reversal
  DateTimeRecord reversed_date_time;
  DateTimeRecord date_time;

  // Policy and item count.
  uint8_t reversible;
  uint8_t needs_confirmation;
  uint8_t save_to_journal;
  uint8_t cardholder_receipt;
  uint8_t merchant_receipt;
  uint8_t item_count;    // 1 to 50; also the e-voucher count
  char unit_amount[16];  // price of one item when item_count > 1
  uint8_t unit_amount_present;

  // Per-type entries.
  char mobile_number[16];
  char national_code[11];
  char birth_certificate_number[11];
  SubsidyItem food_items[ZEL_SUBSIDY_ITEMS];
  uint32_t food_item_count;
  uint8_t food_amount_mode;  // 1 at initialisation, 2 for the open-amount item
  uint32_t card_mode;        // fuel: 2, 1 or 3 by the amount argument
  char oil_number[20];
  uint32_t oil_word;
  uint32_t fuel_litres;
  uint32_t oil_company_type;
  char invoice_number[65];  // "n" (none) and "i" (ask) instruct the data entry
  char extra_info[334];
  char masked_card[156];
  uint32_t shift_number;
  uint8_t skip_pin_entry;

  // Split settlement.
  uint8_t multipay_data[ZEL_MULTIPAY_SIZE];
  uint32_t multipay_data_length;  // 0: no split

  // Connection.
  uint32_t network_type;
  uint8_t ssl;
  uint8_t dukpt;
  uint8_t ksn[10];
  // The key type the request is signed and its answer checked under: the
  // one in force of its destination's set when its packet functions were
  // chosen (working for a settle).
  int32_t key_type;

  // Packet functions, in the order of PacketFunctionSet.
  PacketFillFunction packet_fill;
  PacketExtractFunction packet_extract;
  PacketCheckFunction packet_check;
  PacketSendFunction packet_send;
  PacketReceiveFunction packet_receive;
  PacketValidateFunction packet_validate;

  // Middleware and credit service.
  char ulmir_menu_id[128];
  char ulmir_text[64];
  uint32_t ulmir_number;  // second credit service (199, 201): the item count
  // 8-aligned: the message verifier checks the alignment of 8-byte fields
  // by their address.
  alignas(8) uint8_t chm_request[ZEL_MIDDLEWARE_SIZE];
  uint32_t chm_request_length;  // 0: no middleware body
  char cm_text[64];
  uint32_t cm_number[2];  // item count, then 1
  uint32_t cm_page;       // menu download part, counting from 1
  uint32_t cm_item;       // first credit service (4144): the item id sent in field 63

  // Invoice and bill details.
  char invoice_reference[16];
  DateTimeRecord invoice_from_date;
  int32_t bill_additional_info_count;
  BillInfoPair bill_additional_info[ZEL_INFO_PAIRS];

  // Goods coupon: the lines chosen on the list screen, and the items of
  // the inquiry answer that the purchase follow-up copies.
  KalabargList kalabarg_list;
  uint8_t coupon_items[ZEL_COUPON_ITEMS_SIZE];

  // Metro ticket and refund.
  uint32_t ticket_values[2];
  uint32_t ticket_code;
  uint32_t refund_kind;  // 1 immediate, 2 delayed
  DateTimeRecord refund_date_time;
  char refund_amount[16];
  char refund_terminal_code[12];
  char refund_tracking_number[16];

  // Contactless.
  QuenlorCardData quenlor_card;

  // Follow-up transaction, or none.
  FollowUpFunction follow_up;
};

// The result of one transaction and its journal entry at once.
struct TransactionRecord {
  // Transaction and answer.
  uint32_t type;
  char general_text[64];
  uint32_t sequence;
  char track2_data[128];  // kept for a later settle; cleared when a settle succeeds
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
  char extra_id[31];
  char company_name[83];
  DateTimeRecord conf_rev_date_time;

  // E-vouchers.
  char evoucher_row_ids[ZEL_EVOUCHERS][33];
  uint8_t evoucher_serials[ZEL_EVOUCHERS][33];
  uint32_t evoucher_serial_lengths[ZEL_EVOUCHERS];
  uint8_t evoucher_pins[ZEL_EVOUCHERS][33];  // enciphered, as received
  uint32_t evoucher_pin_lengths[ZEL_EVOUCHERS];
  char single_evoucher_amount[16];
  uint8_t serial_count;
  uint8_t evoucher_group;

  // Answer details.
  char mobile_number[16];
  uint32_t club_number;
  uint8_t merchant_footer_present;
  uint8_t cardholder_footer_present;
  uint8_t merchant_info_present;
  uint16_t answer_flags;  // bit 0 confirmation asked, bit 2 terminal-management update
  uint8_t account_list[ZEL_MULTIPAY_SIZE];
  int32_t account_list_length;
  SubsidyItem food_items[ZEL_SUBSIDY_ITEMS];
  uint32_t food_item_count;
  uint32_t oil_value;
  char oil_text[8];
  char oil_number[12];
  char carried_text[64];
  uint32_t carried_number;
  char invoice_number[65];
  uint8_t service_request_data[65];
  uint16_t service_request_length;
  uint8_t save_to_journal;
  SettleFlags settle_flags;
  uint32_t shift_number;
  uint32_t network_type;
  int32_t key_type;  // the sent request's, for the answer's MAC check; not journalled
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
  int32_t menu_page_count;  // credit-purchase menu pages announced, 3 entries a page

  // Middleware and credit service.
  char cm_text[64];
  uint32_t cm_number[2];
  alignas(8) uint8_t chm_answer[ZEL_MIDDLEWARE_SIZE];  // 8-aligned, as chm_request
  int32_t chm_answer_length;  // 0: none
  char ticket_text[ZEL_TICKET_ANSWER_SIZE];  // JSON text of a type-51 answer
  char ulmir_text[64];
  uint32_t ulmir_number;
  char chm_message[256];
  uint32_t chm_code;
  char ulmir_discount_amount[16];
  char ulmir_merchant_amount[16];
  int32_t invoice_info_count;
  InvoiceInfoPair invoice_info[ZEL_INFO_PAIRS];

  // Balances and goods.
  uint8_t additional_amounts_data[ZEL_ADDITIONAL_AMOUNT_SLOTS * ZEL_ADDITIONAL_AMOUNT_ENTRY];
  int32_t additional_amounts_length;
  AdditionalAmount additional_amounts[ZEL_ADDITIONAL_AMOUNT_SLOTS];
  RecentTransactions recent_transactions;
  uint8_t coupon_items[ZEL_COUPON_ITEMS_SIZE];
  QuenlorCardData quenlor_card;

  // What the receipts read of a contactless answer and of bill and invoice
  // answers besides the card-programme data.
  char description[256];        // printer glyph encoding
  char payment_instrument;      // '0' card, '1' mobile
  int32_t online_result;
};

static_assert(std::is_trivially_copyable_v<TransactionRequest>);
static_assert(std::is_trivially_copyable_v<TransactionRecord>);
static_assert(std::is_standard_layout_v<TransactionRequest>);
static_assert(std::is_standard_layout_v<TransactionRecord>);
static_assert(offsetof(TransactionRequest, chm_request) % 8 == 0 &&
              alignof(TransactionRequest) >= 8);
static_assert(offsetof(TransactionRecord, chm_answer) % 8 == 0 && alignof(TransactionRecord) >= 8);
