// The touch module: touch samples through tslib where the terminal has a
// touch device, else through the device's own panel reader, and the
// framebuffer mapping the touch start-up takes. Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

// Opens the touch device ("TSLIB_TSDEVICE" or the board's touch event
// device) and maps the framebuffer; 0, or 2 when either fails.
ResultCode zel_touch_init();
// 1 with x and y of a new touch, else 0. A touch counts only when it presses
// and comes at least 2 s (by the sample's seconds) after the last one taken.
int32_t zel_touch_get_touched_position(int32_t* x, int32_t* y);
// Maps the framebuffer ("TSLIB_FBDEVICE" or "/dev/fb0"); 0, or 2 with
// everything taken released.
ResultCode zel_touch_fb_map();
ResultCode zel_touch_fb_unmap();
// Forgets the last accepted touch, for tests.
void zel_touch_reset_state();
