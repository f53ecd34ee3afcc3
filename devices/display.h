// The display module: the terminal's 320 x 240 colour screen through
// DirectFB (main interface, primary surface, the two display fonts), status
// icons, full-screen backgrounds and images from the data directory, and the
// touch-module table that turns a touch into a module id. Main thread only.
#pragma once

#include <directfb.h>

#include <cstddef>
#include <cstdint>

#include "core/result.h"

// Status-bar icons 0 to 30, each a file of the data directory
// ("battery0.jpg" ... "dongle-down.jpg").
using IconId = uint32_t;
inline constexpr IconId ZEL_ICON_COUNT = 31;
inline constexpr int ZEL_ICON_WIDTH = 28;
// Full-screen backgrounds 0 to 17 ("welcome.jpg" ... "largeInBG.jpg").
using BackgroundId = uint32_t;
inline constexpr BackgroundId ZEL_BACKGROUND_COUNT = 18;
inline constexpr BackgroundId ZEL_BACKGROUND_SELECTED = 12;

inline constexpr uint8_t ZEL_DISPLAY_FONT_20 = 0;
inline constexpr uint8_t ZEL_DISPLAY_FONT_8 = 1;

// A fixed screen rectangle of one page that answers its module id when
// touched; corners inclusive.
inline constexpr int ZEL_TOUCH_MODULE_COUNT = 30;
inline constexpr size_t ZEL_TOUCH_LABEL_SIZE = 256;
struct TouchModule {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int32_t icon_size;
  int32_t page;
  int32_t module_id;
  char label[ZEL_TOUCH_LABEL_SIZE];
};

// Scroll-view images of zel_dis_get_image, 3 bytes (RGB) per pixel.
inline constexpr uint8_t ZEL_IMAGE_HINT_BOX = 0;   // 275 x 29
inline constexpr uint8_t ZEL_IMAGE_ICON_1 = 1;     // 12 x 12
inline constexpr uint8_t ZEL_IMAGE_ICON_2 = 2;     // 12 x 12
struct ImageRequest {
  uint32_t width;    // out
  uint32_t height;   // out
  uint32_t size;     // bytes of buffer
  uint8_t* buffer;
};

// DirectFB start-up, the display fonts, the touch modules and the keypad.
// DirectFB lives once per process: a second call while open changes nothing.
// 0, or 2 when DirectFB or its primary surface cannot be had.
ResultCode zel_dis_init();
ResultCode zel_dis_open();    // no action
// Releases the keypad, fonts, primary surface and main interface.
ResultCode zel_dis_close();
// The DirectFB objects the widget toolkit and the keypad draw and read
// with; null while the display is closed.
IDirectFB* zel_dis_dfb();
IDirectFBSurface* zel_dis_primary();

ResultCode zel_dis_clear();                // transparent black
// Clear, text colour black, transparent colour white.
ResultCode zel_dis_initial_background();
// The drawing colour: the 3-byte RGB colour with alpha 255, black for null.
ResultCode zel_dis_Set_Text_Color(const uint8_t* colour);
// The transparent colour: the 3-byte colour, white for null.
ResultCode zel_dis_set_transparent_color(const uint8_t* colour);
void zel_dis_get_transparent_color(uint8_t colour[3]);
// Font 0 (height 20) or 1 (height 8) on the primary surface; 2 for others.
ResultCode zel_dis_set_font(uint8_t font);
int32_t zel_dis_font_get_height(uint8_t font);   // 0 for other fonts
// Pixel width of the whole UTF-8 text in display font 0 or 1; 0 otherwise.
int32_t zel_dis_font_get_width(const char* text, uint8_t font);
// Flips the primary surface to the screen, waiting for the display refresh.
ResultCode zel_dis_updateALL();

// Draws the icon file at (x, y); ids from 31 draw nothing (answer 2).
ResultCode zel_dis_show_icon(int32_t x, int32_t y, IconId id);
int32_t zel_dis_icon_width(IconId id);   // 28 for every icon
// Clears to opaque black, colour black, then the background centred; an id
// above 17 answers 2 and leaves the cleared screen.
ResultCode zel_dis_SelectBackGround(BackgroundId id);
// Draws an image file of the data directory (PNG or JPEG) centred
// horizontally with its top at y; x, width and height are not used.
ResultCode zel_dis_show_png_img(const char* name, int32_t x, int32_t y, int32_t width,
                                int32_t height);
// The selection bar centred horizontally and vertically on y.
ResultCode zel_dis_show_selected_menu(int32_t unused1, int32_t unused2, int32_t y,
                                      int32_t unused4, int32_t unused5, int32_t unused6);
// The selection bar stretched to `height` rows, centred horizontally and
// vertically on y: it marks a row drawn on more than one line.
ResultCode zel_dis_show_selected_band(int32_t y, int32_t height);
// Copies the image of the kind when the buffer holds it; else 2.
ResultCode zel_dis_get_image(uint8_t kind, ImageRequest* request);
// Hands the 56 x 43 group e-voucher button to zel_dis_show_rgb_img.
ResultCode zel_dis_show_GroupVoucher_Button(int32_t x, int32_t y);

// Nothing on this terminal.
ResultCode zel_dis_showText(const char* text, int32_t x, int32_t y);
ResultCode zel_dis_show_rgb_img(const uint8_t* rgb, int32_t x, int32_t y, int32_t width,
                                int32_t height);
ResultCode zel_dis_showBitmap(const uint8_t* pixmap, int32_t x, int32_t y, int32_t width,
                              int32_t height);
ResultCode zel_dis_showBitmap_ex(const uint8_t* pixmap, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint8_t mode);
ResultCode zel_dis_initial_icon();
ResultCode zel_dis_setLCDBrightness(uint8_t level);
ResultCode zel_dis_input_string(char* text, size_t size);

// Full paths (data directory and file name) into `size` bytes; 2 for an
// unknown id or a path that does not fit.
ResultCode zel_dis_icon_file_name(IconId id, char* path, size_t size);
ResultCode zel_dis_background_file_name(BackgroundId id, char* path, size_t size);

// The module id under a new touch on the page, -1 for none; a hit beeps.
int32_t zel_dis_get_touched_module(int32_t page);
// Copies the record of ids 0 to 29; other ids log and copy record 0.
ResultCode zel_dis_get_module_handle(TouchModule* module, int32_t id);
// Fills the record of the module id (0 to 29; 2 for others).
ResultCode zel_dis_set_module(int32_t page, int32_t id, int32_t icon_size, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2);
