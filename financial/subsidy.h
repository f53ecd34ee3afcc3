// Food-subsidy purchases: the goods groups of a purchase become the item list
// of the transaction request, and the additional amounts of a host answer
// (ISO 8583 field 54) become the balance slots of the transaction record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "financial/transaction.h"

inline constexpr size_t ZEL_SUBSIDY_AMOUNT_SIZE = 16;

// Fills the request's item list from `count` groups: codes[i] with the amount
// text amounts[i]. With an item text ("1 50000,6 20000": group digit, blank,
// amount; at most five items of at most 20 characters) the groups are read
// from it into the two arrays first, which then hold `slots` entries. Group
// 6 is stored as code 0x99 and sets the request's food_amount_mode to 2; so
// does a single group when the request's first slot already holds code 5,
// which also makes the request's amount "99999999" (the engine passes the
// request's own amount as the amount array then). An empty request amount
// becomes the sum of the items. 0; 2 for a malformed or sixth item, more
// groups than the list holds, or an amount of more than 8 digits (items
// before it stay stored); a failed read of the item text answers its code;
// 11 for a missing request or array.
ResultCode zel_parser_build_amniat_ghazaei_data(TransactionRequest* request,
                                                char (*amounts)[ZEL_SUBSIDY_AMOUNT_SIZE],
                                                uint8_t* codes, size_t slots, uint32_t count,
                                                const char* item_text);

// Decodes the whole 20-byte entries of `length` bytes of field-54 data into
// the record's slots by amount type (other types are skipped, a later entry
// overwrites an earlier one of its type). 0; 257 at the first amount that is
// not all digits once its sign letter is taken off (earlier entries stay);
// 11 for a missing record, or missing data of a positive length.
ResultCode zel_parser_parse_amount_data(const uint8_t* data, int16_t length,
                                        TransactionRecord* record);

// Upper-cases the amount text; a leading 'C' answers 2 (credit) and 'D' 1
// (debit), the letter being removed; any other text answers 0 unchanged.
uint32_t zel_parser_subsidy_get_amount_sign(char* amount);
