// The date, success and general report layouts and the screen view of one
// journal row. Texts are built in fixed buffers; Windows-1256 and the glyph
// encoding have one byte per character, so a text cut to its buffer stays
// whole characters, and every cut is logged by the line's name (never its
// content: a row's card text reaches print and screen only masked).
#include "receipt/report_layout.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>

#include "core/amount.h"
#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "receipt/hprint.h"
#include "receipt/picture.h"
#include "receipt/receipt.h"
#include "receipt/titles.h"
#include "receipt/value_texts.h"
#include "receipt/values.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "ui/multiline.h"

namespace {

// Section name that config_text and config_number pass with each key they read.
constexpr const char* kC = "configuration";
// 30 seconds, in milliseconds; show() gives it to the view, so it bounds how long a row stays on
// screen without a key.
constexpr uint32_t kViewTimeoutMs = 30000;
constexpr uint8_t kViewBackground = 6;
constexpr uint8_t kAlignLeft = 1;
constexpr uint8_t kAlignCentre = 3;

// The real calls behind the stand-ins.
ResultCode real_feed(uint16_t bands) { return zel_print_feed(bands); }
ResultCode real_show(MultilineText* page, uint8_t* choice, uint32_t timeout_ms,
                     const HintBox* hints) {
  // No yes key: the view knows cancel, up and down only.
  return zel_widget_show_multiline(page, choice, 0, 0, nullptr, 0, 0, timeout_ms, hints, 0);
}
// Draws the cells into the caller's picture buffer, rotates the picture, then sends it to the
// printer. A failed drawing returns before the rotation, so a half-filled picture is not printed.
// The division drops a remainder: a width of 384 gives 48 bytes, while 380 would give 47 and lose
// four dots, so widths should be multiples of eight.
ResultCode real_strip(const char* const cells[ZEL_TABLE_CELLS], uint8_t* picture,
                      uint16_t width) {
  const ResultCode rendered = zel_Table_FillCellDataPOSEncoding(cells, picture, width);
  if (rendered != ZEL_OK) return rendered;
  zel_hprint_rotate_pic(picture, ZEL_TABLE_SIDE);
  return zel_receipt_print_bitmap(picture, 0, ZEL_TABLE_SIDE, width / 8);
}

// Filled by position, so the order must follow the members of ReportPrintCalls. Neighbours such as
// value, amount and status take the same arguments, and swapping them could compile and still
// print the wrong line.
constexpr ReportPrintCalls kRealCalls{
    zel_hprint_title,
    zel_hprint_text,
    zel_hprint_key_value,
    zel_hprint_line,
    zel_hprint_print_three_part,
    real_feed,
    zel_receipt_printLogo_SHAPARAK,
    zel_receipt_printDateTime,
    zel_receipt_printDate,
    zel_receipt_print_card_and_bank_id,
    zel_receipt_print_value,
    zel_receipt_print_amount,
    zel_receipt_print_status,
    zel_receipt_print_bill_details,
    zel_receipt_print_evoucher_details,
    real_show,
    real_strip,
    zel_sys_get_datetime,
};

// Main thread only, as the reports.
ReportPrintCalls g_calls = kRealCalls;

ResultCode title(const char* text) { return g_calls.title(text); }
ResultCode text_line(const char* text, uint8_t alignment) {
  return g_calls.text(text, alignment, 0, 0, 0);
}
// The alignment is asked for at each line and not kept, so a line follows the default in force
// when it is printed.
ResultCode key_value(const char* key, const char* value) {
  return g_calls.key_value(key, value, zel_str_getDefaultAlignment(), 0, 0);
}
ResultCode separator() { return g_calls.line(zel_str_getDefaultAlignment(), 0); }
// Both width arguments are the same 96. The success report's column headings and its rows both
// come through here, which keeps them lined up; a width changed for one must change for both.
ResultCode three_part(const char* first, const char* second, const char* third) {
  constexpr uint16_t kColumn = 96;
  return g_calls.three_part(first, second, third, kColumn, kColumn);
}
ResultCode feed(uint16_t bands) { return g_calls.feed(bands); }
ResultCode gap(uint8_t at_end) { return g_calls.gap(at_end); }
ResultCode date_time(DateTimeRecord when) { return g_calls.date_time(when); }
ResultCode date(DateTimeRecord when, const char* label) { return g_calls.date(when, label); }
ResultCode card_and_bank(const char* masked_card) { return g_calls.card_and_bank(masked_card); }
ResultCode value(const TransactionRecord* record, const char* key) {
  return g_calls.value(record, key);
}
ResultCode amount(const TransactionRecord* record, const char* option) {
  return g_calls.amount(record, option);
}
ResultCode status(const TransactionRecord* record, const char* option) {
  return g_calls.status(record, option);
}
ResultCode bill_details(const TransactionRecord* record) { return g_calls.bill_details(record); }
ResultCode evoucher_details(const TransactionRecord* record) {
  return g_calls.evoucher_details(record, 0, 1);
}
ResultCode show(MultilineText* page, uint8_t* choice, const HintBox* hints) {
  return g_calls.show(page, choice, kViewTimeoutMs, hints);
}

// printf into the buffer; a text longer than the buffer is cut to it and
// the cut logged under the line's name.
__attribute__((format(printf, 4, 5))) void bounded(char* out, size_t size, const char* line,
                                                   const char* format, ...) {
  // vsnprintf consumes the argument list, so it is started and ended around that one call.
  va_list arguments;
  va_start(arguments, format);
  // The returned length is what the whole text would have needed, not what was stored. With a size
  // of 20, a text of 19 bytes fits beside its NUL, while one of 20 returns 20 and is reported as
  // cut to 19.
  const int length = std::vsnprintf(out, size, format, arguments);
  va_end(arguments);
  // A negative length is a formatting error, after which the buffer's content can't be relied on;
  // an empty text is left so that callers can still print it.
  if (length < 0) {
    out[0] = '\0';
  } else if (static_cast<size_t>(length) >= size) {
    ZEL_LOG(ZEL_LOG_WARNING, "%s: %d bytes cut to %u", line, length,
            static_cast<unsigned>(size - 1));
  }
}

// A fixed-size text field of a record up to its NUL or its end.
template <size_t N>
const char* field(const char (&member)[N], char (&copy)[N + 1]) {
  // A field filled to its last byte has no NUL of its own, so using it directly as a string could
  // read into the next member. The copy has one byte more for the NUL, and the template refuses a
  // buffer of any other size. The result points into the caller's buffer and lasts as long as that
  // does, which allows use inside an expression.
  std::memcpy(copy, member, N);
  copy[N] = '\0';
  return copy;
}

// Plain search through a short list; an empty list gives false.
bool is_one_of(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

// A failed read gives an empty text, so callers cannot tell it from a setting that is empty. It is
// also not "0", the value identifier_lines tests for.
std::string config_text(const char* key) {
  char text[128] = {};
  if (zel_config_get_text(kC, key, text, sizeof text) != ZEL_OK) text[0] = '\0';
  return text;
}

// A failed read counts as 0, which leaves the options tested here with "!= 0", "== 1" or "== 2"
// switched off.
int32_t config_number(const char* key) {
  int32_t number = 0;
  if (zel_config_get_number(kC, key, &number) != ZEL_OK) number = 0;
  return number;
}

// Returns a temporary string. Taking c_str() inside a call's argument list is fine, since the
// string lives until that whole statement ends; a pointer kept in a variable for a later line
// would dangle.
std::string text_of(const char* key) { return zel_i18n_text(key); }

ResultCode key_value_of(const char* key, const char* v) {
  return key_value(text_of(key).c_str(), v);
}

ResultCode title_of(const char* key) { return title(text_of(key).c_str()); }

// Callers in this file pass a zeroed buffer and go on whatever the code says, so a lookup that
// writes nothing gives an empty title and does not stop the report.
ResultCode type_title(uint32_t type, int32_t operator_code, uint8_t group, char* out,
                      size_t size) {
  return zel_receipt_MapType(type, operator_code, group, out, size);
}

// The company is stored as text in the row but the title lookup takes a number. It is parsed from
// a terminated copy because the field may fill all its bytes.
int32_t operator_code_of(const TransactionRecord& record) {
  char copy[sizeof record.company_id + 1];
  return static_cast<int32_t>(zel_str_Atoi(field(record.company_id, copy), 10));
}

// The amount's print form in a buffer of `size` bytes, as its line's value.
ResultCode amount_line(const char* key, const char* digits, size_t size) {
  // Zeroed, and allocated without exceptions, so running out of memory comes back as ZEL_FAILURE
  // like other failed lines. Each report picks the size: 128 bytes for the date and general
  // reports, 100 for the success report.
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]());
  if (text == nullptr) return ZEL_FAILURE;
  const ResultCode formatted =
      zel_receipt_SetAmountValue(digits, text.get(), static_cast<uint32_t>(size));
  // Returning here keeps the label off the paper when its amount could not be formatted.
  if (formatted != ZEL_OK) return formatted;
  return key_value_of(key, text.get());
}

void start_log() { ZEL_LOG(ZEL_LOG_INFO, "Start Printing Header..."); }

// The top of the gap section, then the current date and time.
ResultCode opening_lines(bool with_gap) {
  // The date and success headers ask for the gap; the general header does not.
  if (with_gap) {
    const ResultCode filled = gap(0);
    if (filled != ZEL_OK) return filled;
  }
  // A clock that cannot be read ends the header: no zero date on paper.
  DateTimeRecord now{};
  const ResultCode clock = g_calls.clock(&now);
  if (clock != ZEL_OK) return clock;
  return date_time(now);
}

// Prints days without times of day. Kinds 14 and 15 go through timed_range_block instead, since
// two times on one day would look the same here.
ResultCode range_dates(const ReportFilter& filter) {
  ResultCode result = date(filter.start, text_of(ZEL_TEXT_KEY("tarikh shoro colon")).c_str());
  if (result == ZEL_OK) {
    result = date(filter.end, text_of(ZEL_TEXT_KEY("tarikh payan colon")).c_str());
  }
  return result;
}

// Names the filter's first type and no other, so a filter over several types is titled by the one
// in front. The group is 0 because this title comes from a filter, not from a row with its own
// group.
ResultCode filter_type_title(const ReportFilter& filter) {
  char text[ZEL_I18N_TEXT_SIZE] = {};
  type_title(filter.types[0], static_cast<int32_t>(filter.company_id), 0, text, sizeof text);
  return title(text);
}

// Terminal identifiers of the date report; a code of exactly "0" is unset.
ResultCode identifier_lines() {
  // The three identifiers are tested separately, and a merchant code is printed only under its own
  // terminal code. With "tui" at "123" and the two terminal codes at "0", one line is printed.
  // With all three at "0" nothing is printed and the result is still ZEL_OK.
  const std::string reader = config_text("tui");
  ResultCode result = ZEL_OK;
  if (reader != "0") result = key_value_of(ZEL_TEXT_KEY("code kart khan"), reader.c_str());
  if (result != ZEL_OK) return result;
  const std::string terminal = config_text("tc");
  if (terminal != "0") {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye terminal"), terminal.c_str());
    if (result == ZEL_OK) {
      result = key_value_of(ZEL_TEXT_KEY("shenaseye foroshgah"), config_text("mc").c_str());
    }
    if (result != ZEL_OK) return result;
  }
  // Second terminal and merchant pair, independent of the first: it is printed even when "tc" is
  // "0".
  const std::string credit_terminal = config_text("tculmir");
  if (credit_terminal != "0") {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye terminal ulmir"), credit_terminal.c_str());
    if (result == ZEL_OK) {
      result = key_value_of(ZEL_TEXT_KEY("shenaseye foroshgah ulmir"),
                            config_text("mculmir").c_str());
    }
  }
  return result;
}

// A range given with its times of day (kinds 14 and 15).
ResultCode timed_range_block(const ReportFilter& filter) {
  // The chained tests here and in the other layouts stop at the first failed line and return its
  // code. Lines already printed stay on the paper, so a failed report can end part way through.
  ResultCode result = title_of(ZEL_TEXT_KEY("gozaresh tarakonesh"));
  const uint8_t alignment = zel_str_getDefaultAlignment();
  if (result == ZEL_OK) {
    result = text_line(text_of(ZEL_TEXT_KEY("az rooz va saat colon")).c_str(), alignment);
  }
  if (result == ZEL_OK) result = date_time(filter.start);
  if (result == ZEL_OK) {
    result = text_line(text_of(ZEL_TEXT_KEY("ta rooz va saat colon")).c_str(), alignment);
  }
  if (result == ZEL_OK) result = date_time(filter.end);
  if (result == ZEL_OK) result = feed(1);
  return result;
}

ResultCode kind_block(ReportKind kind, const ReportFilter& filter) {
  constexpr size_t kAmountSize = 128;
  // Prints the part of the header that depends on the kind. The cases match the report kinds by
  // number, so a new kind needs a case here or its header carries no title.
  ResultCode result = ZEL_OK;
  switch (kind) {
    case 2:
      return title_of(ZEL_TEXT_KEY("gozaresh roozane"));
    case 10:
      result = title_of(ZEL_TEXT_KEY("gozaresh tarakonesh"));
      if (result == ZEL_OK) result = range_dates(filter);
      if (result == ZEL_OK) result = feed(1);
      return result;
    case 14:  // today between two times: shown as a range with times
    case 15:
      return timed_range_block(filter);
    case 19:
    case 20:
    case 21:
    case 22:
      result = title_of(ZEL_TEXT_KEY("gozaresh kholaseh"));
      if (result == ZEL_OK) result = filter_type_title(filter);
      // The two bounds are stored as digit text in the filter and are copied with a NUL before
      // formatting. A bound that fails to format ends the header, so a range is not printed with
      // one end missing and the rows following.
      if (result == ZEL_OK) {
        char digits[sizeof filter.minimum_amount + 1];
        result = amount_line(ZEL_TEXT_KEY("hadaghal mablagh"),
                             field(filter.minimum_amount, digits), kAmountSize);
      }
      if (result == ZEL_OK) {
        char digits[sizeof filter.maximum_amount + 1];
        result = amount_line(ZEL_TEXT_KEY("hadaksar mablagh"),
                             field(filter.maximum_amount, digits), kAmountSize);
      }
      if (result == ZEL_OK) result = feed(1);
      return result;
    case 25:
      return title_of(ZEL_TEXT_KEY("gozaresh dah tarakonesh akhar"));
    // Other kinds are no error: the header goes on with the identifiers and the separator.
    default:
      return ZEL_OK;
  }
}

// The tracking line of a date-report row: the sequence, with the reference
// beside it when the row has one; nothing for sequence 0.
ResultCode tracking_line(const TransactionRecord& record) {
  if (record.sequence == 0) return ZEL_OK;
  char key[50] = {};
  char v[50] = {};
  const std::string tracking = text_of(ZEL_TEXT_KEY("peigiri"));
  // With sequence 123 and reference 456 the left text is the tracking label with ": 123" and the
  // right one the reference label with ": 456". Without a reference the left text is the bare
  // label and the right one is 123.
  if (zel_receipt_has_reference(&record, "", 0) != 0) {
    char reference[sizeof record.reference_number + 1];
    bounded(key, sizeof key, "tracking label", "%s: %u", tracking.c_str(), record.sequence);
    bounded(v, sizeof v, "reference", "%s: %s", text_of(ZEL_TEXT_KEY("marja")).c_str(),
            field(record.reference_number, reference));
  } else {
    bounded(key, sizeof key, "tracking label", "%s", tracking.c_str());
    bounded(v, sizeof v, "tracking", "%u", record.sequence);
  }
  return key_value(key, v);
}

// Prints in the order given and stops at the first failure, so the order in the braces is the
// order on paper.
ResultCode values(const TransactionRecord* record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const ResultCode result = value(record, key);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

// An empty real amount counts as no difference, so callers fall back to the amount. The comparison
// is on text, not on numbers: 900 against 1000 differs, but so would 0900 against 900.
bool different_real_amount(const TransactionRecord& record) {
  char real[sizeof record.real_amount + 1];
  char whole[sizeof record.amount + 1];
  field(record.real_amount, real);
  return real[0] != '\0' && std::strcmp(real, field(record.amount, whole)) != 0;
}

// The view's next line, or null (logged) once it holds all it can.
MultilineLine* add_line(MultilineText* page, uint8_t alignment) {
  // Handing out a line also counts it, and there is no way to give it back. Callers therefore
  // fetch a value first and ask for a line after, or a failed fetch would leave a blank line in
  // the view.
  if (page->line_count >= static_cast<int32_t>(ZEL_MULTILINE_MAX_LINES)) {
    ZEL_LOG(ZEL_LOG_WARNING, "view full at %d lines", static_cast<int>(page->line_count));
    return nullptr;
  }
  MultilineLine* line = &page->lines[page->line_count++];
  line->alignment = alignment;
  return line;
}

// A value the entry gives as "label value" on one line.
void add_value_line(MultilineText* page, const TransactionRecord* record, const char* key) {
  // A value that can't be had for this row is left out without an error, so callers may ask for
  // values that do not apply. Label and value are joined in one field here, while add_bill_line
  // keeps them apart.
  auto got = std::make_unique<ReceiptValue>();
  if (zel_receipt_get_value(record, key, got.get()) != ZEL_OK) return;
  MultilineLine* line = add_line(page, kAlignCentre);
  if (line == nullptr) return;
  bounded(line->text, sizeof line->text, "view heading", "%s", got->title);
  bounded(line->quantity, sizeof line->quantity, key, "%s %s", got->label, got->value);
  line->encoded = got->glyph;
}

void add_bill_line(MultilineText* page, const TransactionRecord* record, const char* key) {
  // The label goes into the name field and the value into the quantity field, left aligned, and
  // not into one centred text. A value that can't be had adds no line.
  auto got = std::make_unique<ReceiptValue>();
  if (zel_receipt_get_value(record, key, got.get()) != ZEL_OK) return;
  MultilineLine* line = add_line(page, kAlignLeft);
  if (line == nullptr) return;
  bounded(line->text, sizeof line->text, "view heading", "%s", got->title);
  bounded(line->name, sizeof line->name, "view label", "%s", got->label);
  bounded(line->quantity, sizeof line->quantity, key, "%s", got->value);
  line->encoded = got->glyph;
}

// The view's lines after its title, in their order.
ResultCode fill_view(MultilineText* page, const TransactionRecord& record) {
  // Adds lines from top to bottom in the order of the code. A full page drops the lines that
  // remain but does not fail; a failed amount preparation is what makes this return an error.
  const TransactionRecord* r = &record;
  char card[sizeof record.masked_card + 1];
  // An empty card text skips the card line altogether, so the bank lookup is not made for rows
  // without a card.
  field(record.masked_card, card);
  if (card[0] != '\0') {
    char masked[128] = {};
    char bank[128] = {};
    zel_receipt_get_card_and_bank_id(card, masked, sizeof masked, bank, sizeof bank);
    if (MultilineLine* line = add_line(page, kAlignCentre)) {
      bounded(line->quantity, sizeof line->quantity, "view card", "%s %s", bank, masked);
    }
  }
  char day[32] = {};
  char time[16] = {};
  zel_receipt_getDateTime(record.date_time, day, sizeof day, time, sizeof time);
  if (MultilineLine* line = add_line(page, kAlignCentre)) {
    bounded(line->quantity, sizeof line->quantity, "view time", "%s: %s %s",
            text_of(ZEL_TEXT_KEY("zaman")).c_str(), day, time);
  }
  char reference[sizeof record.reference_number + 1];
  // Reference and sequence share one line and are not tested first: 456 and 123 give "456/123",
  // and an empty reference gives "/123".
  if (MultilineLine* line = add_line(page, kAlignCentre)) {
    bounded(line->quantity, sizeof line->quantity, "view tracking", "%s: %s/%u",
            text_of(ZEL_TEXT_KEY("peygiri ya marja")).c_str(),
            field(record.reference_number, reference), record.sequence);
  }
  const bool purchase = zel_receipt_is_report_purchase(record.type);
  // An approved purchase skips this line because its success text comes with the amount below.
  // Type 33 with code 0 has no response line; type 33 with code 51 has one, and so does type 35
  // with code 0.
  if (record.response_code != 0 || !purchase) {
    char response[ZEL_STATUS_TEXT_SIZE] = {};
    zel_receipt_SetStatusValue(record.response_code, response, sizeof response, 1);
    if (MultilineLine* line = add_line(page, kAlignCentre)) {
      bounded(line->quantity, sizeof line->quantity, "view response", "%s", response);
    }
  }
  char digits[sizeof record.amount + 1];
  // The amount block is for approved rows with an amount, so a refused row shows its response text
  // and no sum.
  if (field(record.amount, digits)[0] != '\0' && record.response_code == 0) {
    char label[ZEL_AMOUNT_LABEL_SIZE] = {};
    char formatted[ZEL_AMOUNT_TEXT_SIZE] = {};
    uint8_t reverse = 0;
    // For a purchase the amount and the success text become two lines, with the type's own extra
    // lines after them. Other types get the combined label and the amount on one line.
    if (purchase) {
      const ResultCode prepared =
          zel_receipt_prepare_amount(r, "success-display", label, formatted, &reverse);
      // Leaves the view unfinished; zel_receipt_report_showDetail then returns this code without
      // showing the page.
      if (prepared != ZEL_OK) return prepared;
      if (MultilineLine* line = add_line(page, kAlignCentre)) {
        bounded(line->quantity, sizeof line->quantity, "view amount", "%s %s",
                text_of(ZEL_TEXT_KEY("mablagh colon")).c_str(), formatted);
      }
      if (MultilineLine* line = add_line(page, kAlignCentre)) {
        bounded(line->quantity, sizeof line->quantity, "view success", "%.63s", label);
      }
      if (zel_receipt_is_ozk(r, "", 1) != 0) add_value_line(page, r, "takhfif-display");
      if (is_one_of(record.type, {4144, 199, 201})) {
        add_value_line(page, r, "ulmir2-customer-display");
      }
      // These two types and the pair below share the first value but differ in the second, so the
      // groups can't be merged.
      if (is_one_of(record.type, {39321, 12697})) {
        add_value_line(page, r, "kasr-az-yaraneh-display");
        add_value_line(page, r, "mablagh-takhfif-display");
      }
      if (is_one_of(record.type, {153, 57})) {
        add_value_line(page, r, "kasr-az-yaraneh-display");
        add_value_line(page, r, "kasr-az-hesab-display");
      }
    } else {
      const ResultCode prepared =
          zel_receipt_prepare_amount(r, "combined-display", label, formatted, &reverse);
      if (prepared != ZEL_OK) return prepared;
      if (MultilineLine* line = add_line(page, kAlignCentre)) {
        bounded(line->quantity, sizeof line->quantity, "view amount", "%s%s", label, formatted);
      }
    }
  }
  // A count of one is not shown, as it says nothing beyond the row itself.
  if (record.serial_count > 1) {
    if (MultilineLine* line = add_line(page, kAlignCentre)) {
      bounded(line->quantity, sizeof line->quantity, "view count", "%s: %d",
              text_of(ZEL_TEXT_KEY("tedad")).c_str(), record.serial_count);
    }
  }
  // The payment identifier is looked at inside this test, so it appears only beneath a bill
  // identifier and not alone.
  char bill[sizeof record.bill_id + 1];
  if (field(record.bill_id, bill)[0] != '\0') {
    add_bill_line(page, r, "brief-bill-id");
    char payment[sizeof record.bill_payment_id + 1];
    if (field(record.bill_payment_id, payment)[0] != '\0') {
      add_bill_line(page, r, "brief-bill-payment");
    }
  }
  // Asked for on each row whatever its type or result; a row without the value adds no line.
  auto mobile = std::make_unique<ReceiptValue>();
  if (zel_receipt_get_value(r, "mobile", mobile.get()) == ZEL_OK) {
    if (MultilineLine* line = add_line(page, kAlignCentre)) {
      // The label is held to 29 bytes and the value to 11, so with the space between them the text
      // takes at most 41 bytes.
      bounded(line->quantity, sizeof line->quantity, "view mobile", "%.29s %.11s", mobile->label,
              mobile->value);
    }
  }
  return ZEL_OK;
}

}  // namespace

// This list decides several things at once: whether an approved row prints its status, which
// amount wording it gets, and whether the success report may show the real amount. In fill_view
// the extra lines of types such as 4144, 199 and 153 sit inside the purchase branch, so removing a
// type here also removes those lines from the view.
bool zel_receipt_is_report_purchase(uint32_t type) {
  return is_one_of(type, {33, 8857, 39321, 12697, 4144, 199, 201, 153, 57});
}

void zel_receipt_set_report_print_calls(const ReportPrintCalls* calls) {
  g_calls = kRealCalls;
  if (calls == nullptr) return;
  // Every member given replaces its real call.
  const auto take = [](auto& slot, auto given) {
    if (given != nullptr) slot = given;
  };
  take(g_calls.title, calls->title);
  take(g_calls.text, calls->text);
  take(g_calls.key_value, calls->key_value);
  take(g_calls.line, calls->line);
  take(g_calls.three_part, calls->three_part);
  take(g_calls.feed, calls->feed);
  take(g_calls.gap, calls->gap);
  take(g_calls.date_time, calls->date_time);
  take(g_calls.date, calls->date);
  take(g_calls.card_and_bank, calls->card_and_bank);
  take(g_calls.value, calls->value);
  take(g_calls.amount, calls->amount);
  take(g_calls.status, calls->status);
  take(g_calls.bill_details, calls->bill_details);
  take(g_calls.evoucher_details, calls->evoucher_details);
  take(g_calls.show, calls->show);
  take(g_calls.strip, calls->strip);
  take(g_calls.clock, calls->clock);
}

// Gives the live table, not a copy, so a reference that is kept sees later changes made by
// zel_receipt_set_report_print_calls.
const ReportPrintCalls& zel_receipt_report_print_calls() { return g_calls; }

// The order is the order on paper: gap, current time, the kind's block, the identifiers, then the
// line that parts the header from the rows. Each row of zel_receipt_DailyReport_printDetail ends
// with such a line too, so the next row starts under one.
ResultCode zel_receipt_DateReport_printHeader(ReportKind kind, ReportFilter filter) {
  start_log();
  ResultCode result = opening_lines(true);
  if (result == ZEL_OK) result = kind_block(kind, filter);
  if (result == ZEL_OK) result = identifier_lines();
  if (result == ZEL_OK) result = separator();
  return result;
}

ResultCode zel_receipt_DailyReport_printDetail(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const TransactionRecord& r = *record;
  // Response code 0 is what counts as approved. It opens the subsidy values and the amount below,
  // while a refused row prints its status instead.
  const bool approved = r.response_code == 0;
  char text[256] = {};
  type_title(r.type, operator_code_of(r), r.evoucher_group, text, sizeof text);
  ResultCode result = title(text);
  char card[sizeof r.masked_card + 1];
  // The card field is copied and tested only while printing is still going well; an empty card
  // leaves the line out.
  if (result == ZEL_OK && field(r.masked_card, card)[0] != '\0') result = card_and_bank(card);
  if (result == ZEL_OK) result = date_time(r.date_time);
  if (result == ZEL_OK) result = tracking_line(r);
  if (result == ZEL_OK) result = value(record, "invoice");
  // The shift line depends on a setting that is read again for each row, so the setting as it
  // stands when a row is printed applies to that row.
  if (result == ZEL_OK && config_number("shst") != 0) result = value(record, "shift");
  if (result == ZEL_OK && approved) {
    // Both groups print the first two values; only the first group adds the third, the discount.
    if (is_one_of(r.type, {39321, 12697})) {
      result = values(record, {"kasr-az-yaraneh", "kasr-az-hesab", "mablagh-takhfif"});
    } else if (is_one_of(r.type, {153, 57})) {
      result = values(record, {"kasr-az-yaraneh", "kasr-az-hesab"});
    }
  }
  const bool purchase = zel_receipt_is_report_purchase(r.type);
  // An approved purchase prints no status because its amount is printed with the "success" wording
  // further down. Type 33 with code 0 therefore skips it, while type 33 with another code, or type
  // 35 with code 0, prints it.
  if (result == ZEL_OK && (!approved || !purchase)) result = status(record, "");
  if (result != ZEL_OK) return result;
  // A bill payment without a valid answer has nothing more to show.
  if (r.type == 35 && (r.response_code == 506 || r.response_code == 30)) return separator();
  char item[sizeof r.ulmir_text + 1];
  // Type 4144 prints its value without further tests. Types 199 and 201 need both a text and a
  // number above 0 in the row, so a row with number 0 prints neither of the two values.
  if (approved && r.type == 4144) {
    result = value(record, "ulmir");
  } else if (approved && is_one_of(r.type, {199, 201}) && field(r.ulmir_text, item)[0] != '\0' &&
             r.ulmir_number > 0) {
    result = values(record, {"ulmir2", "ulmir2-merchant"});
  }
  char digits[sizeof r.amount + 1];
  // Refused rows and rows with an empty amount print no sum, but they go on to the count, bill and
  // mobile lines below.
  if (result == ZEL_OK && approved && field(r.amount, digits)[0] != '\0') {
    if (purchase) {
      result = amount(record, "success");
      // When this test holds, the discount and the real amount follow the amount, so the reader
      // sees the full sum first and then how it was reduced.
      if (result == ZEL_OK && zel_receipt_is_ozk(record, "", 1) != 0) {
        result = values(record, {"takhfif", "real-amount"});
      }
    } else {
      result = amount(record, "combined");
    }
  }
  if (result == ZEL_OK && r.serial_count > 1) {
    // Fifteen bytes are enough: the largest 32-bit count, 2147483647, takes ten digits and the
    // NUL.
    char count[15] = {};
    bounded(count, sizeof count, "count", "%d", r.serial_count);
    result = key_value_of(ZEL_TEXT_KEY("tedad colon"), count);
  }
  if (result == ZEL_OK) result = bill_details(record);
  if (result == ZEL_OK) result = value(record, "mobile");
  if (result == ZEL_OK) result = separator();
  return result;
}

ResultCode zel_receipt_SuccessfullReport_printHeader(ReportFilter filter, const char* paid_sum,
                                                     const char* discount_sum,
                                                     const char* gross_sum,
                                                     const char* merchant_sum) {
  constexpr size_t kAmountSize = 100;
  start_log();
  // A sum passed as null is printed as "0" and not passed on to the formatter.
  const auto sum = [](const char* digits) { return digits != nullptr ? digits : "0"; };
  const int32_t club = config_number("cre");
  ResultCode result = opening_lines(true);
  if (result == ZEL_OK) result = title_of(ZEL_TEXT_KEY("gozaresh kholaseh"));
  if (result == ZEL_OK) result = filter_type_title(filter);
  if (result == ZEL_OK) result = range_dates(filter);
  if (result == ZEL_OK) result = feed(1);
  if (result != ZEL_OK) return result;
  const int32_t credit = config_number("ulmir");
  // With "cre" at 1 or "ulmir" at 2 the total is the gross sum, otherwise the paid sum. For gross
  // 1000, discount 100 and paid 900, "cre" at 1 gives a total of 1000 and, for type 0 or 33, then
  // 100 and 900 on their own lines. With neither setting on, the total is 900.
  const char* total = club == 1 || credit == 2 ? sum(gross_sum) : sum(paid_sum);
  result = amount_line(ZEL_TEXT_KEY("majmo colon"), total, kAmountSize);
  const uint32_t type = filter.types[0];
  // The merchant's share is printed for these two types alone; for others merchant_sum is ignored.
  if (result == ZEL_OK && (type == 199 || type == 201)) {
    result = amount_line(ZEL_TEXT_KEY("majmoe sahm pazirande"), sum(merchant_sum), kAmountSize);
  }
  if (result == ZEL_OK && club == 1 && (type == 0 || type == 33)) {
    result = amount_line(ZEL_TEXT_KEY("majmoo takhfif colon"), sum(discount_sum), kAmountSize);
    if (result == ZEL_OK) {
      result = amount_line(ZEL_TEXT_KEY("majmoo pardakhti colon"), sum(paid_sum), kAmountSize);
    }
  }
  if (result == ZEL_OK) result = feed(2);
  // Unlike identifier_lines, these three lines are printed whatever the settings hold, "0"
  // included.
  if (result == ZEL_OK) result = key_value_of(ZEL_TEXT_KEY("code kart khan"), config_text("tui").c_str());
  if (result == ZEL_OK) {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye terminal"), config_text("tc").c_str());
  }
  if (result == ZEL_OK) {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye foroshgah"), config_text("mc").c_str());
  }
  if (result == ZEL_OK) result = separator();
  if (result == ZEL_OK) {
    // Headings for amount, tracking number and time. zel_receipt_SuccessfullReport_printDetail
    // passes its columns in this same order, so a change of order must be made in both.
    result = three_part(text_of(ZEL_TEXT_KEY("mablagh")).c_str(),
                        text_of(ZEL_TEXT_KEY("peygiri")).c_str(),
                        text_of(ZEL_TEXT_KEY("saat")).c_str());
  }
  return result;
}

ResultCode zel_receipt_SuccessfullReport_printDetail(const TransactionRecord* record,
                                                     uint8_t date_title) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const TransactionRecord& r = *record;
  // The caller decides when a day heading is due, typically where the day changes between rows;
  // this function keeps no memory of the previous row.
  if (date_title != 0) {
    // The converted date goes into a separate record, so the time column below is still read from
    // the row's own stored time. Month and day are padded to two digits: year 1403, month 2, day 5
    // gives "1403/02/05 ".
    DateTimeRecord jalali{};
    zel_datetime_ConvertGregorianToJalali(r.date_time, &jalali);
    char day[32] = {};
    bounded(day, sizeof day, "date title", "%d/%02d/%02d ", jalali.year, jalali.month,
            jalali.day);
    const ResultCode result = title(day);
    if (result != ZEL_OK) return result;
  }
  char digits[sizeof r.amount + 1];
  char real[sizeof r.real_amount + 1];
  const char* shown = field(r.amount, digits);
  // A purchase whose real amount differs shows the real one: amount 1000 with real amount 900
  // prints 900. An empty or equal real amount, or a type outside the purchases, leaves the amount
  // itself.
  if (zel_receipt_is_report_purchase(r.type) && different_real_amount(r)) {
    shown = field(r.real_amount, real);
  }
  // Grouped in a roomy buffer first, so that a cut to the column is logged.
  char grouped[64] = {};
  zel_str_AddSplitterToNumberString(grouped, sizeof grouped, shown, ',', 3);
  // The column holds 19 characters. Fifteen digits with four commas just fit; sixteen digits with
  // five commas make 21 and are cut.
  char column[20] = {};
  bounded(column, sizeof column, "amount column", "%s", grouped);
  char tracking[20] = {};
  bounded(tracking, sizeof tracking, "tracking column", "%u", r.sequence);
  char time[6] = {};
  // Five characters and the NUL fill the buffer exactly. The remainders hold each part to two
  // digits and leave real clock values as they are, so 9 and 5 give "09:05".
  bounded(time, sizeof time, "time column", "%02d:%02d", r.date_time.hour % 100,
          r.date_time.minute % 100);
  return three_part(column, tracking, time);
}

ResultCode zel_receipt_GeneralReport_printHeader(const char* purchase_paid_sum,
                                                 const char* purchase_discount_sum,
                                                 const char* evoucher_paid_sum,
                                                 const char* bill_paid_sum,
                                                 const char* purchase_gross_sum,
                                                 ReportFilter filter) {
  constexpr size_t kAmountSize = 128;
  start_log();
  // A null or empty sum leaves its family out altogether, whereas sum() below turns a missing
  // figure into "0" inside a family that is printed. The text "0" counts as given and prints a
  // line.
  const auto given = [](const char* digits) { return digits != nullptr && digits[0] != '\0'; };
  const auto sum = [](const char* digits) { return digits != nullptr ? digits : "0"; };
  ResultCode result = opening_lines(false);
  if (result == ZEL_OK) result = title_of(ZEL_TEXT_KEY("gozaresh jame"));
  if (result != ZEL_OK) return result;
  const int32_t club = config_number("cre");
  const uint32_t type = filter.types[0];
  // The family's name with the glyph colon, which the glyph conversion passes.
  const auto family_line = [&](const char* key, const char* digits) {
    char label[128] = {};
    // The escape must stay at the end of the literal, because a hex escape also takes in any hex
    // digits that follow it.
    bounded(label, sizeof label, "family", "%s\x19", text_of(key).c_str());
    char text[kAmountSize] = {};
    const ResultCode formatted = zel_receipt_SetAmountValue(digits, text, sizeof text);
    if (formatted != ZEL_OK) return formatted;
    return key_value(label, text);
  };
  // The paid sum alone decides whether purchases appear. With "cre" at 1 the family line shows the
  // gross sum and the discount and paid lines follow: 1000, 100, 900. Otherwise the one line shows
  // the paid 900 and the other two sums are not used.
  if (given(purchase_paid_sum) && (type == 33 || type == 0)) {
    result = family_line(ZEL_TEXT_KEY("kharid"),
                         club == 1 ? sum(purchase_gross_sum) : purchase_paid_sum);
    if (result == ZEL_OK && club == 1) {
      result = amount_line(ZEL_TEXT_KEY("majmoo takhfif colon"), sum(purchase_discount_sum),
                           kAmountSize);
      if (result == ZEL_OK) {
        result = amount_line(ZEL_TEXT_KEY("majmoo pardakhti colon"), purchase_paid_sum,
                             kAmountSize);
      }
    }
  }
  // The families are tested separately, so a filter type of 0 can print all three and type 37
  // prints this one alone.
  if (result == ZEL_OK && given(evoucher_paid_sum) && (type == 37 || type == 0)) {
    result = family_line(ZEL_TEXT_KEY("kharid sharj"), evoucher_paid_sum);
  }
  if (result == ZEL_OK && given(bill_paid_sum) && (type == 35 || type == 0)) {
    result = family_line(ZEL_TEXT_KEY("pardakht ghabz"), bill_paid_sum);
  }
  // The range comes after the sums here, not before them as in the success header.
  if (result == ZEL_OK) result = range_dates(filter);
  if (result == ZEL_OK) result = feed(4);
  if (result == ZEL_OK) {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye terminal"), config_text("tc").c_str());
  }
  if (result == ZEL_OK) result = key_value_of(ZEL_TEXT_KEY("code kart khan"), config_text("tui").c_str());
  if (result == ZEL_OK) {
    result = key_value_of(ZEL_TEXT_KEY("shenaseye foroshgah"), config_text("mc").c_str());
  }
  return result;
}

ResultCode zel_receipt_GeneralReport_printDetail(const TransactionRecord* record) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  const TransactionRecord& r = *record;
  // The line is printed before the row, since the general header ends without one. The date
  // report's rows do the opposite and close with theirs.
  ResultCode result = separator();
  if (result != ZEL_OK) return result;
  {
    char text[512] = {};
    type_title(r.type, operator_code_of(r), r.evoucher_group, text, sizeof text);
    result = title(text);
  }
  char card[sizeof r.masked_card + 1];
  if (result == ZEL_OK &&
      is_one_of(r.type, {33, 8857, 39321, 12697, 37, 61, 35, 39, 8858, 45, 153, 57})) {
    result = card_and_bank(field(r.masked_card, card));
  }
  // Sequence 0 prints no tracking line, as in the date report's rows.
  if (result == ZEL_OK && r.sequence != 0) {
    char v[128] = {};
    bounded(v, sizeof v, "tracking", "%u", r.sequence);
    result = key_value_of(ZEL_TEXT_KEY("shomareye peygiri"), v);
  }
  if (result == ZEL_OK) result = date_time(r.date_time);
  if (result == ZEL_OK && zel_receipt_has_reference(record, "", 0) != 0) {
    char reference[sizeof r.reference_number + 1];
    result = key_value_of(ZEL_TEXT_KEY("shomareye marja colon"),
                          field(r.reference_number, reference));
  }
  if (result == ZEL_OK) {
    char response[512] = {};
    // Printed for approved and refused rows alike. The last argument is 0 here, where the view
    // passes 1.
    zel_receipt_SetStatusValue(r.response_code, response, sizeof response, 0);
    result = text_line(response, kAlignCentre);
  }
  if (result != ZEL_OK) return result;
  // Picks the amount's label by type, and types in neither list end here with success. Types 39,
  // 45 and 8858 all print a card line above, but of these only 45 goes on to an amount.
  const char* label_key = nullptr;
  if (is_one_of(r.type, {33, 45, 57, 153, 8857, 12697, 39321, 35})) {
    label_key = ZEL_TEXT_KEY("mablagh colon");
  } else if (is_one_of(r.type, {37, 61})) {
    label_key = ZEL_TEXT_KEY("mablagh charge colon");
  } else {
    return ZEL_OK;
  }
  char digits[sizeof r.amount + 1];
  char formatted[128] = {};
  // There is no test of the response code, so refused rows print their amount too, beneath the
  // status line that explains them.
  result = zel_receipt_SetAmountValue(field(r.amount, digits), formatted, sizeof formatted);
  if (result != ZEL_OK) return result;
  char text[512] = {};
  bounded(text, sizeof text, "amount", "%s%s", text_of(label_key).c_str(), formatted);
  result = text_line(text, zel_str_getDefaultAlignment());
  if (result != ZEL_OK) return result;
  // Closing lines by type: bill details for 35, voucher details for 37, the mobile number for 61.
  // The other types end with their amount.
  if (r.type == 35) return bill_details(record);
  if (r.type == 37) return evoucher_details(record);
  if (r.type == 61) return value(record, "mobile");
  return ZEL_OK;
}

ResultCode zel_receipt_report_showDetail(const TransactionRecord* record, const HintBox* hints) {
  if (record == nullptr) return ZEL_BAD_ARGUMENT;
  // Created zeroed, which matters because add_line starts from line_count and the lines' unused
  // fields have to be empty.
  auto page = std::make_unique<MultilineText>();
  zel_receipt_MapType(record->type, operator_code_of(*record), record->evoucher_group,
                      page->title, sizeof page->title);
  page->page_option = kViewBackground;
  const ResultCode filled = fill_view(page.get(), *record);
  if (filled != ZEL_OK) return filled;
  // Stays 0 unless the view sets it, which then counts as neither key and returns ZEL_OK.
  uint8_t choice = 0;
  const ResultCode shown = show(page.get(), &choice, hints);
  if (shown != ZEL_OK) return shown;
  // 5 stands for down and 6 for up. They travel as result codes, so a caller has to look for them
  // before treating a code other than ZEL_OK as a failure.
  if (choice == 'D') return 5;
  if (choice == 'U') return 6;
  return ZEL_OK;
}

ResultCode zel_receipt_print_report_rows(const ReportFilter* filter, ReportDetailPrinter detail,
                                         void* context) {
  if (filter == nullptr || detail == nullptr) return ZEL_BAD_ARGUMENT;
  // Zeroed so that finalizing after a failed prepare is given a defined value. Each way out after
  // this point finalizes the cursor once.
  DbStatement cursor{};
  ResultCode result = zel_report_transaction_prepare(filter, &cursor);
  if (result != ZEL_OK) {
    zel_report_transaction_finalize(cursor);
    return result;
  }
  // One record serves all the rows, so a detail printer that needs something from a row later must
  // copy it and not keep the pointer.
  auto record = std::make_unique<TransactionRecord>();
  for (;;) {
    result = zel_report_transaction_next(cursor, record.get());
    // ZEL_MORE means a row was read. Any other code, whether the end of the rows or a failed read,
    // leaves the loop and becomes the result, as does the first failed detail.
    if (result != ZEL_MORE) break;
    result = detail(record.get(), context);
    if (result != ZEL_OK) break;
  }
  // Runs after both normal and failed endings, and result is left untouched so the caller gets the
  // code that stopped the loop.
  zel_report_transaction_finalize(cursor);
  return result;
}
