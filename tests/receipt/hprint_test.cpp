// The print primitives on the simulated printer: where key and value, the
// three columns, separators and reverse strips land, which font each uses,
// QR and Aztec codes that decode back, and the paper counter after every print.
#include "receipt/hprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "core/debug.h"
#include "core/shaping.h"
#include "devices/font.h"
#include "devices/printer.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

// Fixture for prints on the simulated printer. A test prints, then calls job() to end the print
// job and read its dot rows, or job_count() to show that nothing was printed. A row is 384 dots
// wide and heights come in bands of 8 dot rows, so a text line of 3 bands reads as 24 rows.
class Hprint : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_font_initial_default_font();
    ASSERT_EQ(zel_print_open(), 0);
    // Ends the job that opening the printer may have begun, so the first job a test reads holds
    // that test's own rows.
    sim_printer_end_job();
  }
  // Undoes SetUp in reverse: the printer closes while the base fixture's configuration is still
  // there.
  void TearDown() override {
    zel_print_close();
    ZelConfigTest::TearDown();
  }

  // Ends the running job before counting, so a print just made is included. Comparing the count
  // before and after a call works because ending a job without rows adds no entry.
  static size_t job_count() {
    sim_printer_end_job();
    return sim_printer_jobs().size();
  }
  // Cuts the paper at this point and hands back the last job, so each print can be measured alone.
  // If nothing was printed since the last call, the earlier job comes back again; silent calls are
  // therefore checked with job_count().
  static SimPrintJob job() {
    sim_printer_end_job();
    const auto jobs = sim_printer_jobs();
    return jobs.empty() ? SimPrintJob{} : jobs.back();
  }

  // The black columns of a row as [first, last], or {-1, -1}.
  static std::pair<int, int> span(const SimPrintJob& printed, int row, int from = 0, int to = 383) {
    // -1 marks "no black dot yet". Gaps are not noticed: black dots at 5 and 9 alone give {5, 9}.
    int first = -1, last = -1;
    for (int x = from; x <= to; ++x) {
      if (!printed.dot(x, row)) continue;
      if (first < 0) first = x;
      last = x;
    }
    return {first, last};
  }
  // True when the column is black from the first row to the last; a single white dot makes it
  // false.
  static bool column_black(const SimPrintJob& printed, int x) {
    for (size_t row = 0; row < printed.rows.size(); ++row) {
      if (!printed.dot(x, static_cast<int>(row))) return false;
    }
    // A job without rows would pass the loop untouched, so it is answered with false here.
    return !printed.rows.empty();
  }

  // Measures a text with the font calls themselves: encode to glyphs, select the slot, ask the
  // width. It leaves the slot selected as the default font, a side effect to remember when calling
  // it between prints.
  static uint32_t width_of(const char* text, uint8_t slot) {
    char glyphs[256] = {};
    zel_str_StringToPOSEncoding(text, glyphs, sizeof glyphs);
    zel_font_set_default_font(slot);
    uint32_t width = 0;
    zel_font_get_width(glyphs, &width);
    return width;
  }

  // The ASSERT leaves this helper only; the calling test runs on with the failure recorded.
  static void set_receipt_font(int32_t slot) {
    ASSERT_EQ(zel_config_set_number("configuration", "recfont", slot), 0);
  }

  // Decodes a job written as PNG with the given command line; its output.
  static std::string decode(const std::string& path, const std::string& command) {
    FILE* pipe = popen((command + " '" + path + "' 2>/dev/null").c_str(), "r");
    // Stderr is discarded, so a decoder that is not installed looks the same as an unreadable
    // code: the output is empty and the caller's comparison fails.
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
  }
};

TEST_F(Hprint, KeyAndValueShareALineExactlyWhileTheyFit) {
  set_receipt_font(6);
  const char* key = "Terminal";
  const uint32_t key_width = width_of(key, ZEL_FONT_SMALL);
  // Values of both parities make the sum with twice a whole margin land on
  // 384 and on 385.
  bool saw_385 = false;
  for (const char* value : {"1", "12", "123", "1234", "12345"}) {
    const uint32_t width = key_width + width_of(value, ZEL_FONT_SMALL);
    // Whole division drops the odd half dot. A width of 100 gives margin 142 and a total of 384; a
    // width of 101 gives margin 141 and a total of 383.
    const uint16_t margin = static_cast<uint16_t>((384 - width) / 2);
    const uint32_t total = width + 2u * margin;   // 384 or 383
    ASSERT_EQ(zel_hprint_key_value(key, value, ZEL_ALIGN_LEFT, margin, 0), 0);
    EXPECT_EQ(job().rows.size(), 24u) << value << ": " << total << " dots is one line";
    if (total == 383) {
      saw_385 = true;
      // One dot more of margin adds two to the total, so 383 becomes 385, the first sum past the
      // 384 dots of the line. The key and the value then take a line of 24 rows each.
      ASSERT_EQ(zel_hprint_key_value(key, value, ZEL_ALIGN_LEFT, margin + 1, 0), 0);
      EXPECT_EQ(job().rows.size(), 48u) << value << ": 385 dots are two lines";
    }
  }
  // Guards the loop itself: if the font gave even sums for all five values, the two-line case
  // would not have been tried.
  EXPECT_TRUE(saw_385);
  ASSERT_EQ(zel_hprint_key_value(key, "1", ZEL_ALIGN_LEFT, 0, 0), 0);
  const SimPrintJob line = job();
  // Both start values lie off the paper, so the first black dot found replaces them.
  int leftmost = 384, rightmost = -1;
  for (int row = 0; row < 24; ++row) {
    const auto [first, last] = span(line, row);
    // A blank row answers -1, which would win the minimum; the maximum below needs no such check.
    if (first >= 0) leftmost = std::min(leftmost, first);
    rightmost = std::max(rightmost, last);
  }
  EXPECT_LT(leftmost, 10) << "the key at the left";
  EXPECT_GT(rightmost, 370) << "the value at the opposite end";
  const size_t before = job_count();
  EXPECT_EQ(zel_hprint_key_value("", "1", 1, 0, 0), 0);
  EXPECT_EQ(zel_hprint_key_value("k", nullptr, 1, 0, 0), 0);
  EXPECT_EQ(job_count(), before) << "an empty key or value prints nothing";
}

TEST_F(Hprint, TheReceiptFontDecidesTheSlots) {
  // Slot heights: 4 is 7 bands, 5 is 4 bands, 6 is 3 bands.
  const struct {
    int32_t recfont;
    size_t title_rows, text_rows;
  } cases[] = {{6, 32, 24}, {5, 56, 32}};
  // The title is drawn one slot larger than the text. With recfont 6 the text takes slot 6 (3
  // bands, 24 rows) and the title slot 5 (4 bands, 32 rows); with recfont 5 they take slot 5 (32
  // rows) and slot 4 (7 bands, 56 rows).
  for (const auto& c : cases) {
    set_receipt_font(c.recfont);
    ASSERT_EQ(zel_hprint_title("Title"), 0);
    EXPECT_EQ(job().rows.size(), c.title_rows) << c.recfont;
    ASSERT_EQ(zel_hprint_text("Text", ZEL_ALIGN_LEFT, 0, 0, 0), 0);
    EXPECT_EQ(job().rows.size(), c.text_rows) << c.recfont;
  }
  ASSERT_EQ(zel_hprint_key_value_ex("k", "v", 1, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(job().rows.size(), 32u) << "the normal-font flag takes slot 5";
  const size_t before = job_count();
  EXPECT_EQ(zel_hprint_text("", 1, 0, 0, 0), 0);
  EXPECT_EQ(job_count(), before);
}

TEST_F(Hprint, ThreePartsSitInTheirColumnsBetweenBars) {
  set_receipt_font(6);
  // The two numbers are the widths of the second and third columns; the first gets what is left
  // after two bars of 3 dots: 384 - 100 - 100 - 6 = 178. That puts the bars at 178 to 180 and 281
  // to 283, the second text at 181 to 280 and the third at 284 to 383.
  ASSERT_EQ(zel_hprint_print_three_part("01/02/03", "Purchase", "10:20:30", 100, 100), 0);
  const SimPrintJob line = job();
  ASSERT_EQ(line.rows.size(), 24u);
  for (int x : {178, 179, 180, 281, 282, 283}) EXPECT_TRUE(column_black(line, x)) << x;
  // The neighbours on both sides of each bar must have a white dot somewhere, which pins the bars
  // to exactly 3 dots.
  for (int x : {177, 181, 280, 284}) EXPECT_FALSE(column_black(line, x)) << x;
  int first_text = 384, third_last = -1, third_first = 384;
  for (int row = 0; row < 24; ++row) {
    // The search stops at 177, so the first bar is not mistaken for text.
    const auto [a, unused] = span(line, row, 0, 177);
    if (a >= 0) first_text = std::min(first_text, a);
    const auto [c, d] = span(line, row, 284, 383);
    if (c >= 0) third_first = std::min(third_first, c);
    third_last = std::max(third_last, d);
  }
  EXPECT_LT(first_text, 5) << "the first text left-aligned in its 178 dots";
  EXPECT_GT(third_last, 378) << "the third text right-aligned up to dot 383";
  EXPECT_GE(third_first, 284);
  // 190 + 189 + 6 is 385, one dot past the line, and is refused with 257. 189 + 189 + 6 is exactly
  // 384 and passes, though the first column then has no width left.
  EXPECT_EQ(zel_hprint_print_three_part("a", "b", "c", 190, 189), 257);
  EXPECT_EQ(zel_hprint_print_three_part("a", "b", "c", 189, 189), 0) << "378 dots fit";
}

TEST_F(Hprint, SeparatorStyles) {
  const struct {
    uint8_t style;
    uint16_t margin;
    int first, last;
  } cases[] = {{1, 0, 0, 383},   {1, 100, 100, 383}, {2, 100, 0, 283}, {3, 50, 50, 333},
               {3, 192, -1, -1}, {3, 0, 0, 383},     {1, 385, -1, -1}};
  // Style 1 takes the margin off the left end, style 2 off the right and style 3 off both. Style 2
  // with margin 100 ends at 383 - 100 = 283. Style 3 with 192 would run from 192 to 191, so
  // nothing is drawn, yet the call succeeds and feeds its band.
  for (const auto& c : cases) {
    ASSERT_EQ(zel_hprint_line(c.style, c.margin), 0);
    const SimPrintJob line = job();
    ASSERT_EQ(line.rows.size(), 8u) << "one band, also when nothing is drawn";
    for (int row = 0; row < 8; ++row) {
      // The line is 4 dots thick and sits in the middle of its 8 rows.
      const bool drawn_row = row >= 2 && row <= 5;
      const auto expected = drawn_row ? std::make_pair(c.first, c.last) : std::make_pair(-1, -1);
      EXPECT_EQ(span(line, row), expected) << int(c.style) << "/" << c.margin << " row " << row;
    }
  }
}

TEST_F(Hprint, ReverseStripsAreCentredAndStayOnTheLine) {
  set_receipt_font(6);
  const char* title = "Approved";
  ASSERT_EQ(zel_hprint_text(title, ZEL_ALIGN_CENTRE, 0, 2, 0), 0);
  const SimPrintJob strip = job();
  // Mode 2 inverts a strip around the text, 2 dots wider on each side, hence the 4. A text of 96
  // dots gives a strip of 100 that starts at (384 - 100) / 2 = 142 and ends at 241.
  const int width = static_cast<int>(width_of(title, ZEL_FONT_SMALL)) + 4;
  const int first = (384 - width) / 2;
  EXPECT_TRUE(column_black(strip, first)) << "the strip starts 2 dots before the text";
  EXPECT_TRUE(column_black(strip, first + width - 1));
  // The columns just outside must not be solid black, otherwise a strip that is too wide would
  // pass as well.
  EXPECT_FALSE(column_black(strip, first - 1));
  EXPECT_FALSE(column_black(strip, first + width));

  // Wider than the line: the whole line is inverted, nothing outside it.
  const std::string wide(60, 'W');
  ASSERT_EQ(zel_hprint_text(wide.c_str(), ZEL_ALIGN_CENTRE, 0, 2, 0), 0);
  const SimPrintJob whole = job();
  EXPECT_TRUE(column_black(whole, 0));
  EXPECT_TRUE(column_black(whole, 383));

  ASSERT_EQ(zel_hprint_text("x", ZEL_ALIGN_CENTRE, 0, 1, 0), 0);
  EXPECT_TRUE(column_black(job(), 0)) << "mode 1 inverts the whole picture";
}

TEST_F(Hprint, TextsWrapIntoAtMostTenLines) {
  set_receipt_font(6);
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  // The text has 1000 characters, far more than ten lines hold. Dropping the rest is not an error:
  // the call still answers 0.
  ASSERT_EQ(zel_hprint_text(words.c_str(), ZEL_ALIGN_LEFT, 0, 0, 0), 0);
  EXPECT_EQ(job().rows.size(), 240u) << "ten lines of 3 bands, the rest dropped";
}

TEST_F(Hprint, QrCodesPrintTheirDrawnHeightAndDecode) {
  const struct {
    size_t length;
    size_t rows;   // the drawn height in bands, times 8
  } cases[] = {{53, 15 * 8}, {54, 43 * 8}, {100, 43 * 8}};
  // 53 and 54 characters are the two sides of a size step: 15 bands (120 rows) become 43 bands
  // (344 rows), and 100 characters still print at that larger height.
  for (const auto& c : cases) {
    std::string text;
    // The letters run A to Z and start over, so a lost or shifted piece changes the decoded text,
    // which a row of equal letters would hide.
    for (size_t i = 0; text.size() < c.length; ++i) text += static_cast<char>('A' + i % 26);
    ASSERT_EQ(zel_hprint_qrcode(text.c_str()), 0) << c.length;
    EXPECT_EQ(job().rows.size(), c.rows) << c.length;
    const std::string path = data_path("qr.png");
    // The writer answers with an error text; an empty one means the picture was written.
    ASSERT_EQ(sim_printer_write_paper(path, false), "");
    const std::string out = decode(path, "zbarimg --quiet --raw");
    // The whole output is compared, so the picture must hold exactly one readable code; a second
    // one would add a line.
    EXPECT_EQ(out, text + "\n") << "zbarimg (zbar-tools, installed by scripts/setup)";
  }
  const size_t before = job_count();
  // 214 characters are refused with 2 before anything reaches the paper.
  EXPECT_EQ(zel_hprint_qrcode(std::string(214, 'A').c_str()), 2);
  EXPECT_EQ(job_count(), before);
}

TEST_F(Hprint, AztecCodesDecode) {
  const std::string text = "METRO-TICKET-1405-10-05-000123";
  ASSERT_EQ(zel_hprint_aztec(text.c_str()), 0);
  const SimPrintJob printed = job();
  ASSERT_FALSE(printed.rows.empty());
  // With 8 dots a module, each module row fills one band exactly, so the height has no part band.
  EXPECT_EQ(printed.rows.size() % 8, 0u) << "8 dots a module, a band a module";
  const std::string path = data_path("aztec.png");
  ASSERT_EQ(sim_printer_write_paper(path, false), "");
  const std::string out = decode(path, "ZXingReader -format Aztec");
  // The reader prints a report of several fields, so the Text line is looked up in it. The quotes
  // are part of the search, so a longer or shorter text does not match.
  EXPECT_NE(out.find("Text:       \"" + text + "\""), std::string::npos) << out;
}

TEST_F(Hprint, ThePaperCounterIsStoredAtTheJobsEndAndWhenAPrintFails) {
  ASSERT_EQ(zel_config_set_number("configuration", "cnsmroll", 500), 0);
  // The counter in memory and the stored one start at the same 500, so any later difference shows
  // when the value was written back.
  zel_printer_set_consumed_roll(500);
  int32_t stored = 0;
  // Bands of a job that goes on are counted in memory only.
  ASSERT_EQ(zel_hprint_line(1, 0), 0);
  // The second separator brings the counter in memory to 502, one per band, while the
  // configuration still says 500.
  ASSERT_EQ(zel_hprint_line(1, 0), 0);
  ASSERT_EQ(zel_config_get_number("configuration", "cnsmroll", &stored), 0);
  EXPECT_EQ(stored, 500);
  // Ends the job, and with it the waiting count is stored.
  ASSERT_EQ(zel_print_startPrint(), 0);
  ASSERT_EQ(zel_config_get_number("configuration", "cnsmroll", &stored), 0);
  EXPECT_EQ(stored, 502);
  // The paper ends in the middle of the next picture: the write fails and
  // what was printed of the job is stored at once.
  ASSERT_EQ(zel_hprint_line(1, 0), 0);
  // 4 rows are half of the band the next separator needs, so its write runs out of paper midway.
  sim_printer_set_paper_rows(4);
  EXPECT_NE(zel_hprint_line(1, 0), 0);
  ASSERT_EQ(zel_config_get_number("configuration", "cnsmroll", &stored), 0);
  EXPECT_EQ(stored, static_cast<int32_t>(zel_printer_get_consumed_roll()));
  // 502 plus the one separator that came out whole; the band that failed is not counted.
  EXPECT_EQ(stored, 503);
  // The paper limit belongs to the simulator and TearDown does not reset it, so it is lifted here.
  sim_printer_set_paper_rows(-1);
}

TEST_F(Hprint, WhatIsPrintedNeverReachesTheLog) {
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  zel_debug_set_level(1000);
  // The digits 4839 go through two ways of printing, this text and the middle column below, so the
  // one search at the end covers both.
  ASSERT_EQ(zel_hprint_text("PIN 4839 2210", ZEL_ALIGN_LEFT, 0, 0, 0), 0);
  ASSERT_EQ(zel_hprint_key_value("Serial", "99887766", ZEL_ALIGN_LEFT, 0, 0), 0);
  ASSERT_EQ(zel_hprint_print_three_part("a", "4839", "c", 100, 100), 0);
  // Closed before the file is read, so that the lines written so far are in it.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  // Without this line the two searches below would also pass on an empty log.
  EXPECT_NE(log.find("zel receipt print three part"), std::string::npos) << "the log was on";
  EXPECT_EQ(log.find("4839"), std::string::npos);
  EXPECT_EQ(log.find("99887766"), std::string::npos);
}

}  // namespace
