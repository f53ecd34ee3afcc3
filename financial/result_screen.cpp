// The result page of an approved transaction.
#include "financial/result_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/convert.h"
#include "core/datetime.h"
#include "financial/card_pin.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/scroll_view.h"

namespace {

// Turns a transaction record into a page of text lines, shows it, and reports whether a copy is to
// be printed. Building starts from a zeroed page and appends through `next_line`, which advances
// the line count, so the order of the appends is the order on screen. The pin pad message is
// picked from the finished page by line position, so it depends on that order too. Showing builds
// the page first, then sets the default choice and the wait, mirrors the page to an active pin
// pad, and hands page and choice to the scrolling widget.
constexpr uint16_t kBackground = 6;
constexpr uint8_t kCentred = 3;
constexpr uint8_t kLeft = 1;
constexpr uint32_t kBelowLimitWaitMs = 10000;
constexpr uint32_t kPinpadWaitMs = 1000;
constexpr size_t kPinpadMessageSize = 512;
constexpr size_t kAmountSize = 64;
constexpr uint32_t kPrintOfferTypes[] = {33, 8857, 4144, 39321, 199, 201};
// Holds the print-offer types plus 12697 and 10649, which can get a paid-amount line but no print
// offer.
constexpr uint32_t kPaidAmountTypes[] = {33, 8857, 4144, 39321, 12697, 10649, 199, 201};

template <size_t N>
bool one_of(uint32_t type, const uint32_t (&types)[N]) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The length is bounded by the array, so a field filled to its last byte without a terminator is
// still read correctly.
template <size_t N>
std::string member(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The fallback stands in for a failed read; a setting read successfully as empty text comes back
// empty.
std::string config_text(const char* section, const char* key, const char* fallback) {
  char value[ZEL_I18N_TEXT_SIZE] = {};
  if (zel_config_get_text(section, key, value, sizeof value) != ZEL_OK) return fallback;
  return value;
}

// Gives nullptr on a full page without moving the count, and callers then drop their line. The
// slot is expected to be zeroed already, since callers fill just the fields they need.
MultilineLine* next_line(MultilineText* page) {
  if (page->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) return nullptr;
  MultilineLine* line = &page->lines[page->line_count++];
  line->alignment = kCentred;
  return line;
}

void add_line(MultilineText* page, const std::string& value, uint8_t highlight = 0) {
  MultilineLine* line = next_line(page);
  if (line == nullptr) return;
  zel_str_copy(line->quantity, sizeof line->quantity, value.c_str());
  line->highlight = highlight;
}

std::string amount_text(const std::string& digits) {
  char text[kAmountSize] = {};
  zel_receipt_SetAmountValue_ex(digits.c_str(), text, sizeof text, 0, ZEL_AMOUNT_PLAIN);
  return text;
}

// A receipt value as one line of its own, as the receipt has it.
void add_value_as_is(MultilineText* page, const TransactionRecord* record, const char* key) {
  ReceiptValue value{};
  if (zel_receipt_get_value(record, key, &value) != ZEL_OK) return;
  // A slot is taken after the lookup succeeds, so a missing value leaves no blank line.
  MultilineLine* line = next_line(page);
  if (line == nullptr) return;
  zel_str_copy(line->text, sizeof line->text, value.title);
  zel_str_copy(line->name, sizeof line->name, value.label);
  zel_str_copy(line->quantity, sizeof line->quantity, value.value);
  line->encoded = value.glyph;
  // Replaces the centring that `next_line` set.
  line->alignment = kLeft;
}

// A receipt value as "label value" on one line.
void add_value_inline(MultilineText* page, const TransactionRecord* record, const char* key,
                      uint8_t highlight) {
  ReceiptValue value{};
  if (zel_receipt_get_value(record, key, &value) != ZEL_OK) return;
  add_line(page, std::string(value.label) + " " + value.value, highlight);
}

// A receipt value as two lines: its label, then its value.
void add_value_two_lines(MultilineText* page, const TransactionRecord* record, const char* key) {
  ReceiptValue value{};
  if (zel_receipt_get_value(record, key, &value) != ZEL_OK) return;
  MultilineLine* label = next_line(page);
  if (label == nullptr) return;
  zel_str_copy(label->text, sizeof label->text, value.title);
  zel_str_copy(label->quantity, sizeof label->quantity, value.label);
  label->encoded = value.glyph;
  add_line(page, value.value);
}

// The length of the longest start of `text` of at most `limit` bytes that
// does not split a UTF-8 sequence.
size_t whole_characters(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // `text[end]` is the first byte to be dropped; while it is a continuation byte (10xxxxxx), the
  // cut moves back to the start of that character. With two 2-byte characters and a limit of 3,
  // byte 3 is a continuation, so the result is 2 and one whole character stays.
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

ResultCode zel_financial_build_result_page(const TransactionRecord* record, MultilineText* page) {
  if (record == nullptr || page == nullptr) return ZEL_BAD_ARGUMENT;
  // Sets the line count to 0 and blanks each line, so nothing from an earlier use of the page
  // shows through.
  std::memset(page, 0, sizeof *page);
  const ResultCode status =
      zel_receipt_SetStatusValue(record->response_code, page->title, sizeof page->title, 1);
  if (status != ZEL_OK) return status;
  page->page_option = kBackground;

  char merchant[sizeof MultilineLine::quantity] = {};
  if (zel_config_get_text("local", "mn", merchant, sizeof merchant) == ZEL_OK &&
      merchant[0] != '\0') {
    MultilineLine* line = next_line(page);
    if (line != nullptr) {
      zel_str_copy(line->quantity, sizeof line->quantity, merchant);
      line->encoded = 1;
      line->cut = 1;
    }
  }

  const std::string reader = config_text("configuration", "tui", "0");
  const std::string reader_label = zel_i18n_text(ZEL_TEXT_KEY("code kart khan"));
  // "0" is also the fallback for an unreadable setting and fits beside its label; other codes get
  // a line of their own.
  if (reader == "0") {
    add_line(page, reader_label + ": " + reader);
  } else {
    add_line(page, reader_label + ":");
    add_line(page, reader);
  }
  add_line(page, zel_i18n_text(ZEL_TEXT_KEY("terminal")) + ": " + config_text("configuration", "tc", ""));
  add_line(page, zel_i18n_text(ZEL_TEXT_KEY("peygiri ya marja")) + ": " + member(record->reference_number) +
                     "/" + std::to_string(record->sequence));
  // Read outside the type test because the paid amount is compared with it further down.
  const std::string amount = member(record->amount);
  if (record->type != 19) {
    add_line(page, zel_i18n_text(ZEL_TEXT_KEY("mablagh colon")) + " " + amount_text(amount), 1);
  }

  DateTimeRecord jalali{};
  zel_datetime_ConvertGregorianToJalali(record->date_time, &jalali);
  char when[ZEL_I18N_TEXT_SIZE + 64] = {};
  // The date comes from the converted record and the time from the original one. Month, day and
  // time are padded to two digits, as in 1403/01/05   09:07:03.
  std::snprintf(when, sizeof when, "%s: %d/%02d/%02d   %02d:%02d:%02d",
                zel_i18n_text(ZEL_TEXT_KEY("zaman")).c_str(), jalali.year, jalali.month, jalali.day,
                record->date_time.hour, record->date_time.minute, record->date_time.second);
  add_line(page, when);

  const std::string card = member(record->card_number);
  char masked[ZEL_I18N_TEXT_SIZE] = {};
  char bank[ZEL_I18N_TEXT_SIZE] = {};
  if (!card.empty() &&
      zel_receipt_get_card_and_bank_id(card.c_str(), masked, sizeof masked, bank, sizeof bank) ==
          ZEL_OK) {
    add_line(page, bank);
    add_line(page, masked);
  }

  const std::string paid = member(record->real_amount);
  // The amounts are compared as text: "50000" with "45000" paid adds a line, equal texts add none.
  if (one_of(record->type, kPaidAmountTypes) && !paid.empty() && paid != amount) {
    add_line(page, zel_i18n_text(ZEL_TEXT_KEY("pardakhti colon")) + " " + amount_text(paid));
  }
  if (record->type == 35) {
    add_value_as_is(page, record, "brief-bill-id");
    add_value_as_is(page, record, "brief-bill-payment");
  }
  // Empty or non-numeric discount text converts to 0 and so adds no line, just like a real zero.
  if ((record->type == 199 || record->type == 201) &&
      std::strtoull(member(record->ulmir_discount_amount).c_str(), nullptr, 10) != 0) {
    add_value_inline(page, record, "ulmir2-customer-display", 1);
  }
  if (record->type == 39321 || record->type == 12697) {
    add_value_two_lines(page, record, "kasr-az-yaraneh-display");
    add_value_two_lines(page, record, "kasr-az-hesab-display");
    add_value_two_lines(page, record, "mablagh-takhfif-display");
  }
  if (record->type == 153 || record->type == 57) {
    add_value_two_lines(page, record, "kasr-az-yaraneh-display");
    add_value_two_lines(page, record, "kasr-az-hesab-display");
  }
  if (zel_receipt_is_ozk(record, "", 0) != 0) add_value_inline(page, record, "takhfif-display", 0);
  return ZEL_OK;
}

void zel_financial_result_pinpad_message(const MultilineText* page, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (page == nullptr) return;
  std::string message;
  // Positions count from 0 over the lines actually added. With a merchant name and reader code "0"
  // they are the merchant, the reader code and the reference; adding or moving a line in the
  // builder changes this message.
  const int32_t lines[] = {0, 1, 3};
  for (size_t i = 0; i < std::size(lines); ++i) {
    // The break is added even when the line is absent, so a two-line page ends with a trailing
    // line break.
    if (i > 0) message += '\n';
    if (lines[i] < page->line_count) {
      const MultilineLine& line = page->lines[lines[i]];
      message += std::string(line.quantity, strnlen(line.quantity, sizeof line.quantity));
    }
  }
  // Leaves one byte for the terminator: a 512-byte buffer takes at most 511. The subtraction
  // cannot wrap, as size 0 has already returned.
  message.resize(whole_characters(message, size - 1));
  zel_str_copy(out, size, message.c_str());
}

ResultCode zel_financial_show_result(const TransactionRecord* record, uint32_t timeout_ms,
                                     uint8_t below_limit, uint8_t* choice) {
  if (record == nullptr || choice == nullptr) return ZEL_BAD_ARGUMENT;
  auto page = std::make_unique<MultilineText>();
  const ResultCode built = zel_financial_build_result_page(record, page.get());
  if (built != ZEL_OK) return built;

  int32_t offer_print = 1;
  // An unreadable setting counts as 1, meaning no offer, whatever the failed call left in the
  // variable.
  if (zel_config_get_number("configuration", "frap", &offer_print) != ZEL_OK) offer_print = 1;
  // Forces the other branch below, so a purchase below the limit gets the 10-second wait rather
  // than the offer.
  if (below_limit == 1) offer_print = 1;
  uint32_t wait_ms = 0;
  // All three conditions must hold. Type 33 with setting 0, response 0 and a 5000 ms timeout
  // starts with choice 0 and waits 5000 ms; a non-zero response gives choice 1 instead.
  if (one_of(record->type, kPrintOfferTypes) && offer_print == 0 && record->response_code == 0) {
    *choice = 0;
    zel_str_copy(page->footer, sizeof page->footer, zel_i18n_text(ZEL_TEXT_KEY("chap resid key 1")).c_str());
    wait_ms = timeout_ms;
  } else {
    *choice = 1;
    wait_ms = below_limit == 1 ? kBelowLimitWaitMs : 0;
  }

  const FinancialPinpadCalls& pinpad = zel_financial_pinpad_calls();
  // Read once, so the clearing call after the widget matches the showing call before it.
  const bool on_pinpad = pinpad.is_active() == 1;
  if (on_pinpad) {
    char message[kPinpadMessageSize] = {};
    zel_financial_result_pinpad_message(page.get(), message, sizeof message);
    pinpad.show_message(page->title, message, kPinpadWaitMs);
  }
  const ResultCode result = zel_widget_show_multiline_scrollable(page.get(), choice, 0, '1', wait_ms,
                                                                 zel_widget_show_multiline);
  // Runs whatever the widget answered, so the message does not stay on the pin pad; the result is
  // held until then.
  if (on_pinpad) pinpad.show_message("", "", kPinpadWaitMs);
  return result;
}
