// The display module on DirectFB: one main interface and one primary surface
// for the process, the two display fonts from "vazir.ttf", image files of the
// data directory drawn through DirectFB's image providers, and the table of
// touch modules.
#include "devices/display.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/file.h"
#include "core/paths.h"
#include "devices/keypad.h"
#include "devices/touch.h"
#include "platform/display.h"
#include "storage/configuration.h"

namespace {

constexpr const char* kFontFile = "vazir.ttf";
constexpr int kFont20Height = 20;
constexpr int kFont8Height = 8;

// The id is the index, so the order must match the IconId values. A list shorter than
// ZEL_ICON_COUNT would still compile and leave null names at the end, which full_path would hand
// to snprintf.
constexpr const char* kIconFiles[ZEL_ICON_COUNT] = {
    "battery0.jpg", "battery1.jpg", "battery2.jpg",   "battery3.jpg",   "charging.jpg",
    "debug.jpg",    "lan.jpg",      "mci.jpg",        "mtn.jpg",        "rightel.jpg",
    "mute.jpg",     "speaker.jpg",  "telephone.jpg",  "update.jpg",     "usb.jpg",
    "wifi0.jpg",    "wifi1.jpg",    "wifi2.jpg",      "wifi3.jpg",      "wifi4.jpg",
    "none.jpg",     "send.jpg",     "receive.jpg",    "connect.jpg",    "gprs.jpg",
    "up-arrow.jpg", "down-arrow.jpg", "orange-bar.jpg", "orange-box.jpg", "dongle-up.jpg",
    "dongle-down.jpg",
};

// Indexed by BackgroundId like the icons. Two names stand twice (entries 0 and 1, entries 7 and
// 8); the picture cache is keyed by path, so such a pair shares one decoded surface.
constexpr const char* kBackgroundFiles[ZEL_BACKGROUND_COUNT] = {
    "welcome.jpg",  "welcome.jpg",    "basepage.jpg", "PcPos.jpg",     "PCPOSCard.jpg",
    "menuBack.jpg", "msgBack.jpg",    "pinBack.jpg",  "pinBack.jpg",   "configBack.jpg",
    "itemBack.jpg", "amtPinBack.jpg", "selected.jpg", "connForg.jpg",  "advert1.jpg",
    "advert2.jpg",  "advert3.jpg",    "largeInBG.jpg",
};

// The modules set at start-up when the touch screen is ready.
struct ModuleRow {
  // Same order as the parameters of zel_dis_set_module. Both corners belong to the area.
  int32_t page, id, icon_size, x1, y1, x2, y2;
};
// The id picks the slot in the module table whatever the page, so ids must be unique across all
// pages: a second row with the same id would overwrite the first.
constexpr ModuleRow kStartModules[] = {
    {0, 7, 0, 260, 200, 320, 240},     // idle page corner
    {1, 0, 28, 40, 40, 120, 100},      // grid menu, top left
    {1, 1, 28, 180, 40, 260, 100},     // grid menu, top right
    {1, 2, 28, 40, 140, 120, 200},     // grid menu, bottom left
    {1, 3, 28, 180, 140, 260, 200},    // grid menu, bottom right
    {2, 4, 28, 2, 70, 320, 115},       // list menu, rows
    {2, 5, 28, 2, 130, 320, 180},
    {2, 6, 28, 2, 190, 320, 240},
    {3, 8, 0, 140, 80, 180, 110},      // list select, up
    {3, 9, 0, 140, 180, 180, 210},     // list select, down
};

// The scroll-view images; their pixels are the toolkit's to fill.
constexpr uint32_t kHintBoxWidth = 275, kHintBoxHeight = 29;
constexpr uint32_t kInlineIconSide = 12;
constexpr uint32_t kGroupVoucherWidth = 56, kGroupVoucherHeight = 43;

// A picture file decoded once: the surface is drawn again as long as the
// file is the same (same inode, size and modification time), so a file
// replaced by an update is read afresh.
struct DecodedImage {
  // The lookup key. There is at most one entry per path, because a changed file's entry is dropped
  // before the new one is added.
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // Owned by the cache but held as a plain pointer: copying or erasing a DecodedImage does not
  // release it, only forget_image does.
  IDirectFBSurface* surface = nullptr;
  int width = 0;
  int height = 0;
  // The value of image_uses when the picture was last asked for; the smallest one is evicted
  // first.
  uint64_t last_use = 0;
};

// What the decoded pictures may take: every background of the screen and
// the icons, with room to spare.
constexpr size_t kDecodedImageBytes = 8u << 20;

struct DisplayState {
  IDirectFB* dfb = nullptr;
  IDirectFBSurface* primary = nullptr;
  int screen_width = 0;
  int screen_height = 0;
  IDirectFBFont* font_20 = nullptr;
  IDirectFBFont* font_8 = nullptr;
  uint8_t transparent_color[3] = {255, 255, 255};
  // Indexed by module id, not by page; a touch lookup walks the whole table and filters on the
  // page.
  TouchModule handle[ZEL_TOUCH_MODULE_COUNT] = {};
  uint8_t hint_box[kHintBoxWidth * kHintBoxHeight * 3] = {};
  uint8_t inline_icon_1[kInlineIconSide * kInlineIconSide * 3] = {};
  uint8_t inline_icon_2[kInlineIconSide * kInlineIconSide * 3] = {};
  uint8_t group_voucher[kGroupVoucherWidth * kGroupVoucherHeight * 3] = {};
  // Screens are drawn by the main thread and the wait screen's thread.
  std::mutex image_mutex;
  std::vector<DecodedImage> images;
  // Must stay equal to the sum of bytes_of over images: added on insertion, subtracted in
  // forget_image. If it drifted, eviction would start too early or too late.
  size_t image_bytes = 0;
  uint64_t image_uses = 0;
};

DisplayState& state() {
  static DisplayState instance;
  return instance;
}

// Null for an unknown font number, for a font that did not load and while the display is not
// initialised; callers test for null instead of telling these apart.
IDirectFBFont* font_of(uint8_t font) {
  if (font == ZEL_DISPLAY_FONT_20) return state().font_20;
  if (font == ZEL_DISPLAY_FONT_8) return state().font_8;
  return nullptr;
}

// Takes the pointer by reference and clears it, so a second release of the same member does
// nothing and later null checks see that it is gone.
template <typename Interface>
void release(Interface*& object) {
  if (object != nullptr) object->Release(object);
  object = nullptr;
}

// A failure is logged and gives null; zel_dis_init carries on without that font.
IDirectFBFont* load_font(IDirectFB* dfb, const std::string& path, int height) {
  DFBFontDescription description;
  std::memset(&description, 0, sizeof description);
  description.flags = DFDESC_HEIGHT;
  description.height = height;
  IDirectFBFont* font = nullptr;
  if (dfb->CreateFont(dfb, path.c_str(), &description, &font) != DFB_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "cannot load the font %s at height %d", path.c_str(), height);
    return nullptr;
  }
  return font;
}

// The name is appended with no separator, so the data directory's path has to end with its own
// slash. snprintf returns the length it needed: with a buffer of 256, a path of 256 characters
// fails because the terminator has no room, and the cut path is emptied so it cannot be opened by
// mistake.
ResultCode full_path(const char* name, char* path, size_t size) {
  const int written = snprintf(path, size, "%s%s", zel_path_data_dir().c_str(), name);
  if (written < 0 || static_cast<size_t>(written) >= size) {
    if (size > 0) path[0] = '\0';
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

// Where an image goes on the screen: its top-left corner at (x, y); centred
// on the screen; centred horizontally with its top at y; or centred
// horizontally and vertically on y.
enum class Placement { TopLeft, Centred, CentredHorizontally, CentredOnLine };

// An estimate of 4 bytes a pixel, whatever the surface's real format. A 320 by 240 picture counts
// as 307200 bytes, so the 8 MiB budget holds 27 of them.
size_t bytes_of(const DecodedImage& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

// The caller must hold image_mutex; it is not recursive, so locking here would deadlock with
// forget_images and decoded_image. The bytes are subtracted first because the entry is gone
// afterwards. Erasing shifts the later entries, so indexes and pointers into images no longer
// hold.
void forget_image(size_t index) {
  DisplayState& s = state();
  s.image_bytes -= bytes_of(s.images[index]);
  release(s.images[index].surface);
  s.images.erase(s.images.begin() + static_cast<std::ptrdiff_t>(index));
}

void forget_images() {
  DisplayState& s = state();
  std::lock_guard<std::mutex> lock(s.image_mutex);
  while (!s.images.empty()) forget_image(s.images.size() - 1);
}

bool same_file(const DecodedImage& image, const struct stat& info) {
  return image.device == info.st_dev && image.inode == info.st_ino &&
         image.size == info.st_size && image.modified.tv_sec == info.st_mtim.tv_sec &&
         image.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The decoded picture of the file, decoding it when it is new or changed;
// null when it cannot be read. Called with the image lock held.
const DecodedImage* decoded_image(const std::string& path) {
  // The result points into the images vector and holds only until the next insertion or removal,
  // so the caller must finish drawing before it lets go of the lock.
  DisplayState& s = state();
  struct stat info{};
  // Runs on each draw, also for a cached picture: that is how a replaced file is noticed. A file
  // that has been deleted gives null even while its decoded copy is still in the cache.
  if (stat(path.c_str(), &info) != 0) return nullptr;
  for (size_t i = 0; i < s.images.size(); ++i) {
    if (s.images[i].path != path) continue;
    if (same_file(s.images[i], info)) {
      s.images[i].last_use = ++s.image_uses;
      return &s.images[i];
    }
    // The stale picture goes before the new one is decoded. If that decoding fails, nothing is
    // cached for the path and the next draw tries again. The loop must end here because the erase
    // has moved the entries.
    forget_image(i);
    break;
  }

  IDirectFBImageProvider* provider = nullptr;
  if (s.dfb->CreateImageProvider(s.dfb, path.c_str(), &provider) != DFB_OK) return nullptr;
  DFBSurfaceDescription description;
  std::memset(&description, 0, sizeof description);
  IDirectFBSurface* surface = nullptr;
  // The provider describes a surface that suits the picture, including its size, and the surface
  // is created from that description, so the picture is decoded at its own size.
  if (provider->GetSurfaceDescription(provider, &description) != DFB_OK ||
      s.dfb->CreateSurface(s.dfb, &description, &surface) != DFB_OK) {
    release(provider);
    return nullptr;
  }
  // A null rectangle fills the whole surface. The provider is not needed after this, whether
  // rendering worked or not.
  const bool rendered = provider->RenderTo(provider, surface, nullptr) == DFB_OK;
  release(provider);
  if (!rendered) {
    release(surface);
    return nullptr;
  }
  DecodedImage image;
  image.path = path;
  // These values were taken before decoding. If the file is replaced in between, they no longer
  // match at the next draw and the picture is decoded again.
  image.device = info.st_dev;
  image.inode = info.st_ino;
  image.size = info.st_size;
  image.modified = info.st_mtim;
  image.surface = surface;
  image.width = description.width;
  image.height = description.height;
  image.last_use = ++s.image_uses;
  // The least recently drawn pictures make room.
  while (!s.images.empty() && s.image_bytes + bytes_of(image) > kDecodedImageBytes) {
    // A linear search for the smallest last_use, repeated until the new picture fits. The loop
    // also ends when the cache is empty, so a single picture above the budget, such as 2000 by
    // 1100 (8.8 million bytes), is still kept, alone.
    size_t oldest = 0;
    for (size_t i = 1; i < s.images.size(); ++i) {
      if (s.images[i].last_use < s.images[oldest].last_use) oldest = i;
    }
    forget_image(oldest);
  }
  s.image_bytes += bytes_of(image);
  s.images.push_back(image);
  return &s.images.back();
}

// Draws an image file onto the primary surface, stretched to `height` rows
// when that is above 0. A file that cannot be read draws nothing (2).
ResultCode draw_image(const std::string& path, Placement placement, int x, int y,
                      int height = 0) {
  DisplayState& s = state();
  if (s.dfb == nullptr || s.primary == nullptr) return ZEL_FAILURE;
  // Held through the blit, not just the lookup: otherwise the other drawing thread could evict and
  // release this surface while it is being copied.
  std::lock_guard<std::mutex> lock(s.image_mutex);
  const DecodedImage* image = decoded_image(path);
  if (image == nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot read the image %s", path.c_str());
    return ZEL_FAILURE;
  }
  // Every placement but TopLeft ignores the caller's x. On a screen 320 wide, a picture of 300
  // starts at 10 and one of 480 at -80, losing the same amount on both sides.
  if (placement != Placement::TopLeft) x = (s.screen_width - image->width) / 2;
  if (placement == Placement::Centred) y = (s.screen_height - image->height) / 2;
  const int shown_height = height > 0 ? height : image->height;
  // Uses the height as drawn, not the file's, so a stretched picture is still centred on the line:
  // y 120 with height 40 starts at row 100.
  if (placement == Placement::CentredOnLine) y -= shown_height / 2;
  // Only the height is stretched; the width stays the picture's own. The plain blit does not use
  // this rectangle.
  const DFBRectangle area{x, y, image->width, shown_height};
  const DFBResult drawn = height > 0
                              ? s.primary->StretchBlit(s.primary, image->surface, nullptr, &area)
                              : s.primary->Blit(s.primary, image->surface, nullptr, x, y);
  if (drawn != DFB_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "cannot draw the image %s", path.c_str());
    return ZEL_FAILURE;
  }
  return ZEL_OK;
}

void fill_start_modules() {
  for (const ModuleRow& row : kStartModules) {
    zel_dis_set_module(row.page, row.id, row.icon_size, row.x1, row.y1, row.x2, row.y2);
  }
}

}  // namespace

// A non-null dfb marks the display as initialised, so a second call returns at once. Both failure
// paths set it back to null, which lets a later call try again.
ResultCode zel_dis_init() {
  DisplayState& s = state();
  if (s.dfb != nullptr) return ZEL_OK;
  disp_prepare();
  // Without arguments DirectFB reads the process's command line itself and
  // prints it; its own options come from DFBARGS either way.
  char name[] = "zel";
  // Ends with a null pointer as argv does. DirectFBInit gets the addresses of the count and the
  // vector because it may take out the options it recognises.
  char* arguments[] = {name, nullptr};
  int count = 1;
  char** vector = arguments;
  // DirectFBInit has to succeed before DirectFBCreate may be called; the short-circuit keeps that
  // order.
  if (DirectFBInit(&count, &vector) != DFB_OK || DirectFBCreate(&s.dfb) != DFB_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "DirectFB cannot start");
    s.dfb = nullptr;
    return ZEL_FAILURE;
  }
  s.dfb->SetCooperativeLevel(s.dfb, DFSCL_NORMAL);

  DFBSurfaceDescription description;
  std::memset(&description, 0, sizeof description);
  description.flags = DSDESC_CAPS;
  // With a flipping surface, drawing goes to the back buffer and is seen only after
  // zel_dis_updateALL. The cast is needed because joining two enum values with | gives an integer.
  description.caps = static_cast<DFBSurfaceCapabilities>(DSCAPS_PRIMARY | DSCAPS_FLIPPING);
  if (s.dfb->CreateSurface(s.dfb, &description, &s.primary) != DFB_OK) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "DirectFB has no primary surface");
    s.primary = nullptr;
    release(s.dfb);
    return ZEL_FAILURE;
  }
  // Read once here; draw_image centres pictures with these values.
  s.primary->GetSize(s.primary, &s.screen_width, &s.screen_height);
  disp_attach_screen(s.primary);

  const std::string font_path = zel_path_data_dir() + kFontFile;
  // A missing font does not fail the start: its text measures 0 and zel_dis_set_font refuses it.
  s.font_20 = load_font(s.dfb, font_path, kFont20Height);
  s.font_8 = load_font(s.dfb, font_path, kFont8Height);
  zel_dis_set_font(ZEL_DISPLAY_FONT_20);

  // The module areas are filled only when the touch screen started; its failure does not fail the
  // display.
  if (zel_touch_init() == ZEL_OK) fill_start_modules();
  zel_kb_open();
  return ZEL_OK;
}

ResultCode zel_dis_open() { return ZEL_OK; }

// Undoes the start in reverse: the platform layer lets go of the surface before it is released,
// and pictures, fonts and the primary surface go before the interface that created them. dfb is
// null afterwards, so zel_dis_init can start afresh.
ResultCode zel_dis_close() {
  DisplayState& s = state();
  if (s.dfb == nullptr) return ZEL_OK;
  zel_kb_close();
  disp_attach_screen(nullptr);
  forget_images();
  release(s.font_8);
  release(s.font_20);
  release(s.primary);
  release(s.dfb);
  return ZEL_OK;
}

// Lent, not given: zel_dis_close releases it, so a caller must not keep it beyond that. Null
// before a successful start.
IDirectFB* zel_dis_dfb() { return state().dfb; }

IDirectFBSurface* zel_dis_primary() { return state().primary; }

ResultCode zel_dis_clear() {
  IDirectFBSurface* primary = state().primary;
  if (primary == nullptr) return ZEL_FAILURE;
  primary->Clear(primary, 0, 0, 0, 0);
  return ZEL_OK;
}

// Null selects the defaults: black text and white as the transparent colour. The results are
// ignored, so this answers 0 even without a display.
ResultCode zel_dis_initial_background() {
  zel_dis_clear();
  zel_dis_Set_Text_Color(nullptr);
  zel_dis_set_transparent_color(nullptr);
  return ZEL_OK;
}

// The colour is state of the primary surface and applies to what is drawn later.
// zel_dis_SelectBackGround sets it back to black, so choose a text colour after the background.
ResultCode zel_dis_Set_Text_Color(const uint8_t* colour) {
  IDirectFBSurface* primary = state().primary;
  if (primary == nullptr) return ZEL_FAILURE;
  if (colour == nullptr) {
    primary->SetColor(primary, 0, 0, 0, 255);
  } else {
    primary->SetColor(primary, colour[0], colour[1], colour[2], 255);
  }
  return ZEL_OK;
}

ResultCode zel_dis_set_transparent_color(const uint8_t* colour) {
  uint8_t* target = state().transparent_color;
  if (colour == nullptr) {
    std::memset(target, 255, 3);
  } else {
    std::memcpy(target, colour, 3);
  }
  return ZEL_OK;
}

void zel_dis_get_transparent_color(uint8_t colour[3]) {
  std::memcpy(colour, state().transparent_color, 3);
}

ResultCode zel_dis_set_font(uint8_t font) {
  IDirectFBSurface* primary = state().primary;
  IDirectFBFont* chosen = font_of(font);
  if (primary == nullptr || chosen == nullptr) return ZEL_FAILURE;
  primary->SetFont(primary, chosen);
  return ZEL_OK;
}

int32_t zel_dis_font_get_height(uint8_t font) {
  IDirectFBFont* chosen = font_of(font);
  if (chosen == nullptr) return 0;
  int height = 0;
  chosen->GetHeight(chosen, &height);
  return height;
}

// The length -1 makes DirectFB measure up to the terminating zero.
int32_t zel_dis_font_get_width(const char* text, uint8_t font) {
  IDirectFBFont* chosen = font_of(font);
  if (chosen == nullptr || text == nullptr) return 0;
  int width = 0;
  chosen->GetStringWidth(chosen, text, -1, &width);
  return width;
}

// A null region flips the whole surface, and the call waits for the display's vertical sync, so it
// can block for about a frame.
ResultCode zel_dis_updateALL() {
  IDirectFBSurface* primary = state().primary;
  if (primary == nullptr) return ZEL_FAILURE;
  return primary->Flip(primary, nullptr, DSFLIP_WAITFORSYNC) == DFB_OK ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_dis_show_icon(int32_t x, int32_t y, IconId id) {
  char path[256];
  if (zel_dis_icon_file_name(id, path, sizeof path) != ZEL_OK) return ZEL_FAILURE;
  return draw_image(path, Placement::TopLeft, x, y);
}

// The same for every icon, without looking at the file; zel_dis_show_icon draws at the picture's
// own width.
int32_t zel_dis_icon_width(IconId) { return ZEL_ICON_WIDTH; }

ResultCode zel_dis_SelectBackGround(BackgroundId id) {
  IDirectFBSurface* primary = state().primary;
  if (primary == nullptr) return ZEL_FAILURE;
  // Opaque black goes down first, so a picture smaller than the screen gets a black border. This
  // happens before the id is checked: an id out of range answers 2 with the screen already
  // cleared.
  primary->Clear(primary, 0, 0, 0, 255);
  primary->SetColor(primary, 0, 0, 0, 255);
  char path[256];
  if (zel_dis_background_file_name(id, path, sizeof path) != ZEL_OK) return ZEL_FAILURE;
  // The result is dropped on purpose of the return value below: a picture that cannot be read
  // leaves the black screen and still answers 0.
  draw_image(path, Placement::Centred, 0, 0);
  return ZEL_OK;
}

// Only the name and y count; the picture is centred horizontally at its own size.
ResultCode zel_dis_show_png_img(const char* name, int32_t, int32_t y, int32_t, int32_t) {
  char path[256];
  if (name == nullptr || zel_file_correct_file_name(name, path, sizeof path) < 0) {
    return ZEL_FAILURE;
  }
  return draw_image(path, Placement::CentredHorizontally, 0, y);
}

ResultCode zel_dis_show_selected_menu(int32_t, int32_t, int32_t y, int32_t, int32_t, int32_t) {
  char path[256];
  if (zel_dis_background_file_name(ZEL_BACKGROUND_SELECTED, path, sizeof path) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  return draw_image(path, Placement::CentredOnLine, 0, y);
}

// The band is centred on y: y 100 with height 30 covers rows 85 to 114. A height of 0 must be
// refused here, since draw_image takes it as "do not stretch".
ResultCode zel_dis_show_selected_band(int32_t y, int32_t height) {
  if (height <= 0) return ZEL_BAD_ARGUMENT;
  char path[256];
  if (zel_dis_background_file_name(ZEL_BACKGROUND_SELECTED, path, sizeof path) != ZEL_OK) {
    return ZEL_FAILURE;
  }
  return draw_image(path, Placement::CentredOnLine, 0, y, height);
}

ResultCode zel_dis_get_image(uint8_t kind, ImageRequest* request) {
  DisplayState& s = state();
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  if (kind == ZEL_IMAGE_HINT_BOX) {
    pixels = s.hint_box;
    width = kHintBoxWidth;
    height = kHintBoxHeight;
  } else if (kind == ZEL_IMAGE_ICON_1 || kind == ZEL_IMAGE_ICON_2) {
    pixels = kind == ZEL_IMAGE_ICON_1 ? s.inline_icon_1 : s.inline_icon_2;
    width = height = kInlineIconSide;
  } else {
    return ZEL_FAILURE;
  }
  if (request == nullptr) return ZEL_FAILURE;
  // Three bytes a pixel: 23925 for the hint box, 432 for an inline icon. The request's width and
  // height are written only once the buffer is known to be large enough.
  const uint32_t bytes = width * height * 3;
  if (request->buffer == nullptr || request->size < bytes) {
    ZEL_LOG(ZEL_LOG_WARNING, "The buffer is too small for getting %d image.", kind);
    return ZEL_FAILURE;
  }
  request->width = width;
  request->height = height;
  std::memcpy(request->buffer, pixels, bytes);
  return ZEL_OK;
}

ResultCode zel_dis_show_GroupVoucher_Button(int32_t x, int32_t y) {
  return zel_dis_show_rgb_img(state().group_voucher, x, y, kGroupVoucherWidth,
                              kGroupVoucherHeight);
}

ResultCode zel_dis_showText(const char*, int32_t, int32_t) { return ZEL_OK; }

ResultCode zel_dis_show_rgb_img(const uint8_t*, int32_t, int32_t, int32_t, int32_t) {
  return ZEL_OK;
}

ResultCode zel_dis_showBitmap(const uint8_t* pixmap, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  return zel_dis_showBitmap_ex(pixmap, x, y, width, height, 1);
}

ResultCode zel_dis_showBitmap_ex(const uint8_t*, int32_t, int32_t, int32_t, int32_t, uint8_t) {
  return ZEL_OK;
}

ResultCode zel_dis_initial_icon() { return ZEL_OK; }

ResultCode zel_dis_setLCDBrightness(uint8_t) { return ZEL_OK; }

ResultCode zel_dis_input_string(char*, size_t) { return ZEL_OK; }

ResultCode zel_dis_icon_file_name(IconId id, char* path, size_t size) {
  if (id >= ZEL_ICON_COUNT || path == nullptr) return ZEL_FAILURE;
  return full_path(kIconFiles[id], path, size);
}

ResultCode zel_dis_background_file_name(BackgroundId id, char* path, size_t size) {
  if (id >= ZEL_BACKGROUND_COUNT || path == nullptr) return ZEL_FAILURE;
  return full_path(kBackgroundFiles[id], path, size);
}

// Answers -1 for no touch or a touch outside the page's areas. Edges count as inside, and where
// areas overlap the lowest id wins because the table is walked in id order. On page 1 a touch at
// (200, 60) misses module 0, which ends at x 120, and hits module 1. The beep sounds only on a
// hit.
int32_t zel_dis_get_touched_module(int32_t page) {
  int32_t x = 0;
  int32_t y = 0;
  if (zel_touch_get_touched_position(&x, &y) != 1) return -1;
  for (const TouchModule& module : state().handle) {
    if (module.page == page && module.x1 <= x && x <= module.x2 && module.y1 <= y &&
        y <= module.y2) {
      zel_config_beep();
      return module.module_id;
    }
  }
  return -1;
}

// Gives a copy, so changing it does not alter the table. An id out of range is logged and answered
// with module 0 and a result of 0, so the caller cannot tell from the result.
ResultCode zel_dis_get_module_handle(TouchModule* module, int32_t id) {
  if (module == nullptr) return ZEL_FAILURE;
  if (id < 0 || id >= ZEL_TOUCH_MODULE_COUNT) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "handle id is NOT in range: %d\n", id);
    id = 0;
  }
  *module = state().handle[id];
  return ZEL_OK;
}

// Replaces whatever the slot held, including its page, so a module belongs to one page at a time.
// The corners are stored unchecked: with x1 above x2 or y1 above y2 the area matches no touch.
ResultCode zel_dis_set_module(int32_t page, int32_t id, int32_t icon_size, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2) {
  if (id < 0 || id >= ZEL_TOUCH_MODULE_COUNT) return ZEL_FAILURE;
  TouchModule& module = state().handle[id];
  module.page = page;
  module.module_id = id;
  module.icon_size = icon_size;
  module.x1 = x1;
  module.y1 = y1;
  module.x2 = x2;
  module.y2 = y2;
  return ZEL_OK;
}
