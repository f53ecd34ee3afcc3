// Receipt printing: keeps the open receipt template and runs its sections
// for a record in the requested copy, one receipt per voucher for a group
// e-voucher purchase, and the footer and gap rows reports print around
// their lines.
#include "receipt/receipt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/debug.h"
#include "core/shaping.h"
#include "devices/printer.h"
#include "financial/settle.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/report.h"
#include "storage/i18n.h"
#include "storage/config.h"
#include "storage/pos_config.h"

// Turns a transaction record into printed sections by handing the one open template to the
// template engine, a section at a time. zel_receipt_init has to open that template first.
// zel_receipt_print_receipt picks the path: a group purchase that is no reprint is split into
// single-voucher copies of the record, other prints go straight to
// zel_receipt_print_receipt_parts, and both paths meet there. The two recovery functions start
// from the journal instead, print what is still owed and then record that it was printed.
ReceiptTemplate* g_receipt_template = nullptr;
// The template calls take no logo kind, so zel_receipt_printFooter passes it through this global
// for the length of one print.
uint32_t g_receipt_logo_override = ZEL_RECEIPT_NO_LOGO_OVERRIDE;

namespace {

constexpr uint32_t kGroupEvoucherType = 37;
constexpr uint32_t kInvoiceServiceType = 217;
constexpr size_t kTemplateNameSize = 64;
constexpr uint32_t kFuelCardType = 14745;

// A null record, as footer-only prints pass, is no group purchase. A purchase of one voucher is
// none either and prints the ordinary way.
bool is_group_purchase(const TransactionRecord* record) {
  return record != nullptr && record->type == kGroupEvoucherType && record->serial_count >= 2;
}

// Does not check the template itself; its callers have done so.
ResultCode fill_gap(uint8_t rest, ReceiptCopyFlags flags) {
  return zel_template_fill_gap(g_receipt_template, rest, zel_print_feed, pos_config.printer_height,
                               flags);
}

// Gap fills of the template engine: after a footer, and before a header.
constexpr uint8_t kEndFill = 0;
constexpr uint8_t kStartFill = 1;

}  // namespace

ResultCode zel_receipt_init() {
  char name[kTemplateNameSize] = "tiny";
  if (zel_config_get_text("configuration", "receipt", name, sizeof name) != ZEL_OK ||
      name[0] == '\0') {
    std::strcpy(name, "tiny");
  }
  // The old template is closed before the new one is opened, so a failed open leaves none and
  // printing answers ZEL_FAILURE until a later call succeeds.
  if (g_receipt_template != nullptr) zel_template_close(g_receipt_template);
  g_receipt_template = zel_template_open(name, g_receipt_conditions, g_receipt_elements);
  if (g_receipt_template == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot load template: %s", name);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_receipt_print_receipt_parts(const TransactionRecord* record, uint8_t header,
                                           uint8_t body, uint8_t footer,
                                           uint8_t* body_not_printed, ReceiptCopyFlags flags) {
  if (g_receipt_template == nullptr) return ZEL_FAILURE;
  // Cleared only by a body that printed. It stays 1 when the header failed before the body was
  // tried, and also when no body was asked for.
  uint8_t unprinted = 1;
  ResultCode result = ZEL_OK;
  if (header != 0) {
    result = fill_gap(kStartFill, flags);
    if (result == ZEL_OK) result = zel_template_do(g_receipt_template, ZEL_TEMPLATE_HEADER, record, flags);
  }
  if (result == ZEL_OK && body != 0) {
    result = zel_template_do(g_receipt_template, ZEL_TEMPLATE_BODY, record, flags);
    if (result == ZEL_OK) unprinted = 0;
  }
  // Items go between body and footer, so they are printed only by a call that asks for both.
  if (result == ZEL_OK && body != 0 && footer != 0 && record != nullptr &&
      record->type == kInvoiceServiceType) {
    result = zel_receipt_print_dalvet_items(record);
  }
  if (result == ZEL_OK && footer != 0) {
    // A cardholder reprint ends like the cardholder's first copy.
    const ReceiptCopyFlags footer_flags =
        (flags & ZEL_RECEIPT_CARDHOLDER) != 0 ? flags & ~ZEL_RECEIPT_REPRINT : flags;
    result = zel_template_do(g_receipt_template, ZEL_TEMPLATE_FOOTER, record, footer_flags);
    if (result == ZEL_OK) result = fill_gap(kEndFill, footer_flags);
  }
  // Written on failure too: when the footer fails after a good body, the caller gets the error
  // together with 0 here.
  if (body_not_printed != nullptr) *body_not_printed = unprinted;
  // Called even after a failed step, but its own result counts only when the steps before it
  // succeeded.
  const ResultCode started = zel_print_startPrint();
  // A failed step is the answer: the caller must not count the receipt printed.
  return result != ZEL_OK ? result : started;
}

ResultCode zel_receipt_print_group_evoucher_receipt(const TransactionRecord* record,
                                                    uint8_t* body_not_printed,
                                                    ReceiptCopyFlags flags) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  // One copy of the whole record; each voucher rewrites only its own fields.
  auto single = std::make_unique<TransactionRecord>(*record);
  // The record has slots for ZEL_EVOUCHERS vouchers, so a larger count must not drive the loop
  // past the arrays.
  const uint8_t count = record->serial_count <= ZEL_EVOUCHERS
                            ? record->serial_count
                            : static_cast<uint8_t>(ZEL_EVOUCHERS);
  single->serial_count = 1;
  single->evoucher_group = 0;
  // The receipt rows read the ordinary amount field, so the price of one voucher takes the place
  // of the group's total.
  std::memcpy(single->amount, record->single_evoucher_amount, sizeof single->amount);
  // Each copy holds one voucher; the conditions still learn it is one of a group.
  const ReceiptCopyFlags voucher_flags = count > 1 ? flags | ZEL_RECEIPT_GROUP_VOUCHER : flags;
  ResultCode first_failure = ZEL_OK;
  uint8_t any_unprinted = 0;
  for (uint8_t i = 0; i < count; ++i) {
    // Voucher i moves into slot 0, the one slot that a serial count of 1 makes valid. Ids, serial,
    // PIN and both lengths have to move together, or a PIN would be printed beside another
    // voucher's serial.
    std::memcpy(single->evoucher_row_ids[0], record->evoucher_row_ids[i], sizeof single->evoucher_row_ids[0]);
    std::memcpy(single->evoucher_serials[0], record->evoucher_serials[i], sizeof single->evoucher_serials[0]);
    std::memcpy(single->evoucher_pins[0], record->evoucher_pins[i], sizeof single->evoucher_pins[0]);
    single->evoucher_serial_lengths[0] = record->evoucher_serial_lengths[i];
    single->evoucher_pin_lengths[0] = record->evoucher_pin_lengths[i];
    uint8_t unprinted = 1;
    const ResultCode result =
        zel_receipt_print_receipt_parts(single.get(), 1, 1, 1, &unprinted, voucher_flags);
    if (result != ZEL_OK && first_failure == ZEL_OK) first_failure = result;
    // One voucher without a body marks the whole group: if the second of three fails in its
    // header, the third is still printed and the answer is 1.
    any_unprinted |= unprinted;
  }
  // Clears all slots, since copying the record brought every PIN of the group along, not just the
  // one in slot 0.
  std::memset(single->evoucher_pins, 0, sizeof single->evoucher_pins);
  if (body_not_printed != nullptr) *body_not_printed = count == 0 ? 1 : any_unprinted;
  return first_failure;
}

ResultCode zel_receipt_print_receipt(const TransactionRecord* record, uint8_t header, uint8_t body,
                                     uint8_t footer, uint8_t cardholder, uint8_t reprint,
                                     uint8_t* body_not_printed) {
  if (g_receipt_template == nullptr) return ZEL_FAILURE;
  // Any cardholder value other than 1 gives the merchant copy.
  const ReceiptCopyFlags flags = (reprint != 0 ? ZEL_RECEIPT_REPRINT : 0u) |
                                 (cardholder == 1 ? ZEL_RECEIPT_CARDHOLDER : 0u);
  if (is_group_purchase(record) && (flags & ZEL_RECEIPT_REPRINT) == 0) {
    // The vouchers print whole once the answer is in; the header call and
    // the merchant copy print nothing.
    if (header != 0) return ZEL_OK;
    return zel_receipt_print_group_evoucher_receipt(record, body_not_printed, flags);
  }
  return zel_receipt_print_receipt_parts(record, header, body, footer, body_not_printed, flags);
}

ResultCode zel_receipt_printLogo_SHAPARAK(uint8_t at_end) {
  if (g_receipt_template == nullptr) return ZEL_FAILURE;
  return fill_gap(at_end != 0 ? kEndFill : kStartFill, 0);
}

ResultCode zel_receipt_printFooter(uint32_t logo_kind, uint8_t reprint, uint8_t cardholder) {
  // Set before and put back after the print whatever its result, so a failed footer does not leave
  // its logo to the next receipt.
  g_receipt_logo_override = logo_kind;
  uint8_t body_not_printed = 1;
  const ResultCode result =
      zel_receipt_print_receipt(nullptr, 0, 0, 1, cardholder, reprint, &body_not_printed);
  g_receipt_logo_override = ZEL_RECEIPT_NO_LOGO_OVERRIDE;
  return result;
}

namespace {

// The journal row of a voucher, to know it when it comes back.
std::string voucher_row(const TransactionRecord& record) {
  // Row id 7 of sequence 12 gives "12/7". The id is read with a bound because it may fill its
  // field without a terminator.
  return std::to_string(record.sequence) + "/" +
         std::string(record.evoucher_row_ids[0], strnlen(record.evoucher_row_ids[0], sizeof record.evoucher_row_ids[0]));
}

}  // namespace

ResultCode zel_receipt_print_remaining_evouchers() {
  auto record = std::make_unique<TransactionRecord>();
  std::set<std::string> printed;
  ResultCode result = ZEL_OK;
  while (zel_report_get_remained_pin(record.get()) == ZEL_OK) {
    // The journal hands out the first owed voucher at each call and goes on to the next only once
    // that one's PIN is cleared. A row seen twice therefore means the removal had no effect.
    const std::string row = voucher_row(*record);
    if (!printed.insert(row).second) {
      // Removed, yet still owed: printing on would repeat its PIN for ever.
      ZEL_LOG(ZEL_LOG_WARNING, "voucher row %s is still owed after its removal", row.c_str());
      result = ZEL_FAILURE;
      break;
    }
    uint8_t body_not_printed = 1;
    // The journal delivers this record with a serial count of 1, so it does not count as a group
    // purchase, and asking for the header does not suppress the print.
    result = zel_receipt_print_receipt(record.get(), 1, 1, 1, 1, 0, &body_not_printed);
    // Leaving before the removal keeps the voucher owed, and the next call prints it again.
    if (result != ZEL_OK) break;
    result = zel_report_remove_serial(record->evoucher_serials[0],
                                      static_cast<int32_t>(std::min<uint32_t>(
                                          record->evoucher_serial_lengths[0],
                                          sizeof record->evoucher_serials[0])),
                                      static_cast<int32_t>(record->sequence));
    if (result != ZEL_OK) {
      ZEL_LOG(ZEL_LOG_WARNING, "voucher row %s cannot leave the owed list: %d", row.c_str(), result);
      break;
    }
  }
  std::memset(record->evoucher_pins, 0, sizeof record->evoucher_pins);
  return result;
}

ResultCode zel_receipt_print_unprinted() {
  auto record = std::make_unique<TransactionRecord>();
  if (zel_report_get_final_transaction(record.get()) != ZEL_OK) return ZEL_OK;
  // The last transaction alone is looked at, and one whose receipt already came out ends here.
  if ((record->settle_flags & ZEL_SETTLE_UNPRINTED) == 0) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "receipt of sequence %u was not printed", record->sequence);
  const ResultCode printed = zel_report_RePrintTransactionReport(12);
  if (printed != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "reprint failed: %d", printed);
    // The unprinted mark stays in the journal, so a later call tries again.
    return ZEL_OK;
  }
  const ResultCode saved = zel_financial_save_state(ZEL_SETTLE_STATE_PRINTED, nullptr, record.get());
  if (saved != ZEL_OK) ZEL_LOG(ZEL_LOG_WARNING, "printed mark not stored: %d", saved);
  return ZEL_OK;
}

ResultCode zel_receipt_print_fuel_info(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  char key[ZEL_I18N_TEXT_SIZE] = {};
  const std::string fuel(record->oil_text, strnlen(record->oil_text, sizeof record->oil_text));
  const uint8_t alignment = zel_str_getDefaultAlignment();
  ResultCode result =
      zel_hprint_key_value(zel_i18n_gettext("noe sookht", key), fuel.c_str(), alignment, 0, 0);
  if (result != ZEL_OK) return result;
  char number[16];
  // The largest 32-bit value has 10 digits, so 16 bytes hold it with its terminator.
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(record->oil_value));
  if (record->type == kFuelCardType) {
    return zel_hprint_key_value(zel_i18n_gettext("etebar baghimandeh", key), number, alignment, 0, 0);
  }
  // A fuel card's credit is printed even when it is 0, while a zero in any other type leaves the
  // second line out.
  if (record->oil_value == 0) return result;
  return zel_hprint_key_value(zel_i18n_gettext("meghdare litre darkhasti", key), number, alignment, 0, 1);
}
