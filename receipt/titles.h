// What every receipt and report layout shares: the title of a transaction
// type, the receipt form of a masked card number, the template logo names,
// the company-logo block with its help-desk line, and the title line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

struct FontSlot;

inline constexpr size_t ZEL_CARD_MASK_SIZE = 14;   // 6 + "-x-" + 4 and the NUL
inline constexpr uint16_t ZEL_COMPANY_LOGO_BANDS = 16;
inline constexpr uint16_t ZEL_COMPANY_LOGO_MAX_BANDS = 8;

// The translation of the type's title key (type 37 also by the operator
// code and the group flag); "null" for a type without one. Always 0.
ResultCode zel_receipt_MapType(uint32_t type, int32_t operator_code, uint8_t group,
                               char* out, size_t size);
// The first six characters, "-x-" and the last four of the record's masked
// card number, into `size` bytes (14 needed). 2, out empty, for a text of
// fewer than 10 characters, which has no such form.
ResultCode zel_receipt_prepare_card_no(const char* masked_card, char* out, size_t size);
// The logo id of a template logo name, ignoring case; 0 (an empty slot,
// logged) for another name.
uint8_t zel_receipt_get_logo(const char* name);
// The company-logo block of a kind: 0 nothing, 2 logo 2 at the left, 4 and
// 5 a company text and the help line, 11 a company text, any other the PSP
// block (logo 3 at the right end, the help-desk telephone at the left).
ResultCode zel_receipt_print_company_logo(int32_t kind);
// Draws "hdpn" left-aligned into the first font height of a 384-dot line.
ResultCode zel_receipt_print_logo_with_helpdesk(uint8_t* line, const FontSlot* font);
ResultCode zel_receipt_print_customer_help_line();
ResultCode zel_receipt_print_title(const char* text);
