// Receipt logos: the shipped PBM files loaded into the logo table by id, and
// printed.
#include "devices/logo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devices/printer.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

class Logos : public ZelTest {
 protected:
  void install_logos() {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/data")) {
      if (entry.path().extension() != ".pbm") continue;
      // The tests work on copies, so they can delete or overwrite a logo without touching the
      // shipped one. The copy throws if the target exists, so call this before writing a file of
      // the same name.
      std::filesystem::copy_file(entry.path(), data_path(entry.path().filename().string()));
    }
  }

  struct Logo {
    const uint8_t* image = nullptr;
    // The 99s show that an empty entry has its sizes set to 0 and not just left alone.
    uint32_t width = 99, height = 99;
  };

  static Logo logo(uint8_t id) {
    Logo entry;
    // An empty entry also answers 0; callers must look at the image pointer to tell whether there
    // is a logo.
    EXPECT_EQ(zel_logo_get_logo(id, &entry.image, &entry.width, &entry.height), 0) << int(id);
    return entry;
  }
};

TEST_F(Logos, ShippedFilesFillTheirIds) {
  install_logos();
  ASSERT_EQ(zel_logo_init(), 0);
  for (uint8_t id : {1, 2, 3, 7, 8, 9, 10, 12, 13}) {
    const Logo entry = logo(id);
    EXPECT_NE(entry.image, nullptr) << int(id);
    EXPECT_GT(entry.width, 0u) << int(id);
    EXPECT_LE(entry.width, 384u) << int(id);
    EXPECT_GT(entry.height, 0u) << int(id);
    // Printing takes the height in bands of 8 rows, so the division by 8 would lose any rows left
    // over.
    EXPECT_EQ(entry.height % 8, 0u) << int(id) << ": whole bands";
  }
  for (uint8_t id : {0, 4, 5, 6, 11}) {
    const Logo entry = logo(id);
    EXPECT_EQ(entry.image, nullptr) << int(id);
    EXPECT_EQ(entry.width, 0u);
    EXPECT_EQ(entry.height, 0u);
  }
  const uint8_t* image = nullptr;
  uint32_t width = 0, height = 0;
  // Ids 0 to 13 answer 0, filled or not; 14 is the first one past the table.
  EXPECT_EQ(zel_logo_get_logo(14, &image, &width, &height), 2);
}

TEST_F(Logos, UnreadableFileLeavesItsEntryEmpty) {
  install_logos();
  std::filesystem::remove(data_path("psp.pbm"));
  // P5 marks a greyscale picture, not the P4 bitmap used for logos, and no pixels follow the
  // header.
  write_data_file("kuvro.pbm", "P5\n8 8\n");
  ASSERT_EQ(zel_logo_init(), 0);
  EXPECT_EQ(logo(3).image, nullptr);
  EXPECT_EQ(logo(2).image, nullptr);
  EXPECT_EQ(logo(2).width, 0u);
  // A missing and a malformed file must not stop the others from loading.
  EXPECT_NE(logo(1).image, nullptr);
}

TEST_F(Logos, InitStartsFromAClearedTable) {
  install_logos();
  ASSERT_EQ(zel_logo_init(), 0);
  std::filesystem::remove(data_path("dorvel.pbm"));
  // The first call loaded this logo; without clearing, the second would leave the old image in
  // place.
  ASSERT_EQ(zel_logo_init(), 0);
  EXPECT_EQ(logo(7).image, nullptr);
}

TEST_F(Logos, LogoPrintsCentred) {
  // 16 dots by 8 rows: rows 0-3 white, rows 4-7 black.
  write_data_file("shaparak_small.pbm", std::string("P4\n16 8\n") + std::string(8, '\0') +
                                            std::string(8, '\xFF'));
  ASSERT_EQ(zel_logo_init(), 0);
  const Logo entry = logo(8);
  ASSERT_NE(entry.image, nullptr);
  ASSERT_EQ(entry.width, 16u);
  ASSERT_EQ(entry.height, 8u);
  ASSERT_EQ(zel_print_open(), 0);
  // The height goes in as bands: 8 rows / 8 = 1.
  ASSERT_EQ(zel_print_printBitmap(entry.image, 0, static_cast<uint16_t>(entry.width),
                                  static_cast<uint16_t>(entry.height / 8)),
            0);
  const auto jobs = sim_printer_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].rows.size(), 8u);
  // Margin (384 - 16) / 2 = 184: the logo takes columns 185 to 200.
  for (int x = 0; x < 384; ++x) {
    // Row 3 is the last white row and row 4 the first black one, so the pair checks the vertical
    // position as well as the margins.
    EXPECT_FALSE(jobs[0].dot(x, 3)) << x;
    EXPECT_EQ(jobs[0].dot(x, 4), x >= 185 && x <= 200) << x;
  }
}

TEST_F(Logos, ShippedLogosPrint) {
  install_logos();
  ASSERT_EQ(zel_logo_init(), 0);
  ASSERT_EQ(zel_print_open(), 0);
  for (uint8_t id : {1, 2, 3, 7, 8, 9, 10, 12, 13}) {
    const Logo entry = logo(id);
    ASSERT_EQ(zel_print_printBitmap(entry.image, 0, static_cast<uint16_t>(entry.width),
                                    static_cast<uint16_t>(entry.height / 8)),
              0);
    ASSERT_EQ(zel_print_feed(1), 0);
  }
  const std::string folder = picture_folder();
  // The picture is written only when a folder for it is set; the checks below run either way.
  if (!folder.empty()) {
    EXPECT_EQ(sim_control_execute("paper " + folder + "logos.png"), "ok");
  }
  const auto jobs = sim_printer_jobs();
  // The nine logos and the feeds between them add up to one job.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_GT(jobs[0].rows.size(), 500u);
}

}  // namespace
