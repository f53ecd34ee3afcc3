// Transaction types and their policy: which title, card, host and packet
// flavour each type has, whether it is journalled, reversed, confirmed and
// printed, what the request gets preset for it, and the amount prompt shared
// by the data-entry steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"
#include "security/keys.h"

using TransactionType = uint32_t;

inline constexpr TransactionType ZEL_TYPE_CREDIT_MENU =
    195;  // shows no wait screen and no error box
inline constexpr TransactionType ZEL_TYPE_SYSTEM_UPDATE = 255;
inline constexpr TransactionType ZEL_TYPE_DEFAULT_CONFIRMATION = 289;

// 1 for the types whose card and PIN are taken from a magnetic card; the
// contactless types answer 0.
uint32_t zel_transaction_needs_card(TransactionType type);
// 1 for the channel-manager types 4144 to 4159, else 0.
uint32_t zel_transaction_use_channel_manager(TransactionType type);
// 1 for the types of the second credit-service host (destination 8), else 0.
uint32_t zel_transaction_use_ulmir2(TransactionType type);
// 0 for the roll and support requests and the fuel type, 1 for every other
// code; only financial types have their answers' MAC checked.
uint32_t zel_financial_is_financial_transaction(TransactionType type);
// The language key of the type's title; "null" for a type without one.
const char* zel_financial_get_type_phrase(TransactionType type);

// The type of the reversal built for an unfinished transaction of this type;
// 0 when the type has none. *carries_amount (may be absent) says whether the
// reversal carries the record's amount text.
TransactionType zel_transaction_reversal_type(TransactionType type, uint8_t* carries_amount);
// The type of the confirmation of an approved transaction (289 unless the
// type has its own).
TransactionType zel_transaction_confirmation_type(TransactionType type);

// Where the initialisation of a request of the type stops.
enum class TransactionInitEnd : uint8_t {
  kComplete,
  kAfterCodes,       // after the terminal and merchant codes
  kAfterAppVersion,  // after the application version
};
TransactionInitEnd zel_transaction_init_end(TransactionType type);
// 1 for a type whose result shows no outcome text.
uint32_t zel_transaction_without_result_text(TransactionType type);

// Stores the channel manager's packet functions in the request when its type
// is a channel-manager type, else the payment switch's. 11 without a request.
ResultCode zel_financial_set_packet_functions(TransactionRequest* request);

// The policy step of a request's initialisation: clears the follow-up, sets
// the type, and for a type of the table writes its policy bytes, its presets
// and its follow-up (a type outside the table keeps the bytes the request
// held); the logon types reset their key set to the default keys. Then the
// packet functions. The amount argument chooses what some types preset
// (company codes, ticket kind, fuel mode). 0; 11 without a request.
ResultCode zel_financial_set_type_policy(TransactionRequest* request, TransactionType type,
                                         uint32_t amount_argument);

// The key-store calls of the logon types, replaceable so that a test can
// record them; none restores the key store's own.
struct LogonKeyCalls {
  ResultCode (*remove_working_keys)(KmsKeySet key_set);
  ResultCode (*set_key_type)(int32_t key_type);
  ResultCode (*inject_default_key)(int32_t key_mode);
};
void zel_financial_set_logon_key_calls(const LogonKeyCalls* calls);

// Asks the transaction amount into `amount` (size bytes; its digits prefill
// the entry) until one is accepted: at most 11 digits within 30,000 ms; not
// 0; at least 1000 rials unless the type is 199; at most 2,000,000 for the
// direct top-ups 61 and 4153; a whole multiple of `multiple_of` when that is
// above 0. A refused amount is explained and asked again. 0 when accepted;
// the entry's code (4 cancelled, 10 time-out) otherwise; 11 without a buffer.
ResultCode zel_transaction_ask_amount(TransactionType type, char* amount, size_t size,
                                      int32_t multiple_of);
