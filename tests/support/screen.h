// Shared pieces of the device tests: DirectFB is started once for the whole
// test process (a global environment), the screen images and the font are
// copied into a test's data directory, and pictures of what a test drew can
// be kept for a person to look at: set ZEL_TEST_PICTURES to a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/zel_test.h"

// The display fixture: a fresh data directory holding the shipped screen
// images and "vazir.ttf", and a keypad with no pending keys. Its tests are
// skipped where DirectFB cannot run (the emulated run of a cross build, built
// with ZEL_TEST_WITHOUT_DISPLAY); anywhere else a display that does not start
// stops the test program.
class ScreenTest : public ZelTest {
 protected:
  void SetUp() override;
};

// ScreenTest with the widget toolkit started; its converter is opened once
// for the test process, as the terminal opens it once.
class WidgetScreenTest : public ScreenTest {
 protected:
  void SetUp() override;
};

// Copies data/*.jpg of the source tree and the screen font into `data_dir`.
void install_screen_files(const std::string& data_dir);
// The pixel the screen shows at (x, y) as 0xAARRGGBB (front buffer).
uint32_t screen_pixel(int x, int y);
// The RGB of 0xAARRGGBB.
struct Rgb {
  int r, g, b;
};
Rgb rgb_of(uint32_t pixel);
// The folder named by ZEL_TEST_PICTURES, ending in '/', or "" when unset.
std::string picture_folder();
// Keeps a pixmap (bands of 8 dot rows, one byte per column, bit 0 on top)
// as NAME.pbm and NAME.png in the picture folder, when one is set.
void keep_pixmap_picture(const std::string& name, const std::vector<uint8_t>& pixmap, int width,
                         int bands);
