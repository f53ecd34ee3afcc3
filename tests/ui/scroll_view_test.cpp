// The scrollable views and the goods-coupon list editor: the pages they
// build (through a scripted page function), and the real page on the
// simulated screen.
#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/shaping.h"
#include "services/kalabarg.h"
#include "support/screen.h"
#include "support/text_support.h"
#include "ui_fixture.h"
#include "view_test_support.h"

namespace {

// What one call of the page function saw.
struct PageSeen {
  int32_t line_count;
  std::string first_name;
  std::string footer;
  // Count of hint entries on the page; -1 means no hint box was passed at all, while 0 means an
  // empty one was.
  int hints;
  bool scanning;
  uint32_t timeout_ms;
};

// The scripted page function: each call answers the next choice (and puts
// the next code into the scan buffer for 'b'), or 10 when the script is out.
struct Script {
  std::deque<uint8_t> choices;
  std::deque<std::string> codes;
  std::vector<PageSeen> pages;
};
// Global because the page function's parameters carry no context pointer through which a test
// could hand over its script. SetUp replaces it, so nothing leaks from one test into the next.
Script script;

// Stands in for the real page and needs no keys or drawing. The page is recorded before the script
// is checked, so the call that fails with 10 also leaves an entry in pages, and choice is then
// left unwritten.
ResultCode scripted_page(MultilineText* page, uint8_t* choice, uint8_t, uint8_t, char* scan,
                         size_t scan_size, uint8_t scan_enabled, uint32_t timeout_ms,
                         const HintBox* hint_box, uint8_t) {
  // The line count is tested first because an empty page has no first name to report; such a page
  // is recorded with "".
  script.pages.push_back({page->line_count, page->line_count > 0 ? page->lines[0].name : "",
                          page->footer, hint_box != nullptr ? hint_box->count : -1,
                          scan_enabled != 0 && scan != nullptr, timeout_ms});
  if (script.choices.empty()) return 10;
  *choice = script.choices.front();
  script.choices.pop_front();
  // A 'b' with no code left is still answered, but the scan buffer stays as the view passed it.
  if (*choice == 'b' && !script.codes.empty()) {
    std::snprintf(scan, scan_size, "%s", script.codes.front().c_str());
    script.codes.pop_front();
  }
  return 0;
}

// Fixture for the read-only view: a titled text whose lines each test fills in, shown through
// scripted_page or the real page.
class ScrollView : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base SetUp only leaves that function, so it has to be checked again here
    // before going on.
    if (IsSkipped()) return;
    script = Script{};
    text_ = std::make_unique<MultilineText>();
    std::strcpy(text_->title, "Settings");
    text_->page_option = 6;
  }

  // Writes lines named L0, L1 and so on with quantities 0, 10, 20, so a page's first name tells
  // how far it is scrolled. The count is stored as given, but at most 60 lines are written, the
  // size of the record.
  void fill(int count) {
    text_->line_count = count;
    for (int i = 0; i < count && i < 60; ++i) {
      std::snprintf(text_->lines[i].name, sizeof text_->lines[i].name, "L%d", i);
      std::snprintf(text_->lines[i].quantity, sizeof text_->lines[i].quantity, "%d", i * 10);
      text_->lines[i].alignment = 1;
    }
  }

  std::unique_ptr<MultilineText> text_;
};

// Eight lines fit a page, seven with a footer. One line more makes the view scroll, and the hint
// box then costs another line: 9 lines without a footer show 7, and 8 lines with a footer show 6.
// With a time-out of 0 the page keeps its full 8 lines.
TEST_F(ScrollView, LinesPerPageAndTheHintBox) {
  const struct {
    int lines;
    const char* footer;
    uint32_t timeout_ms;
    int32_t page_lines;
    int hints;
  } cases[] = {
      {8, "", 40000, 8, -1},    // fits one page: no hint box
      {9, "", 40000, 7, 2},     // one line fewer for the hint box
      {9, "", 0, 8, -1},        // no hint box without a time-out
      {7, "Total", 40000, 7, -1},
      {8, "Total", 40000, 6, 2},
      {3, "", 40000, 3, -1},
  };
  for (const auto& c : cases) {
    fill(c.lines);
    std::strcpy(text_->footer, c.footer);
    // A fresh script per case also empties pages, which is why each case expects exactly one page
    // at index 0.
    script = Script{};
    script.choices = {1};
    uint8_t accepted = 9;
    ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', c.timeout_ms,
                                                   scripted_page),
              0);
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].line_count, c.page_lines) << c.lines << " lines";
    EXPECT_EQ(script.pages[0].hints, c.hints) << c.lines << " lines";
    EXPECT_EQ(script.pages[0].footer, c.footer);
    EXPECT_FALSE(script.pages[0].scanning);
    EXPECT_EQ(accepted, 1);
  }
}

// With 9 lines and 7 to a page the first line can only be 0 to 2. The 'U' at the top and the third
// 'D' at the bottom therefore repeat the same page, '5' is no command and repeats it too, and the
// last 'U' goes from L2 back to L1.
TEST_F(ScrollView, UpAndDownMoveOneLineWithinTheText) {
  fill(9);
  script.choices = {'U', 'D', 'D', 'D', '5', 'U', 0};
  uint8_t accepted = 9;
  ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'C', 40000,
                                                 scripted_page),
            0);
  EXPECT_EQ(accepted, 0);
  std::vector<std::string> firsts;
  for (const PageSeen& page : script.pages) firsts.push_back(page.first_name);
  EXPECT_EQ(firsts, (std::vector<std::string>{"L0", "L0", "L1", "L2", "L2", "L2", "L1"}));
  EXPECT_EQ(script.pages.back().line_count, 7);
}

TEST_F(ScrollView, PageFunctionFailureEndsTheViewWithoutAnAnswer) {
  // The script is left empty, so the first page call returns 10. The view passes that code on and
  // leaves accepted at its starting 9.
  fill(3);
  uint8_t accepted = 9;
  EXPECT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000,
                                                 scripted_page),
            10);
  EXPECT_EQ(accepted, 9);
  // A missing page function is refused with 2.
  EXPECT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000, nullptr),
            2);
}

TEST_F(ScrollView, LineCountBeyondSixtyIsCutToTheRecord) {
  fill(60);
  text_->line_count = 69;
  // More presses than the 53 steps available, so the stop at the end of the text is tested along
  // with the cut from 69 lines to 60.
  script.choices.assign(80, 'D');
  script.choices.push_back(1);
  uint8_t accepted = 0;
  ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000,
                                                 scripted_page),
            0);
  // The last page starts at line 53 and ends with line 59.
  EXPECT_EQ(script.pages.back().first_name, "L53");
  EXPECT_EQ(script.pages.back().line_count, 7);
  // A negative count is shown as an empty page, not refused.
  text_->line_count = -3;
  script = Script{};
  script.choices = {1};
  ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000,
                                                 scripted_page),
            0);
  EXPECT_EQ(script.pages[0].line_count, 0);
}

TEST_F(ScrollView, RealPageScrollsWithKeysAndShowsTheHints) {
  fill(9);
  uint8_t accepted = 9;
  // The view call blocks until the page gets its answer, so the typer has to be set up first.
  SpacedKeyTyper typer("DDE", 300, 300);
  ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000,
                                                 zel_widget_show_multiline),
            0);
  // Two 'D' keys reach the last possible start, and 'E' is answered as 1.
  EXPECT_EQ(accepted, 1);
  // The third page's first line is L2, at y 70.
  EXPECT_GT(view_dark_pixels(280, 52, 309, 74), 10);
  EXPECT_GT(view_dark_pixels(100, 225, 128, 240), 10) << "up arrow";
  EXPECT_GT(view_dark_pixels(130, 224, 170, 240), 10) << "the text of \"bala\" ends at x 170";
}

TEST_F(ScrollView, PersianPageWithItsHints) {
  ASSERT_EQ(zel_i18n_set_current_language("FA"), 0);
  fill(9);
  // The line text is converted first, as the source literal is not in the encoding the page text
  // uses.
  std::strcpy(text_->lines[0].name, zel_test_w1256("مبلغ").c_str());
  uint8_t accepted = 9;
  SpacedKeyTyper typer("C", 300, 30);
  ASSERT_EQ(zel_widget_show_multiline_scrollable(text_.get(), &accepted, 0, 'E', 40000,
                                                 zel_widget_show_multiline),
            0);
  EXPECT_EQ(accepted, 0);
  EXPECT_GT(view_dark_pixels(200, 224, 240, 240), 10) << "the text of \"paein\" ends at x 240";
}

// The first flag selects the "Down" entry and the second "Up", though the entries themselves are
// passed as up, then down. When both are set, "Down" comes first in the box.
TEST_F(ScrollView, HintBoxEntriesAreAddedByFlag) {
  HintEntry up{};
  std::strcpy(up.text, "Up");
  HintEntry down{};
  std::strcpy(down.text, "Down");
  HintBox box{};
  const struct {
    uint8_t first, second;
    std::vector<std::string> texts;
  } cases[] = {{1, 1, {"Down", "Up"}}, {1, 0, {"Down"}}, {0, 1, {"Up"}}, {0, 0, {}}};
  for (const auto& c : cases) {
    // The box is deliberately not cleared between cases: {0, 1} follows a box holding "Down" and
    // must give only "Up", so the function has to start the list anew on each call.
    ASSERT_EQ(zel_widget_hintbox_add_texts(c.first, c.second, &box, &up, &down), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < box.count; ++i) texts.push_back(box.entries[i].text);
    EXPECT_EQ(texts, c.texts);
  }
  EXPECT_EQ(zel_widget_hintbox_add_texts(1, 1, nullptr, &up, &down), 2);
  // The missing entry is the one the first flag asks for, so the call is refused.
  EXPECT_EQ(zel_widget_hintbox_add_texts(1, 0, &box, &up, nullptr), 2);

  // Room for a 12 by 12 icon at three bytes a pixel, 432 bytes.
  uint8_t pixels[12 * 12 * 3];
  ImageRequest request{0, 0, sizeof pixels, pixels};
  ASSERT_EQ(zel_dis_get_image(ZEL_IMAGE_ICON_1, &request), 0);
  const IconPlacement placement{0, -2, 0};
  InlineIcon icon{};
  ASSERT_EQ(zel_widget_create_inline_icon(&request, &placement, ZEL_ICON_AFTER_TEXT, &icon), 0);
  EXPECT_EQ(icon.width, 12);
  EXPECT_EQ(icon.height, 12);
  EXPECT_EQ(icon.kind, ZEL_ICON_AFTER_TEXT);
  EXPECT_EQ(icon.placement.margin, -2);
  // The icon keeps the caller's pointer and no copy of the pixels, so the buffer must outlive the
  // icon.
  EXPECT_EQ(icon.pixels, pixels);
}

// The goods-coupon list editor over a catalogue of three goods.
class GoodsCoupons : public ScrollView {
 protected:
  // Rice is sold by count and milk by weight. Cheese and egg have unit kind 0, which makes the
  // editor ask for the unit when they are first listed.
  void SetUp() override {
    ScrollView::SetUp();
    if (IsSkipped()) return;
    list_ = std::make_unique<GoodsList>();
    std::strcpy(list_->title, "Goods coupon");
    list_->page_option = 6;
    catalogue_ = std::make_unique<KalabargList>();
    add_goods("6612569878453", "rice", ZEL_KALABARG_BY_COUNT);
    add_goods("6637631316367", "milk", ZEL_KALABARG_BY_WEIGHT);
    add_goods("6655463344853", "cheese", 0);
    add_goods("6612349898213", "egg", 0);
  }

  void add_goods(const char* code, const char* name, uint32_t unit) {
    KalabargGoods& good = catalogue_->goods[catalogue_->count++];
    std::strcpy(good.code, code);
    std::strcpy(good.name, name);
    good.unit_kind = unit;
  }

  // Hands the editor one page result directly, without showing the list: 'b' is a scan of the
  // code, 'c' a backspace, '0' the catalogue menu. The page length is fixed at 7. The list's count
  // and first_line_ are passed by pointer and keep their values between calls, so successive calls
  // act like one session.
  ResultCode change(uint8_t result, const std::string& code = "", uint8_t auto_scroll = 1) {
    char buffer[ZEL_SCAN_BUFFER_SIZE] = {};
    std::snprintf(buffer, sizeof buffer, "%s", code.c_str());
    return zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function(
        list_.get(), catalogue_.get(), buffer, sizeof buffer, auto_scroll, &list_->count, 7,
        &first_line_, result);
  }

  // A listed entry of the code with the quantity, as the editor adds one.
  void list_entry(const std::string& code, const std::string& quantity, uint8_t unit) {
    GoodsEntry& entry = list_->entries[list_->count++];
    std::snprintf(entry.code, sizeof entry.code, "%s", code.c_str());
    // The code doubles as the name, so the first name of a page identifies the entry.
    std::snprintf(entry.name, sizeof entry.name, "%s", code.c_str());
    std::snprintf(entry.quantity, sizeof entry.quantity, "%s", quantity.c_str());
    entry.unit_kind = unit;
    entry.alignment = 1;
  }

  // Runs the whole editor loop, with scripted pages feeding the real change function.
  ResultCode run_view(uint8_t* accepted) {
    return zel_widget_show_dynamic_multiline_scrollable(
        list_.get(), catalogue_.get(), accepted, 0, 'E', 1, 60000, scripted_page,
        zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function);
  }

  std::unique_ptr<GoodsList> list_;
  std::unique_ptr<KalabargList> catalogue_;
  // Index of the entry at the top of the page, moved by the change function.
  int32_t first_line_ = 0;
};

// The first scan adds rice with quantity 1 and the next two raise it to 3. Three backspaces then
// take it to 2, to 1, and off the list.
TEST_F(GoodsCoupons, SameByCountCodeCountsUpAndBackspaceCountsDown) {
  script.choices = {'b', 'b', 'b', 1};
  script.codes = {"6612569878453", "6612569878453", "6612569878453"};
  uint8_t accepted = 9;
  ASSERT_EQ(run_view(&accepted), 0);
  EXPECT_EQ(accepted, 1);
  ASSERT_EQ(list_->count, 1);
  EXPECT_STREQ(list_->entries[0].name, "rice");
  EXPECT_STREQ(list_->entries[0].quantity, "3");
  EXPECT_EQ(list_->entries[0].unit_kind, ZEL_GOODS_BY_COUNT);
  EXPECT_EQ(list_->entries[0].alignment, 1);
  EXPECT_TRUE(script.pages[0].scanning);
  EXPECT_EQ(script.pages[0].timeout_ms, 60000u);
  EXPECT_EQ(script.pages.back().first_name, "rice");
  ASSERT_EQ(change('c'), 0);
  EXPECT_STREQ(list_->entries[0].quantity, "2");
  ASSERT_EQ(change('c'), 0);
  ASSERT_EQ(change('c'), 0);
  EXPECT_EQ(list_->count, 0) << "a count of 1 removes the entry";
  // Removal also clears the freed slot; lowering the count alone would leave the old code there.
  EXPECT_STREQ(list_->entries[0].code, "");
}

TEST_F(GoodsCoupons, CodeOutsideTheCatalogueIsCountedUnderItsOwnName) {
  ASSERT_EQ(change('b', "1234567890123"), 0);
  ASSERT_EQ(list_->count, 1);
  EXPECT_STREQ(list_->entries[0].name, "1234567890123");
  EXPECT_STREQ(list_->entries[0].code, "1234567890123");
  EXPECT_STREQ(list_->entries[0].quantity, "1");
  ASSERT_EQ(change('b', "1234567890123"), 0);
  EXPECT_STREQ(list_->entries[0].quantity, "2");
  EXPECT_EQ(change('b', ""), 2) << "an empty scan";
  EXPECT_EQ(list_->count, 1);
  // The overlong code is ignored with a result of 0, unlike the empty scan, which is refused with
  // 2.
  EXPECT_EQ(change('b', std::string(300, '7')), 0) << "longer than an entry's code";
  EXPECT_EQ(list_->count, 1);
}

// Backspace works on the last entry. Milk at 750 goes in one step, as a weight is not counted
// down; rice is then last and drops from 4 to 3.
TEST_F(GoodsCoupons, BackspaceRemovesAByWeightEntryWhateverItsWeight) {
  list_entry("6612569878453", "4", ZEL_GOODS_BY_COUNT);
  list_entry("6637631316367", "750", ZEL_GOODS_BY_WEIGHT);
  ASSERT_EQ(change('c'), 0);
  ASSERT_EQ(list_->count, 1);
  EXPECT_STREQ(list_->entries[1].quantity, "");
  ASSERT_EQ(change('c'), 0);
  EXPECT_STREQ(list_->entries[0].quantity, "3");
}

TEST_F(GoodsCoupons, FullListTakesNoNewCodeButUpdatesItsCatalogueEntries) {
  list_entry("6612569878453", "1", ZEL_GOODS_BY_COUNT);
  list_entry("999", "1", ZEL_GOODS_BY_COUNT);
  // Fills entries 2 to 49, which brings the list to its limit of 50.
  for (int i = 2; i < 50; ++i) list_entry("x" + std::to_string(i), "1", ZEL_GOODS_BY_COUNT);
  ASSERT_EQ(change('b', "6655463344853"), 0) << "catalogue code not listed";
  EXPECT_EQ(list_->count, 50);
  ASSERT_EQ(change('b', "555"), 0) << "unknown code";
  EXPECT_EQ(list_->count, 50);
  ASSERT_EQ(change('b', "6612569878453"), 0);
  EXPECT_STREQ(list_->entries[0].quantity, "2") << "a listed catalogue code still counts";
  // With room in the list this same kind of code would be counted up; on a full list only codes
  // found in the catalogue are.
  ASSERT_EQ(change('b', "999"), 0);
  EXPECT_STREQ(list_->entries[1].quantity, "1") << "a listed code outside the catalogue does not";
}

TEST_F(GoodsCoupons, ListCountBeyondFiftyIsReadAsFifty) {
  for (int i = 0; i < 50; ++i) list_entry("x" + std::to_string(i), "1", ZEL_GOODS_BY_COUNT);
  list_->count = 70;
  // The scan adds nothing, since 50 entries is already full, but the corrected count is written
  // back to the list.
  ASSERT_EQ(change('b', "6612569878453"), 0);
  EXPECT_EQ(list_->count, 50);
  ASSERT_EQ(change('c'), 0);
  EXPECT_EQ(list_->count, 49);
}

// With 7 to a page, the eighth entry moves the first line to 8 - 7 = 1. Removing it brings the
// first line back to 0.
TEST_F(GoodsCoupons, AutoScrollFollowsTheEndOfTheList) {
  for (int i = 0; i < 7; ++i) list_entry("x" + std::to_string(i), "1", ZEL_GOODS_BY_COUNT);
  ASSERT_EQ(change('b', "6612569878453"), 0);
  EXPECT_EQ(list_->count, 8);
  EXPECT_EQ(first_line_, 1);
  ASSERT_EQ(change('c'), 0);
  EXPECT_EQ(first_line_, 0);
  ASSERT_EQ(change('b', "6612569878453", 0), 0);
  EXPECT_EQ(first_line_, 0) << "without auto-scroll";
}

// Eight entries already scroll here, where the plain view would fit eight lines on one page. The
// first line can be 0 or 1, so the second 'D' changes nothing, and 'c' then removes x7, leaving a
// single page.
TEST_F(GoodsCoupons, ChangingViewShowsSevenEntriesWithTheHintBoxOnceTheyPassAPage) {
  for (int i = 0; i < 8; ++i) list_entry("x" + std::to_string(i), "1", ZEL_GOODS_BY_COUNT);
  script.choices = {'D', 'D', 'U', 'c', 1};
  uint8_t accepted = 9;
  ASSERT_EQ(run_view(&accepted), 0);
  std::vector<std::string> firsts;
  for (const PageSeen& page : script.pages) {
    firsts.push_back(page.first_name);
    EXPECT_EQ(page.line_count, 7);
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"x0", "x1", "x1", "x0", "x0"}));
  EXPECT_EQ(script.pages[0].hints, 2);
  // The editor still passes a hint box, only an empty one, hence 0 and not the -1 of the plain
  // view.
  EXPECT_EQ(script.pages.back().hints, 0) << "seven entries fit again";
  EXPECT_EQ(list_->count, 7);
  // The footer takes one of the seven lines, so the same seven entries no longer fit and the hints
  // return.
  std::strcpy(list_->footer, "Total");
  script = Script{};
  script.choices = {0};
  ASSERT_EQ(run_view(&accepted), 0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(script.pages[0].line_count, 6);
  EXPECT_EQ(script.pages[0].hints, 2);
}

TEST_F(GoodsCoupons, RealPageTakesBackspaceAndEnter) {
  list_entry("6612569878453", "2", ZEL_GOODS_BY_COUNT);
  std::strcpy(list_->entries[0].name, "rice");
  uint8_t accepted = 9;
  SpacedKeyTyper typer("cE", 300, 300);
  ASSERT_EQ(zel_widget_show_dynamic_multiline_scrollable(
                list_.get(), catalogue_.get(), &accepted, 0, 'E', 1, 60000,
                zel_widget_show_multiline,
                zel_widget_show_dynamic_multiline_extend_kalabarg_switch_function),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_STREQ(list_->entries[0].quantity, "1");
}

TEST_F(GoodsCoupons, ViewFailureIsReturnedWithoutAnAnswer) {
  uint8_t accepted = 9;
  EXPECT_EQ(run_view(&accepted), 10);
  EXPECT_EQ(accepted, 9);
}

// A by-weight entry is never counted up: each scan opens the weight input and the typed weight
// replaces the quantity. Each typer lives in its own block, so it is gone before the next one
// starts.
TEST_F(GoodsCoupons, ByWeightGoodsAskTheirWeightEachTimeTheyAreScanned) {
  {
    KeyTyper typer("750E");
    ASSERT_EQ(change('b', "6637631316367"), 0);
  }
  ASSERT_EQ(list_->count, 1);
  EXPECT_STREQ(list_->entries[0].name, "milk");
  EXPECT_STREQ(list_->entries[0].quantity, "750");
  EXPECT_EQ(list_->entries[0].unit_kind, ZEL_GOODS_BY_WEIGHT);
  EXPECT_EQ(list_->entries[0].alignment, 1);
  {
    KeyTyper typer("1200E");
    ASSERT_EQ(change('b', "6637631316367"), 0);
  }
  EXPECT_EQ(list_->count, 1);
  EXPECT_STREQ(list_->entries[0].quantity, "1200") << "the new weight replaces the old";
  {
    KeyTyper typer("5C");
    ASSERT_EQ(change('b', "6637631316367"), 0);
  }
  EXPECT_STREQ(list_->entries[0].quantity, "1200") << "a cancelled weight keeps the old";
}

TEST_F(GoodsCoupons, CancelledWeightOfNewGoodsAddsNothing) {
  KeyTyper typer("C");
  // Cancelling is no error: the result is 0 and the list stays empty.
  ASSERT_EQ(change('b', "6637631316367"), 0);
  EXPECT_EQ(list_->count, 0);
  EXPECT_STREQ(list_->entries[0].code, "");
}

TEST_F(GoodsCoupons, GoodsWithoutAUnitAskWhetherByWeightOrByCount) {
  {
    // Weight is the choice offered first, so 'E' alone takes it, and the weight input follows.
    InputScript input({picture("goods-unit-choice"), type_keys("E"), pause_ms(300),
                       picture("goods-weight"), type_keys("250E")});
    ASSERT_EQ(change('b', "6655463344853"), 0);
  }
  ASSERT_EQ(list_->count, 1);
  EXPECT_EQ(list_->entries[0].unit_kind, ZEL_GOODS_BY_WEIGHT);
  EXPECT_STREQ(list_->entries[0].quantity, "250");
  {
    // 'D' moves on to by count, which needs no further input and starts the entry at 1.
    KeyTyper typer("DE");
    ASSERT_EQ(change('b', "6612349898213"), 0);
  }
  ASSERT_EQ(list_->count, 2);
  EXPECT_STREQ(list_->entries[1].name, "egg");
  EXPECT_EQ(list_->entries[1].unit_kind, ZEL_GOODS_BY_COUNT);
  EXPECT_STREQ(list_->entries[1].quantity, "1");
  {
    KeyTyper typer("C");
    ASSERT_EQ(change('b', "6655463344853"), 0);
  }
  EXPECT_EQ(list_->count, 2) << "cheese is listed: its weight is asked, and cancelled";
  {
    KeyTyper typer("C");
    // Emptying the list makes egg new again, so its unit is asked once more and the 'C' cancels
    // that question.
    list_->count = 0;
    ASSERT_EQ(change('b', "6612349898213"), 0);
  }
  EXPECT_EQ(list_->count, 0) << "a cancelled unit choice adds nothing";
}

TEST_F(GoodsCoupons, CatalogueMenuWithoutAChoiceChangesNothing) {
  ASSERT_EQ(change('0'), 0);
  EXPECT_EQ(list_->count, 0);
}

}  // namespace
