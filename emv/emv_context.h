// The records of one contactless EMV dialogue: the exchange buffer, the
// terminal, card and issuer contexts with their data-object lists, the
// transaction parameters, and the card-programme data block that the
// transaction request carries to the financial engine and the switch.
//
// The contexts are plain records the caller owns and zeroes before first use;
// their lists are kind-5 lists on the heap, released by the caller. The block
// holds the track-2 equivalent data: no log line prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "emv/ber_tlv.h"

inline constexpr size_t EMV_TVR_FLAG_COUNT = 28;

// One command APDU and its answer.
struct EmvIoBuffer {
  uint8_t command[256];
  int16_t command_length;
  uint8_t response[256];
  int16_t response_length;
};

struct EmvTerminalContext {
  BerTlvList* static_list;                 // currency, country, type, capabilities, versions
  uint8_t tvr_flags[EMV_TVR_FLAG_COUNT];   // 0 or 1; cleared for each transaction
  BerTlvList* dynamic_list;                // date, time, type, amounts, unpredictable number
};

struct EmvCardContext {
  uint8_t current_sfi;       // the SFI shifted left by 3, as the AFL gives it
  uint16_t current_record;
  BerTlvList* card_list;     // every data object the card has returned
};

struct EmvIssuerContext {
  BerTlvList* issuer_list;  // issuer scripts 71, 72 and authentication data 91
};

inline constexpr uint32_t EMV_TRANSACTION_PURCHASE = 0;
inline constexpr uint32_t EMV_TRANSACTION_BALANCE = 1;

struct EmvTransactionParams {
  uint32_t kind;          // purchase or balance inquiry; its first byte is 9C
  uint32_t amount;        // rial, 9F02
  uint32_t other_amount;  // 9F03
};

// What the card programme sets when it has read the card whole.
inline constexpr uint32_t QUENLOR_CARD_RESULT_SUCCESS = 11;

// The card-programme data block of one transaction, zero when the step
// begins. A fixed layout of 532 bytes without padding: the engine copies it
// whole with the request.
struct QuenlorCardData {
  uint8_t issuer_data[256];  // BER-TLV, packed; in an answer the host's issuer data
  int16_t issuer_data_length;
  uint8_t pin_entry_flag;      // 1: the cardholder enters a PIN sent to the host
  uint8_t merchant_copy_flag;  // equal to the PIN-entry flag; offers the merchant copy
  uint8_t reserved_value[32];  // copied with the block, never written here
  int16_t reserved_length;
  uint8_t tag_9f25[4];
  int16_t tag_9f25_length;
  uint8_t preferred_name[32];  // 9F12, printed on the receipt
  int16_t preferred_name_length;
  uint8_t application_id[32];  // 4F, printed in hexadecimal
  int16_t application_id_length;
  uint8_t cryptogram[8];  // 9F26, the ARQC
  int16_t cryptogram_length;
  uint8_t tag_9f6e[10];  // second byte: '0' card, '1' phone
  int16_t tag_9f6e_length;
  uint8_t track2_equivalent[128];  // 57, packed BCD, separator nibble D
  int16_t track2_equivalent_length;
  char entry_code[4];      // "10" with a PIN, "31" without, NUL-terminated
  uint32_t reserved_word;  // copied with the block, never written here
  uint32_t card_result;    // QUENLOR_CARD_RESULT_SUCCESS after a complete step
};

static_assert(std::is_trivially_copyable_v<QuenlorCardData>);
static_assert(sizeof(QuenlorCardData) == 532, "the block has no padding");
static_assert(offsetof(QuenlorCardData, pin_entry_flag) == 258);
static_assert(offsetof(QuenlorCardData, merchant_copy_flag) == 259);
static_assert(offsetof(QuenlorCardData, track2_equivalent) == 390);
static_assert(offsetof(QuenlorCardData, entry_code) == 520);
static_assert(offsetof(QuenlorCardData, reserved_word) == 524);
static_assert(offsetof(QuenlorCardData, card_result) == 528);
