// The widget toolkit on the simulated screen: what is drawn where, and how
// the modal loops answer keys and time-outs.
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/shaping.h"
#include "core/text_encoding.h"
#include "devices/display.h"
#include "devices/keypad.h"
#include "platform/display.h"
#include "platform/sim.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/text_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Checks the widget toolkit by looking at pixels and by timing its modal calls. Drawing tests
// count dark pixels in bands of rows, or draw the same thing in two ways and compare the screens,
// while the helper here decodes UTF-8 so that shaped glyphs can be checked one at a time. Modal
// tests start a typer before the blocking call and read the result and the key or answer it
// stored. Alignment and progress are global to the toolkit, so set-up puts both back before each
// test.
std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes follow: 0xEF is below 0xF0, so two do.
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // The shift leaves only the lead byte's value bits. For EF BB A1 it keeps 0x0F, then 0x3B
    // gives 0x3FB and 0x21 gives 0xFEE1.
    char32_t value = extra == 0 ? c : c & (0x3F >> extra);
    // The second condition stops at the end of the string if a sequence is cut short.
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

class Widgets : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    zel_widget_initialize();
    // A total of 0 switches the progress line off, so a value left by an earlier test cannot add
    // dark pixels.
    zel_widget_set_progress(0, 0);
    // Some tests switch to right alignment and leave it so; this gives the next one Latin digits
    // and left-hand text again.
    zel_str_setDefaultAlignment(ZEL_ALIGN_LEFT);
  }
  void TearDown() override {
    const std::string folder = picture_folder();
    if (!folder.empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      // The picture has to be taken before the base class takes its fixture down.
      sim_screenshot(folder + "widget-" + info->name() + ".png");
    }
    ScreenTest::TearDown();
  }

  // Dark (text) pixels in the rows [top, bottom) of the middle of the screen.
  static int dark_pixels(int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 20; x < 300; ++x) {
        const Rgb c = rgb_of(screen_pixel(x, y));
        // The three channels add up to 765 at most, so a sum below 200 means nearly black.
        if (c.r + c.g + c.b < 200) ++count;
      }
    }
    return count;
  }
};

TEST_F(Widgets, MessageTextSitsLowerWhenATitleIsShown) {
  ASSERT_EQ(zel_widget_wait_message("", "Amount accepted"), 0);
  EXPECT_GT(dark_pixels(78, 100), 20) << "text line at y 95";
  // Up to ten stray dark pixels are tolerated, while a real text line is expected to give more
  // than 20.
  EXPECT_LT(dark_pixels(103, 125), 10);

  ASSERT_EQ(zel_widget_wait_message("Purchase", "Amount accepted"), 0);
  EXPECT_GT(dark_pixels(78, 100), 20) << "title at y 95";
  EXPECT_GT(dark_pixels(103, 125), 20) << "text at y 120";
}

TEST_F(Widgets, ProgressLineFollowsTheText) {
  ASSERT_EQ(zel_widget_set_progress(456, 1000), 0);
  // 456 of 1000 is 45.6 percent; the comparison allows for floating-point rounding.
  EXPECT_NEAR(zel_widget_get_progress(), 45.6, 1e-9);
  ASSERT_EQ(zel_widget_wait_message("", "Downloading"), 0);
  // One text line puts the progress paragraph at 190; its line is the next one.
  EXPECT_GT(dark_pixels(198, 220), 20);
  // Neither a total of 0 nor more done than the total gives a usable share: progress turns
  // negative and the line is left out.
  for (auto [done, total] : {std::pair{5u, 0u}, std::pair{6u, 5u}}) {
    zel_widget_set_progress(done, total);
    EXPECT_LT(zel_widget_get_progress(), 0);
    ASSERT_EQ(zel_widget_wait_message("", "Downloading"), 0);
    EXPECT_LT(dark_pixels(198, 220), 10);
  }
}

TEST_F(Widgets, PersianTextIsDrawnReorderedAndShaped) {
  const std::string text = zel_test_w1256("پرداخت موفق");
  ASSERT_EQ(zel_widget_wait_message("", text.c_str()), 0);
  EXPECT_GT(dark_pixels(78, 100), 40);
  // Logical Windows-1256 in, visual UTF-8 presentation forms out.
  char visual[256];
  const std::string salam = "سلام";
  ASSERT_GT(zel_widget_reorder_line(salam.c_str(), salam.size(), 0, 0, visual, sizeof visual), 0);
  const std::u32string shown = code_points(visual);
  // Seen, lam, alef and meem are four letters, but lam and alef join into one glyph, which leaves
  // three in left-to-right screen order.
  ASSERT_EQ(shown.size(), 3u) << "lam-alef is one ligature, its filler removed";
  EXPECT_EQ(shown[0], U'\uFEE1');   // meem, isolated: the leftmost glyph
  EXPECT_EQ(shown[1], U'\uFEFC');   // lam-alef, final
  EXPECT_EQ(shown[2], U'\uFEB3');   // seen, initial: the rightmost glyph
  // The buffer still holds the earlier word, so finding it empty shows that the failing call
  // cleared it.
  EXPECT_EQ(zel_widget_reorder_line("", 0, 0, 0, visual, sizeof visual), -1);
  EXPECT_STREQ(visual, "");
}

TEST_F(Widgets, WrappingAndLineCounts) {
  // Starts at 99 so that the 0 below must have been written by the call.
  uint16_t lines = 99;
  zel_dis_SelectBackGround(6);
  zel_widget_show_utf_line("short", ZEL_ALIGN_CENTRE, 0, 160, 95, 0, &lines);
  EXPECT_EQ(lines, 0);
  zel_widget_show_utf_line("one\ntwo", ZEL_ALIGN_CENTRE, 0, 160, 95, 0, &lines);
  EXPECT_EQ(lines, 0) << "the index of the last paragraph, not a total";
  const std::string words = "the quick brown fox jumps over the lazy dog again";
  zel_widget_show_utf_line(words.c_str(), ZEL_ALIGN_LEFT, 0, 0, 95, 0, &lines);
  EXPECT_EQ(lines, 2) << "two lines, the index past them";
  zel_widget_show_utf_line(std::string(60, 'W').c_str(), ZEL_ALIGN_LEFT, 0, 0, 95, 0, &lines);
  EXPECT_GE(lines, 3) << "a word wider than the limit is broken, not lost";
  EXPECT_LT(lines, 8);
  zel_dis_updateALL();
  int right_edge = 0;
  for (int x = 0; x < 320; ++x) {
    // Looks only below the first line, so the dark pixels found belong to the continuation lines.
    for (int y = 100; y < 160; ++y) {
      const Rgb c = rgb_of(screen_pixel(x, y));
      if (c.r + c.g + c.b < 200) right_edge = std::max(right_edge, x);
    }
  }
  EXPECT_GT(right_edge, 200) << "the broken lines are drawn";
}

// The lines a paragraph drawn from x 4 wraps into: the longest runs of whole
// words whose width as drawn (shaped) stays below the room left to the
// screen's edge (320 - 4 - the 4-pixel margin), each run measured whole.
std::vector<std::string> lines_by_whole_measure(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t fit = std::string::npos;
    for (size_t pos = start + 1; pos <= text.size(); ++pos) {
      // A run may end only at a blank or at the end of the text, so words are never split here.
      if (pos != text.size() && text[pos] != ' ') continue;
      char piece[256] = {};
      // The width function takes Windows-1256. The whole run is converted and measured every time
      // because joined letters change shape, so the widths of single words do not simply add up.
      zel_str_convert_utf8_to_w1256(text.substr(start, pos - start).c_str(), piece, sizeof piece);
      // 320 - 4 - 4 = 312 is the first width that no longer fits; fit still holds the end of the
      // last run that did.
      if (zel_widget_text_width(piece) >= 312) break;
      fit = pos;
    }
    if (fit == std::string::npos) return {};   // a word too wide: not this table's case
    lines.push_back(text.substr(start, fit - start));
    // Drops just the one blank at the break; a second blank stays in the text and is measured with
    // the next line.
    start = fit < text.size() ? fit + 1 : fit;
  }
  return lines;
}

// A wrapped paragraph shows exactly its lines drawn one below the other.
TEST_F(Widgets, WrappedLinesAreTheLongestRunsOfWordsThatFit) {
  char persian[256] = {};
  ASSERT_EQ(zel_str_convert_utf8_to_w1256(
                "نياز به شارژ باتري و نياز به تسويه، لطفا کارت را بکشيد يا وارد کنيد",
                persian, sizeof persian),
            0);
  const std::string texts[] = {
      "the quick brown fox jumps over the lazy dog and again and again",
      "Please insert or swipe a card",
      "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff gggggggggg",
      "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii i i i i i i i i i i i i i i i i i i i",
      "W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W W",
      "two  blanks  between  these  words  and  some  more  of  them  here",
      persian,
  };
  for (const std::string& text : texts) {
    const std::string utf8 = zel_widget_to_utf8(text.c_str(), 0);
    const std::vector<std::string> lines = lines_by_whole_measure(utf8);
    ASSERT_FALSE(lines.empty()) << text;
    // Only the second text may fit on one line; the others must wrap, or the comparison would
    // prove nothing about wrapping.
    EXPECT_GE(lines.size(), text == texts[1] ? 1u : 2u) << text;

    zel_dis_SelectBackGround(6);
    zel_widget_show_utf_line(text.c_str(), ZEL_ALIGN_LEFT, 0, 4, 60, 0, nullptr);
    zel_dis_updateALL();
    // Kept before the screen is cleared for the line-by-line drawing.
    const std::vector<uint32_t> wrapped = screen_rows(30, 240);

    zel_dis_SelectBackGround(6);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string line = lines[i];
      char w1256[256] = {};
      ASSERT_EQ(zel_str_convert_utf8_to_w1256(line.c_str(), w1256, sizeof w1256), 0);
      // Lines lie 25 pixels apart, at 60, 85, 110 and so on, which must equal the widget's own
      // line step for the screens to match.
      zel_widget_show_utf_line(w1256, ZEL_ALIGN_LEFT, 0, 4, static_cast<int16_t>(60 + 25 * i), 0,
                               nullptr);
    }
    zel_dis_updateALL();
    EXPECT_EQ(wrapped, screen_rows(30, 240)) << text;
  }
}

TEST_F(Widgets, DigitsArePersianUnderRightAlignment) {
  zel_dis_SelectBackGround(6);
  zel_widget_show_utf_line("123", ZEL_ALIGN_CENTRE, 0, 160, 95, 0, nullptr);
  zel_dis_updateALL();
  const std::string latin = sim_screenshot(home_ + "/latin.png");
  // Changes nothing but the alignment, so the difference between the two pictures comes from the
  // digits' script.
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  zel_dis_SelectBackGround(6);
  zel_widget_show_utf_line("123", ZEL_ALIGN_CENTRE, 0, 160, 95, 0, nullptr);
  zel_dis_updateALL();
  sim_screenshot(home_ + "/persian.png");
  EXPECT_NE(zel_test_read_file(home_ + "/latin.png"), zel_test_read_file(home_ + "/persian.png"));
}

TEST_F(Widgets, MarkedDigitsStayLatinInEveryLanguage) {
  // Draws on a fresh background each time, so two results are equal exactly when the texts look
  // the same.
  const auto drawn = [this](const std::string& text, uint8_t alignment, const char* name) {
    zel_str_setDefaultAlignment(alignment);
    zel_dis_SelectBackGround(6);
    zel_widget_show_utf_line(text.c_str(), ZEL_ALIGN_CENTRE, 0, 160, 95, 0, nullptr);
    zel_dis_updateALL();
    sim_screenshot(home_ + "/" + name + ".png");
    return zel_test_read_file(home_ + "/" + name + ".png");
  };
  // \x0E opens and \x0F closes the stretch that stays Latin. The literal is split because
  // "\x0E127" would take the digits into the escape.
  const std::string marked = "\x0E" "127.0.0.1" "\x0F";
  const std::string latin = drawn("127.0.0.1", ZEL_ALIGN_LEFT, "latin");
  EXPECT_EQ(drawn(marked, ZEL_ALIGN_RIGHT, "marked-rtl"), latin);
  EXPECT_EQ(drawn(marked, ZEL_ALIGN_LEFT, "marked-ltr"), latin) << "the marks draw nothing";
  // The counter-check: without the marks, right alignment does change the digits.
  EXPECT_NE(drawn("127.0.0.1", ZEL_ALIGN_RIGHT, "persian"), latin);
}

TEST_F(Widgets, MessageWaitsForEnterOrCancelOnlyWhenAsked) {
  uint8_t key = 0;
  const auto start = Clock::now();
  // With a time-out of 0 and no key asked for, the message is drawn and the call returns at once.
  EXPECT_EQ(zel_widget_show_message_ex("", "x", nullptr, &key, 0, 0, 0), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

  {
    KeyTyper typer("12E");
    // The last argument at 1 accepts only Enter or cancel, so 1 and 2 are passed over and 'E' is
    // stored.
    EXPECT_EQ(zel_widget_show_message_ex("", "x", nullptr, &key, 0, 5000, 1), 0);
    EXPECT_EQ(key, 'E');
  }
  {
    KeyTyper typer("7");
    // With it at 0 the first key of any kind ends the message, here the digit 7.
    EXPECT_EQ(zel_widget_show_message_ex("", "x", nullptr, &key, 0, 5000, 0), 0);
    EXPECT_EQ(key, '7');
  }
  const auto waited = Clock::now();
  // Running out of time is a normal end for a message and gives 0, unlike the confirmation, which
  // reports 10.
  EXPECT_EQ(zel_widget_message_timeout("", "x", 4, 200), 0);
  EXPECT_GE(Clock::now() - waited, std::chrono::milliseconds(190));
  for (uint8_t kind : {0, 5}) EXPECT_EQ(zel_widget_message_timeout("", "x", kind, 5000), 0);
}

TEST_F(Widgets, ConfirmationAnswers) {
  uint8_t answer = 9;
  // No waiting time counts as a time-out: result 10, and the answer is set to "no".
  EXPECT_EQ(zel_widget_confirm_ex("", "Sure?", &answer, 0, 0), 10);
  EXPECT_EQ(answer, 0);
  const struct {
    const char* keys;
    // In mode 3 the cancel key answers 1, where mode 0 answers 0; the result is 0 in both.
    uint8_t mode;
    ResultCode result;
    uint8_t answer;
  } cases[] = {
      {"E", 0, 0, 1}, {"C", 0, 0, 0}, {"5C", 0, 0, 0}, {"9E", 0, 0, 1}, {"C", 3, 0, 1},
  };
  for (const auto& c : cases) {
    KeyTyper typer(c.keys);
    answer = 9;
    EXPECT_EQ(zel_widget_confirm_ex("Title", "Sure?", &answer, c.mode, 3000), c.result) << c.keys;
    // The cast prints the mode as a number, since a uint8_t would be streamed as a character.
    EXPECT_EQ(answer, c.answer) << c.keys << " mode " << int(c.mode);
  }
  EXPECT_EQ(zel_widget_confirm_ex("", "Sure?", &answer, 0, 200), 10);
  EXPECT_EQ(answer, 0);
}

TEST_F(Widgets, KeyPollReadsTheKeypad) {
  uint8_t key = 0;
  // The poll does not wait: 2 means that no key is there, 0 that one was stored.
  EXPECT_EQ(zel_widget_key_event(&key), 2);
  sim_push_key('5');
  EXPECT_EQ(zel_widget_key_event(&key), 0);
  EXPECT_EQ(key, '5');
  sim_push_key('E');
  // Throws away the 'E' already queued, so that a key pressed too early cannot answer the next
  // screen.
  zel_widget_clear_key();
  EXPECT_EQ(zel_widget_key_event(&key), 2) << "cleared input is gone";
}

TEST_F(Widgets, QrScreenDrawsTheCode) {
  KeyTyper typer("E");
  EXPECT_EQ(zel_widget_show_qrcode("https://example.test/ticket/42", 3000), 0);
  // The code stays on the screen after Enter ends the call, so it can still be counted; 500 dark
  // pixels is far above the 20 asked of a text line.
  EXPECT_GT(dark_pixels(20, 120), 500);
}

}  // namespace
