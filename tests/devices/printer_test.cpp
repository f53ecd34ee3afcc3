// The printer device on the simulated printer: where pictures land on the
// line, the packed line format, the status check and its dialogs, write
// errors and the band counter.
#include "devices/printer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/printer.h"
#include "platform/sim.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pixmap whose every column is black: its dots show where it landed.
std::vector<Pixmap> solid(uint16_t width, uint16_t bands) {
  // Each byte is one column of a band eight dots high, so 0xFF blackens all eight. A picture of
  // 200 by 2 bands takes 400 bytes and prints 16 rows.
  return std::vector<Pixmap>(static_cast<size_t>(width) * bands, 0xFF);
}

// The black columns of a printed row as [first, last], or {-1, -1}.
std::pair<int, int> black_span(const SimPrintJob& job, int row) {
  // Only the outer edges are recorded: a white gap between two black dots does not show in the
  // result. A blank row leaves both values at -1.
  int first = -1, last = -1;
  for (int x = 0; x < PRINTER_DOTS; ++x) {
    if (!job.dot(x, row)) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

// Presses a key every 150 ms while it lives, as a user dismissing boxes.
class KeyPresser {
 public:
  // The thread starts inside the constructor and reads done_ at once. It sleeps before it presses,
  // so the first key comes no sooner than 150 ms after construction.
  explicit KeyPresser(char key = 'E')
      : thread_([this, key] {
          while (!done_) {
            std::this_thread::sleep_for(150ms);
            sim_push_key(key);
          }
        }) {}
  // Waits for the current round to end, so it can block for about 150 ms, and one more key may be
  // pushed after the flag is set.
  ~KeyPresser() {
    done_ = true;
    thread_.join();
  }

 private:
  // Must stay declared above thread_: members are initialised in declaration order, and the
  // running thread already reads this flag. It is atomic because two threads use it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Opens the printer for each test. A failed open is a fatal failure in SetUp, so googletest skips
// the test body.
class Printer : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    ASSERT_EQ(zel_print_open(), 0);
  }

  // With no job yet it gives an empty one, so a test fails on its row count instead of calling
  // back() on an empty vector.
  static SimPrintJob last_job() {
    const auto jobs = sim_printer_jobs();
    return jobs.empty() ? SimPrintJob{} : jobs.back();
  }
};

TEST_F(Printer, NarrowPicturesAreCentredOnTheLine) {
  // A picture narrower than the line starts at (384 - width) / 2 + 1 and ends width - 1 dots
  // later: 200 gives 92 + 1 = 93 and 93 + 199 = 292. The full width of 384 has no margin and
  // starts at 0.
  const struct {
    uint16_t width;
    int first, last;
  } cases[] = {
      {200, 93, 292}, {383, 1, 383}, {384, 0, 383}, {1, 192, 192}, {8, 189, 196}, {100, 143, 242},
  };
  for (const auto& c : cases) {
    // Each width needs a job of its own, because the 16 rows checked below are those of one
    // picture of 2 bands.
    sim_printer_end_job();
    const auto pixmap = solid(c.width, 2);
    ASSERT_EQ(zel_print_printBitmap(pixmap.data(), 0, c.width, 2), 0);
    const SimPrintJob job = last_job();
    ASSERT_EQ(job.rows.size(), 16u);
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(black_span(job, row), std::make_pair(c.first, c.last)) << c.width << " row " << row;
    }
  }
}

TEST_F(Printer, EachColumnByteBecomesEightDotRows) {
  // Column x of a 384-dot band holds the bit pattern of x: row k is black
  // exactly where bit k of x is set.
  std::vector<Pixmap> pixmap(384);
  // The cast keeps the low eight bits, so the pattern repeats from column 256 on. Column 300 holds
  // 44, binary 00101100, and is black in rows 2, 3 and 5.
  for (size_t x = 0; x < pixmap.size(); ++x) pixmap[x] = static_cast<Pixmap>(x);
  ASSERT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 1), 0);
  const SimPrintJob job = last_job();
  ASSERT_EQ(job.rows.size(), 8u);
  for (int row = 0; row < 8; ++row) {
    for (int x = 0; x < 384; ++x) {
      // The shift binds tighter than the &, so this takes bit number row of the column's byte. At
      // full width there is no margin and x is both the picture's and the paper's column.
      ASSERT_EQ(job.dot(x, row), ((x & 0xFF) >> row & 1) != 0) << x << "," << row;
    }
  }
}

TEST_F(Printer, PackingPutsTheLeftmostDotInTheTopBit) {
  // 12 dots by 1 band: 2 bytes a row, the last 4 dots of the second byte 0.
  const Pixmap pixmap[12] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                             0x02, 0x00, 0x00, 0x80};
  // Two bytes a row times eight rows for the one band.
  uint8_t packed[16];
  ASSERT_EQ(zel_print_pack_bitmap(pixmap, packed, sizeof packed, 12, 1), 0);
  // Packing turns columns into rows. In row 1 the bytes 0x03 and 0x02 have bit 1 set, at dots 7
  // and 8: dot 7 is the lowest bit of the first byte, 0x01, and dot 8 the top bit of the second,
  // 0x80.
  const uint8_t expected[16] = {0x81, 0x00,   // row 0: dots 0 and 7
                                0x01, 0x80,   // row 1: dots 7 and 8
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x10};  // row 7: dot 11
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 16), std::vector<uint8_t>(expected, expected + 16));
  EXPECT_EQ(zel_print_pack_bitmap(pixmap, packed, 15, 12, 1), 2) << "lines need 16 bytes";
}

TEST_F(Printer, FeedAdvancesBlankBandsAndCountsThem) {
  // Starting from 100 shows that the counter is added to, not overwritten: 3 fed bands make 103
  // and a picture of 5 bands makes 108. Feeding 0 bands succeeds and adds nothing.
  zel_printer_set_consumed_roll(100);
  ASSERT_EQ(zel_print_feed(3), 0);
  const SimPrintJob job = last_job();
  ASSERT_EQ(job.rows.size(), 24u);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(black_span(job, row).first, -1);
  EXPECT_EQ(zel_printer_get_consumed_roll(), 103u);
  const auto pixmap = solid(200, 5);
  ASSERT_EQ(zel_print_printBitmap(pixmap.data(), 0, 200, 5), 0);
  EXPECT_EQ(zel_printer_get_consumed_roll(), 108u);
  EXPECT_EQ(zel_print_feed(0), 0);
  EXPECT_EQ(zel_printer_get_consumed_roll(), 108u);
}

TEST_F(Printer, PaperOutAndAnUnansweredQuestionPrintsNothing) {
  sim_printer_set_status(PRINTER_STATUS_PAPER_OUT);
  const auto pixmap = solid(384, 2);
  // Nobody answers the replace question: it times out (or, without a
  // screen, cannot be asked).
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 2), 4);
  EXPECT_TRUE(sim_printer_jobs().empty());
  EXPECT_EQ(zel_printer_get_consumed_roll(), 0u);
}

TEST_F(Printer, WriteErrorDoesNotCountThePicture) {
  // Ten rows let the first band of eight through and run out in the second, well short of the 24
  // rows the picture needs. The counter stays at 0 although part of the picture is on paper.
  sim_printer_set_paper_rows(10);
  const auto pixmap = solid(384, 3);
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 3), 2);
  EXPECT_EQ(last_job().rows.size(), 10u) << "the paper ended after 10 rows";
  EXPECT_EQ(zel_printer_get_consumed_roll(), 0u);
  // No status was set here: running out of rows is enough for the simulated printer to report
  // paper out.
  EXPECT_EQ(zel_print_get_printer_status(), ZEL_PRINTER_PAPER_OUT);
}

TEST_F(Printer, StatesReadInTheProgramsTerms) {
  // The device states are bits that can be combined. A printer that needs a reset gets one, and
  // the status returned is what remains: 0 alone, or 2 when the paper is out as well.
  const struct {
    int device;
    ResultCode status;
    int resets;
  } cases[] = {
      {PRINTER_STATUS_READY, 0, 0},
      {PRINTER_STATUS_OVERHEAT, 1, 0},
      {PRINTER_STATUS_PAPER_OUT, 2, 0},
      {PRINTER_STATUS_NEEDS_RESET, 0, 1},
      {PRINTER_STATUS_NEEDS_RESET | PRINTER_STATUS_PAPER_OUT, 2, 1},
  };
  for (const auto& c : cases) {
    // The expected resets are per case, so the count has to start again each round; the last case
    // expects 1 although the one before it also made a reset. The device is opened again before
    // its status is set.
    sim_reset();
    zel_print_reset_state();
    zel_print_open();
    sim_printer_set_status(c.device);
    EXPECT_EQ(zel_print_get_printer_status(), c.status) << c.device;
    EXPECT_EQ(sim_printer_reset_count(), c.resets) << c.device;
  }
}

TEST_F(Printer, SilentPrinterIsUnusableAfterTwoTries) {
  sim_printer_set_status(SIM_PRINTER_SILENT);
  const auto start = Clock::now();
  EXPECT_EQ(zel_print_get_printer_status(), ZEL_PRINTER_NO_ANSWER);
  // One status request on a silent printer takes about a second before it gives up.
  const auto one = Clock::now() - start;
  EXPECT_GE(one, 990ms);
  EXPECT_LT(one, 1500ms);
  // Created after the timed request, and alive until the test ends, so keys keep coming through
  // the whole print call.
  KeyPresser user;   // ends each "printer reboot request" box
  const auto pixmap = solid(384, 1);
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 1), 100);
  EXPECT_TRUE(sim_printer_jobs().empty());
}

TEST_F(Printer, OverheatedPrinterIsWaitedForHalfAMinute) {
  sim_printer_set_status(PRINTER_STATUS_OVERHEAT);
  // The printer is ready again after one second, yet the print call must still take 30: the wait
  // does not end early when the printer cools.
  std::thread cooling([] {
    std::this_thread::sleep_for(1s);
    sim_printer_set_status(PRINTER_STATUS_READY);
  });
  const auto start = Clock::now();
  const auto pixmap = solid(100, 1);
  // EXPECT rather than ASSERT, because an early return would destroy a thread that has not been
  // joined and end the process.
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 100, 1), 0);
  EXPECT_GE(Clock::now() - start, 30s);
  cooling.join();
  EXPECT_EQ(last_job().rows.size(), 8u);
  EXPECT_EQ(zel_printer_get_consumed_roll(), 1u);
}

TEST_F(Printer, TallPicturesGoOutInStagingSizedPieces) {
  const auto pixmap = solid(200, 400);
  ASSERT_EQ(zel_print_printBitmap(pixmap.data(), 0, 200, 400), 0);
  const SimPrintJob job = last_job();
  ASSERT_EQ(job.rows.size(), 3200u);
  // 400 bands make 3200 rows. The very last one is checked to show that the margin holds to the
  // end of the picture, and the counter that the bands add up to the whole.
  EXPECT_EQ(black_span(job, 3199), std::make_pair(93, 292));
  EXPECT_EQ(zel_printer_get_consumed_roll(), 400u);
}

TEST_F(Printer, PictureWiderThanTheLineIsRefused) {
  const auto pixmap = solid(385, 1);
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 385, 1), 2);
  EXPECT_TRUE(sim_printer_jobs().empty());
  EXPECT_EQ(zel_print_printBitmap(nullptr, 0, 384, 1), 11);
}

TEST_F(Printer, TextGoesToTheDeviceAsItIs) {
  // 48 bytes of 8 dots fill one line of 384. 0xF0 has its upper four bits set, so dots 0 to 3 are
  // black and dot 4 is white.
  ASSERT_EQ(zel_print_printText(std::string(48, '\xF0').c_str()), 0);
  const SimPrintJob job = last_job();
  ASSERT_EQ(job.rows.size(), 1u);
  EXPECT_TRUE(job.dot(0, 0));
  EXPECT_FALSE(job.dot(4, 0));
  sim_printer_set_paper_rows(0);
  EXPECT_EQ(zel_print_printText("more"), 2);
}

TEST_F(Printer, CloseReleasesTheDevice) {
  EXPECT_TRUE(sim_printer_is_open());
  EXPECT_EQ(zel_print_close(), 0);
  EXPECT_FALSE(sim_printer_is_open());
  // Closing twice succeeds, and the two calls after it return 0 although the device is closed.
  EXPECT_EQ(zel_print_close(), 0);
  EXPECT_EQ(zel_print_startPrint(), 0);
  EXPECT_EQ(zel_printer_barcode_print("x", 0, 0, 0), 0);
}

TEST_F(Printer, PaperCommandWritesThePrintedJobAsAPicture) {
  // A receipt-like job: a black bar, a checkerboard band and a frame.
  std::vector<Pixmap> pixmap(384 * 6, 0);
  // Bytes are indexed as band * 384 + column, and bit k is row k of the band: 0x0F blackens the
  // upper four rows, 0xF0 the lower four, and 0x80 the bottom row alone.
  for (int x = 0; x < 384; ++x) {
    pixmap[static_cast<size_t>(x)] = 0xFF;
    pixmap[384 + static_cast<size_t>(x)] = (x / 8) % 2 ? 0xF0 : 0x0F;
    pixmap[384 * 5 + static_cast<size_t>(x)] = 0x80;
  }
  // Runs after the bottom line is drawn, so that the corner columns of band 5 end as 0xFF and not
  // 0x80.
  for (int band = 2; band < 6; ++band) {
    pixmap[static_cast<size_t>(band) * 384] = 0xFF;
    pixmap[static_cast<size_t>(band) * 384 + 383] = 0xFF;
  }
  ASSERT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 6), 0);
  const auto logo = solid(120, 2);
  ASSERT_EQ(zel_print_printBitmap(logo.data(), 0, 120, 2), 0);
  ASSERT_EQ(zel_print_feed(1), 0);

  const std::string folder = picture_folder();
  const std::string path = (folder.empty() ? home_ + "/" : folder) + "printer-job.png";
  ASSERT_EQ(sim_control_execute("paper " + path), "ok");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  // The format has to be set between the two read calls and before PNG_IMAGE_SIZE, which depends
  // on it. Grey takes one byte a pixel, so a dot is at row * 384 + column.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, 384u);
  // All three calls land in one job: 6 + 2 + 1 bands of 8 rows. The logo covers rows 48 to 63 and
  // the feed rows 64 to 71.
  ASSERT_EQ(image.height, 72u);
  EXPECT_EQ(grey[0], 0);                   // the bar
  EXPECT_EQ(grey[8 * 384 + 0], 0);         // checkerboard: column 0 has rows 0-3
  EXPECT_EQ(grey[12 * 384 + 0], 255);
  EXPECT_EQ(grey[12 * 384 + 8], 0);
  // The 120-dot block: margin 132, so columns 133 to 252.
  EXPECT_EQ(grey[60 * 384 + 132], 255);
  EXPECT_EQ(grey[60 * 384 + 133], 0);
  EXPECT_EQ(grey[60 * 384 + 252], 0);
  EXPECT_EQ(grey[60 * 384 + 253], 255);
  EXPECT_EQ(grey[70 * 384 + 200], 255);   // the fed band
}

// The paper-out dialogs answered on the screen.
class PrinterDialogs : public WidgetScreenTest {
 protected:
  void SetUp() override {
    WidgetScreenTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before the printer is opened.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_print_open(), 0);
  }
};

TEST_F(PrinterDialogs, ReplacedPaperLetsTheJobPrint) {
  sim_printer_set_status(PRINTER_STATUS_PAPER_OUT);
  std::thread user([] {
    // The paper alarm shows for 3 seconds; a key ends it sooner.
    std::this_thread::sleep_for(300ms);
    sim_push_key('E');
    std::this_thread::sleep_for(500ms);
    sim_push_key('E');   // yes, replace it
    std::this_thread::sleep_for(500ms);
    // The status changes before the last key, so the printer already has paper when the user says
    // so.
    sim_printer_set_status(PRINTER_STATUS_READY);
    sim_push_key('E');   // the roll is in
  });
  const auto pixmap = solid(200, 1);
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 200, 1), 0);
  user.join();
  const auto jobs = sim_printer_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(black_span(jobs[0], 0), std::make_pair(93, 292));
}

TEST_F(PrinterDialogs, DecliningTheReplacementCancelsTheJob) {
  sim_printer_set_status(PRINTER_STATUS_PAPER_OUT);
  KeyPresser user('C');   // ends the alarm, then says no
  const auto pixmap = solid(384, 2);
  const auto start = Clock::now();
  EXPECT_EQ(zel_print_printBitmap(pixmap.data(), 0, 384, 2), 4);
  EXPECT_EQ(zel_print_feed(2), 4);
  EXPECT_EQ(zel_print_printText("text"), 4);
  // Three alarms left to run their 3 seconds would take 9, so the limit shows that the keys end
  // them.
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(sim_printer_jobs().empty());
  EXPECT_EQ(zel_printer_get_consumed_roll(), 0u);
}

}  // namespace
