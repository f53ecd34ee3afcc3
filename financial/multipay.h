// Split settlement: the merchant's configured accounts (section
// "multipayment") and main account (local "mash"), the per-purchase split of
// an amount over accounts turned into the payment switch's host data, and
// the bank of an account for display. Account texts are the 24 characters
// after an IBAN's two-letter country prefix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct MultipayAccount {
  char account[32];
  char percent[16];   // decimal text, fractions allowed; empty or "0" when not given
  char amount[16];    // digits; empty or "0" when not given; 1 stands for `percent` of the total
};
static_assert(sizeof(MultipayAccount) == 64);

enum MultipayKind : int32_t {
  ZEL_MULTIPAY_INCONSISTENT = -1,
  ZEL_MULTIPAY_BY_PERCENT = 0,
  ZEL_MULTIPAY_BY_AMOUNT = 1,
  ZEL_MULTIPAY_BY_AMOUNT_AND_PERCENT = 2,
};

inline constexpr size_t ZEL_MULTIPAY_ACCOUNT_LENGTH = 24;
inline constexpr uint32_t ZEL_MULTIPAY_SET_MAX = 200;      // accounts of a configured set
inline constexpr uint32_t ZEL_MULTIPAY_ENTRY_SPLIT = 5;    // a split typed at the terminal
inline constexpr uint32_t ZEL_MULTIPAY_REGISTER_SPLIT = 200;
inline constexpr size_t ZEL_MULTIPAY_SHABA_DISPLAY = 10;

// The host data of a purchase's split text against its total: 0 built; 1 the
// text is empty, malformed or holds more entries than `capacity`; 2 an
// account is not configured (with "pcposm" 1); 3 the split is inconsistent,
// its amounts pass the total, or the data do not fit `data_size`.
ResultCode zel_multipay_fill(const char* total, const char* text, MultipayAccount* list,
                             uint32_t capacity, uint8_t* data, uint32_t data_size,
                             uint32_t* length);
// The host data sending the whole amount to the main account; 0 with no
// data when there is none.
ResultCode zel_multipay_set_main_shaba(uint8_t* data, uint32_t data_size, uint32_t* length);
MultipayKind zel_multipay_set_type(const MultipayAccount* list, uint32_t count);
// 0, 2 when the amounts pass the total, 3 when the data do not fit, -1 for
// an inconsistent kind.
ResultCode zel_multipay_fill_info(const char* total, uint8_t* data, uint32_t data_size,
                                  uint32_t* length, const MultipayAccount* list, int32_t kind,
                                  uint32_t count);
ResultCode zel_multipay_voriso_fill_percent(uint8_t* data, uint32_t data_size, uint32_t* length,
                                            const MultipayAccount* list, uint32_t count);
ResultCode zel_multipay_voriso_fill_amount_percent(uint8_t* data, uint32_t data_size,
                                                   uint32_t* length, const MultipayAccount* list,
                                                   uint32_t count);
ResultCode zel_multipay_voriso_fill_amount(uint8_t* data, uint32_t data_size, uint32_t* length,
                                           const MultipayAccount* list, uint32_t count,
                                           const char* total);
// Entries "account amount percent" separated by ","; each field checked
// (an account of 24 digits, an amount of at most 15 digits, a percent of at
// most 15 characters of digits and one point). 0 (count 0 for an empty
// text), or 2 for a malformed or refused entry or more than `capacity`.
ResultCode zel_multipay_parse_cash_request(MultipayAccount* list, uint32_t capacity,
                                           const char* text, uint32_t text_length,
                                           uint32_t* count);
// Accounts in IBAN form separated by `separator`: fields of at least 24
// characters after the prefix give their first 24, shorter ones are skipped.
// 0; 2 for an empty text, an account that is not digits, or more than
// `capacity` accounts.
ResultCode zel_multipay_extract_sheba(const char* text, uint16_t text_length, MultipayAccount* list,
                                      uint32_t capacity, uint32_t* count, char separator);
// The accounts of a file (a header line, then one IBAN a line): 2 when it
// cannot be read, 11 without a line break, else as zel_multipay_save_data.
ResultCode zel_multipay_accounts_tms_extract(const char* file_name, uint8_t ask_main);
// Stores a changed set whole (an unchanged one changes nothing) and sets the
// main account: asked for with `ask_main`, else the first "100" entry.
ResultCode zel_multipay_save_data(const MultipayAccount* list, uint32_t count, uint8_t ask_main);
// 1 when the list differs from the configured set, else 0.
uint8_t zel_multipay_account_changed(const MultipayAccount* list, uint32_t count);
ResultCode zel_multipay_select_main_account();
ResultCode zel_multipay_validate_shaba(const char* account);   // 0 configured, 2 not
ResultCode zel_multipay_validate_accounts(const MultipayAccount* list, uint32_t count);
// The first 4 characters, "*" and the last 4 (10 bytes needed); 2 for a
// text shorter than 8 or a small output.
ResultCode zel_multipay_prepare_shaba(const char* account, char* out, size_t size);
// The bank's name by the account's bank code, "sayer" for an unknown one; out.
char* zel_multipay_map_sheba_to_bank(const char* account, char* out, size_t size);
ResultCode zel_multipay_reset();
// Clears the accounts unless multi-account mode ("mae") is on.
ResultCode zel_multipay_init_accounts();
