// Simulated touch panel: samples come from the simulator's event queue (the
// control socket's "touch X Y" or sim_push_touch). The framebuffer "/dev/fb0"
// is a name inside the simulator, a memory block of the screen's size; any
// other framebuffer name is opened on the machine.
#include "platform/touch.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/control.h"
#include "platform/sim.h"

namespace {

// Plays the touch panel and its framebuffer for the device layer. Touch samples come from the
// simulator's event queue, which sim_command_touch fills after checking the point against the
// screen; tp_read turns one event into one sample, and only while the reader is open.
// fb_device_open makes a memory file for the simulated framebuffer and remembers its descriptor,
// by which the two information calls choose between fixed answers and the kernel's. The open flag
// and that descriptor are shared between threads under one mutex.
constexpr const char* kSimulatedFramebuffer = "/dev/fb0";
constexpr unsigned kScreenWidth = 320;
constexpr unsigned kScreenHeight = 240;
constexpr unsigned kBitsPerPixel = 32;
// Bytes in a row: 320 pixels of 32 bits make 1280, so the whole screen takes 1280 * 240 = 307200
// bytes.
constexpr unsigned kLineLength = kScreenWidth * kBitsPerPixel / 8;
constexpr unsigned kPressure = 200;   // what a finger gives on the panel

struct PanelState {
  std::mutex mutex;
  bool open = false;
  int framebuffer_fd = -1;   // the simulated framebuffer while it is open
};

PanelState& panel() {
  static PanelState instance;
  return instance;
}

bool simulated(int fd) {
  PanelState& p = panel();
  std::lock_guard<std::mutex> lock(p.mutex);
  // While no simulated framebuffer is open the remembered descriptor is -1, so a negative fd must
  // be ruled out first or -1 would match it.
  return fd >= 0 && fd == p.framebuffer_fd;
}

bool parse_coordinate(const std::string& word, int* value) {
  char* end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 10);
  // Rejects a word without digits, one with anything after the number ("12x"), and values outside
  // 0 to 4095, which also makes the cast to int lossless.
  if (end == word.c_str() || *end != '\0' || number < 0 || number > 4095) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

int tp_open() {
  PanelState& p = panel();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.open = true;
  return 0;
}

void tp_close() {
  PanelState& p = panel();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.open = false;
}

int tp_read(ts_sample* sample) {
  {
    // The lock covers the open flag only and is released before the event queue is asked.
    PanelState& p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.open) return -1;
  }
  SimEvent event;
  if (!sim_take_event(SimEventKind::Touch, &event)) return 0;
  std::memset(sample, 0, sizeof *sample);
  sample->x = event.x;
  sample->y = event.y;
  sample->pressure = event.pressed ? kPressure : 0;
  // An event without a time of its own is stamped with the present moment; one with a time has
  // whole seconds, its microseconds left 0 by the memset.
  if (event.time != 0) {
    sample->tv.tv_sec = event.time;
  } else {
    gettimeofday(&sample->tv, nullptr);
  }
  return 1;
}

int fb_device_open(const char* name) {
  if (name == nullptr) return -1;
  if (std::strcmp(name, kSimulatedFramebuffer) != 0) return open(name, O_RDWR | O_CLOEXEC);
  const int fd = memfd_create("zel-fb0", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // A new memory file is empty, and touching a mapping beyond its end would raise SIGBUS, so it
  // gets the full screen size first.
  if (ftruncate(fd, static_cast<off_t>(kLineLength) * kScreenHeight) != 0) {
    close(fd);
    return -1;
  }
  PanelState& p = panel();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.framebuffer_fd = fd;
  return fd;
}

void fb_device_close(int fd) {
  if (fd < 0) return;
  {
    PanelState& p = panel();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Forgotten before the close: the system may give the same number to the next file opened,
    // which would then pass for the simulated framebuffer.
    if (fd == p.framebuffer_fd) p.framebuffer_fd = -1;
  }
  close(fd);
}

int fb_get_fixed_info(int fd, fb_fix_screeninfo* info) {
  if (info == nullptr) return -1;
  if (!simulated(fd)) return ioctl(fd, FBIOGET_FSCREENINFO, info) == 0 ? 0 : -1;
  std::memset(info, 0, sizeof *info);
  std::strncpy(info->id, "zel-sim", sizeof info->id - 1);
  info->smem_len = kLineLength * kScreenHeight;
  info->type = FB_TYPE_PACKED_PIXELS;
  info->visual = FB_VISUAL_TRUECOLOR;
  info->line_length = kLineLength;
  return 0;
}

int fb_get_variable_info(int fd, fb_var_screeninfo* info) {
  if (info == nullptr) return -1;
  if (!simulated(fd)) return ioctl(fd, FBIOGET_VSCREENINFO, info) == 0 ? 0 : -1;
  std::memset(info, 0, sizeof *info);
  info->xres = info->xres_virtual = kScreenWidth;
  info->yres = info->yres_virtual = kScreenHeight;
  info->bits_per_pixel = kBitsPerPixel;
  return 0;
}

std::string sim_command_touch(const SimWords& words) {
  int x = 0;
  int y = 0;
  if (words.size() != 2 || !parse_coordinate(words[0], &x) || !parse_coordinate(words[1], &y)) {
    return "usage: touch <x> <y>";
  }
  // The panel covers the screen and no more: a point outside it is one no
  // finger can touch.
  if (static_cast<unsigned>(x) >= kScreenWidth || static_cast<unsigned>(y) >= kScreenHeight) {
    return "touch (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
           std::to_string(kScreenWidth) + " x " + std::to_string(kScreenHeight) +
           " screen (x 0 to " + std::to_string(kScreenWidth - 1) + ", y 0 to " +
           std::to_string(kScreenHeight - 1) + ")";
  }
  sim_push_touch(x, y);
  return "";
}
