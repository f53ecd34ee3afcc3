// The multi-line page and the read-only views on the simulated screen.
#include "ui/multiline.h"
#include "ui/entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/shaping.h"
#include "devices/font.h"
#include "support/screen.h"
#include "ui_fixture.h"
#include "view_test_support.h"

namespace {

// Draws multi-line pages and read-only views, then judges them by their pixels, the key they
// answer with and the page numbers they log. MultilinePage holds one page record that add_line
// fills and draw shows until a short key wait runs out, so a test can compare the same band of the
// screen across drawings. ReadOnlyViews sends the log to a file first, since the paging tests read
// the movement from it. Where a view is compared with its bare background, its rows must be
// captured first, because drawing that background replaces the view.
constexpr uint16_t kMessageBackground = 6;

class MultilinePage : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be tested again
    // here; page_ then stays null.
    if (IsSkipped()) return;
    page_ = std::make_unique<MultilineText>();
    page_->page_option = kMessageBackground;
    std::strcpy(page_->title, "Result");
  }

  // Appends at line_count and returns the line, so the caller can set highlight, cut or encoded on
  // it. Only the name, value and alignment are written: a slot used again keeps its other flags.
  // Both texts must fit their fields, as strcpy checks no length.
  MultilineLine& add_line(const char* name, const char* value, uint8_t alignment) {
    MultilineLine& line = page_->lines[page_->line_count++];
    std::strcpy(line.name, name);
    std::strcpy(line.quantity, value);
    line.alignment = alignment;
    return line;
  }

  // Draws the page and lets its key wait run out.
  void draw(const HintBox* hint_box = nullptr) {
    // 9 is none of the answers a key gives in these tests, so finding it again shows that a
    // time-out (10) leaves the choice byte alone.
    uint8_t choice = 9;
    ASSERT_EQ(zel_widget_show_multiline(page_.get(), &choice, 0, 'E', nullptr, 0, 0, 20, hint_box,
                                        1),
              10);
    EXPECT_EQ(choice, 9);
  }

  // Pixels are stored row by row, so in a capture of the full width from the top left, (x, y) is
  // at y * 320 + x.
  static std::vector<uint32_t> pixels(int left, int top, int right, int bottom) {
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) out.push_back(screen_pixel(x, y));
    }
    return out;
  }

  // Counts pixels with strong red, middling green and little blue across the full width, so
  // blended glyph edges near the pure colour count too.
  static int orange_pixels(int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < 320; ++x) {
        const Rgb c = rgb_of(screen_pixel(x, y));
        if (c.r > 200 && c.g > 60 && c.g < 160 && c.b < 80) ++count;
      }
    }
    return count;
  }

  std::unique_ptr<MultilineText> page_;
};

TEST_F(MultilinePage, NameRightOfTheCentreAndValueBesideIt) {
  draw();
  // The page with its title but no lines is the baseline. The title is the same in both drawings,
  // so only the lines' texts differ.
  const std::vector<uint32_t> empty = pixels(0, 0, 320, 240);
  add_line("Amount", "1000", 1);
  add_line("", "Approved", 2);
  draw();
  const std::vector<uint32_t> drawn = pixels(0, 0, 320, 240);
  // The columns of [left, right) where rows [top, bottom) changed.
  const auto changed = [&](int left, int right, int top, int bottom) {
    std::vector<int> columns;
    for (int x = left; x < right; ++x) {
      for (int y = top; y < bottom; ++y) {
        if (drawn[y * 320 + x] != empty[y * 320 + x]) {
          columns.push_back(x);
          // One changed row is enough for a column. Columns are visited from left to right, so
          // front() and back() are the text's left and right edges.
          break;
        }
      }
    }
    return columns;
  };
  // Line 0 (y 70): the name ends at x 314, the value at the centre.
  const std::vector<int> name = changed(200, 320, 52, 74);
  ASSERT_FALSE(name.empty());
  // The edge may fall up to six pixels short of the anchor, which leaves room for blank space
  // beside the outer glyph.
  EXPECT_LE(name.back(), 314);
  EXPECT_GE(name.back(), 308);
  const std::vector<int> value = changed(0, 200, 52, 74);
  ASSERT_FALSE(value.empty());
  EXPECT_LE(value.back(), 160);
  EXPECT_GE(value.back(), 154);
  // Line 1 (y 95): no name, the value starts at the centre.
  const std::vector<int> alone = changed(0, 320, 77, 99);
  ASSERT_FALSE(alone.empty());
  EXPECT_GE(alone.front(), 160);
  EXPECT_LE(alone.front(), 166);
  EXPECT_EQ(page_->lines[0].alignment, 2);
  EXPECT_EQ(page_->lines[1].alignment, 1);
}

// Because drawing changes the alignments in the record, a second drawing starts from different
// input. A rule that merely swapped 1 and 2 would turn the page back, so the rule must depend on
// the name and settle after one pass.
TEST_F(MultilinePage, SecondDrawingOfTheSamePageIsTheSame) {
  add_line("Amount", "1000", 1);
  add_line("", "Approved", 2);
  add_line("Card", "6037-99** ****-1234", 3);
  add_line("", "centred", 3);
  draw();
  const std::vector<uint32_t> first = pixels(0, 0, 320, 240);
  // Copied before the second drawing, to compare with what that drawing leaves behind.
  const uint8_t alignments[] = {page_->lines[0].alignment, page_->lines[1].alignment,
                                page_->lines[2].alignment, page_->lines[3].alignment};
  EXPECT_EQ(alignments[2], 2) << "a name makes any line's value end at the centre";
  EXPECT_EQ(alignments[3], 3) << "another alignment without a name is kept";
  draw();
  EXPECT_EQ(pixels(0, 0, 320, 240), first);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(page_->lines[i].alignment, alignments[i]);
}

TEST_F(MultilinePage, TitleAndHighlightedLinesAreOrange) {
  add_line("Plain", "1", 1);
  add_line("Marked", "2", 1).highlight = 1;
  draw();
  EXPECT_GT(orange_pixels(18, 40), 20) << "title";
  EXPECT_LT(orange_pixels(55, 74), 5) << "plain line";
  EXPECT_GT(orange_pixels(80, 99), 20) << "highlighted line";
}

TEST_F(MultilinePage, CutAndGlyphEncodedValuesShowLikeTheirPlainText) {
  const std::string prefix = "123456789012345678901234567890";
  add_line("", prefix.c_str(), 1);
  draw();
  const std::vector<uint32_t> plain = pixels(0, 52, 320, 74);

  // Resetting the count makes the next line use slot 0 again, so every variant is drawn in the
  // same rows and can be compared pixel by pixel.
  page_->line_count = 0;
  MultilineLine& cut = add_line("", (prefix + "WWWW").c_str(), 1);
  // The value is now 34 bytes, of which the last four must not show. The flag stays set in slot 0
  // for the rest of the test, which does not matter to the 9-byte plain text that comes next.
  cut.cut = 1;
  draw();
  EXPECT_EQ(pixels(0, 52, 320, 74), plain) << "only the first 30 bytes";

  page_->line_count = 0;
  add_line("", "Paid 1234", 1);
  draw();
  const std::vector<uint32_t> text = pixels(0, 52, 320, 74);
  page_->line_count = 0;
  // Added empty, then filled in place by the encoder, which needs the size of the quantity field.
  MultilineLine& encoded = add_line("", "", 1);
  ASSERT_EQ(zel_str_StringToPOSEncoding("Paid 1234", encoded.quantity, sizeof encoded.quantity),
            0);
  encoded.encoded = 1;
  draw();
  EXPECT_EQ(pixels(0, 52, 320, 74), text);
}

TEST_F(MultilinePage, FooterAndHintBoxArrows) {
  draw();
  // The three areas are captured without a footer or a hint box, as the baseline for every
  // comparison below.
  const std::vector<uint32_t> footer_area = pixels(22, 192, 200, 214);
  const std::vector<uint32_t> up_arrow = pixels(100, 225, 128, 240);
  const std::vector<uint32_t> down_arrow = pixels(175, 225, 203, 240);
  std::strcpy(page_->footer, "Footer text");
  draw();
  EXPECT_NE(pixels(22, 192, 200, 214), footer_area);

  HintBox box{};
  // Both entries are filled in, but count decides how many are used. The first brings the down
  // arrow and the second the up arrow.
  box.count = 1;
  box.entries[0].kind = ZEL_ALIGN_RIGHT;
  std::strcpy(box.entries[0].text, "Down");
  std::strcpy(box.entries[1].text, "Up");
  box.entries[1].kind = ZEL_ALIGN_RIGHT;
  draw(&box);
  EXPECT_NE(pixels(175, 225, 203, 240), down_arrow) << "one entry: the down arrow";
  EXPECT_EQ(pixels(100, 225, 128, 240), up_arrow) << "one entry: no up arrow";
  box.count = 2;
  draw(&box);
  EXPECT_NE(pixels(175, 225, 203, 240), down_arrow);
  EXPECT_NE(pixels(100, 225, 128, 240), up_arrow) << "two entries: both arrows";
}

// The footer (the balance's print question, a prompt) is centred under the
// centred lines, in Persian as in English.
TEST_F(MultilinePage, FooterIsCentredInBothLanguages) {
  for (const char* language : {"FA", "EN"}) {
    ASSERT_EQ(zel_i18n_set_current_language(language), 0);
    const std::string question = text_of("resid moshtari chap shavad question mark");
    ASSERT_FALSE(question.empty());
    std::snprintf(page_->footer, sizeof page_->footer, "%s", question.c_str());
    draw();
    const std::vector<uint32_t> shown = screen_rows(188, 218);
    // The reference holds the question at x 160, the middle of the 320-pixel screen, on the same
    // background. Equal pixels mean the same place and the same shaping, whatever the writing
    // direction.
    EXPECT_EQ(shown, reference_rows(kMessageBackground, question, 160, 210, 188, 218)) << language;
  }
}

TEST_F(MultilinePage, KeysAnswerThroughTheChoiceByte) {
  add_line("Amount", "1000", 1);
  // The yes key answers 1, 'C' answers 0, and 'D' and 'U' answer with their own codes. Without
  // scanning, 5 and 'c' are passed over until Enter; with scanning, a digit or 'c' ends the wait
  // and is itself the choice.
  const struct {
    uint8_t yes_key;
    uint8_t scanning;
    const char* keys;
    uint8_t choice;
  } cases[] = {
      {'E', 0, "E", 1}, {'E', 0, "C", 0}, {'E', 0, "D", 'D'}, {'E', 0, "U", 'U'},
      {'C', 0, "C", 1},   // the yes key is tested first
      {'E', 0, "5cE", 1}, {'E', 1, "c", 'c'}, {'E', 1, "0", '0'},
  };
  for (const auto& c : cases) {
    uint8_t choice = 9;
    char scan[64] = {};
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_show_multiline(page_.get(), &choice, 0, c.yes_key, scan, sizeof scan,
                                        c.scanning, 3000, nullptr, 1),
              0)
        << c.keys;
    EXPECT_EQ(choice, c.choice) << c.keys;
  }
  uint8_t choice = 0;
  EXPECT_EQ(zel_widget_show_multiline_small_number(page_.get(), &choice, 0, 'E', nullptr, 0, 0,
                                                   3000, nullptr, 1),
            0);
}

TEST_F(MultilinePage, LineCountBeyondTheRecordIsCut) {
  for (int i = 0; i < 60; ++i) add_line("n", "v", 1);
  // A count far above the record and a negative one must both be drawn without reading lines
  // outside it.
  page_->line_count = 1000;
  draw();
  page_->line_count = -5;
  draw();
  EXPECT_EQ(page_->lines[0].alignment, 2);
}

// The pixmap views: what they build, and the keys that move them.
class ReadOnlyViews : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    // Without the log file, logged() would have nothing to read.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }

  // The numbers logged after the given text, in order.
  std::vector<int> logged(const std::string& text) const {
    // The whole log is read on each call, so numbers from earlier views in the same test come
    // first in the result. The text goes into the pattern unescaped and must hold no regex signs.
    const std::string log = read_data_file("debug.log");
    std::vector<int> numbers;
    // The iterator keeps a pointer to this regex and positions in log, so both must be named
    // objects that outlive the loop.
    const std::regex line(text + " (\\d+)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
      numbers.push_back(std::stoi((*it)[1]));
    }
    return numbers;
  }
};

// Starts from a zeroed page and fills one line for each pair. It does not check the count, so
// callers pass no more than the five lines a page shows.
ReceiptPage receipt_page(const std::vector<std::pair<std::string, std::string>>& lines) {
  ReceiptPage page{};
  for (const auto& [label, value] : lines) {
    std::strcpy(page.labels[page.line_count], label.c_str());
    std::strcpy(page.values[page.line_count], value.c_str());
    ++page.line_count;
  }
  return page;
}

TEST_F(ReadOnlyViews, ReceiptPageText) {
  char text[4096];
  ReceiptPage page = receipt_page({{"Terminal", "12345678"}, {"", "Thank you"}});
  ASSERT_EQ(zel_widget_compose_receipt_page(&page, text, sizeof text), 0);
  // A line without a label has no leading space, and every line ends with a newline.
  EXPECT_STREQ(text, "Terminal 12345678\nThank you\n");
  page = receipt_page({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  // Only five lines are filled; the count of 9 must be cut to five.
  page.line_count = 9;
  ASSERT_EQ(zel_widget_compose_receipt_page(&page, text, sizeof text), 0);
  EXPECT_STREQ(text, "a 1\nb 2\nc 3\nd 4\ne 5\n") << "five lines a page at most";
  // Ten bytes cannot hold the page. The answer is 2 and the text is emptied, with no partial page
  // left in it.
  EXPECT_EQ(zel_widget_compose_receipt_page(&page, text, 10), 2);
  EXPECT_STREQ(text, "");
}

TEST_F(ReadOnlyViews, ReceiptStopsOnItsLastPageAndAnswersTheEndingKey) {
  const ReceiptPage pages[] = {receipt_page({{"", "one"}}), receipt_page({{"", "two"}}),
                               receipt_page({{"", "three"}})};
  uint8_t last_key = 0;
  {
    SpacedKeyTyper typer("DDDE", 150, 150);
    ASSERT_EQ(zel_widget_show_receipt(nullptr, pages, 3, &last_key, 3000), 0);
  }
  EXPECT_EQ(last_key, 'E');
  // One number is logged for each key, the ending one included, and none for the first drawing.
  // Three downs from page 0 give 1, 2 and again 2 at the last page, then Enter logs 2.
  EXPECT_EQ(logged("Page Index :"), (std::vector<int>{1, 2, 2, 2}));
  {
    SpacedKeyTyper typer("UDU5", 150, 150);
    ASSERT_EQ(zel_widget_show_receipt(nullptr, pages, 3, &last_key, 3000), 0);
  }
  EXPECT_EQ(last_key, '5');
  // The log has grown: the first four numbers are from the run above. The new run starts at page
  // 0, where up stays at 0, down gives 1, up gives 0 and the 5 logs 0.
  EXPECT_EQ(logged("Page Index :"), (std::vector<int>{1, 2, 2, 2, 0, 1, 0, 0}));
}

TEST_F(ReadOnlyViews, ReceiptTimeOutAnswersZeroWithoutAKey) {
  const ReceiptPage page = receipt_page({{"", "one"}});
  uint8_t last_key = 0;
  // Running out of time counts as success here, with 'c' as the last key, unlike the views that
  // answer 10.
  ASSERT_EQ(zel_widget_show_receipt(nullptr, &page, 1, &last_key, 200), 0);
  EXPECT_EQ(last_key, 'c');
  EXPECT_EQ(zel_widget_show_receipt(nullptr, &page, 0, &last_key, 200), 2);
}

TEST_F(ReadOnlyViews, LinesMoveTwoByTwo) {
  const char lines[5][60] = {"one", "two", "three", "four", "five"};
  {
    SpacedKeyTyper typer("UDDDE", 150, 150);
    EXPECT_EQ(zel_widget_show_lines(lines, 5, 3000), 0);
  }
  // Here the first drawing is logged and the ending key is not. From 0, up stays at 0, then down
  // gives 2, 4 and again 4, where the fifth line stands alone.
  EXPECT_EQ(logged("show page number"), (std::vector<int>{0, 0, 2, 4, 4}));
  {
    SpacedKeyTyper typer("DUC", 150, 150);
    // Leaving with 'C' answers 4, the same as a call with no lines at all; a time-out answers 10.
    EXPECT_EQ(zel_widget_show_lines(lines, 5, 3000), 4);
  }
  EXPECT_EQ(zel_widget_show_lines(lines, 5, 200), 10);
  EXPECT_EQ(zel_widget_show_lines(lines, 0, 200), 4);
}

// Pixels of the rows [top, bottom) that differ from the view's background
// drawn alone.
int changed_pixels(BackgroundId background, int top, int bottom,
                   const std::vector<uint32_t>& shown) {
  // This replaces whatever is on the screen, so the caller must already hold the rows it passes
  // in.
  zel_dis_SelectBackGround(background);
  zel_dis_updateALL();
  const std::vector<uint32_t> bare = screen_rows(top, bottom);
  int changed = 0;
  for (size_t i = 0; i < bare.size() && i < shown.size(); ++i) changed += bare[i] != shown[i];
  return changed;
}

// Each view shows its texts where their bands stand, not its background
// alone: every band with a text has drawn pixels, and the rows between the
// texts stay background.
TEST_F(ReadOnlyViews, ViewsDrawTheirTexts) {
  const ReceiptPage receipt = receipt_page({{"Terminal", "12345678"}, {"", "Thank you"}});
  const char lines[2][60] = {"one", "two"};
  // Each entry pairs a view with the background it should stand on, the rows where its texts
  // belong and a strip that must stay bare. Views that wait for a key get Enter after a pause, and
  // their last drawing stays on the screen for the captures.
  const struct {
    const char* name;
    BackgroundId background;
    std::function<void()> show;
    std::vector<std::pair<int, int>> text_rows;
    std::pair<int, int> blank_rows;
  } views[] = {
      {"receipt", 6,
       [&] {
         uint8_t last_key = 0;
         SpacedKeyTyper typer("E", 300, 100);
         EXPECT_EQ(zel_widget_show_receipt(nullptr, &receipt, 1, &last_key, 3000), 0);
       },
       {{50, 78}, {80, 108}}, {112, 200}},
      {"list", 10, [] { EXPECT_EQ(zel_widget_show_list("Title", "Some text"), 0); },
       {{38, 66}, {143, 171}}, {72, 138}},
      {"number", 8,
       [] { EXPECT_EQ(zel_widget_show_normal_number_doubled("12,500", 0, "Rial", 0, nullptr), 0); },
       {{58, 86}, {128, 156}}, {90, 124}},
      {"lines", 8,
       [&] {
         SpacedKeyTyper typer("E", 300, 100);
         EXPECT_EQ(zel_widget_show_lines(lines, 2, 3000), 0);
       },
       {{58, 86}, {128, 156}}, {90, 124}},
  };
  for (const auto& view : views) {
    view.show();
    // Pictures are saved only when a folder is set; the checks do not depend on them.
    const std::string folder = picture_folder();
    if (!folder.empty()) sim_screenshot(folder + "view-" + view.name + ".png");
    std::vector<std::vector<uint32_t>> shown;
    // Every band, the blank one included, is captured before the first comparison, since that
    // comparison wipes the view.
    for (const auto& [top, bottom] : view.text_rows) shown.push_back(screen_rows(top, bottom));
    const std::vector<uint32_t> between = screen_rows(view.blank_rows.first, view.blank_rows.second);
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_GT(changed_pixels(view.background, view.text_rows[i].first, view.text_rows[i].second,
                               shown[i]),
                100)
          << view.name << " text " << i;
    }
    // No difference at all is allowed here. Text spilling out of its band or a wrong background
    // would show in this strip.
    EXPECT_EQ(changed_pixels(view.background, view.blank_rows.first, view.blank_rows.second,
                             between),
              0)
        << view.name;
  }
}

TEST_F(ReadOnlyViews, FourBandNumberViewDrawsItsTexts) {
  ASSERT_EQ(zel_widget_show_normal_number_doubled("first", 1, "second", 0, "fourth"), 0);
  const std::string folder = picture_folder();
  if (!folder.empty()) sim_screenshot(folder + "view-number-four-bands.png");
  // One capture covers all three texts, from 22 rows above the first baseline to 6 below the last,
  // before the background is drawn over them.
  const std::vector<uint32_t> shown = screen_rows(43, 191);
  for (const int baseline : {65, 125, 185}) {
    // The rows of this text, out of those kept.
    const size_t width = shown.size() / (191 - 43);
    // Screen rows become offsets in the capture by taking off 43. For baseline 125 that is rows 60
    // to 88 of the capture, which are screen rows 103 to 131.
    const std::vector<uint32_t> rows(shown.begin() + (baseline - 22 - 43) * width,
                                     shown.begin() + (baseline + 6 - 43) * width);
    EXPECT_GT(changed_pixels(9, baseline - 22, baseline + 6, rows), 100) << baseline;
  }
  ASSERT_EQ(zel_widget_show_normal_number_doubled("first", 1, nullptr, 0, nullptr), 0);
  // Starts below the first text, whose band ends at row 71, so only the places of the omitted
  // texts are compared.
  const std::vector<uint32_t> without = screen_rows(103, 191);
  EXPECT_EQ(changed_pixels(9, 103, 191, without), 0) << "without the other texts, nothing drawn";
}

TEST_F(ReadOnlyViews, HintBoxBandRendersItsEntries) {
  HintBox box{};
  box.x = 22;
  box.bottom_margin = 4;
  // With a count of zero the call succeeds even though no font is loaded yet.
  EXPECT_EQ(zel_widget_show_pos_text(&box, 0), 0) << "empty box";
  box.count = 2;
  box.entries[0].kind = ZEL_ALIGN_RIGHT;
  std::strcpy(box.entries[0].text, "Down");
  box.entries[1].kind = ZEL_ALIGN_RIGHT;
  std::strcpy(box.entries[1].text, "Up");
  // This must run before the default font is loaded. The same box and arguments then succeed, so
  // the font is the only difference between 2 and 0.
  EXPECT_EQ(zel_widget_show_pos_text(&box, 10), 2) << "no font to render with";
  ASSERT_EQ(zel_font_initial_default_font(), 0);
  EXPECT_EQ(zel_widget_show_pos_text(&box, 10), 0);
}

}  // namespace
