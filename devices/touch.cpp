// The touch module. tslib reads the touch device; when tslib has none, the
// device's panel reader stands in, so touches work the same either way.
#include "devices/touch.h"

#include <sys/mman.h>
#include <tslib.h>

#include <cstdlib>
#include <ctime>

#include "core/debug.h"
#include "platform/touch.h"

namespace {

constexpr const char* kDefaultTouchDevice = "/dev/input/by-path/platform-touchscreen-event";
constexpr const char* kDefaultFramebuffer = "/dev/fb0";
constexpr std::time_t kTouchGapSeconds = 2;

// The framebuffer mapping is a condition of the touch start-up only:
// nothing draws through it, so only what releasing it needs is kept.
struct Framebuffer {
  int fd = -1;
  void* memory = nullptr;
  size_t length = 0;
};

struct TouchState {
  tsdev* ts = nullptr;        // tslib's device, when it has one
  bool panel = false;         // else the panel reader
  std::time_t last_touch = 0; // seconds of the last accepted touch
  Framebuffer framebuffer;
};

TouchState& state() {
  static TouchState instance;
  return instance;
}

const char* environment_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

void close_device() {
  TouchState& s = state();
  if (s.ts != nullptr) ts_close(s.ts);
  s.ts = nullptr;
  if (s.panel) tp_close();
  s.panel = false;
}

// One sample from whichever reader is open: 1, or 0 for none.
int read_sample(ts_sample* sample) {
  TouchState& s = state();
  if (s.ts != nullptr) return ts_read(s.ts, sample, 1) == 1 ? 1 : 0;
  if (s.panel) return tp_read(sample) == 1 ? 1 : 0;
  return 0;
}

}  // namespace

ResultCode zel_touch_init() {
  TouchState& s = state();
  close_device();
  zel_touch_fb_unmap();
  const char* device = environment_or("TSLIB_TSDEVICE", kDefaultTouchDevice);
  s.ts = ts_open(device, 1);
  if (s.ts != nullptr && ts_config(s.ts) != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot configure the touch device %s", device);
    ts_close(s.ts);
    s.ts = nullptr;
  }
  if (s.ts == nullptr) {
    if (tp_open() != 0) {
      ZEL_LOG(ZEL_LOG_WARNING, "no touch device");
      return ZEL_FAILURE;
    }
    s.panel = true;
  }
  if (zel_touch_fb_map() != ZEL_OK) {
    close_device();
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

int32_t zel_touch_get_touched_position(int32_t* x, int32_t* y) {
  TouchState& s = state();
  ts_sample sample{};
  if (read_sample(&sample) != 1 || sample.pressure == 0) return 0;
  if (sample.tv.tv_sec < s.last_touch + kTouchGapSeconds) return 0;
  s.last_touch = sample.tv.tv_sec;
  if (x != nullptr) *x = sample.x;
  if (y != nullptr) *y = sample.y;
  return 1;
}

ResultCode zel_touch_fb_map() {
  Framebuffer& fb = state().framebuffer;
  zel_touch_fb_unmap();
  int failure = 0;
  fb_fix_screeninfo fixed{};
  fb_var_screeninfo variable{};
  fb.fd = fb_device_open(environment_or("TSLIB_FBDEVICE", kDefaultFramebuffer));
  if (fb.fd < 0) {
    failure = 1;
  } else if (fb_get_fixed_info(fb.fd, &fixed) != 0) {
    failure = 2;
  } else if (fb_get_variable_info(fb.fd, &variable) != 0) {
    failure = 3;
  } else {
    fb.length = fixed.smem_len;
    void* memory = mmap(nullptr, fb.length, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd, 0);
    // Every line of the virtual screen must lie inside the mapping.
    if (memory == MAP_FAILED || static_cast<uint64_t>(fixed.line_length) *
                                        variable.yres_virtual > fb.length) {
      if (memory != MAP_FAILED) munmap(memory, fb.length);
      failure = 4;
    } else {
      fb.memory = memory;
    }
  }
  if (failure != 0) {
    zel_touch_fb_unmap();
    ZEL_LOG(ZEL_LOG_CRITICAL, "zel_touch_open error %d", failure);
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

ResultCode zel_touch_fb_unmap() {
  Framebuffer& fb = state().framebuffer;
  if (fb.memory != nullptr) munmap(fb.memory, fb.length);
  if (fb.fd >= 0) fb_device_close(fb.fd);
  fb = Framebuffer{};
  return ZEL_OK;
}

void zel_touch_reset_state() { state().last_touch = 0; }
