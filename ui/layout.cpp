// Pieces the entry, list and idle screens share.
#include "ui/layout.h"

#include "core/shaping.h"
#include "core/system.h"
#include "devices/display.h"
#include "ui/widget.h"

namespace {

constexpr int kDefaultWidth = 320;
constexpr uint32_t kPollMs = 10;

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
    if (zel_widget_key_event(key) == ZEL_OK) return ZEL_OK;
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return ZEL_TIMEOUT;
    zel_sys_delay(kPollMs);
  }
}
