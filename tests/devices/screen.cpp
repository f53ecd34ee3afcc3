/*
 * Gives the display tests one DirectFB display for the whole process, the files it draws with, and
 * helpers to read pixels back. A global environment fills a temporary home, points ZEL_HOME at it
 * and only then opens the display; ScreenTest copies the same files into the data folder of each
 * test.
 */
#include "screen.h"

#include <directfb.h>

#include <cstdlib>
#include <filesystem>

#include "devices/display.h"
#include "devices/keypad.h"

namespace {

constexpr const char* kScreenFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DirectFB lives once per process: it is created before the first test and
// released after the last.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/zel-display-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    const std::string data_dir = home_ + "/ISO/fs_data/";
    std::filesystem::create_directories(data_dir);
    install_screen_files(data_dir);
    setenv("ZEL_HOME", home_.c_str(), 1);
    ASSERT_EQ(zel_dis_init(), 0);
  }

  void TearDown() override {
    zel_dis_close();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

 private:
  std::string home_;
};

// Registered during static initialisation, before the tests run. Googletest takes ownership of the
// object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

void ScreenTest::SetUp() {
  ZelTest::SetUp();
  install_screen_files(data_dir_);
}

// data_dir must end with a slash, since file names are appended to it directly.
void install_screen_files(const std::string& data_dir) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/data")) {
    if (entry.path().extension() == ".jpg") {
      std::filesystem::copy_file(entry.path(), data_dir + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::filesystem::copy_file(kScreenFont, data_dir + "vazir.ttf",
                             std::filesystem::copy_options::overwrite_existing);
}

uint32_t screen_pixel(int x, int y) {
  IDirectFBSurface* primary = zel_dis_primary();
  void* data = nullptr;
  int pitch = 0;
  // A failure gives 0, which a caller cannot tell from a pixel whose value is 0.
  if (primary == nullptr || primary->Lock(primary, DSLF_READ, &data, &pitch) != DFB_OK) return 0;
  // The pitch counts bytes, so the row is found on a byte pointer before x counts 32-bit pixels.
  const uint32_t pixel = static_cast<const uint32_t*>(
      static_cast<const void*>(static_cast<const uint8_t*>(data) + y * pitch))[x];
  primary->Unlock(primary);
  return pixel;
}

Rgb rgb_of(uint32_t pixel) {
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

std::string picture_folder() {
  const char* folder = std::getenv("ZEL_TEST_PICTURES");
  // An empty variable counts as unset.
  if (folder == nullptr || folder[0] == '\0') return "";
  std::filesystem::create_directories(folder);
  std::string result(folder);
  if (result.back() != '/') result += '/';
  return result;
}
