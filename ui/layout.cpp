// Pieces the entry, list and idle screens share.
#include "ui/layout.h"

#include <cstdio>
#include <cstring>

#include "core/shaping.h"
#include "core/system.h"
#include "devices/display.h"
#include "ui/widget.h"

namespace {

// Measures, shortens and centres single lines of text, and waits for keys in short steps. A title
// is copied, cut at its first line feed, shortened until it measures below 300 dots and then drawn
// centred at y 35. Shortening works in place on the caller's buffer and takes its test as a
// parameter, so the width rule is just one use of it.
constexpr int kDefaultWidth = 320;
constexpr uint32_t kPollMs = 10;
constexpr int kTitleY = 35;
// A title is one line of its band: narrower than the wrap of a centred line
// (the screen less 4 dots a side), with room for the Persian digits' widths.
constexpr int kTitleRoom = 300;
constexpr char kEllipsis = '\x85';   // Windows-1256
constexpr size_t kTitleSize = 256;

int measured(const char* text) { return zel_widget_text_width(text); }

}  // namespace

int zel_widget_screen_width() {
  int width = kDefaultWidth;
  int height = 0;
  if (IDirectFBSurface* surface = zel_dis_primary()) surface->GetSize(surface, &width, &height);
  return width;
}

ResultCode zel_widget_show_centred(const char* text, int x, int y) {
  if (text == nullptr || text[0] == '\0') return ZEL_OK;
  return zel_widget_show_utf_line(text, ZEL_ALIGN_CENTRE, 0, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y), 0, nullptr);
}

void zel_widget_cut_to_fit(char* text, const std::function<bool(const char*)>& fits) {
  if (text == nullptr || fits(text)) return;
  size_t length = std::strlen(text);
  // Each round drops one byte and puts the ellipsis over the new last one: "abcdef" becomes
  // "abcd…", then "abc…". The loop stops at length 1, so the ellipsis may stand alone even if
  // `fits` refuses it.
  while (length > 1) {
    text[--length] = '\0';
    text[length - 1] = kEllipsis;
    if (fits(text)) return;
  }
}

void zel_widget_fit_width(char* text, int room) {
  zel_widget_cut_to_fit(text, [room](const char* cut) { return measured(cut) < room; });
}

bool zel_widget_title_fits(const char* text) {
  return text == nullptr || (std::strchr(text, '\n') == nullptr && measured(text) < kTitleRoom);
}

ResultCode zel_widget_show_title(const char* text, int x) {
  if (text == nullptr || text[0] == '\0') return ZEL_OK;
  // The cut writes into its text, so it works on a local copy of at most 255 bytes.
  char line[kTitleSize];
  snprintf(line, sizeof line, "%s", text);
  if (char* end = std::strchr(line, '\n')) *end = '\0';
  zel_widget_fit_width(line, kTitleRoom);
  return zel_widget_show_centred(line, x, kTitleY);
}

ResultCode zel_widget_list_key_result(uint8_t key) {
  switch (key) {
    case 'W': return ZEL_KEY_W;
    case 'X': return ZEL_KEY_X;
    case 'Y': return ZEL_KEY_Y;
    default: return ZEL_OK;
  }
}

ResultCode zel_widget_wait_key(TickTimer timer, uint8_t* key) {
  for (;;) {
    // The key is read before the timer, so a key already waiting wins over an expired timer.
    if (zel_widget_key_event(key) == ZEL_OK) return ZEL_OK;
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return ZEL_TIMEOUT;
    zel_sys_delay(kPollMs);
  }
}
