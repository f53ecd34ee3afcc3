// The widget toolkit core: the text pipeline (Windows-1256 to UTF-8, Persian
// digits, wrapping, FriBidi reordering, drawing), the input poll that merges
// the cash-register link and the keypad, the modal loop, and the message
// family. Main thread only; nothing here locks.
#include "ui/widget.h"

#include <directfb.h>
#include <fribidi.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/file.h"
#include "core/shaping.h"
#include "core/system.h"
#include "core/text_encoding.h"
#include "devices/cash.h"
#include "devices/display.h"
#include "devices/font.h"
#include "devices/keypad.h"
#include "devices/magstripe.h"
#include "storage/configuration.h"
#include "ui/dialogs.h"
#include "ui/layout.h"

namespace {

constexpr size_t kWorkSize = 256;
constexpr int kMaxLines = 8;
constexpr int kWrapWidth = 350;
// A line also breaks where it would pass the screen's edge less this margin.
constexpr int kEdgeMargin = 4;
constexpr int kNarrowestWrap = 40;
constexpr int kTitleRoom = 300;
constexpr int kLineHeight = 25;
constexpr uint32_t kBacklightMs = 30000;
constexpr uint32_t kCashTimeoutMs = 30000;
constexpr uint32_t kCashAnswerMs = 3000;
constexpr uint32_t kPollMs = 10;
constexpr uint8_t kWidgetFontSlot = 5;
constexpr BackgroundId kSplash = 1;
constexpr BackgroundId kCardPrompt = 4;
constexpr BackgroundId kMessageBackground = 6;
constexpr const char* kQrFile = "qrcode.png";
// The conversion slot of measures, apart from slot 0 of the drawing.
constexpr uint8_t kMeasureSlot = 19;

struct WidgetState {
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  char slots[ZEL_WIDGET_SLOTS][ZEL_WIDGET_SLOT_SIZE] = {};
  double progress = -1.0;
};

WidgetState& state() {
  static WidgetState instance;
  return instance;
}

IDirectFBSurface* screen() { return zel_dis_primary(); }

int screen_width() {
  int width = 320, height = 240;
  if (IDirectFBSurface* surface = screen()) surface->GetSize(surface, &width, &height);
  return width;
}

DFBSurfaceTextFlags text_flags(uint8_t align) {
  switch (align) {
    case ZEL_ALIGN_LEFT: return DSTF_LEFT;
    case ZEL_ALIGN_RIGHT: return DSTF_RIGHT;
    default: return DSTF_CENTER;
  }
}

void backlight() { zel_sys_turnOnBacklightByTimeout(kBacklightMs); }

// In Persian, Windows-1256's Arabic yeh and kaf are the Persian letters: the
// UTF-8 of U+064A and U+0643 becomes that of U+06CC and U+06A9, two bytes
// each, so in place. 0xD9 is never a continuation byte.
void use_persian_letters(char* text) {
  auto* byte = reinterpret_cast<unsigned char*>(text);
  for (; byte[0] != 0 && byte[1] != 0; ++byte) {
    if (byte[0] != 0xD9) continue;
    if (byte[1] == 0x8A) {
      byte[0] = 0xDB;
      byte[1] = 0x8C;
      ++byte;
    } else if (byte[1] == 0x83) {
      byte[0] = 0xDA;
      byte[1] = 0xA9;
      ++byte;
    }
  }
}

// Code points the screen font would draw as boxes: bidi controls and the
// filler FriBidi leaves after a lam-alef ligature.
bool is_invisible(FriBidiChar c) {
  return c == 0xFEFF || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The width of UTF-8 text as the screen draws it: reordered and shaped, for
// joined Persian letters are narrower than the isolated ones the logical
// text holds. A text too long for the reorder step is measured as it is.
int shaped_width(const char* utf8, size_t length) {
  if (length == 0) return 0;
  char visual[kWorkSize];
  const uint8_t ltr = zel_str_getDefaultAlignment() == ZEL_ALIGN_RIGHT ? 0 : 1;
  if (zel_widget_reorder_line(utf8, length, 0, ltr, visual, sizeof visual) > 0) {
    return zel_dis_font_get_width(visual, ZEL_DISPLAY_FONT_20);
  }
  return zel_dis_font_get_width(std::string(utf8, length).c_str(), ZEL_DISPLAY_FONT_20);
}

int text_width(const std::string& text, size_t start, size_t end) {
  return shaped_width(text.data() + start, end - start);
}

// The end of the longest run of whole UTF-8 characters from `start` (before
// `end`) narrower than the wrap width; at least one character. The width
// grows with every character, so the run is found by halving.
size_t longest_fit(const std::string& text, size_t start, size_t end, int limit) {
  std::vector<size_t> ends;   // the end of each whole character
  for (size_t next = start + 1; next <= end; ++next) {
    if (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) continue;
    ends.push_back(next);
  }
  if (ends.empty()) return start;
  size_t fits = 0;             // the first character is taken whatever its width
  size_t fails = ends.size();  // the first run known to be too wide
  while (fails - fits > 1) {
    const size_t middle = fits + (fails - fits) / 2;
    if (text_width(text, start, ends[middle]) < limit) {
      fits = middle;
    } else {
      fails = middle;
    }
  }
  return ends[fits];
}

// The wrap of one paragraph into lines (at most 8); answers the index reached.
// A line is measured word by word, each word with the blank before it once:
// the font's string width is the sum of its glyph advances, so the line's
// width is the sum of its words' widths.
int wrap_paragraph(const std::string& text, int first_line, std::string lines[kMaxLines],
                   int limit) {
  int index = first_line;
  size_t line_start = 0;
  size_t last_fit = 0;
  int fit_width = 0;   // the width of [line_start, last_fit)
  const size_t length = text.size();
  for (size_t pos = 1; pos <= length && index < kMaxLines; ++pos) {
    if (pos != length && text[pos] != ' ') continue;
    const int width = last_fit > line_start ? fit_width + text_width(text, last_fit, pos)
                                            : text_width(text, line_start, pos);
    if (width < limit) {
      last_fit = pos;
      fit_width = width;
      if (pos == length) {
        lines[index] = text.substr(line_start);
        if (line_start != 0) ++index;
      }
      continue;
    }
    if (last_fit <= line_start) {
      // A word wider than the line on its own is broken where it stops
      // fitting, rather than lost behind empty lines.
      const size_t cut = longest_fit(text, line_start, pos, limit);
      lines[index++] = text.substr(line_start, cut - line_start);
      line_start = cut;
      last_fit = cut;
      pos = cut;
      continue;
    }
    lines[index] = text.substr(line_start, last_fit - line_start);
    ++index;
    // The next line starts after the blank that ended the last fit.
    line_start = last_fit < length && text[last_fit] == ' ' ? last_fit + 1 : last_fit;
    pos = last_fit;
  }
  return index;
}

// The widest line that stays inside the screen from its anchor x under the
// alignment, at most the wrap width.
int wrap_limit(uint8_t align, int x) {
  const int width = screen_width();
  int room = 0;
  switch (align) {
    case ZEL_ALIGN_LEFT: room = width - x - kEdgeMargin; break;
    case ZEL_ALIGN_RIGHT: room = x - kEdgeMargin; break;
    default: room = 2 * (std::min(x, width - x) - kEdgeMargin); break;
  }
  return std::clamp(room, kNarrowestWrap, kWrapWidth);
}

// The converted text of one paragraph wrapped into lines; answers the index
// reached.
int wrap_converted(const char* paragraph, uint8_t align, int x, int first_line,
                   std::string lines[kMaxLines]) {
  const char* utf8 = zel_widget_to_utf8(paragraph, 0);
  char converted[kWorkSize] = {};
  if (zel_str_getDefaultAlignment() == 2) {
    zel_str_convert_utf_number_to_persian(utf8, converted, sizeof converted);
  } else {
    zel_str_drop_latin_digit_marks(utf8, converted, sizeof converted);
  }
  return wrap_paragraph(converted, first_line, lines, wrap_limit(align, x));
}

// The rows a wrapped paragraph fills: its last non-empty line and those
// before it.
int filled_rows(const std::string lines[kMaxLines], int index) {
  int rows = 0;
  for (int line = 0; line <= index && line < kMaxLines; ++line) {
    if (!lines[line].empty()) rows = line + 1;
  }
  return std::max(rows, 1);
}

// Lays out one paragraph and draws it from y, `step` pixels a line; answers
// its line index.
int draw_paragraph(const char* paragraph, uint8_t align, int x, int y, int first_line,
                   int step = kLineHeight) {
  std::string lines[kMaxLines];
  const int index = wrap_converted(paragraph, align, x, first_line, lines);
  IDirectFBSurface* surface = screen();
  const bool ltr = zel_str_getDefaultAlignment() != 2;
  for (int line = 0; line <= index && line < kMaxLines; ++line, y += step) {
    if (line < first_line || lines[line].empty() || surface == nullptr) continue;
    char visual[kWorkSize];
    const int length = zel_widget_reorder_line(lines[line].c_str(), lines[line].size(), 0,
                                               ltr ? 1 : 0, visual, sizeof visual);
    if (length <= 0) continue;
    surface->DrawString(surface, visual, -1, x, y, text_flags(align));
  }
  return index;
}

// Waits for a key up to the time-out; with `only` set just for 'E' or 'C'.
// With a card record a swiped card (with a track 2) ends the wait as well,
// read into it: true then.
bool wait_for_key(uint8_t* key_out, uint32_t timeout_ms, bool only, MagCardData* card = nullptr) {
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  zel_widget_clear_key();
  for (;;) {
    uint8_t key = 0;
    if (zel_widget_key_event(&key) == ZEL_OK) {
      if (key_out != nullptr) *key_out = key;
      if (!only || key == 'E' || key == 'C') return false;
    } else if (card != nullptr && zel_mag_readCard(card) == ZEL_OK) {
      return true;
    } else {
      zel_sys_delay(kPollMs);
    }
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return false;
  }
}

}  // namespace

ResultCode zel_widget_initialize() {
  WidgetState& s = state();
  // Started again (tests do), the old converter is given back first.
  if (s.converter != reinterpret_cast<iconv_t>(-1)) iconv_close(s.converter);
  s.converter = iconv_open("UTF-8", "cp1256");
  if (s.converter == reinterpret_cast<iconv_t>(-1)) {
    ZEL_LOG(ZEL_LOG_WARNING, "iconv open error %d", errno);
  }
  return zel_widget_initialize_common();
}

ResultCode zel_widget_splash() {
  zel_dis_SelectBackGround(kSplash);
  return zel_dis_updateALL();
}

char* zel_widget_to_utf8(const char* text, uint8_t slot) {
  if (text == nullptr || slot >= ZEL_WIDGET_SLOTS) return nullptr;
  WidgetState& s = state();
  char* out = s.slots[slot];
  std::memset(out, 0, ZEL_WIDGET_SLOT_SIZE);
  if (s.converter == reinterpret_cast<iconv_t>(-1)) {
    ZEL_LOG(ZEL_LOG_WARNING, "conversion error %d", -1);
    return out;
  }
  iconv(s.converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  size_t in_left = std::strlen(text);
  char* cursor = out;
  size_t out_left = ZEL_WIDGET_SLOT_SIZE - 1;
  const size_t result = iconv(s.converter, &in, &in_left, &cursor, &out_left);
  if (result == static_cast<size_t>(-1)) {
    ZEL_LOG(ZEL_LOG_WARNING, "conversion error %d", static_cast<int>(result));
  }
  if (zel_str_getPersianLetters()) use_persian_letters(out);
  return out;
}

int zel_widget_text_width(const char* text) {
  const char* utf8 = zel_widget_to_utf8(text, kMeasureSlot);
  return utf8 == nullptr ? 0 : shaped_width(utf8, std::strlen(utf8));
}

int zel_widget_reorder_line(const char* text, size_t length, uint8_t charset, uint8_t ltr,
                            char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return -1;
  out[0] = '\0';
  if (text == nullptr || length == 0 || length >= out_size || length >= 257) return -1;
  const FriBidiCharSet set =
      (charset == 1 || charset == 2) ? FRIBIDI_CHAR_SET_CP1256 : FRIBIDI_CHAR_SET_UTF8;
  FriBidiChar logical[kWorkSize];
  const FriBidiStrIndex count =
      fribidi_charset_to_unicode(set, text, static_cast<FriBidiStrIndex>(length), logical);
  if (count <= 0 || count >= static_cast<FriBidiStrIndex>(kWorkSize)) return -1;
  FriBidiChar visual[kWorkSize];
  FriBidiParType direction = ltr == 1 ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_RTL;
  if (!fribidi_log2vis(logical, count, &direction, visual, nullptr, nullptr, nullptr)) return -1;
  FriBidiChar kept[kWorkSize];
  FriBidiStrIndex kept_count = 0;
  for (FriBidiStrIndex i = 0; i < count; ++i) {
    if (!is_invisible(visual[i])) kept[kept_count++] = visual[i];
  }
  // Each code point takes at most 4 bytes in UTF-8 (1 in Windows-1256).
  char encoded[kWorkSize * 4 + 1];
  const FriBidiStrIndex bytes = fribidi_unicode_to_charset(set, kept, kept_count, encoded);
  if (bytes < 0 || static_cast<size_t>(bytes) >= out_size) return -1;
  std::memcpy(out, encoded, static_cast<size_t>(bytes));
  out[bytes] = '\0';
  return bytes;
}

ResultCode zel_widget_show_utf_line(const char* text, uint8_t align, int16_t x_offset, int16_t x,
                                    int16_t y, uint16_t first_line, uint16_t* lines_out) {
  char work[kWorkSize] = {};
  if (text != nullptr) snprintf(work, sizeof work, "%s", text);
  const int left = align == ZEL_ALIGN_CENTRE ? x : x + x_offset;
  int current_y = y;
  std::string rest = work;
  size_t newline;
  while ((newline = rest.find('\n')) != std::string::npos) {
    const int index = draw_paragraph(rest.substr(0, newline).c_str(), align, left, current_y,
                                     first_line);
    current_y += (index + 1) * kLineHeight;
    rest.erase(0, newline + 1);
  }
  const int index = draw_paragraph(rest.c_str(), align, left, current_y, first_line);
  if (lines_out != nullptr) *lines_out = static_cast<uint16_t>(index);
  return ZEL_OK;
}

// Paragraphs one after the other: a paragraph that wraps pushes the next
// down by its extra rows.
int zel_widget_count_rows(const char* text, uint8_t align, int16_t x) {
  if (text == nullptr) return 1;
  const std::string all = text;
  int rows = 0;
  size_t start = 0;
  for (;;) {
    const size_t newline = all.find('\n', start);
    std::string lines[kMaxLines];
    const std::string paragraph = all.substr(start, newline - start);
    rows += filled_rows(lines, wrap_converted(paragraph.c_str(), align, x, 0, lines));
    if (newline == std::string::npos) return rows;
    start = newline + 1;
  }
}

ResultCode zel_widget_show_rows(const char* text, uint8_t align, int16_t x, int16_t y,
                                int16_t step) {
  if (text == nullptr) return ZEL_OK;
  const std::string all = text;
  int current_y = y;
  size_t start = 0;
  for (;;) {
    const size_t newline = all.find('\n', start);
    const std::string paragraph = all.substr(start, newline - start);
    std::string lines[kMaxLines];
    const int rows = filled_rows(lines, wrap_converted(paragraph.c_str(), align, x, 0, lines));
    draw_paragraph(paragraph.c_str(), align, x, current_y, 0, step);
    if (newline == std::string::npos) return ZEL_OK;
    current_y += rows * step;
    start = newline + 1;
  }
}

namespace {

ResultCode poll_input(uint8_t* key, bool serves_requests) {
  if (zel_cash_is_ready() == 1 || zel_cash_frame_in_progress() != 0) {
    backlight();
    uint8_t request = 0;
    if (zel_cash_poll_request(&request, kCashTimeoutMs) == ZEL_OK) {
      if (request == ZEL_CASH_KEY_STATUS) {
        zel_cash_answer_status(kCashAnswerMs);
      } else if (request == ZEL_CASH_KEY_NOTIFICATION) {
        zel_cash_answer_notification(kCashAnswerMs);
      } else if (request == ZEL_CASH_KEY_ACTION && !serves_requests) {
        zel_cash_answer_busy(kCashAnswerMs);
      } else {
        *key = request;
        return ZEL_OK;
      }
    }
  }
  KeyCode code = 0;
  if (zel_kb_getInstantKey(&code) != ZEL_OK) return ZEL_FAILURE;
  *key = static_cast<uint8_t>(code);
  backlight();
  return ZEL_OK;
}

}  // namespace

ResultCode zel_widget_key_event(uint8_t* key) { return poll_input(key, false); }

ResultCode zel_widget_idle_key_event(uint8_t* key) { return poll_input(key, true); }

ResultCode zel_widget_clear_key() {
  const ResultCode cleared = zel_kb_ClearBuffer();
  if (cleared != ZEL_OK) return cleared;
  return zel_cash_flush_rx();
}

ResultCode zel_widget_show_message_ex(const char* title, const char* text, const char* qr_text,
                                      uint8_t* key_out, uint8_t, uint32_t timeout_ms,
                                      uint8_t enter_or_cancel_only) {
  zel_font_set_default_font(kWidgetFontSlot);
  zel_kb_ClearBuffer();
  backlight();
  const int width = screen_width();
  const bool with_qr = qr_text != nullptr && qr_text[0] != '\0';
  int y = with_qr ? 35 : 95;
  zel_dis_SelectBackGround(kMessageBackground);
  zel_dis_Set_Text_Color(nullptr);
  if (title != nullptr && title[0] != '\0') {
    // One line: the text starts on the next.
    char line[kWorkSize];
    snprintf(line, sizeof line, "%s", title);
    if (char* end = std::strchr(line, '\n')) *end = '\0';
    zel_widget_fit_width(line, kTitleRoom);
    zel_widget_show_utf_line(line, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(width / 2),
                             static_cast<int16_t>(y), 0, nullptr);
    y = with_qr ? y + kLineHeight : 120;
  }
  if (text != nullptr && text[0] != '\0') {
    uint16_t lines = 0;
    zel_widget_show_utf_line(text, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(width / 2),
                             static_cast<int16_t>(y), 0, &lines);
    y = with_qr ? y + (lines - 1) * kLineHeight + 50 : (lines - 1) * kLineHeight + 215;
  }
  if (with_qr) zel_widget_draw_qrcode(0, qr_text);
  if (state().progress >= 0) {
    char line[32];
    snprintf(line, sizeof line, "\n%%%.0f", state().progress);
    zel_widget_show_utf_line(line, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(width / 2),
                             static_cast<int16_t>(y), 0, nullptr);
  }
  const ResultCode flipped = zel_dis_updateALL();
  if (timeout_ms == 0 || flipped != ZEL_OK) return flipped;
  wait_for_key(key_out, timeout_ms, enter_or_cancel_only != 0);
  return ZEL_OK;
}

ResultCode zel_widget_wait_message(const char* title, const char* text) {
  return zel_widget_show_message_ex(title, text, nullptr, nullptr, 0, 0, 0);
}

ResultCode zel_widget_clear_wait_message() { return ZEL_OK; }

ResultCode zel_widget_message_or_card(const char* title, const char* text, uint32_t timeout_ms,
                                      MagCardData* card, uint8_t* swiped) {
  if (swiped != nullptr) *swiped = 0;
  const ResultCode shown = zel_widget_show_message_ex(title, text, nullptr, nullptr, 0, 0, 0);
  if (shown != ZEL_OK || timeout_ms == 0) return shown;
  const bool read = wait_for_key(nullptr, timeout_ms, false, swiped != nullptr ? card : nullptr);
  if (read) *swiped = 1;
  return ZEL_OK;
}

ResultCode zel_widget_message_timeout(const char* title, const char* text, uint8_t kind,
                                      uint32_t timeout_ms) {
  uint8_t key = 0;
  switch (kind) {
    case ZEL_MESSAGE_ERROR:
    case ZEL_MESSAGE_SUCCESS: {
      const uint8_t led = kind == ZEL_MESSAGE_ERROR ? 3 : 2;
      zel_sys_LEDSet(led, 1);
      const ResultCode result =
          zel_widget_show_message_ex(title, text, nullptr, &key, 0, timeout_ms, 0);
      zel_sys_LEDSet(led, 0);
      return result;
    }
    case ZEL_MESSAGE_PLAIN:
      return zel_widget_show_message_ex(title, text, nullptr, &key, 0, timeout_ms, 0);
    case ZEL_MESSAGE_HALT: {
      // The terminal cannot go on: blink all LEDs for ever.
      uint8_t on = 1;
      for (;;) {
        zel_sys_LEDSet(3, on);
        zel_sys_LEDSet(1, on);
        zel_sys_LEDSet(2, on);
        zel_sys_delay(1000);
        on = on ? 0 : 1;
      }
    }
    default:
      return ZEL_OK;
  }
}

ResultCode zel_widget_confirm_ex(const char* title, const char* text, uint8_t* answer,
                                 uint8_t mode, uint32_t timeout_ms) {
  *answer = 0;
  if (timeout_ms == 0) return ZEL_TIMEOUT;
  zel_font_set_default_font(kWidgetFontSlot);
  char shown[1024] = {};
  const bool has_title = title != nullptr && title[0] != '\0';
  const bool has_text = text != nullptr && text[0] != '\0';
  if (has_title && has_text) {
    snprintf(shown, sizeof shown, "%s\n%s", title, text);
  } else {
    snprintf(shown, sizeof shown, "%s", has_title ? title : (has_text ? text : ""));
  }
  bool beep = true;
  if (mode == 0) beep = false;
  else if (mode == 1) beep = zel_config_soundIsOn() == 1;
  const int width = screen_width();
  zel_widget_clear_key();
  for (;;) {
    TickTimer timer = 0;
    zel_datetime_setTimer(&timer, timeout_ms);
    zel_kb_ClearBuffer();
    uint8_t key = 0;
    bool got_key = false;
    for (;;) {
      if (beep) {
        zel_sys_beep();
        zel_sys_delay(400);
      }
      if (mode == 3) {
        zel_sys_LEDSet(3, 1);
        zel_widget_show_warning(400);
        zel_sys_LEDSet(3, 0);
      }
      zel_dis_SelectBackGround(kMessageBackground);
      zel_dis_Set_Text_Color(nullptr);
      zel_widget_show_utf_line(shown, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(width / 2), 95, 0,
                               nullptr);
      const ResultCode flipped = zel_dis_updateALL();
      if (flipped != ZEL_OK) return flipped;
      if (zel_widget_key_event(&key) == ZEL_OK) {
        got_key = true;
        break;
      }
      if (zel_datetime_checkTimer(timer) == ZEL_MORE) break;
      // Without a beep or a flash to pace it the question would redraw
      // without pause.
      if (!beep && mode != 3) zel_sys_delay(kPollMs);
    }
    if (!got_key) {
      if (mode == 3) {
        *answer = 1;
        return ZEL_OK;
      }
      return ZEL_TIMEOUT;
    }
    if (key == 'C') {
      *answer = mode == 3 ? 1 : 0;
      return ZEL_OK;
    }
    if (key == 'E') {
      *answer = 1;
      return ZEL_OK;
    }
  }
}

ResultCode zel_widget_show_warning(uint32_t duration_ms) {
  zel_dis_show_png_img("warning.jpg", 213, 138, 192, 174);
  const ResultCode flipped = zel_dis_updateALL();
  if (flipped == ZEL_OK) zel_sys_delay(duration_ms);
  return flipped;
}

ResultCode zel_widget_draw_qrcode(uint8_t kind, const char* text) {
  if (kind != 0 && kind != 2) return ZEL_OK;
  uint32_t width = 0, height = 0;
  if (zel_general_generate_qr_code(text, kQrFile, kind == 0 ? 1 : 2, &width, &height) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  // The display centres images horizontally. The codes come out larger than
  // the layout expects (two pixels a module at scale 1), so the top is kept
  // on the screen instead of cutting the code off.
  const int h = static_cast<int>(height);
  const int top = kind == 0 ? 120 - h : 2 * (60 - h);
  zel_dis_show_png_img(kQrFile, 0, top < 0 ? 0 : top, static_cast<int32_t>(width), h);
  return ZEL_OK;
}

ResultCode zel_widget_show_qrcode(const char* text, uint32_t timeout_ms) {
  zel_dis_SelectBackGround(kMessageBackground);
  if (zel_widget_draw_qrcode(2, text) != ZEL_OK) return ZEL_FAILURE;
  const ResultCode flipped = zel_dis_updateALL();
  if (flipped != ZEL_OK) return flipped;
  wait_for_key(nullptr, timeout_ms, true);
  return ZEL_OK;
}

ResultCode zel_widget_set_progress(uint32_t done, uint32_t total) {
  state().progress = total != 0 && done <= total ? static_cast<double>(done) / total * 100.0 : -1.0;
  return ZEL_OK;
}

double zel_widget_get_progress() { return state().progress; }

ResultCode zel_widget_progress(const char* title, const char* text, uint32_t done, uint32_t total,
                               uint8_t show) {
  if (!show) return ZEL_OK;
  char line[ZEL_WIDGET_SLOT_SIZE];
  snprintf(line, sizeof line, "%s\n %d / %d", text != nullptr ? text : "", static_cast<int>(done),
           static_cast<int>(total));
  return zel_widget_wait_message(title, line);
}

ResultCode zel_widget_swipe_card(MagCardData* card, const char* text, uint32_t timeout_ms) {
  zel_cash_set_status(1);
  zel_font_set_default_font(kWidgetFontSlot);
  zel_dis_SelectBackGround(kCardPrompt);
  zel_dis_Set_Text_Color(nullptr);
  if (text != nullptr && text[0] != '\0') {
    zel_widget_show_utf_line(text, ZEL_ALIGN_CENTRE, 0, 160, 70, 0, nullptr);
  }
  const ResultCode flipped = zel_dis_updateALL();
  if (flipped != ZEL_OK) return flipped;
  return zel_widget_read_mag_card(card, timeout_ms);
}
