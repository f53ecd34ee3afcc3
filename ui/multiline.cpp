// The multi-line page and the read-only views. The page and the receipt,
// list, number and lines views draw their texts through the toolkit's text
// pipeline, each text where its band would stand; only the hint-box band
// goes to the display as a pixmap.
#include "ui/multiline.h"

#include "ui/entry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/shaping.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "devices/display.h"
#include "devices/font.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

constexpr uint32_t kBacklightMs = 30000;
constexpr uint8_t kFontSlot = 5;
constexpr uint8_t kHighlight[3] = {255, 112, 0};
constexpr int kFirstLineY = 70;
constexpr int kLineStep = 25;
// The page's lines close up (down to this step) so that the last one ends
// above the footer line (baseline 210) or the hint line (234, its icons from
// y 212), or above the screen's foot.
constexpr int kNarrowestLineStep = 19;
constexpr int kLastLineAboveFooter = 185;
constexpr int kLastLineAboveHints = 208;
constexpr int kLastLineOnScreen = 234;
constexpr int kHintIconY = 212;   // 28-dot icons, whole on the screen
constexpr int kHintIconGap = 2;
constexpr size_t kCutLength = 30;
constexpr BackgroundId kReceiptBackground = 6;
constexpr BackgroundId kNumberBackground = 8;
constexpr BackgroundId kNumberFourBackground = 9;
constexpr BackgroundId kListBackground = 10;
constexpr int kBandWidth = 320;
constexpr uint16_t kBandRows = 30;   // bands of 8 dot rows: the screen's height
// Texts are placed by their baseline, inside the panel of the backgrounds
// (y 40 to 203).
constexpr int kReceiptFirstY = 72;
constexpr int kReceiptLineStep = 30;
constexpr int kReceiptLastY = 196;   // the last baseline inside the panel
constexpr int kTextMargin = 20;      // from the right edge, for right-aligned lines
constexpr int kNameGap = 12;         // between a line's name and its value
constexpr int kNumberFirstY = 80;    // the first text, in its band at y 35
constexpr int kNumberSecondY = 150;  // the second, in its band at y 120
constexpr int kListTitleY = 60;      // the title, in its band at y 35
constexpr int kListTextY = 165;      // the text, in its band at y 155
constexpr size_t kHintImageSize = 275 * 29 * 3;   // image 0 of the image store

// A fixed text field read up to its NUL or its end.
template <size_t N>
std::string bounded(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

void draw_text(const std::string& text, uint8_t align, int x, int y) {
  zel_widget_show_utf_line(text.c_str(), align, 0, static_cast<int16_t>(x),
                           static_cast<int16_t>(y), 0, nullptr);
}

// The value shown on a line: cut, decoded from the glyph encoding, with the
// separators of the text replaced.
std::string line_value(const MultilineLine& line) {
  std::string value(line.quantity, strnlen(line.quantity, line.cut == 1 ? kCutLength
                                                                        : sizeof line.quantity));
  if (line.encoded) {
    char decoded[2 * sizeof line.quantity];
    zel_str_convert_posencoding_to_w1256(value.c_str(), decoded, sizeof decoded);
    value = decoded;
  }
  if (!value.empty()) {
    std::vector<char> replaced(value.begin(), value.end());
    replaced.push_back('\0');
    zel_str_replace_separator(replaced.data());
    value = replaced.data();
  }
  return value;
}

std::string fitted(const std::string& text, int room) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  zel_widget_fit_width(copy.data(), room);
  return copy.data();
}

// A value alone on its line, neither left nor right, is centred and wraps;
// every other text of a line is cut to its one row.
bool wraps(const MultilineLine& line) {
  return bounded(line.name).empty() && line.alignment != ZEL_ALIGN_LEFT &&
         line.alignment != ZEL_ALIGN_RIGHT;
}

int rows_of(const MultilineLine& line, int width) {
  if (!wraps(line)) return 1;
  return zel_widget_count_rows(line_value(line).c_str(), line.alignment,
                               static_cast<int16_t>(width / 2));
}

// Draws a line from y, its wrapped rows `step` apart; with `one_row` a value
// that would wrap is cut instead.
void draw_line(MultilineLine* line, int width, int y, int step, bool one_row) {
  if (wraps(*line)) {
    if (line->highlight) zel_dis_Set_Text_Color(kHighlight);
    std::string value = line_value(*line);
    if (one_row) value = fitted(value, width - kTextMargin);
    zel_widget_show_rows(value.c_str(), line->alignment, static_cast<int16_t>(width / 2),
                         static_cast<int16_t>(y), static_cast<int16_t>(step));
    zel_dis_Set_Text_Color(nullptr);
    return;
  }
  // Names are always right-aligned, so a line of another alignment byte
  // takes the same name alignment as the lines before it.
  if (line->alignment == ZEL_ALIGN_LEFT || line->alignment == ZEL_ALIGN_RIGHT) {
    line->alignment = ZEL_ALIGN_LEFT;
  }
  if (line->highlight) zel_dis_Set_Text_Color(kHighlight);
  // Name and value keep to their halves of the line, cut where they would
  // run into each other or past the screen's edge.
  std::string name = bounded(line->name);
  std::string value = line_value(*line);
  name = fitted(name, value.empty() ? width - kTextMargin : width / 2 - kNameGap);
  draw_text(name, ZEL_ALIGN_RIGHT, width - 6, y);
  if (!name.empty()) line->alignment = ZEL_ALIGN_RIGHT;
  if (line->alignment == ZEL_ALIGN_LEFT || line->alignment == ZEL_ALIGN_RIGHT) {
    value = fitted(value, width / 2 - kNameGap);
  }
  draw_text(value, line->alignment, width / 2, y);
  zel_dis_Set_Text_Color(nullptr);
}

void draw_hint_box(const HintBox& box) {
  if (box.count < 1) return;
  // Each arrow stands just before its text, whatever the language's width.
  const auto icon_x = [](const std::string& text, int right, int fallback) {
    const int width = zel_widget_text_width(text.c_str());
    return width > 0 ? right - width - kHintIconGap - ZEL_ICON_WIDTH : fallback;
  };
  zel_dis_show_icon(22, kHintIconY, 27);
  const std::string down = bounded(box.entries[0].text);
  draw_text(down, static_cast<uint8_t>(box.entries[0].kind), 240, 234);
  const int down_icon = icon_x(down, 240, 175);
  zel_dis_show_icon(down_icon, kHintIconY, 26);
  if (box.count < 2) return;
  // The up text ends left of the down arrow.
  const std::string up = bounded(box.entries[1].text);
  const int up_right = std::min(150, down_icon - 2 * kHintIconGap);
  draw_text(up, static_cast<uint8_t>(box.entries[1].kind), up_right, 234);
  zel_dis_show_icon(icon_x(up, up_right, 100), kHintIconY, 25);
}

// Arms the time-out, clears the input and polls for a key; false after the
// time-out.
bool next_key(uint32_t timeout_ms, uint8_t* key) {
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  zel_widget_clear_key();
  return zel_widget_wait_key(timer, key) == ZEL_OK;
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// The number view: background 8 with the first text and, when there is a
// second, the second below it; a non-zero layout, background 9 and up to
// three texts in bands 60 pixels apart (the fourth band, at the screen's
// foot, would cover the footer label: its text takes the third band's place,
// which has no text of its own).
ResultCode show_number_bands(uint8_t layout, const char* first, const char* second,
                             const char* fourth) {
  zel_font_set_default_font(kFontSlot);
  const int centre = zel_widget_screen_width() / 2;
  if (layout == 0) {
    zel_dis_SelectBackGround(kNumberBackground);
    draw_text(text_of(first), ZEL_ALIGN_CENTRE, centre, kNumberFirstY);
    if (second != nullptr) draw_text(second, ZEL_ALIGN_CENTRE, centre, kNumberSecondY);
  } else {
    zel_dis_SelectBackGround(kNumberFourBackground);
    const struct {
      const char* text;
      int y;
    } bands[] = {{first, 65}, {second, 125}, {fourth, 185}};
    for (const auto& band : bands) {
      if (band.text != nullptr) draw_text(band.text, ZEL_ALIGN_CENTRE, centre, band.y);
    }
  }
  return zel_dis_updateALL();
}

}  // namespace

ResultCode zel_widget_show_normal_number_doubled(const char* first, uint8_t layout,
                                                 const char* second, uint8_t, const char* fourth) {
  return show_number_bands(layout, first, second, fourth);
}

ResultCode zel_widget_show_multiline(MultilineText* page, uint8_t* choice, uint8_t beep_flag,
                                     uint8_t yes_key, char* scan_buffer, size_t scan_size,
                                     uint8_t scan_enabled, uint32_t timeout_ms,
                                     const HintBox* hint_box, uint8_t) {
  if (page == nullptr || choice == nullptr) return ZEL_FAILURE;
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  zel_font_set_default_font(kFontSlot);
  const int width = zel_widget_screen_width();
  zel_dis_SelectBackGround(page->page_option);
  zel_dis_Set_Text_Color(kHighlight);
  zel_widget_show_title(bounded(page->title).c_str(), width / 2);
  zel_dis_Set_Text_Color(nullptr);
  const int32_t count = std::clamp<int32_t>(page->line_count, 0, ZEL_MULTILINE_MAX_LINES);
  const int last_y = page->footer[0] != '\0' ? kLastLineAboveFooter
                     : hint_box != nullptr && hint_box->count > 0 ? kLastLineAboveHints
                                                                  : kLastLineOnScreen;
  // A line that wraps pushes the lines below it down; when the rows would not
  // fit even closed up, each line keeps to one row, cut.
  std::vector<int> rows(static_cast<size_t>(count), 1);
  int total = 0;
  for (int32_t i = 0; i < count; ++i) total += rows[i] = rows_of(page->lines[i], width);
  const bool one_row = total > count && kFirstLineY + kNarrowestLineStep * (total - 1) > last_y;
  if (one_row) {
    std::fill(rows.begin(), rows.end(), 1);
    total = count;
  }
  int step = kLineStep;
  if (total > 1 && kFirstLineY + kLineStep * (total - 1) > last_y) {
    step = std::max(kNarrowestLineStep, (last_y - kFirstLineY) / (total - 1));
  }
  for (int32_t i = 0, y = kFirstLineY; i < count; y += step * rows[i], ++i) {
    draw_line(&page->lines[i], width, y, step, one_row);
  }
  // The footer is centred under the centred lines, on one row.
  draw_text(fitted(bounded(page->footer), width - kTextMargin), ZEL_ALIGN_CENTRE, width / 2, 210);
  if (hint_box != nullptr) draw_hint_box(*hint_box);
  const ResultCode flipped = zel_dis_updateALL();
  if (flipped != ZEL_OK) return flipped;
  const bool scanning = scan_enabled && scan_buffer != nullptr && scan_size > 0;
  return zel_widget_get_key_and_barcode_by_timeout(choice, beep_flag, yes_key, 'C', scan_buffer,
                                                   scan_size, scanning ? 1 : 0, timeout_ms);
}

ResultCode zel_widget_show_multiline_small_number(MultilineText*, uint8_t*, uint8_t, uint8_t,
                                                  char*, size_t, uint8_t, uint32_t,
                                                  const HintBox*, uint8_t) {
  return ZEL_OK;
}

ResultCode zel_widget_compose_receipt_page(const ReceiptPage* page, char* out, size_t size) {
  if (page == nullptr || out == nullptr || size == 0) return ZEL_FAILURE;
  out[0] = '\0';
  std::string text;
  const int32_t lines = std::clamp<int32_t>(page->line_count, 0, ZEL_RECEIPT_PAGE_LINES);
  for (int32_t i = 0; i < lines; ++i) {
    const std::string label = bounded(page->labels[i]);
    const std::string value = bounded(page->values[i]);
    text += label.empty() ? value + "\n" : label + " " + value + "\n";
  }
  if (text.size() >= size) return ZEL_FAILURE;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return ZEL_OK;
}

ResultCode zel_widget_show_receipt(const void*, const ReceiptPage* pages, uint32_t page_count,
                                   uint8_t* last_key, uint32_t timeout_ms) {
  if (pages == nullptr || page_count == 0 || last_key == nullptr) return ZEL_FAILURE;
  *last_key = 'c';
  zel_font_set_default_font(kFontSlot);
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  const int right = zel_widget_screen_width() - kTextMargin;
  uint32_t index = 0;
  for (;;) {
    // Five labels and values of 256 bytes, a blank and a line feed each.
    char text[ZEL_RECEIPT_PAGE_LINES * (2 * 256 + 2) + 1];
    zel_widget_compose_receipt_page(&pages[index], text, sizeof text);
    zel_dis_SelectBackGround(kReceiptBackground);
    // One line of the page a row; a long one wraps and pushes the lines
    // below it down, closed up to stay in the panel, or is cut when even
    // that would not hold it.
    std::vector<std::string> lines;
    for (const char* line = text; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      const size_t size = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
      lines.emplace_back(line, size);
      line += end != nullptr ? size + 1 : size;
    }
    std::vector<int> rows;
    int total = 0;
    for (const std::string& line : lines) {
      rows.push_back(zel_widget_count_rows(line.c_str(), ZEL_ALIGN_RIGHT,
                                           static_cast<int16_t>(right)));
      total += rows.back();
    }
    const int room = kReceiptLastY - kReceiptFirstY;
    const bool one_row = total > static_cast<int>(lines.size()) &&
                         kNarrowestLineStep * (total - 1) > room;
    if (one_row) {
      std::fill(rows.begin(), rows.end(), 1);
      total = static_cast<int>(lines.size());
    }
    int step = kReceiptLineStep;
    if (total > 1 && kReceiptLineStep * (total - 1) > room) {
      step = std::max(kNarrowestLineStep, room / (total - 1));
    }
    int y = kReceiptFirstY;
    for (size_t i = 0; i < lines.size(); y += step * rows[i], ++i) {
      const std::string shown = one_row ? fitted(lines[i], right - kTextMargin) : lines[i];
      zel_widget_show_rows(shown.c_str(), ZEL_ALIGN_RIGHT, static_cast<int16_t>(right),
                           static_cast<int16_t>(y), static_cast<int16_t>(step));
    }
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;
    uint8_t key = 0;
    if (!next_key(timeout_ms, &key)) return ZEL_OK;
    *last_key = key;
    if (key == 'U') {
      if (index > 0) --index;
    } else if (key == 'D') {
      if (index + 1 < page_count) ++index;
    }
    ZEL_LOG(ZEL_LOG_INFO, "Page Index : %d", static_cast<int>(index));
    if (key != 'U' && key != 'D') return ZEL_OK;
  }
}

ResultCode zel_widget_show_lines(const char (*lines)[60], uint32_t count, uint32_t timeout_ms) {
  if (lines == nullptr || count == 0) return ZEL_CANCELLED;
  uint32_t index = 0;
  for (;;) {
    ZEL_LOG(ZEL_LOG_INFO, "show page number %d", static_cast<int>(index));
    const ResultCode shown =
        show_number_bands(0, bounded(lines[index]).c_str(),
                          index + 1 < count ? bounded(lines[index + 1]).c_str() : nullptr, nullptr);
    if (shown != ZEL_OK) return shown;
    uint8_t key = 0;
    if (!next_key(timeout_ms, &key)) return ZEL_TIMEOUT;
    if (key == 'E') return ZEL_OK;
    if (key == 'C') return ZEL_CANCELLED;
    if (key == 'U' && index > 0) index = index >= 2 ? index - 2 : 0;
    if (key == 'D' && index + 2 < count) index += 2;
  }
}

ResultCode zel_widget_show_list(const char* title, const char* text) {
  zel_font_set_default_font(kFontSlot);
  const int centre = zel_widget_screen_width() / 2;
  zel_dis_SelectBackGround(kListBackground);
  zel_dis_Set_Text_Color(kHighlight);
  draw_text(text_of(title), ZEL_ALIGN_CENTRE, centre, kListTitleY);
  zel_dis_Set_Text_Color(nullptr);
  draw_text(text_of(text), ZEL_ALIGN_CENTRE, centre, kListTextY);
  return zel_dis_updateALL();
}

ResultCode zel_widget_show_pos_text(const HintBox* hint_box, int16_t x_offset) {
  if (hint_box == nullptr || hint_box->count == 0) return ZEL_OK;
  std::vector<uint8_t> image(kHintImageSize, 0);
  ImageRequest request{0, 0, static_cast<uint32_t>(image.size()), image.data()};
  const ResultCode fetched = zel_dis_get_image(ZEL_IMAGE_HINT_BOX, &request);
  if (fetched != ZEL_OK) return fetched;
  const int top = 240 - (hint_box->bottom_margin + static_cast<int>(request.height));
  zel_dis_show_rgb_img(image.data(), hint_box->x, top, static_cast<int32_t>(request.width),
                       static_cast<int32_t>(request.height));
  std::vector<uint8_t> band(static_cast<size_t>(kBandWidth) * kBandRows, 0);
  int x = hint_box->x + x_offset;
  const size_t count = std::min<size_t>(hint_box->count, ZEL_HINT_BOX_ENTRIES);
  for (size_t i = 0; i < count; ++i) {
    const HintEntry& entry = hint_box->entries[i];
    const InlineIcon& icon = entry.icon;
    const auto draw_icon = [&] {
      zel_dis_show_rgb_img(icon.pixels, x, top - icon.placement.rise, icon.width, icon.height);
      x += icon.width + icon.placement.margin;
    };
    if (icon.kind == ZEL_ICON_BEFORE_TEXT) draw_icon();
    char glyphs[sizeof entry.text + 1];
    const ResultCode encoded =
        zel_str_StringToPOSEncoding(bounded(entry.text).c_str(), glyphs, sizeof glyphs);
    if (encoded != ZEL_OK) return encoded;
    const ResultCode rendered =
        zel_font_POSencodingToPixmap(glyphs, static_cast<uint8_t>(entry.kind & 0xFF),
                                     static_cast<uint16_t>(std::max(x, 0)), kBandWidth, kBandRows,
                                     band.data());
    if (rendered != ZEL_OK) return rendered;
    uint32_t text_width = 0;
    zel_font_get_width(glyphs, &text_width);
    x += static_cast<int>(text_width);
    if (icon.kind == ZEL_ICON_AFTER_TEXT) draw_icon();
    x += entry.gap;
  }
  return zel_dis_showBitmap(band.data(), 0, top, kBandWidth, kBandRows);
}
