// The per-type table's header and strips. A strip is one column of the
// table: eight cells drawn into a 384 x 384 picture at its right edge, turned
// a quarter turn counter-clockwise, of which the top width / 8 bands print.
#include "receipt/report_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/debug.h"
#include "core/shaping.h"
#include "core/system.h"
#include "receipt/hprint.h"
#include "receipt/picture.h"
#include "receipt/receipt.h"
#include "receipt/report_layout.h"
#include "receipt/value_texts.h"
#include "storage/config.h"
#include "storage/i18n.h"

namespace {

constexpr const char* kC = "configuration";
// The strip's title takes one of the eight cells, which leaves seven for values.
constexpr int32_t kMaxValues = ZEL_TABLE_CELLS - 1;

// This order is the row order of the whole table. Value strips carry no kind names and line up
// with this list by position alone, so kRowSubtypes in the summary table must follow the same
// sequence.
constexpr const char* kKindKeys[] = {
    ZEL_TEXT_KEY("kharid"),
    ZEL_TEXT_KEY("ghabz"),
    ZEL_TEXT_KEY("kharid sharj"),
    ZEL_TEXT_KEY("kharid sharj mostaghim"),
    ZEL_TEXT_KEY("kharid baste interneti"),
};

// One strip's picture and the translated texts of its cells.
struct Strip {
  uint8_t picture[ZEL_TABLE_PICTURE_SIZE];
  char slots[ZEL_TABLE_CELLS][ZEL_I18N_TEXT_SIZE];
  // These pointers lead into slots of the same object, so a copied Strip would still point at the
  // texts of the original.
  const char* cells[ZEL_TABLE_CELLS];
  size_t filled = 0;

  // A full strip ignores further cells. The translation is written into the strip's own slot
  // because the text has to last until print_strip renders it.
  void add_key(const char* key) {
    if (filled >= ZEL_TABLE_CELLS) return;
    zel_i18n_gettext(key, slots[filled]);
    cells[filled] = slots[filled];
    ++filled;
  }
  // A caller's cell, read no further than its stride.
  void add_text(const char* text, size_t stride) {
    if (filled >= ZEL_TABLE_CELLS) return;
    // The length is bounded by both the stride and the slot, so a cell that fills its stride
    // without a terminator does not run on into the next cell.
    const int length = static_cast<int>(strnlen(text, std::min(stride, sizeof slots[filled] - 1)));
    snprintf(slots[filled], sizeof slots[filled], "%.*s", length, text);
    cells[filled] = slots[filled];
    ++filled;
  }
  // Rendering takes all eight pointers, so the unused ones are set here first. A title with six
  // values leaves one cell for dashes.
  void fill_dashes() {
    while (filled < ZEL_TABLE_CELLS) add_key(ZEL_TEXT_KEY("dash x 8"));
  }
};

// A null return comes with ZEL_FAILURE, but a failed drawing returns the strip together with its
// error code. Callers therefore have to test the result and not the pointer.
std::unique_ptr<Strip> new_strip(uint16_t width, ResultCode* result) {
  std::unique_ptr<Strip> strip(new (std::nothrow) Strip{});
  if (strip == nullptr) {
    *result = ZEL_FAILURE;
    return nullptr;
  }
  *result = zel_Table_DrawPrinterTable(strip->picture, width);
  return strip;
}

// Renders the cells, turns the picture and prints its top width / 8 bands.
ResultCode print_strip(Strip* strip, uint16_t width) {
  strip->fill_dashes();
  return zel_receipt_report_print_calls().strip(strip->cells, strip->picture, width);
}

ResultCode key_value(const char* key, const char* value) {
  return zel_receipt_report_print_calls().key_value(key, value, zel_str_getDefaultAlignment(), 0,
                                                    0);
}

ResultCode key_value_of(const char* key, const char* value) {
  char label[ZEL_I18N_TEXT_SIZE];
  return key_value(zel_i18n_gettext(key, label), value);
}

ResultCode time_line(const char* key, const DateTimeRecord& t) {
  char value[8];
  // The remainders keep each part to two digits, so the text fits the eight bytes: hour 9 and
  // minute 5 give "09:05".
  snprintf(value, sizeof value, "%02d:%02d", t.hour % 100, t.minute % 100);
  return key_value_of(key, value);
}

}  // namespace

// Prints the header line by line and stops at the first printer code other than ZEL_OK. A nonzero
// continuation leaves out the leading gap and changes nothing else here.
ResultCode zel_receipt_TableReport_printHeader(ReportFilter filter, uint8_t continuation) {
  const ReportPrintCalls& print = zel_receipt_report_print_calls();
  ResultCode result = ZEL_OK;
  if (continuation == 0) {
    result = print.gap(0);
    if (result != ZEL_OK) return result;
  }
  DateTimeRecord now{};
  result = print.clock(&now);
  if (result != ZEL_OK) return result;
  result = print.date_time(now);
  if (result != ZEL_OK) return result;
  char text[ZEL_I18N_TEXT_SIZE];
  if (filter.shift_number == 0) {
    result = print.title(zel_i18n_gettext(ZEL_TEXT_KEY("gozaresh tarakonesh haye rooz"), text));
  } else {
    result = print.title(zel_i18n_gettext(ZEL_TEXT_KEY("gozaresh shift"), text));
    char number[16];
    snprintf(number, sizeof number, "%u", static_cast<unsigned>(filter.shift_number));
    if (result == ZEL_OK) result = key_value_of(ZEL_TEXT_KEY("shomare shift"), number);
  }
  if (result != ZEL_OK) return result;
  // A shift report shows its times even when the filter did not ask for them; a day report shows
  // them on request.
  const bool times = filter.shift_number != 0 || filter.with_times != 0;
  result = print.date(filter.start, zel_i18n_gettext(ZEL_TEXT_KEY("tarikh shoro colon"), text));
  if (result == ZEL_OK && times) result = time_line(ZEL_TEXT_KEY("saat shoro colon"), filter.start);
  if (result == ZEL_OK) {
    result = print.date(filter.end, zel_i18n_gettext(ZEL_TEXT_KEY("tarikh payan colon"), text));
  }
  if (result == ZEL_OK && times) result = time_line(ZEL_TEXT_KEY("saat payan colon"), filter.end);
  if (result != ZEL_OK) return result;
  char value[128] = {};
  zel_config_get_text(kC, "tui", value, sizeof value);
  result = key_value_of(ZEL_TEXT_KEY("code kart khan"), value);
  if (result != ZEL_OK) return result;
  char code[64] = {};
  char label[ZEL_I18N_TEXT_SIZE];
  char key[2 * ZEL_I18N_TEXT_SIZE];
  char merchant[2 * ZEL_I18N_TEXT_SIZE];
  zel_config_get_text(kC, "tc", code, sizeof code);
  snprintf(key, sizeof key, "%s: %s", zel_i18n_gettext(ZEL_TEXT_KEY("payane"), label), code);
  // The buffer still holds the "tc" text. Emptying it keeps that code from appearing beside the
  // merchant label if the next read writes nothing.
  code[0] = '\0';
  zel_config_get_text(kC, "mc", code, sizeof code);
  snprintf(merchant, sizeof merchant, "%s: %s", zel_i18n_gettext(ZEL_TEXT_KEY("foroshgah"), label),
           code);
  // Both halves are already translated and joined with their codes, so they go straight to
  // key_value: the terminal in the key's place, the merchant in the value's.
  return key_value(key, merchant);
}

ResultCode zel_receipt_print_report_table_titles(const ReportFilter* filter, int32_t* kind_count,
                                                 uint16_t width, uint8_t continuation) {
  if (filter == nullptr || kind_count == nullptr) return ZEL_BAD_ARGUMENT;
  ResultCode result = ZEL_OK;
  // The strip is obtained before the header prints, so running out of memory leaves the paper
  // untouched.
  std::unique_ptr<Strip> strip = new_strip(width, &result);
  if (result != ZEL_OK) return result;
  result = zel_receipt_TableReport_printHeader(*filter, continuation);
  if (result != ZEL_OK) return result;
  strip->add_key(ZEL_TEXT_KEY("noe tarakonesh"));
  // A continued table gets the heading cell and dashes alone, and the caller's count stays as it
  // was. The count is added to and not set, so the caller has to start it at zero.
  if (continuation == 0) {
    for (const char* key : kKindKeys) {
      strip->add_key(key);
      ++*kind_count;
    }
    int32_t ulmir = 0;
    if (zel_config_get_number(kC, "ulmir", &ulmir) != ZEL_OK) ulmir = 0;
    // print_table uses the same test to decide on a sixth row; if the two differed, the titles and
    // the values would no longer match.
    if (ulmir == 1 || ulmir == 2) {
      strip->add_key(ZEL_TEXT_KEY("kharid ulmiri"));
      ++*kind_count;
    }
  }
  return print_strip(strip.get(), width);
}

ResultCode zel_receipt_print_report_table_structure(const char* cells, size_t stride,
                                                    int32_t count, const char* title_key,
                                                    uint16_t width) {
  // A null cells pointer is accepted when there are no values to read; the strip is then the title
  // and seven dashes.
  if (title_key == nullptr || (cells == nullptr && count > 0)) return ZEL_BAD_ARGUMENT;
  if (count < 0) count = 0;
  if (count > kMaxValues) {
    ZEL_LOG(ZEL_LOG_WARNING, "table strip of %d values: the first %d print",
            static_cast<int>(count), static_cast<int>(kMaxValues));
    count = kMaxValues;
  }
  ResultCode result = ZEL_OK;
  std::unique_ptr<Strip> strip = new_strip(width, &result);
  if (result != ZEL_OK) return result;
  strip->add_key(title_key);
  for (int32_t i = 0; i < count; ++i) {
    strip->add_text(cells + static_cast<size_t>(i) * stride, stride);
  }
  return print_strip(strip.get(), width);
}
