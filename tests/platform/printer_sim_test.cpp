// The simulated printer: dot rows into jobs, the settable states, and the
// pictures of the "paper" command.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

using PrinterSim = ZelTest;

// Packs a row the way the head takes it, eight dots to a byte with the leftmost dot in the high
// bit. For x = 10 that is byte 1 with 0x80 >> 2 = 0x20, for x = 383 byte 47 with 0x01. x is not
// checked, so it must stay from 0 to PRINTER_ROW_BYTES * 8 - 1.
std::vector<uint8_t> row_with_dot(int x) {
  std::vector<uint8_t> row(PRINTER_ROW_BYTES, 0);
  row[static_cast<size_t>(x / 8)] = static_cast<uint8_t>(0x80 >> (x % 8));
  return row;
}

// One byte a pixel, row after row without padding, so the pixel at x, y is pixels[y * width + x].
struct Grey {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// A file that cannot be read gives a Grey of size 0 by 0, which the callers' size checks turn into
// a failure before they index the pixels.
Grey read_png(const std::string& path) {
  Grey grey;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return grey;
  image.format = PNG_FORMAT_GRAY;
  grey.width = image.width;
  grey.height = image.height;
  grey.pixels.resize(PNG_IMAGE_SIZE(image));
  // The size is already filled in here, so a failed decode returns a fresh Grey and not a picture
  // with a plausible size and blank pixels.
  if (png_image_finish_read(&image, nullptr, grey.pixels.data(), 0, nullptr) == 0) return Grey{};
  return grey;
}

TEST_F(PrinterSim, RowsWrittenMakeAJobInAnyPieces) {
  const int fd = printer_open("/dev/printer0", 1);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> first = row_with_dot(0);
  const std::vector<uint8_t> second = row_with_dot(383);
  // The first row arrives as 20 + 28 = 48 bytes. The simulator must hold the partial row until it
  // is whole, and must not start a new row or job at a write boundary.
  EXPECT_EQ(printer_write(fd, first.data(), 20), 20);
  EXPECT_EQ(printer_write(fd, first.data() + 20, 28), 28);
  EXPECT_EQ(printer_write(fd, second.data(), 48), 48);
  const auto jobs = sim_printer_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].rows.size(), 2u);
  EXPECT_TRUE(jobs[0].dot(0, 0));
  EXPECT_FALSE(jobs[0].dot(1, 0));
  EXPECT_TRUE(jobs[0].dot(383, 1));
  EXPECT_FALSE(jobs[0].dot(384, 1));
  printer_close(fd);
}

// Three jobs come out of four rows: one closed by the explicit end, one closed by the pause, and a
// last one whose two rows follow each other at once.
TEST_F(PrinterSim, JobEndsWhenEndedOrAfterAPause) {
  const int fd = printer_open("/dev/printer0", 1);
  const std::vector<uint8_t> row = row_with_dot(10);
  printer_write(fd, row.data(), 48);
  sim_printer_end_job();
  printer_write(fd, row.data(), 48);
  sim_printer_set_job_gap_ms(50);
  // 120 ms is well over the 50 ms gap, so a late wake-up does no harm; the sleep can run longer
  // but not shorter.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  printer_write(fd, row.data(), 48);
  printer_write(fd, row.data(), 48);
  const auto jobs = sim_printer_jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].rows.size(), 2u);
  printer_close(fd);
}

TEST_F(PrinterSim, StatesRefuseWritesAndResetClearsItsFlag) {
  const int fd = printer_open("/dev/printer0", 1);
  const std::vector<uint8_t> row = row_with_dot(5);
  const struct {
    const char* command;
    int status;
  } cases[] = {
      {"printer overheat", PRINTER_STATUS_OVERHEAT},
      {"printer paper-out", PRINTER_STATUS_PAPER_OUT},
      {"printer silent", -1},
      {"printer needs-reset", PRINTER_STATUS_NEEDS_RESET},
      {"printer 260", 260},
  };
  // Each command replaces the state before it, with no reset in between. The order matters at the
  // end: 260 must come last, because the first reset below starts from it.
  for (const auto& c : cases) {
    EXPECT_EQ(sim_control_execute(c.command), "ok");
    EXPECT_EQ(printer_get_status(fd), c.status) << c.command;
    EXPECT_EQ(printer_write(fd, row.data(), 48), -1) << c.command;
    EXPECT_EQ(errno, EIO);
  }
  // A reset takes away the reset flag alone, so the paper-out part of 260 stays. After plain
  // needs-reset nothing is left and the printer is ready.
  printer_reset(fd);
  EXPECT_EQ(printer_get_status(fd), PRINTER_STATUS_PAPER_OUT) << "260 is a reset flag and paper-out";
  EXPECT_EQ(sim_control_execute("printer needs-reset"), "ok");
  printer_reset(fd);
  EXPECT_EQ(printer_get_status(fd), PRINTER_STATUS_READY);
  EXPECT_EQ(sim_printer_reset_count(), 2);
  EXPECT_EQ(printer_write(fd, row.data(), 48), 48);
  // rfind with position 0 is a prefix test, so the rest of the usage text may change freely.
  EXPECT_EQ(sim_control_execute("printer jammed").rfind("error usage", 0), 0u);
  printer_close(fd);
  EXPECT_EQ(printer_get_status(fd), -1) << "closed";
}

// With paper for two rows a write of three is cut short at 2 * 48 = 96 bytes and is no error; the
// next write fails with -1 and adds no row to the job.
TEST_F(PrinterSim, PaperRunsOutPartWayThroughAWrite) {
  const int fd = printer_open("/dev/printer0", 1);
  sim_printer_set_paper_rows(2);
  const std::vector<uint8_t> rows(48 * 3, 0xFF);
  EXPECT_EQ(printer_write(fd, rows.data(), 48 * 3), 96);
  EXPECT_EQ(printer_get_status(fd), PRINTER_STATUS_PAPER_OUT);
  EXPECT_EQ(printer_write(fd, rows.data(), 48), -1);
  EXPECT_EQ(sim_printer_jobs().at(0).rows.size(), 2u);
  printer_close(fd);
}

TEST_F(PrinterSim, PaperCommandDrawsTheLastJobOrAllOfThem) {
  const int fd = printer_open("/dev/printer0", 1);
  EXPECT_EQ(sim_control_execute("paper " + home_ + "/none.png"), "error nothing printed");
  const std::vector<uint8_t> left = row_with_dot(0);
  const std::vector<uint8_t> right = row_with_dot(383);
  // Three rows against two, and opposite edges, let the height and the dot column tell which job
  // was drawn.
  for (int i = 0; i < 3; ++i) printer_write(fd, left.data(), 48);
  sim_printer_end_job();
  for (int i = 0; i < 2; ++i) printer_write(fd, right.data(), 48);

  const std::string last = home_ + "/last.png";
  ASSERT_EQ(sim_control_execute("paper " + last), "ok");
  Grey picture = read_png(last);
  ASSERT_EQ(picture.width, 384u);
  ASSERT_EQ(picture.height, 2u);
  // A printed dot is black, 0, and bare paper is white, 255.
  EXPECT_EQ(picture.pixels[383], 0);
  EXPECT_EQ(picture.pixels[0], 255);

  const std::string all = home_ + "/all.png";
  ASSERT_EQ(sim_control_execute("paper " + all + " all"), "ok");
  picture = read_png(all);
  ASSERT_EQ(picture.height, 3u + 8u + 2u) << "a tear line of 8 rows between the jobs";
  EXPECT_EQ(picture.pixels[0], 0);
  // Row 11 is the first row of the second job: 3 rows of the first and 8 of the tear line come
  // before it.
  EXPECT_EQ(picture.pixels[11 * 384 + 383], 0);

  const std::string pbm = home_ + "/all.pbm";
  ASSERT_EQ(sim_control_execute("paper " + pbm + " all"), "ok");
  const std::string content = zel_test_read_file(pbm);
  const std::string header = "P4\n384 13\n";
  // A binary PBM packs eight dots to a byte, so its 13 rows of 384 dots take 48 bytes each after
  // the header.
  ASSERT_EQ(content.size(), header.size() + 13 * 48);
  EXPECT_EQ(content.substr(0, header.size()), header);
  // PBM also puts the leftmost dot in the high bit and means black by 1, so the first row starts
  // with the same byte that was sent to the printer.
  EXPECT_EQ(static_cast<uint8_t>(content[header.size()]), 0x80);

  EXPECT_EQ(sim_control_execute("paper").rfind("error usage", 0), 0u);
  EXPECT_EQ(sim_control_execute("paper a.png some").rfind("error usage", 0), 0u);
  printer_close(fd);
}

}  // namespace
