/*
 * Draws through the display layer and checks the pixels that reach the simulated 320 x 240 screen.
 * Drawing goes to the DirectFB primary surface, and a test has to call zel_dis_updateALL before it
 * reads pixels back. Pictures are JPEG files in the test's data folder, which some tests delete or
 * replace, so picture colours are compared with a tolerance and plain fills exactly. Calls answer
 * 0 for success and 2 for an unknown id, a missing icon or a buffer that is too small.
 */
#include <directfb.h>
#include <fribidi.h>
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/debug.h"
#include "devices/display.h"
#include "platform/display.h"
#include "platform/sim.h"
#include "support/screen.h"

namespace {

using Display = ScreenTest;

// Shapes and orders a logical UTF-8 line for DirectFB, which draws neither
// joining nor bidi, as the widget toolkit does.
std::string visual(const std::string& logical) {
  // A UTF-8 text has at most as many characters as bytes, so the byte count is room enough.
  std::vector<FriBidiChar> in(logical.size() + 1);
  const FriBidiStrIndex length = fribidi_charset_to_unicode(
      FRIBIDI_CHAR_SET_UTF8, logical.c_str(), static_cast<FriBidiStrIndex>(logical.size()),
      in.data());
  std::vector<FriBidiChar> out(static_cast<size_t>(length) + 1);
  // The base direction is right to left, so the first word of a mixed line ends up at the right.
  FriBidiParType direction = FRIBIDI_PAR_RTL;
  fribidi_log2vis(in.data(), length, &direction, out.data(), nullptr, nullptr, nullptr);
  std::vector<FriBidiChar> kept;
  for (FriBidiStrIndex i = 0; i < length; ++i) {
    // FriBidi joins lam and alef into one glyph and fills the freed place with U+FEFF. The filler
    // is removed so that it is neither measured nor drawn as a character of its own.
    if (out[i] != 0xFEFF) kept.push_back(out[i]);
  }
  // Four bytes is the longest UTF-8 sequence, and one more byte leaves room for the terminator.
  // The string is then cut to the bytes really written.
  std::string utf8(kept.size() * 4 + 1, '\0');
  const FriBidiStrIndex bytes = fribidi_unicode_to_charset(
      FRIBIDI_CHAR_SET_UTF8, kept.data(), static_cast<FriBidiStrIndex>(kept.size()), utf8.data());
  utf8.resize(static_cast<size_t>(bytes));
  return utf8;
}

// The three channels add up to at most 765, so an even grey counts as dark up to 66 per channel.
// Alpha plays no part.
bool dark(uint32_t pixel) {
  const Rgb c = rgb_of(pixel);
  return c.r + c.g + c.b < 200;
}

// Each channel is compared on its own. The tolerance takes up JPEG loss; callers raise it for
// small icons and thin frames.
bool near(Rgb c, int r, int g, int b, int tolerance = 24) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
         std::abs(c.b - b) <= tolerance;
}

// The right and lower bounds are excluded, so adjoining areas share no pixel.
int dark_pixels(int x1, int y1, int x2, int y2) {
  int count = 0;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) count += dark(screen_pixel(x, y)) ? 1 : 0;
  }
  return count;
}

// Returns packed RGB rows, three bytes a pixel, or an empty vector when the file cannot be read;
// width and height are then left as they were.
std::vector<uint8_t> read_png(const std::string& path, png_uint_32* width, png_uint_32* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  // Has to be set between the two read calls: the first fills in the file's own format, and both
  // the buffer size and the decoding follow this field.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

TEST_F(Display, StartsAtTheTerminalsScreenSizeWithBothFonts) {
  IDirectFBSurface* primary = zel_dis_primary();
  ASSERT_NE(primary, nullptr);
  int width = 0;
  int height = 0;
  primary->GetSize(primary, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_GE(zel_dis_font_get_height(0), 20);
  EXPECT_GE(zel_dis_font_get_height(1), 8);
  EXPECT_LT(zel_dis_font_get_height(1), zel_dis_font_get_height(0));
  // Only fonts 0 and 1 exist. An unknown font has height 0 and, in the next test, width 0, while
  // selecting it answers 2.
  EXPECT_EQ(zel_dis_font_get_height(2), 0);
  EXPECT_EQ(zel_dis_init(), 0);   // a second start-up keeps the one DirectFB
  EXPECT_EQ(zel_dis_primary(), primary);
}

TEST_F(Display, MeasuresTextInEitherFont) {
  EXPECT_EQ(zel_dis_font_get_width("", 0), 0);
  const int32_t one = zel_dis_font_get_width("0", 0);
  EXPECT_GT(one, 0);
  // Widths add up exactly for equal digits, so no spacing is put between them.
  EXPECT_EQ(zel_dis_font_get_width("00000", 0), 5 * one);
  EXPECT_LT(zel_dis_font_get_width("00000", 1), 5 * one);
  EXPECT_GT(zel_dis_font_get_width(visual("سلام").c_str(), 0), 0);
  EXPECT_EQ(zel_dis_font_get_width("0", 7), 0);
  EXPECT_EQ(zel_dis_set_font(7), 2);
  EXPECT_EQ(zel_dis_set_font(1), 0);
  EXPECT_EQ(zel_dis_set_font(0), 0);
}

// The whole screen of a message: background, status icons and a Persian
// text, flipped, then read back as the screenshot a person would take.
TEST_F(Display, ShowsAPersianMessageOverBackgroundAndIcons) {
  ASSERT_EQ(zel_dis_SelectBackGround(6), 0);   // "msgBack.jpg"
  ASSERT_EQ(zel_dis_show_icon(4, 2, 3), 0);     // "battery3.jpg"
  ASSERT_EQ(zel_dis_show_icon(32, 2, 11), 0);   // "speaker.jpg"
  const std::string text = visual("پرداخت موفق");
  IDirectFBSurface* primary = zel_dis_primary();
  ASSERT_EQ(zel_dis_set_font(0), 0);
  ASSERT_EQ(zel_dis_Set_Text_Color(nullptr), 0);
  // The length -1 draws up to the terminator. The point is the middle of the text's top edge, so
  // the text spreads evenly around x 160 and downwards from y 100.
  ASSERT_EQ(primary->DrawString(primary, text.c_str(), -1, 160, 100, DSTF_TOPCENTER), DFB_OK);
  ASSERT_EQ(zel_dis_updateALL(), 0);

  // The background: its light title band, its white content area.
  EXPECT_TRUE(near(rgb_of(screen_pixel(200, 16)), 232, 238, 247));
  EXPECT_TRUE(near(rgb_of(screen_pixel(30, 60)), 255, 255, 255));
  EXPECT_TRUE(near(rgb_of(screen_pixel(30, 180)), 255, 255, 255));
  // The battery's bars are green, the speaker is black on white.
  EXPECT_TRUE(near(rgb_of(screen_pixel(4 + 7, 2 + 13)), 40, 160, 70, 40));
  EXPECT_TRUE(dark(screen_pixel(32 + 6, 2 + 13)));
  EXPECT_TRUE(near(rgb_of(screen_pixel(32 + 1, 2 + 1)), 255, 255, 255, 30));
  // The text lies where it was drawn, and only there.
  const int32_t width = zel_dis_font_get_width(text.c_str(), 0);
  const int32_t height = zel_dis_font_get_height(0);
  EXPECT_GT(width, 60);
  // The box is the measured width around x 160. Asking for more than 60 dark pixels tells real
  // glyphs from a few stray dots, while the strips above and below must have none.
  EXPECT_GT(dark_pixels(160 - width / 2, 100, 160 + width / 2 + 1, 100 + height), 60);
  EXPECT_EQ(dark_pixels(20, 50, 300, 95), 0);
  EXPECT_EQ(dark_pixels(20, 100 + height + 2, 300, 195), 0);

  const std::string path = home_ + "/screen.png";
  ASSERT_EQ(sim_screenshot(path), "");
  png_uint_32 png_width = 0;
  png_uint_32 png_height = 0;
  const std::vector<uint8_t> png = read_png(path, &png_width, &png_height);
  ASSERT_EQ(png_width, 320u);
  ASSERT_EQ(png_height, 240u);
  // The sample takes two corners, the battery, the text area and the title band. A pixel's bytes
  // start at (y * 320 + x) * 3, so (11, 15) is at 14433.
  for (const auto& [x, y] : {std::pair{0, 0}, {11, 15}, {160, 110}, {319, 239}, {200, 16}}) {
    const Rgb c = rgb_of(screen_pixel(x, y));
    const size_t at = (static_cast<size_t>(y) * 320 + x) * 3;
    EXPECT_EQ((std::vector<int>{png[at], png[at + 1], png[at + 2]}),
              (std::vector<int>{c.r, c.g, c.b}))
        << x << "," << y;
  }
  // Keeps a copy to look at when a folder is configured. The name is appended directly, so the
  // folder has to end in a separator.
  if (const std::string folder = picture_folder(); !folder.empty()) {
    EXPECT_EQ(sim_screenshot(folder + "persian-message.png"), "");
  }
}

TEST_F(Display, ScreenshotCommandWritesThePng) {
  ASSERT_EQ(zel_dis_SelectBackGround(0), 0);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  const std::string path = home_ + "/shot.png";
  EXPECT_EQ(sim_control_execute("screenshot " + path), "ok");
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  EXPECT_EQ(read_png(path, &width, &height).size(), 320u * 240u * 3u);
  EXPECT_EQ(sim_control_execute("screenshot"), "error usage: screenshot <file.png>");
  // rfind with position 0 tests for a prefix, so the rest of the message may vary.
  EXPECT_EQ(sim_control_execute("screenshot /nonexistent/dir/x.png").rfind("error cannot write", 0),
            0u);
}

TEST_F(Display, BackgroundOneIsTheWelcomeScreenLikeZero) {
  ASSERT_EQ(zel_dis_SelectBackGround(0), 0);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  std::vector<uint32_t> first;
  // Samples a slanting line of 35 points, from (40, 0) to (278, 238), instead of the whole screen.
  for (int y = 0; y < 240; y += 7) first.push_back(screen_pixel(y + 40, y));
  ASSERT_EQ(zel_dis_SelectBackGround(1), 0);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  std::vector<uint32_t> second;
  for (int y = 0; y < 240; y += 7) second.push_back(screen_pixel(y + 40, y));
  EXPECT_EQ(first, second);
  // Without this, two black screens would also pass as equal.
  EXPECT_FALSE(dark(first[5]));
}

TEST_F(Display, UnknownBackgroundAnswersTwoOverOpaqueBlack) {
  // Puts a picture on the screen first, so that the black found below must come from the failed
  // call. Id 17 is the last known one.
  ASSERT_EQ(zel_dis_SelectBackGround(2), 0);
  EXPECT_EQ(zel_dis_SelectBackGround(18), 2);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}}) {
    EXPECT_EQ(screen_pixel(x, y), 0xFF000000u);
  }
}

// The two calls differ when the file is gone: the background still answers 0 and leaves black, the
// icon answers 2.
TEST_F(Display, MissingImageFilesDrawNothing) {
  std::filesystem::remove(data_path("welcome.jpg"));
  std::filesystem::remove(data_path("battery0.jpg"));
  EXPECT_EQ(zel_dis_SelectBackGround(0), 0);
  EXPECT_EQ(zel_dis_show_icon(10, 10, 0), 2);
  EXPECT_EQ(zel_dis_show_icon(10, 10, 31), 2);   // past the icon table
  ASSERT_EQ(zel_dis_updateALL(), 0);
  EXPECT_EQ(screen_pixel(160, 120), 0xFF000000u);
  EXPECT_EQ(screen_pixel(20, 20), 0xFF000000u);
}

// Pictures are decoded once, but a file replaced (by an update) is drawn as
// it is now, even at the same size.
TEST_F(Display, AReplacedPictureIsDrawnAsItIsNow) {
  // Returns the whole screen as pixels. The result code is not checked here, since the last use
  // draws a background whose file is gone.
  const auto background = [](BackgroundId id) {
    zel_dis_SelectBackGround(id);
    zel_dis_updateALL();
    return screen_rows(0, 240);
  };
  const std::vector<uint32_t> welcome = background(0);
  const std::vector<uint32_t> base = background(2);
  // The replacement below can only be seen if the two pictures differ.
  ASSERT_NE(welcome, base);
  EXPECT_EQ(background(0), welcome) << "drawn again from the decoded picture";
  std::filesystem::copy_file(data_path("basepage.jpg"), data_path("welcome.jpg"),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(background(0), base);
  std::filesystem::remove(data_path("welcome.jpg"));
  EXPECT_EQ(background(0), std::vector<uint32_t>(320 * 240, 0xFF000000u)) << "gone: nothing";
}

TEST_F(Display, ImagesAreCentredHorizontally) {
  // "warning.jpg" is 192 x 100: its orange frame starts at x 64, its top at y.
  ASSERT_EQ(zel_dis_SelectBackGround(99), 2);
  // The 213 passed for x has no effect: (320 - 192) / 2 = 64 is the left edge and 255 the last
  // column. The rows run from 138 to 237, so the points tested lie just inside or just outside the
  // frame.
  ASSERT_EQ(zel_dis_show_png_img("warning.jpg", 213, 138, 192, 174), 0);
  EXPECT_EQ(zel_dis_show_png_img("../warning.jpg", 0, 0, 0, 0), 2);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  EXPECT_TRUE(near(rgb_of(screen_pixel(65, 139)), 245, 130, 32, 40));
  EXPECT_TRUE(near(rgb_of(screen_pixel(254, 236)), 245, 130, 32, 40));
  EXPECT_EQ(screen_pixel(62, 140), 0xFF000000u);
  EXPECT_EQ(screen_pixel(100, 136), 0xFF000000u);
}

TEST_F(Display, SelectionBarIsCentredOnTheRow) {
  // "selected.jpg" is 300 x 40 with a blue frame: rows 75 to 114 for y 95.
  ASSERT_EQ(zel_dis_SelectBackGround(99), 2);
  ASSERT_EQ(zel_dis_show_selected_menu(0, 0, 95, 0, 0, 0), 0);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  EXPECT_TRUE(near(rgb_of(screen_pixel(160, 75)), 40, 90, 170, 40));
  EXPECT_TRUE(near(rgb_of(screen_pixel(160, 114)), 40, 90, 170, 40));
  // (320 - 300) / 2 = 10 is the bar's first column, so x 8 further down is still background.
  EXPECT_TRUE(near(rgb_of(screen_pixel(10, 95)), 40, 90, 170, 40));
  EXPECT_TRUE(near(rgb_of(screen_pixel(160, 95)), 205, 222, 248));
  EXPECT_EQ(screen_pixel(160, 73), 0xFF000000u);
  EXPECT_EQ(screen_pixel(160, 116), 0xFF000000u);
  EXPECT_EQ(screen_pixel(8, 95), 0xFF000000u);
}

TEST_F(Display, ColoursAndClear) {
  IDirectFBSurface* primary = zel_dis_primary();
  const uint8_t red[3] = {200, 10, 20};
  ASSERT_EQ(zel_dis_Set_Text_Color(red), 0);
  // The text colour is also the surface's drawing colour, so a filled rectangle shows it without
  // any glyph edges. 200, 10, 20 is C8 0A 14.
  primary->FillRectangle(primary, 0, 0, 10, 10);
  ASSERT_EQ(zel_dis_Set_Text_Color(nullptr), 0);
  primary->FillRectangle(primary, 10, 0, 10, 10);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  EXPECT_EQ(screen_pixel(5, 5), 0xFFC80A14u);
  EXPECT_EQ(screen_pixel(15, 5), 0xFF000000u);
  ASSERT_EQ(zel_dis_clear(), 0);
  ASSERT_EQ(zel_dis_updateALL(), 0);
  // Clearing leaves alpha 0 as well, unlike the opaque black of a failed background.
  EXPECT_EQ(screen_pixel(5, 5), 0x00000000u);

  uint8_t colour[3] = {};
  const uint8_t grey[3] = {1, 2, 3};
  zel_dis_set_transparent_color(grey);
  zel_dis_get_transparent_color(colour);
  EXPECT_EQ(std::vector<int>(colour, colour + 3), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(zel_dis_initial_background(), 0);
  zel_dis_get_transparent_color(colour);
  EXPECT_EQ(std::vector<int>(colour, colour + 3), (std::vector<int>{255, 255, 255}));
}

TEST_F(Display, ScrollViewImagesNeedABufferOfTheirSize) {
  // Sends the log to a file, where the refusal's message is read back.
  zel_debug_set_output(ZEL_LOG_FILE);
  std::vector<uint8_t> buffer(275 * 29 * 3, 0xAA);
  // One byte less than the 275 * 29 * 3 = 23925 the picture needs. The refusal must leave the
  // buffer as it was; with the exact size the call succeeds and fills in width and height.
  ImageRequest request{0, 0, static_cast<uint32_t>(buffer.size() - 1), buffer.data()};
  EXPECT_EQ(zel_dis_get_image(0, &request), 2);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_NE(read_data_file("debug.log").find("The buffer is too small for getting 0 image."),
            std::string::npos);
  request.size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(zel_dis_get_image(0, &request), 0);
  EXPECT_EQ(request.width, 275u);
  EXPECT_EQ(request.height, 29u);
  request = {0, 0, 12 * 12 * 3, buffer.data()};
  EXPECT_EQ(zel_dis_get_image(2, &request), 0);
  EXPECT_EQ(request.width, 12u);
  EXPECT_EQ(request.height, 12u);
  EXPECT_EQ(zel_dis_get_image(3, &request), 2);
}

// Known ids give the data folder followed by the name. The highest known ids are 30 for icons and
// 17 for backgrounds, and the next one up is refused.
TEST_F(Display, FileNamesOfIconsAndBackgrounds) {
  struct Case {
    bool icon;
    uint32_t id;
    const char* name;   // null: unknown id
  };
  const Case cases[] = {
      {true, 0, "battery0.jpg"},     {true, 20, "none.jpg"},     {true, 30, "dongle-down.jpg"},
      {true, 31, nullptr},           {false, 0, "welcome.jpg"},  {false, 1, "welcome.jpg"},
      {false, 8, "pinBack.jpg"},     {false, 12, "selected.jpg"}, {false, 17, "largeInBG.jpg"},
      {false, 18, nullptr},
  };
  for (const Case& c : cases) {
    char path[256] = "untouched";
    const ResultCode result = c.icon ? zel_dis_icon_file_name(c.id, path, sizeof path)
                                     : zel_dis_background_file_name(c.id, path, sizeof path);
    if (c.name == nullptr) {
      EXPECT_EQ(result, 2) << c.id;
    } else {
      EXPECT_EQ(result, 0) << c.id;
      EXPECT_EQ(path, data_dir_ + c.name);
    }
  }
  // Eight bytes cannot hold the path. The call answers 2 and leaves an empty string, not a cut-off
  // name.
  char small[8];
  EXPECT_EQ(zel_dis_icon_file_name(0, small, sizeof small), 2);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(zel_dis_icon_width(0), 28);
  EXPECT_EQ(zel_dis_icon_width(30), 28);
}

}  // namespace
