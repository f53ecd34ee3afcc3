// Receipt printing: the one open receipt template and the sections of a
// transaction's receipt in the copy the caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "receipt/template.h"

struct TransactionRecord;

// The receipt vocabulary the template's rows are resolved against.
extern const ReceiptConditionEntry g_receipt_conditions[];
extern const ReceiptElementEntry g_receipt_elements[];

// The open receipt template, or null (before the first and after a failed
// zel_receipt_init). Main thread only.
extern ReceiptTemplate* g_receipt_template;
// Company-logo kind of the footer's logo rows; 14 means none (configuration
// "logo" then decides). Other values only inside zel_receipt_printFooter.
inline constexpr uint32_t ZEL_RECEIPT_NO_LOGO_OVERRIDE = 14;
extern uint32_t g_receipt_logo_override;

// Opens the template named by configuration "receipt" (default "tiny") in
// place of the open one: 0, or 2 with "Cannot load template: %s" and no
// template.
ResultCode zel_receipt_init();
// Prints the chosen sections of the record's receipt (null for footer-only
// prints). The copy flags: bit 0 for a reprint, bit 1 only for cardholder
// == 1. A group e-voucher purchase that is no reprint prints nothing on a
// header call and one whole receipt per voucher otherwise. 2 without a
// template (body_not_printed untouched); else the first failing step's
// code, or the printer's start-print result.
ResultCode zel_receipt_print_receipt(const TransactionRecord* record, uint8_t header, uint8_t body,
                                     uint8_t footer, uint8_t cardholder, uint8_t reprint,
                                     uint8_t* body_not_printed);
// The section sequence itself: start gap and header, body, invoice items,
// footer and end gap; each step runs only while the ones before succeeded.
// body_not_printed is 1 unless the body printed. Needs an open template (2).
ResultCode zel_receipt_print_receipt_parts(const TransactionRecord* record, uint8_t header,
                                           uint8_t body, uint8_t footer,
                                           uint8_t* body_not_printed, ReceiptCopyFlags flags);
// One whole receipt per voucher (at most 50), each with its own serial, PIN
// and the single-voucher amount; every voucher is printed whatever the one
// before did. The first failure is answered; body_not_printed is 1 when any
// voucher's body failed.
ResultCode zel_receipt_print_group_evoucher_receipt(const TransactionRecord* record,
                                                    uint8_t* body_not_printed,
                                                    ReceiptCopyFlags flags);
// The gap rows around a report: the start fill with at_end 0, the end fill
// with 1; 2 without a template.
ResultCode zel_receipt_printLogo_SHAPARAK(uint8_t at_end);
// The footer alone with the company-logo kind in force for its length.
ResultCode zel_receipt_printFooter(uint32_t logo_kind, uint8_t reprint, uint8_t cardholder);
// The value element: prints the label and value the value key gives for the
// record (list keys print their lists); 257 when the key does not apply, 0
// when printed or empty, else the print failure.
ResultCode zel_receipt_print_value(const TransactionRecord* record, const char* key);
// The invoice items of an invoice-service payment (type 217).
ResultCode zel_receipt_print_dalvet_items(const TransactionRecord* record);

ResultCode zel_receipt_print_remaining_evouchers();
// Reprints the last transaction's receipt when it was not printed.
ResultCode zel_receipt_print_unprinted();
// The configuration report on screen as a scrollable view.
ResultCode zel_receipt_show_config();
// Asks whether to show or print the configuration report and does it; 2
// when the choice is cancelled.
ResultCode zel_receipt_show_or_print_config();
