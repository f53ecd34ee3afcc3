/*
 * Gives tests a real display to draw on and ways to look at the result. One environment object
 * starts the display for the whole process in a temporary home folder, and each screen test then
 * copies the pictures and the font into its own data folder. Pixels are read back from the primary
 * surface, and printed pixmaps can be kept as picture files for a person to look at. Where the
 * build has no display, the environment does nothing and the screen tests skip themselves.
 */
#include "support/screen.h"

#include <directfb.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devices/display.h"
#include "devices/keypad.h"
#include "ui/widget.h"

namespace {

// Set for the emulated run of a cross build, where DirectFB cannot start.
#ifdef ZEL_TEST_WITHOUT_DISPLAY
constexpr bool kWithoutDisplay = true;
#else
constexpr bool kWithoutDisplay = false;
#endif

bool display_left_out() { return kWithoutDisplay; }

constexpr const char* kScreenFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DirectFB lives once per process: it is created before the first test and
// released after the last.
class DisplayEnvironment : public ::testing::Environment {
 public:
  // The order matters: the folder and its files must exist and ZEL_HOME must point there before
  // the display starts. mkdtemp writes the final name into `pattern`, which is why that is an
  // array.
  void SetUp() override {
    if (display_left_out()) return;
    char pattern[] = "/tmp/zel-display-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    const std::string data_dir = home_ + "/ISO/fs_data/";
    std::filesystem::create_directories(data_dir);
    install_screen_files(data_dir);
    setenv("ZEL_HOME", home_.c_str(), 1);
    // Without a display every test here would only be skipped: stop instead.
    if (zel_dis_init() != 0) {
      fprintf(stderr, "the display does not start: no test can run\n");
      std::exit(1);
    }
  }

  // The display is closed before its folder goes; an error while removing the folder is ignored.
  void TearDown() override {
    if (display_left_out()) return;
    zel_dis_close();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

 private:
  std::string home_;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

void ScreenTest::SetUp() {
  if (display_left_out()) GTEST_SKIP() << "no display under emulation";
  ZelTest::SetUp();
  install_screen_files(data_dir_);
}

// A skip in ScreenTest::SetUp returns only from that function, so it must be asked for here before
// the widgets are touched.
void WidgetScreenTest::SetUp() {
  ScreenTest::SetUp();
  if (IsSkipped()) return;
  // A static local is initialised once, so the widgets start with the first such test and stay up
  // for the rest of the process.
  static const ResultCode initialised = zel_widget_initialize();
  (void)initialised;
}

// `data_dir` must end in a slash, as file names are appended directly. The system font takes the
// name vazir.ttf. A missing source file throws, which fails the test.
void install_screen_files(const std::string& data_dir) {
  const std::string shipped = std::string(ZEL_SOURCE_DIR) + "/data";
  for (const auto& entry : std::filesystem::directory_iterator(shipped)) {
    if (entry.path().extension() == ".jpg") {
      std::filesystem::copy_file(entry.path(), data_dir + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::filesystem::copy_file(kScreenFont, data_dir + "vazir.ttf",
                             std::filesystem::copy_options::overwrite_existing);
}

// Expects four bytes a pixel. Rows are `pitch` bytes apart, which may be more than width * 4. A
// result of 0 can mean black or that the surface could not be locked.
uint32_t screen_pixel(int x, int y) {
  IDirectFBSurface* primary = zel_dis_primary();
  void* data = nullptr;
  int pitch = 0;
  if (primary == nullptr || primary->Lock(primary, DSLF_READ, &data, &pitch) != DFB_OK) return 0;
  uint32_t pixel = 0;
  std::memcpy(&pixel, static_cast<const uint8_t*>(data) + y * pitch + x * 4, sizeof pixel);
  primary->Unlock(primary);
  return pixel;
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives 255, 128,
// 0.
Rgb rgb_of(uint32_t pixel) {
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

// Empty when ZEL_TEST_PICTURES is unset or blank, which turns picture keeping off; otherwise the
// folder is made and the path ends in a slash.
std::string picture_folder() {
  const char* folder = std::getenv("ZEL_TEST_PICTURES");
  if (folder == nullptr || folder[0] == '\0') return "";
  std::filesystem::create_directories(folder);
  std::string result(folder);
  if (result.back() != '/') result += '/';
  return result;
}

// Each pixmap byte is a column of eight dots, lowest bit on top, and a band is `width` such bytes.
// With width 16, dot (3, 10) is bit 2 of byte 1 * 16 + 3 = 19. `pixmap` must hold width * bands
// bytes.
void keep_pixmap_picture(const std::string& name, const std::vector<uint8_t>& pixmap, int width,
                         int bands) {
  const std::string folder = picture_folder();
  if (folder.empty()) return;
  const int height = bands * 8;
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 255);
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  const int row_bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string row(static_cast<size_t>(row_bytes), '\0');
    for (int x = 0; x < width; ++x) {
      const uint8_t column = pixmap[static_cast<size_t>(y / 8) * width + x];
      if ((column >> (y % 8)) & 1) {
        grey[static_cast<size_t>(y) * width + x] = 0;
        // PBM packs dots sideways with the leftmost in the highest bit and 1 for black, whereas
        // the grey picture uses 0 for black.
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
    pbm += row;
  }
  std::ofstream(folder + name + ".pbm", std::ios::binary) << pbm;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  png_image_write_to_file(&image, (folder + name + ".png").c_str(), 0, grey.data(), 0, nullptr);
}
