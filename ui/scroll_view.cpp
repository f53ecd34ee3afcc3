// The scrollable views and the goods-coupon list editor. The views build one
// page at a time from the caller's material and hand it to a page function;
// the list and its first-line index stay in the caller's memory between
// pages, so the change handler can move them.
#include "ui/scroll_view.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/amount.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "services/kalabarg.h"
#include "storage/i18n.h"
#include "ui/dialogs.h"
#include "ui/select.h"

namespace {

// These are the sizes before deductions. The fixed view takes one off for a footer and one more
// for the hint box; the changing view takes off only the footer.
constexpr uint32_t kFixedLinesPerPage = 8;
constexpr uint32_t kChangingLinesPerPage = 7;
constexpr uint32_t kChoiceTimeoutMs = 20000;
constexpr uint16_t kWeightDigits = 8;
constexpr size_t kWeightSize = 30;
constexpr uint8_t kChoiceFontSlot = 5;

// Cuts at N - 1 bytes, so the field always ends in a zero byte. The bytes go through memcpy, so
// the source must not overlap the field; callers that compute a new value from a field use a
// separate buffer for it.
template <size_t N>
void copy_text(char (&field)[N], const char* text, size_t length) {
  const size_t kept = std::min(length, N - 1);
  std::memcpy(field, text, kept);
  field[kept] = '\0';
}

template <size_t N, size_t M>
void copy_field(char (&field)[N], const char (&source)[M]) {
  // The length is bounded by the source array, so a source filled to its last byte without a
  // terminator is still read within its bounds.
  copy_text(field, source, strnlen(source, M));
}

// The request and the placement are needed only during the call, but the icon keeps the pixels
// pointer. The caller's pixel buffer must therefore live as long as the entry and every copy of
// it.
HintEntry hint_entry(uint8_t image_kind, uint8_t* pixels, IconPlacement placement,
                     const char* key, int16_t gap) {
  HintEntry entry{};
  ImageRequest request{0, 0, ZEL_HINT_ICON_PIXELS, pixels};
  zel_dis_get_image(image_kind, &request);
  zel_widget_create_inline_icon(&request, &placement, ZEL_ICON_AFTER_TEXT, &entry.icon);
  entry.kind = ZEL_ALIGN_RIGHT;
  entry.gap = gap;
  zel_i18n_gettext(key, entry.text, sizeof entry.text);
  return entry;
}

void build_hint_box(HintBox* box, HintImages* images) {
  zel_widget_build_hint_box(box, images, ZEL_TEXT_KEY("paein"), ZEL_TEXT_KEY("bala"));
}

void copy_head(MultilineText* page, const char (&title)[256], uint16_t page_option) {
  copy_field(page->title, title);
  page->page_option = page_option;
}

void copy_footer(MultilineText* page, const char (&footer)[128]) {
  // The page was zeroed just before, so skipping an empty footer leaves the page without one.
  if (footer[0] != '\0') copy_field(page->footer, footer);
}

// The moves of 'U' and 'D' shared by both views; false for other results.
bool scroll(uint8_t result, uint32_t lines_per_page, int32_t count, int32_t* first_line) {
  if (result == 'D') {
    if (static_cast<int64_t>(lines_per_page) < static_cast<int64_t>(count) - *first_line) {
      ++*first_line;
    }
    return true;
  }
  if (result == 'U') {
    // At either edge the key still counts as handled, so the changing view does not pass it on to
    // its change handler.
    if (*first_line > 0) --*first_line;
    return true;
  }
  return false;
}

}  // namespace

void zel_widget_build_hint_box(HintBox* box, HintImages* images, const char* down_key,
                               const char* up_key) {
  *box = HintBox{};
  box->x = 22;
  box->width = 275;
  box->height = 29;
  box->bottom_margin = 4;
  box->padding = 15;
  box->border = 1;
  // The braces are origin, margin and rise. The down icon stands 10 pixels from its text and 10
  // above the line, while the up icon has a margin of -2 and no rise, but a gap of 5 after its
  // entry.
  const HintEntry down = hint_entry(ZEL_IMAGE_ICON_2, images->down, {0, 10, 10}, down_key, 0);
  const HintEntry up = hint_entry(ZEL_IMAGE_ICON_1, images->up, {0, -2, 0}, up_key, 5);
  zel_widget_hintbox_add_texts(1, 1, box, &up, &down);
}

ResultCode zel_widget_create_inline_icon(const ImageRequest* image, const IconPlacement* placement,
                                         uint8_t kind, InlineIcon* icon) {
  if (image == nullptr || placement == nullptr || icon == nullptr) return ZEL_FAILURE;
  // Only the low byte fits the icon: a width of 12 is kept, 256 would become 0.
  icon->width = static_cast<uint8_t>(image->width & 0xFF);
  icon->height = static_cast<uint8_t>(image->height & 0xFF);
  icon->kind = kind;
  icon->placement = *placement;
  icon->pixels = image->buffer;
  return ZEL_OK;
}

ResultCode zel_widget_hintbox_add_texts(uint8_t first, uint8_t second, HintBox* hint_box,
                                        const HintEntry* up, const HintEntry* down) {
  // An entry may be null when its flag is not 1. A refused call returns before the box is touched.
  if (hint_box == nullptr || (first == 1 && down == nullptr) || (second == 1 && up == nullptr)) {
    return ZEL_FAILURE;
  }
  // Resetting the count is what empties the box; old entries stay in the array but are no longer
  // counted. The up entry lands in slot 0 when the down entry is left out.
  hint_box->count = 0;
  if (first == 1) hint_box->entries[hint_box->count++] = *down;
  if (second == 1) hint_box->entries[hint_box->count++] = *up;
  return ZEL_OK;
}

ResultCode zel_widget_show_multiline_scrollable(const MultilineText* text, uint8_t* accepted,
                                                uint8_t beep_flag, uint8_t yes_key,
                                                uint32_t timeout_ms,
                                                MultilinePageFunction page_function) {
  if (text == nullptr || accepted == nullptr || page_function == nullptr) return ZEL_FAILURE;
  // A negative line count is read as 0, which gives one page with no lines.
  const int32_t count = std::clamp<int32_t>(text->line_count, 0, ZEL_MULTILINE_MAX_LINES);
  uint32_t lines_per_page = text->footer[0] != '\0' ? kFixedLinesPerPage - 1 : kFixedLinesPerPage;
  HintImages images{};
  HintBox hint_box{};
  // Decided on the size without the box, because the box itself costs a line. Without a footer, 8
  // lines fit and no box is shown; 9 lines bring the box and leave 7 a page.
  const bool hints = static_cast<int64_t>(count) > lines_per_page && timeout_ms != 0;
  if (hints) {
    build_hint_box(&hint_box, &images);
    --lines_per_page;
  }
  // A page holds room for 60 lines, about 35 KB, so it is kept on the heap and reused for each
  // pass.
  auto page = std::make_unique<MultilineText>();
  int32_t first_line = 0;
  for (;;) {
    *page = MultilineText{};
    copy_head(page.get(), text->title, text->page_option);
    const int32_t shown = std::min<int32_t>(static_cast<int32_t>(lines_per_page),
                                            count - first_line);
    std::copy_n(&text->lines[first_line], shown, page->lines);
    page->line_count = shown;
    copy_footer(page.get(), text->footer);
    // Preset to accepted: a page function that succeeds without writing its choice ends the view
    // as if the yes key had been pressed.
    uint8_t result = 1;
    // The null buffer and the zeros switch scanning off. The images and the box are declared
    // outside the loop because the box points into the images at every drawing.
    const ResultCode answer = page_function(page.get(), &result, beep_flag, yes_key, nullptr, 0, 0,
                                            timeout_ms, hints ? &hint_box : nullptr, 1);
    if (answer != ZEL_OK) return answer;
    ZEL_LOG(ZEL_LOG_INFO, "result = %d", result);
    if (result == 1 || result == 0) {
      *accepted = result;
      return ZEL_OK;
    }
    // The return value is not needed here: a key that is neither 'U' nor 'D' just draws the same
    // page again.
    scroll(result, lines_per_page, count, &first_line);
  }
}

ResultCode zel_widget_show_dynamic_multiline_scrollable(GoodsList* list, void* context,
                                                        uint8_t* accepted, uint8_t beep_flag,
                                                        uint8_t yes_key, uint8_t handler_flag,
                                                        uint32_t timeout_ms,
                                                        MultilinePageFunction page_function,
                                                        GoodsChangeHandler handler) {
  if (list == nullptr || accepted == nullptr || page_function == nullptr || handler == nullptr) {
    return ZEL_FAILURE;
  }
  // Fixed for the whole run, unlike in the fixed view: the hint box appearing or going as the list
  // changes does not alter the page size, so the scroll arithmetic stays steady.
  const uint32_t lines_per_page =
      list->footer[0] != '\0' ? kChangingLinesPerPage - 1 : kChangingLinesPerPage;
  HintImages images{};
  HintBox hint_box{};
  auto page = std::make_unique<MultilineText>();
  char scan[ZEL_SCAN_BUFFER_SIZE];
  int32_t first_line = 0;
  for (;;) {
    *page = MultilineText{};
    // Cleared on each pass so that the handler cannot take the code of an earlier page for a new
    // scan.
    std::memset(scan, 0, sizeof scan);
    copy_head(page.get(), list->title, list->page_option);
    // Read again on every pass, since the handler writes list->count through the pointer it is
    // given.
    const int32_t count = std::clamp<int32_t>(list->count, 0, ZEL_GOODS_LIST_MAX);
    // The box follows the current length: with 7 a page it appears at the 8th entry and is emptied
    // again when the list falls back to 7.
    if (static_cast<int64_t>(count) > lines_per_page) {
      build_hint_box(&hint_box, &images);
    } else {
      hint_box = HintBox{};
    }
    // The handler may shorten the list or move the index. Clamping keeps the number of entries
    // shown from going negative and the reads below within the list.
    first_line = std::clamp(first_line, 0, count);
    const int32_t shown = std::min<int32_t>(static_cast<int32_t>(lines_per_page),
                                            count - first_line);
    for (int32_t i = 0; i < shown; ++i) {
      // Copied field by field because an entry also carries its code and unit, which a page line
      // has no place for.
      const GoodsEntry& entry = list->entries[first_line + i];
      MultilineLine& line = page->lines[i];
      copy_field(line.text, entry.text);
      copy_field(line.name, entry.name);
      copy_field(line.quantity, entry.quantity);
      line.encoded = entry.encoded;
      line.alignment = entry.alignment;
      line.highlight = entry.highlight;
      line.cut = entry.cut;
    }
    page->line_count = shown;
    copy_footer(page.get(), list->footer);
    uint8_t result = 1;
    const ResultCode answer = page_function(page.get(), &result, beep_flag, yes_key, scan,
                                            sizeof scan, 1, timeout_ms, &hint_box, 1);
    if (answer != ZEL_OK) return answer;
    ZEL_LOG(ZEL_LOG_INFO, "result = %d", result);
    if (result == 1 || result == 0) {
      *accepted = result;
      return ZEL_OK;
    }
    // Only results that are not moves reach the handler. Its answer is not looked at: the next
    // pass draws the page from whatever the list then holds.
    if (!scroll(result, lines_per_page, count, &first_line)) {
      handler(list, context, scan, sizeof scan, handler_flag, &list->count, lines_per_page,
              &first_line, result);
    }
  }
}

namespace {

// One change of the goods-coupon list, on a count kept within the list.
struct GoodsEdit {
  GoodsList* list;
  const KalabargList* catalogue;
  // A working copy that the editor writes back to the caller's count at the end. Entries from this
  // index on are not part of the list.
  int32_t count;
  uint8_t auto_scroll;
  uint32_t lines_per_page;
  // Points at the caller's index, so scrolling takes effect at once, unlike the count.
  int32_t* first_line;
};

// Compares whole codes byte for byte and gives the first match. A null catalogue is allowed and
// finds nothing, so each code is then handled as one outside the catalogue.
const KalabargGoods* find_in_catalogue(const KalabargList* catalogue, const std::string& code) {
  if (catalogue == nullptr) return nullptr;
  const size_t goods = std::min<size_t>(catalogue->count, ZEL_KALABARG_MAX_GOODS);
  for (size_t i = 0; i < goods; ++i) {
    const KalabargGoods& good = catalogue->goods[i];
    if (code == std::string(good.code, strnlen(good.code, sizeof good.code))) return &good;
  }
  return nullptr;
}

// The result points into the list's own array, so changing it changes the listed entry directly.
GoodsEntry* find_in_list(const GoodsEdit& edit, const std::string& code) {
  for (int32_t i = 0; i < edit.count; ++i) {
    GoodsEntry& entry = edit.list->entries[i];
    if (code == std::string(entry.code, strnlen(entry.code, sizeof entry.code))) return &entry;
  }
  return nullptr;
}

// Asks the weight in grams into the entry; false when it was not given.
bool ask_weight(GoodsEntry* entry) {
  char unit[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("kalabarg gram", unit);
  char weight[kWeightSize] = {};
  const std::string name(entry->name, strnlen(entry->name, sizeof entry->name));
  // The answer goes into a local buffer first. When the dialog does not succeed, the entry keeps
  // the quantity it had.
  if (zel_widget_get_amount("", name.c_str(), unit, weight, sizeof weight, kWeightDigits,
                            kChoiceTimeoutMs) != ZEL_OK) {
    return false;
  }
  copy_text(entry->quantity, weight, strnlen(weight, sizeof weight));
  return true;
}

// Asks whether the goods go by weight or by count; false when not chosen.
bool ask_unit(GoodsEntry* entry) {
  // One byte more than the translation may use: a text of ZEL_I18N_TEXT_SIZE - 1 characters still
  // has room for the colon and the terminator, the two bytes copied below.
  char title[ZEL_I18N_TEXT_SIZE + 1];
  char gram[ZEL_I18N_TEXT_SIZE];
  char count[ZEL_I18N_TEXT_SIZE];
  zel_i18n_gettext("kalabarg vahed kala", title, ZEL_I18N_TEXT_SIZE);
  std::memcpy(title + std::strlen(title), ":", 2);
  zel_i18n_gettext("kalabarg gram", gram);
  zel_i18n_gettext("kalabarg addad", count);
  // The null ends the item list. The order matters: index 0 is read below as weight and index 1 as
  // count.
  char* items[] = {gram, count, nullptr};
  int32_t index = 0;
  if (zel_widget_select(title, items, &index, 0, kChoiceFontSlot, kChoiceTimeoutMs) != ZEL_OK) {
    return false;
  }
  if (index != 0 && index != 1) return false;
  entry->unit_kind = index == 0 ? ZEL_GOODS_BY_WEIGHT : ZEL_GOODS_BY_COUNT;
  return true;
}

void add_one(GoodsEntry* entry) {
  char sum[sizeof entry->quantity];
  // Adds on the decimal text itself, "9" becoming "10". The sum has a buffer of the field's size,
  // and a failed addition leaves the quantity unchanged.
  if (zel_str_add_number(entry->quantity, "1", sum, sizeof sum) == ZEL_OK) {
    copy_text(entry->quantity, sum, std::strlen(sum));
  }
}

// A listed code: by weight asks the weight again, by count counts one more.
void update_listed(GoodsEntry* entry) {
  if (entry->unit_kind == ZEL_GOODS_BY_WEIGHT) {
    // A cancelled dialog keeps the earlier weight, so the result needs no check.
    ask_weight(entry);
  } else if (entry->unit_kind == ZEL_GOODS_BY_COUNT) {
    add_one(entry);
  }
}

// Completes a new entry with its unit and quantity and appends it; a
// cancelled choice or weight leaves the list as it was.
void append(GoodsEdit* edit, GoodsEntry entry) {
  if (entry.unit_kind == ZEL_GOODS_UNIT_NONE && !ask_unit(&entry)) return;
  if (entry.unit_kind == ZEL_GOODS_BY_COUNT) {
    copy_text(entry.quantity, "1", 1);
  } else if (entry.unit_kind != ZEL_GOODS_BY_WEIGHT || !ask_weight(&entry)) {
    return;
  }
  entry.alignment = 1;
  const int32_t old_count = edit->count;
  edit->list->entries[edit->count++] = entry;
  if (edit->auto_scroll &&
      static_cast<int64_t>(edit->lines_per_page) <= old_count - *edit->first_line) {
    ++*edit->first_line;
  }
}

void add_code(GoodsEdit* edit, const std::string& code) {
  GoodsEntry entry{};
  // The longest code accepted is 257 characters, leaving room for the terminator. A cut code could
  // no longer be matched when scanned again, so longer ones are refused whole.
  if (code.size() >= sizeof entry.code) {
    ZEL_LOG(ZEL_LOG_WARNING, "goods code of %d characters ignored", static_cast<int>(code.size()));
    return;
  }
  if (const KalabargGoods* good = find_in_catalogue(edit->catalogue, code)) {
    // Looked up before the room check, so repeating a listed catalogue code works on a full list
    // too.
    if (GoodsEntry* listed = find_in_list(*edit, code)) {
      update_listed(listed);
      return;
    }
    if (edit->count >= static_cast<int32_t>(ZEL_GOODS_LIST_MAX)) return;
    copy_field(entry.name, good->name);
    // A catalogue unit of ZEL_GOODS_UNIT_NONE passes through and makes append ask the user.
    entry.unit_kind = static_cast<uint8_t>(good->unit_kind);
  } else {
    if (edit->count >= static_cast<int32_t>(ZEL_GOODS_LIST_MAX)) return;
    if (GoodsEntry* listed = find_in_list(*edit, code)) {
      update_listed(listed);
      return;
    }
    // Without a catalogue name the code serves as the name, cut to 63 bytes; the code field below
    // keeps it whole for later lookups.
    copy_text(entry.name, code.c_str(), code.size());
    entry.unit_kind = ZEL_GOODS_BY_COUNT;
  }
  copy_text(entry.code, code.c_str(), code.size());
  append(edit, entry);
}

// Backspace: one less of the last entry, or the entry itself when it goes
// by weight or only one is left.
void take_off_last(GoodsEdit* edit) {
  if (edit->count < 1) return;
  GoodsEntry& last = edit->list->entries[edit->count - 1];
  // Compared as decimal text, with 1 meaning above "1": a count of 3 goes on to become 2, a count
  // of 1 removes the entry. A weight is removed whatever its size.
  if (last.unit_kind == ZEL_GOODS_BY_WEIGHT || zel_str_NumberStrCmp(last.quantity, "1") != 1) {
    last = GoodsEntry{};
    --edit->count;
    // The counterpart of the step in append: the page moves back with the shrinking end, but not
    // before the first entry.
    if (edit->auto_scroll && *edit->first_line > 0) --*edit->first_line;
    return;
  }
  char difference[sizeof last.quantity];
  int32_t sign = 0;
  // The sign is required by the call but not used, since the quantity is known to be above 1 here.
  if (zel_str_subtract_number(last.quantity, "1", difference, sizeof difference, &sign) ==
      ZEL_OK) {
    copy_text(last.quantity, difference, std::strlen(difference));
  }
}

}  // namespace

ResultCode zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function(
    GoodsList* list, void* goods_table, char* code, size_t code_size, uint8_t auto_scroll,
    int32_t* count, uint32_t lines_per_page, int32_t* first_line, uint8_t result) {
  if (list == nullptr || count == nullptr || first_line == nullptr) return ZEL_FAILURE;
  // The context arrives untyped, so whoever installs this handler must pass a KalabargList or
  // null.
  auto* catalogue = static_cast<KalabargList*>(goods_table);
  GoodsEdit edit{list, catalogue, std::clamp<int32_t>(*count, 0, ZEL_GOODS_LIST_MAX), auto_scroll,
                 lines_per_page, first_line};
  if (result == 'b') {
    // Returns before the count is written back, so the caller's count stays exactly as it was.
    if (code == nullptr || code_size == 0 || code[0] == '\0') return ZEL_FAILURE;
    add_code(&edit, std::string(code, strnlen(code, code_size)));
  } else if (result == '0') {
    int32_t chosen = -1;
    // Any failed condition, such as a menu left without a choice, skips the addition and still
    // answers ZEL_OK. The index is checked against the capped count before it is used.
    if (code != nullptr && code_size > 0 &&
        zel_widget_show_dynamic_kalabarg_menu(catalogue, &chosen, code) == ZEL_OK &&
        catalogue != nullptr && chosen >= 0 &&
        chosen < std::min<int32_t>(catalogue->count, ZEL_KALABARG_MAX_GOODS)) {
      const KalabargGoods& good = catalogue->goods[chosen];
      // The chosen code overwrites the caller's scan buffer, cut to leave room for the terminator,
      // and then takes the same path as a scanned one.
      const size_t length = std::min(strnlen(good.code, sizeof good.code), code_size - 1);
      std::memcpy(code, good.code, length);
      code[length] = '\0';
      add_code(&edit, code);
    }
  } else if (result == 'c') {
    take_off_last(&edit);
  }
  *count = edit.count;
  return ZEL_OK;
}
