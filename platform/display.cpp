// Simulated display driver: DirectFB runs headless on its dummy system, and
// the screen is read back from the attached surface for screenshots.
#include "platform/display.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/control.h"

namespace {

// DirectFB's own signal handler would take SIGTERM and SIGSEGV from the
// application (which ends the run cleanly on the one and logs its crashes on
// the other); DirectFB is created once per process, where going without its
// handler is safe.
constexpr const char* kDefaultArguments = "system=dummy,mode=320x240,quiet,no-sighandler";

struct ScreenState {
  std::mutex mutex;
  IDirectFBSurface* surface = nullptr;
  // The screen under the PIN entry device's field, row by row.
  std::vector<uint8_t> kept;
  int kept_pitch = 0;
  int kept_height = 0;
};

ScreenState& screen() {
  static ScreenState instance;
  return instance;
}

// One pixel of a locked row as 8-bit red, green and blue, for the formats
// the primary surface can have here; false for any other format.
bool to_rgb(DFBSurfacePixelFormat format, const uint8_t* row, int x, uint8_t* rgb) {
  if (format == DSPF_ARGB || format == DSPF_RGB32) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, sizeof pixel);
    rgb[0] = static_cast<uint8_t>(pixel >> 16);
    rgb[1] = static_cast<uint8_t>(pixel >> 8);
    rgb[2] = static_cast<uint8_t>(pixel);
    return true;
  }
  if (format == DSPF_RGB16) {
    uint16_t pixel = 0;
    std::memcpy(&pixel, row + static_cast<size_t>(x) * 2, sizeof pixel);
    rgb[0] = static_cast<uint8_t>(((pixel >> 11) & 0x1F) * 255 / 31);
    rgb[1] = static_cast<uint8_t>(((pixel >> 5) & 0x3F) * 255 / 63);
    rgb[2] = static_cast<uint8_t>((pixel & 0x1F) * 255 / 31);
    return true;
  }
  return false;
}

// Copies the front buffer into s.kept; false when it cannot be read.
bool keep_screen(ScreenState& s) {
  int width = 0;
  int height = 0;
  s.surface->GetSize(s.surface, &width, &height);
  void* data = nullptr;
  int pitch = 0;
  if (s.surface->Lock(s.surface, DSLF_READ, &data, &pitch) != DFB_OK) return false;
  s.kept.assign(static_cast<const uint8_t*>(data),
                static_cast<const uint8_t*>(data) + static_cast<size_t>(pitch) * height);
  s.kept_pitch = pitch;
  s.kept_height = height;
  s.surface->Unlock(s.surface);
  return true;
}

// Writes s.kept into the back buffer.
void put_back_screen(ScreenState& s) {
  void* data = nullptr;
  int pitch = 0;
  if (s.surface->Lock(s.surface, DSLF_WRITE, &data, &pitch) != DFB_OK) return;
  const int row = pitch < s.kept_pitch ? pitch : s.kept_pitch;
  for (int y = 0; y < s.kept_height; ++y) {
    std::memcpy(static_cast<uint8_t*>(data) + static_cast<ptrdiff_t>(y) * pitch,
                s.kept.data() + static_cast<size_t>(y) * s.kept_pitch, static_cast<size_t>(row));
  }
  s.surface->Unlock(s.surface);
}

// An asterisk of four strokes in a box of the size at (x, y).
void draw_star(IDirectFBSurface* surface, int x, int y, int size) {
  const int middle = size / 2;
  surface->DrawLine(surface, x + middle, y, x + middle, y + size - 1);
  surface->DrawLine(surface, x, y + middle, x + size - 1, y + middle);
  surface->DrawLine(surface, x + 1, y + 1, x + size - 2, y + size - 2);
  surface->DrawLine(surface, x + size - 2, y + 1, x + 1, y + size - 2);
}

}  // namespace

void disp_pin_field_show(int x, int y, int width, int height, int stars) {
  constexpr int kStar = 10;
  constexpr int kStep = 14;
  ScreenState& s = screen();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.surface == nullptr) return;
  if (s.kept.empty() && !keep_screen(s)) return;
  put_back_screen(s);
  IDirectFBSurface* surface = s.surface;
  surface->SetDrawingFlags(surface, DSDRAW_NOFX);
  surface->SetColor(surface, 0xFF, 0xFF, 0xFF, 0xFF);
  surface->FillRectangle(surface, x, y, width, height);
  surface->SetColor(surface, 0x20, 0x20, 0x20, 0xFF);
  surface->DrawRectangle(surface, x, y, width, height);
  const int top = y + (height - kStar) / 2;
  int left = x + (width - stars * kStep) / 2;
  if (left < x + 2) left = x + 2;
  for (int i = 0; i < stars && left + kStar < x + width; ++i, left += kStep) {
    draw_star(surface, left, top, kStar);
  }
  surface->Flip(surface, nullptr, DSFLIP_NONE);
}

void disp_pin_field_restore() {
  ScreenState& s = screen();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.surface != nullptr && !s.kept.empty()) {
    put_back_screen(s);
    s.surface->Flip(s.surface, nullptr, DSFLIP_NONE);
  }
  s.kept.clear();
}

void disp_prepare() {
  const char* arguments = std::getenv("DFBARGS");
  if (arguments == nullptr || arguments[0] == '\0') setenv("DFBARGS", kDefaultArguments, 1);
}

void disp_attach_screen(IDirectFBSurface* surface) {
  ScreenState& s = screen();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.surface = surface;
  s.kept.clear();
}

std::string sim_screenshot(const std::string& path) {
  ScreenState& s = screen();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.surface == nullptr) return "the display is not open";
  int width = 0;
  int height = 0;
  DFBSurfacePixelFormat format = DSPF_UNKNOWN;
  s.surface->GetSize(s.surface, &width, &height);
  s.surface->GetPixelFormat(s.surface, &format);
  void* data = nullptr;
  int pitch = 0;
  // A read-only lock gives the front buffer: the page last flipped.
  if (s.surface->Lock(s.surface, DSLF_READ, &data, &pitch) != DFB_OK) {
    return "cannot read the screen";
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  bool known = true;
  for (int y = 0; y < height && known; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(data) + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width && known; ++x) {
      known = to_rgb(format, row, x, &rgb[(static_cast<size_t>(y) * width + x) * 3]);
    }
  }
  s.surface->Unlock(s.surface);
  if (!known) return "unsupported screen pixel format";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return "cannot write " + path;
  }
  return "";
}

std::string sim_command_screenshot(const SimWords& words) {
  if (words.size() != 1) return "usage: screenshot <file.png>";
  return sim_screenshot(words[0]);
}
