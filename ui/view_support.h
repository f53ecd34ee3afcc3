// Small pieces shared by the entry and view screens of the toolkit: the
// screen's width and the wait for one key.
#pragma once

#include <cstdint>

#include "core/datetime.h"
#include "core/system.h"
#include "devices/display.h"
#include "ui/widget.h"

inline constexpr uint32_t ZEL_VIEW_BACKLIGHT_MS = 30000;
inline constexpr uint8_t ZEL_VIEW_FONT_SLOT = 5;

inline int zel_view_screen_width() {
  int width = 320, height = 240;
  if (IDirectFBSurface* surface = zel_dis_primary()) surface->GetSize(surface, &width, &height);
  return width;
}

// Polls for a key in 10 ms steps until the time-out; false when none came.
inline bool zel_view_wait_key(uint32_t timeout_ms, uint8_t* key) {
  TickTimer timer = 0;
  zel_datetime_setTimer(&timer, timeout_ms);
  for (;;) {
    if (zel_widget_key_event(key) == ZEL_OK) return true;
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return false;
    zel_sys_delay(10);
  }
}
