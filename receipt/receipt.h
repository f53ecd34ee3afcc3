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
// The record has a reference number worth printing (a row called off, code
// 93, has none).
uint32_t zel_receipt_has_reference(const TransactionRecord* record, const char* value,
                                   ReceiptCopyFlags flags);
// The elements. Each prints its row for the record (null in the gap
// section, where those that read it print nothing) and answers 0 to go on,
// 257 for a Parameter it does not know, else the print failure. A missing
// value prints nothing and is no failure.
//
// The value element: the list keys print their lists, any other key the
// label and value zel_receipt_get_value gives (257 when no entry knows the key).
ResultCode zel_receipt_print_value(const TransactionRecord* record, const char* key);
// "muro", the three footers, "company-logo", "psp-logo", "website",
// "signature" and "72saat".
ResultCode zel_receipt_print_data(const TransactionRecord* record, const char* parameter);
// The type's title: empty Parameter one size up, "compact" with the copy's
// word (and with "date" the one-line date, title and time).
ResultCode zel_receipt_print_type(const TransactionRecord* record, const char* parameter);
// 2 when the amount cannot be formatted.
ResultCode zel_receipt_print_amount(const TransactionRecord* record, const char* parameter);
// Empty, "reverse" or "reverse-line".
ResultCode zel_receipt_print_status(const TransactionRecord* record, const char* parameter);
// Empty or "oneline", "twoline"; the height in bands of the same.
ResultCode zel_receipt_print_merchant(const TransactionRecord* record, const char* parameter);
uint16_t zel_receipt_merchant_height(const char* parameter);
// "[options:]key": default, right, left, big, reverse-line, reverse.
ResultCode zel_receipt_print_phrase(const TransactionRecord* record, const char* parameter);
// A logo by its template name, centred; an unknown name prints nothing.
ResultCode zel_receipt_print_logo(const TransactionRecord* record, const char* parameter);
uint16_t zel_receipt_logo_height(const char* parameter);
ResultCode zel_receipt_print_feed(const TransactionRecord* record, const char* parameter);
ResultCode zel_receipt_print_line(const TransactionRecord* record, const char* parameter);

// "evoucher-serials", "evoucher-pins", "amniat-ghazai", "kalabarg-items",
// "recent-transactions-report-print"; any other key prints nothing (0).
// Lists stop at their first failing line.
ResultCode zel_receipt_print_list_value(const TransactionRecord* record, const char* key);
// Serial and deciphered PIN of each voucher that has both, each voucher
// taken off the journal's owed PINs once printed; then, for an approved
// purchase, the operator's charge command.
ResultCode zel_receipt_print_evoucher_pins(const TransactionRecord* record);
// The cardholder footer (glyph codes): with "qcpe" set, "qrc,QR" or
// "qrc,QR;txt,TEXT" print a QR code and the text; markers out of order print
// nothing (0); anything else prints as it stands.
ResultCode zel_receipt_print_card_holder_message(const char* message);
// Date at the right, title right at 130 dots, time at the left, in one line
// of the receipt font (two when the title has a line break).
ResultCode zel_reciept_print_date_type_time(const char* date, const char* title, const char* time);
// The invoice items of an invoice-service payment (type 217); every item is
// printed, the last one's result answered.
ResultCode zel_receipt_print_dalvet_items(const TransactionRecord* record);
// The recent transactions of a type-19 answer, each between separators; 2
// for a null record, else the first failing line's code.
ResultCode zel_receipt_print_recent_transactions_report(const TransactionRecord* record);

// The configuration report's network lines of one medium on paper; the
// first failing line's code.
ResultCode zel_receipt_PrintConfig_Lan();
ResultCode zel_receipt_PrintConfig_Phone();
ResultCode zel_receipt_PrintConfig_Wifi();
ResultCode zel_receipt_PrintConfig_Gprs();
// The same, each under its centred heading and a separator, for terminals
// on two media; the first failing step's code.
ResultCode zel_receipt_PrintConfig_LanSection();
ResultCode zel_receipt_PrintConfig_PhoneSection();
ResultCode zel_receipt_PrintConfig_WifiSection();
ResultCode zel_receipt_PrintConfig_GprsSection();

// One cardholder receipt per e-voucher PIN the journal still owes, each
// voucher taken off the list after it printed. 0 when none is left; the
// failing print's code; 2 when the journal does not let a printed voucher
// go (it would come back for ever).
ResultCode zel_receipt_print_remaining_evouchers();
// Reprints the last transaction's receipt when it was not printed, and
// marks it printed once the reprint succeeded. Always 0.
ResultCode zel_receipt_print_unprinted();
// Fuel type and the remaining credit (type 14745) or the litres asked.
ResultCode zel_receipt_print_fuel_info(const TransactionRecord* record);
// The configuration report on screen as a scrollable view (more in
// receipt/config_report.h).
ResultCode zel_receipt_show_config();
// Asks whether to show or print the configuration report and does it; 2
// when the choice is cancelled.
ResultCode zel_receipt_show_or_print_config();
