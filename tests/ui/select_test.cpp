// The one-item list, the list and grid menus and the question over a picture,
// driven with keys and touches on the simulated terminal.
#include "ui/select.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "shell/menu.h"
#include "ui_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Drives the selection widgets through their blocking calls and checks what they return, what they
// write back and what they leave on the screen. Tests that need input build a typer or script
// first, since the widget call that follows holds the test until a key, a touch or the time-out
// ends it. The menu tests pass a MenuFixture, whose selection and first visible child the widgets
// correct or change in place. The static timer flag and the configuration store lie outside the
// fixture objects, so set-up clears the flag and tests write the settings they depend on.
constexpr uint32_t kWait = 5000;
// Has to be the background the one-item list itself draws on, because the reference rows are
// compared with the widget's pixel by pixel.
constexpr BackgroundId kListBackground = 10;

// Touch points inside the display's modules.
constexpr int kUpArrowX = 160, kUpArrowY = 90;
// The display is 320 pixels wide, so x 160 is its middle; the two arrows differ only in height.
constexpr int kDownArrowX = 160, kDownArrowY = 195;

class Lists : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be asked for again
    // before the widget code is touched.
    if (IsSkipped()) return;
    // Drops a deadline that an earlier menu under the main root may have armed; otherwise it could
    // cut short the waits of this test.
    zel_datetime_set_static_timer_flag(0);
  }
};

// A menu and its children as the shell would hand them over.
struct MenuFixture {
  // The vector gets its full size here and never grows, so the addresses kept in pointers stay
  // valid. A copied fixture would still point into the original's children and menu, so build each
  // one in place.
  explicit MenuFixture(uint32_t count) : children(count) {
    menu.id = 40;
    menu.grid_page = 1;
    std::snprintf(menu.title, sizeof menu.title, "Settings");
    for (uint32_t i = 0; i < count; ++i) {
      children[i] = MenuRecord{};
      children[i].id = 100 + i;
      children[i].parent = &menu;
      // Titles count from 1 while indexes count from 0: children[4] is "Item 5" with id 104.
      std::snprintf(children[i].title, sizeof children[i].title, "Item %u", i + 1);
      pointers.push_back(&children[i]);
    }
  }

  MenuRecord menu{};
  std::vector<MenuRecord> children;
  std::vector<MenuRecord*> pointers;
};

TEST_F(Lists, SelectMovesAndWrapsWithTheArrows) {
  // The list is passed without a count, so the closing nullptr is what ends it.
  const char* items[] = {"Ethernet", "GPRS", "Wi-Fi", nullptr};
  const struct {
    const char* keys;
    // Signed, so that a start before the list can be tried: -3 ends on item 0, while 7 ends on
    // item 2, the last of three.
    int32_t start;
    ResultCode result;
    int32_t index;
  } cases[] = {
      {"DE", 0, 0, 2},      // down goes to the previous item, from the first to the last
      {"DUE", 0, 0, 0},     // up from the last wraps to the first
      {"UUE", 0, 0, 2},
      {"UUUE", 0, 0, 0},
      {"E", 1, 0, 1},
      {"5.ZE", 1, 0, 1},    // other keys only redraw
      {"DC", 1, 4, 1},      // cancel leaves the index
      {"E", 7, 0, 2},       // an index past the list starts on its last item
      {"E", -3, 0, 0},
  };
  for (const auto& c : cases) {
    // The index is both the start and the answer, so each case works on its own copy. For "UUE"
    // from 0 it goes 0, 1, 2 and Enter keeps 2.
    int32_t index = c.start;
    KeyTyper typer(c.keys);
    EXPECT_EQ(zel_widget_select("Medium", items, &index, 0, 5, kWait), c.result) << c.keys;
    EXPECT_EQ(index, c.index) << c.keys << " from " << c.start;
  }
}

TEST_F(Lists, SelectListKeysAndTimeOut) {
  const char* items[] = {"One", "Two", nullptr};
  int32_t index = 0;
  {
    KeyTyper typer("Y");
    // With the fourth argument at 1 the key 'Y' ends the list with result 8.
    EXPECT_EQ(zel_widget_select("", items, &index, 1, 5, kWait), 8);
  }
  {
    KeyTyper typer("YE");
    // With that argument at 0 the same 'Y' is passed over, and only the Enter after it ends the
    // list.
    EXPECT_EQ(zel_widget_select("", items, &index, 0, 5, kWait), 0);
  }
  const char* none[] = {nullptr};
  // A list holding nothing but its terminator is refused with 11, with no key typed.
  EXPECT_EQ(zel_widget_select("", none, &index, 0, 5, kWait), 11);
  // Each key restarts the time-out.
  const auto start = Clock::now();
  {
    InputScript script({pause_ms(250), type_keys("U"), pause_ms(250), type_keys("U")});
    EXPECT_EQ(zel_widget_select("", items, &index, 0, 5, 500), 10);
  }
  // Two pauses of 250 ms and a last full wait of 500 ms make about 1000 ms. Without any restart
  // the call would end near 500 ms, and with a restart on the first key only near 750 ms, so 900
  // ms tells them apart.
  EXPECT_GT(Clock::now() - start, 900ms);
}

TEST_F(Lists, SelectShowsCopiesWithSeparatorsReplaced) {
  // String literals: a list that wrote into its items would fault here.
  const char* items[] = {"1024*768", "a-x-b", nullptr};
  // Both copies are taken while the list is still open, because the reference drawings further
  // down replace the screen.
  std::vector<uint32_t> first;
  std::vector<uint32_t> second;
  int32_t index = 0;
  {
    // The pauses let the list finish drawing before its rows are copied. Rows 130 to 164 hold the
    // item text at y 155 and leave out the title and the arrows, which the reference does not
    // draw.
    InputScript script({pause_ms(100), [&first] { first = screen_rows(130, 165); },
                        type_keys("U"), pause_ms(150),
                        [&second] { second = screen_rows(130, 165); }, type_keys("E")});
    ASSERT_EQ(zel_widget_select("Resolution", items, &index, 0, 5, kWait), 0);
  }
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(items[0], "1024*768");
  EXPECT_EQ(first, reference_rows(kListBackground, "1024x768", 160, 155, 130, 165));
  // The star is shown as an x, while the hyphens are left out altogether: "a-x-b" appears as
  // "axb".
  EXPECT_EQ(second, reference_rows(kListBackground, "axb", 160, 155, 130, 165));
}

TEST_F(Lists, SelectTakesTheArrowTouchesWhenTouchIsOn) {
  const char* items[] = {"One", "Two", "Three", nullptr};
  int32_t index = 0;
  {
    InputScript script({touch_at(kUpArrowX, kUpArrowY), pause_ms(100), picture("select-list"),
                        type_keys("E")});
    EXPECT_EQ(zel_widget_select("Count", items, &index, 0, 5, kWait), 0);
  }
  EXPECT_EQ(index, 1) << "the up arrow acts as 'U'";
  {
    // Starts from the 1 the previous touch left, so going down gives 0 without wrapping.
    InputScript script({touch_at(kDownArrowX, kDownArrowY), pause_ms(100), type_keys("E")});
    EXPECT_EQ(zel_widget_select("Count", items, &index, 0, 5, kWait), 0);
  }
  EXPECT_EQ(index, 0) << "the down arrow acts as 'D'";
  ASSERT_EQ(zel_config_set_number("configuration", "touchen", 0), 0);
  {
    // Had the touch been read, the index would be 1 as in the first block; Enter is needed to end
    // the call.
    InputScript script({touch_at(kUpArrowX, kUpArrowY), pause_ms(100), type_keys("E")});
    EXPECT_EQ(zel_widget_select("Count", items, &index, 0, 5, kWait), 0);
  }
  EXPECT_EQ(index, 0) << "touches are not read";
}

TEST_F(Lists, ListMenuMovesAnOutOfRangeSelectionToTheLastChild) {
  MenuFixture fixture(5);
  fixture.menu.selected = 7;
  fixture.menu.first_visible = 0;
  ASSERT_EQ(zel_widget_draw_list_menu(&fixture.menu, fixture.pointers.data(), 5), 0);
  EXPECT_EQ(fixture.menu.selected, 4);
  // Three rows fit, so with child 4 selected on the last row the first one shown is 4 - 2 = 2.
  EXPECT_EQ(fixture.menu.first_visible, 2) << "children 3 to 5 shown";
  const std::vector<uint32_t> last_row = screen_rows(190, 240);
  const std::vector<uint32_t> first_row = screen_rows(70, 115);

  // The selection bar lies under the row of the selected child only.
  fixture.menu.selected = 2;
  // Children 2 to 4 stay in view and the bar moves from the third row to the first, so both bands
  // change although their titles do not.
  ASSERT_EQ(zel_widget_draw_list_menu(&fixture.menu, fixture.pointers.data(), 5), 0);
  EXPECT_NE(screen_rows(190, 240), last_row);
  EXPECT_NE(screen_rows(70, 115), first_row);

  MenuFixture few(2);
  // One past the end is the smallest index out of range. Both children fit on the screen, so
  // nothing scrolls.
  few.menu.selected = 2;
  ASSERT_EQ(zel_widget_draw_list_menu(&few.menu, few.pointers.data(), 2), 0);
  EXPECT_EQ(few.menu.selected, 1);
  EXPECT_EQ(few.menu.first_visible, 0);
}

TEST_F(Lists, ListMenuRowsStartOnTheReadingSide) {
  // Text pixels of the first row (not selected) left and right of the centre.
  const auto sides = [] {
    int left = 0, right = 0;
    for (int y = 82; y < 110; ++y) {
      for (int x = 0; x < 320; ++x) {
        const Rgb c = rgb_of(screen_pixel(x, y));
        // A colour sum below 200 out of 765 counts as text; the conditional picks which of the two
        // counters is raised.
        if (c.r + c.g + c.b < 200) ++(x < 160 ? left : right);
      }
    }
    return std::make_pair(left, right);
  };
  MenuFixture fixture(3);
  // Keeps the selection bar off the first row, where its colour could disturb the pixel count.
  fixture.menu.selected = 1;
  ASSERT_EQ(zel_widget_draw_list_menu(&fixture.menu, fixture.pointers.data(), 3), 0);
  const auto english = sides();
  EXPECT_GT(english.first, 0);
  EXPECT_EQ(english.second, 0) << "English rows start at the left";
  // The alignment is a global setting and not part of the menu, so drawing the unchanged record
  // again is enough to move its text to the other side.
  zel_str_setDefaultAlignment(ZEL_ALIGN_RIGHT);
  ASSERT_EQ(zel_widget_draw_list_menu(&fixture.menu, fixture.pointers.data(), 3), 0);
  const auto persian = sides();
  EXPECT_EQ(persian.first, 0);
  EXPECT_GT(persian.second, 0) << "Persian rows start at the right";
}

TEST_F(Lists, GridMenuShowsFourCellsAndMovesAnOutOfRangeSelection) {
  MenuFixture fixture(6);
  fixture.menu.selected = 9;
  ASSERT_EQ(zel_widget_draw_grid_menu(&fixture.menu, fixture.pointers.data(), 6), 0);
  EXPECT_EQ(fixture.menu.selected, 5);
  // Four cells fit, so the last child, 5, takes the fourth cell and 5 - 3 = 2 the first.
  EXPECT_EQ(fixture.menu.first_visible, 2);
  MenuFixture four(4);
  four.menu.selected = 4;
  ASSERT_EQ(zel_widget_draw_grid_menu(&four.menu, four.pointers.data(), 4), 0);
  EXPECT_EQ(four.menu.selected, 3);
  EXPECT_EQ(four.menu.first_visible, 0);
  // Each cell carries the orange box at its top-left corner.
  for (auto [x, y] : {std::pair{40, 40}, std::pair{180, 40}, std::pair{40, 140},
                      std::pair{180, 140}}) {
    // Probes 14 pixels inside the cell, (54, 54) for the first one. High red with low blue rules
    // out both a white background and dark text.
    const Rgb c = rgb_of(screen_pixel(x + 14, y + 14));
    EXPECT_GT(c.r, 180) << x << "," << y;
    EXPECT_LT(c.b, 100) << x << "," << y;
  }
}

TEST_F(Lists, GridItemIsItsIconAndItsLabel) {
  TouchModule module{};
  zel_dis_get_module_handle(&module, 1);
  zel_dis_SelectBackGround(6);
  ASSERT_EQ(zel_widget_draw_grid_item(module), 0);
  zel_dis_updateALL();
  const Rgb corner = rgb_of(screen_pixel(module.x1 + 14, module.y1 + 14));
  EXPECT_GT(corner.r, 180) << "the orange box at the top-left corner";
  EXPECT_LT(corner.b, 100);
  // screen_rows leaves out its bottom row, so y2 + 1 is needed to include the module's last one.
  const std::vector<uint32_t> unlabelled = screen_rows(module.y1, module.y2 + 1);
  std::snprintf(module.label, sizeof module.label, "Balance");
  // Starts again from a bare background, so that the label is the only thing that can make the
  // rows differ.
  zel_dis_SelectBackGround(6);
  zel_widget_draw_grid_item(module);
  zel_dis_updateALL();
  EXPECT_NE(screen_rows(module.y1, module.y2 + 1), unlabelled) << "the label is drawn";
}

TEST_F(Lists, MenuLoopAnswersItsKeys) {
  const struct {
    const char* keys;
    // Decides what 'Y' does: the table expects 8 with it set and 0 without it.
    uint8_t list_keys;
    uint8_t grid;
    ResultCode result;
  } cases[] = {
      {"C", 0, 0, 4}, {"c", 1, 0, 7}, {"Y", 1, 0, 8}, {"Y", 0, 0, 0},
      {"5", 0, 0, 0}, {"Z", 1, 0, 0}, {"E", 0, 1, 0}, {"U", 0, 1, 0},
  };
  for (const auto& c : cases) {
    // The loop may change the selection in the record, so every case gets a fresh menu.
    MenuFixture fixture(5);
    uint32_t next = 0;
    KeyTyper typer(c.keys);
    // The page size has to agree with the layout: four cells for a grid, three rows for a list.
    EXPECT_EQ(zel_widget_menu_loop(&fixture.menu, fixture.pointers.data(), 5, c.grid ? 4 : 3,
                                   &next, 7, c.list_keys, 1, kWait, c.grid),
              c.result)
        << c.keys;
    // Comparing with a std::string compares the characters; two plain char pointers would compare
    // addresses. Since next starts at 0, finding the menu's id 40 there proves that the loop wrote
    // it.
    if (c.result == 7 || c.result == 8 || c.keys == std::string("Z")) {
      EXPECT_EQ(next, fixture.menu.id) << c.keys << ": the same menu is shown again";
    }
  }
  MenuFixture grid(5);
  uint32_t next = 0;
  KeyTyper typer("E");
  EXPECT_EQ(zel_widget_menu_loop(&grid.menu, grid.pointers.data(), 5, 4, &next, 7, 0, 1, kWait, 1),
            0);
  EXPECT_EQ(next, grid.menu.id) << "Enter opens nothing in a grid";
}

TEST_F(Lists, GridTouchSelectsTheCellOfItsPage) {
  ASSERT_EQ(zel_config_set_number("configuration", "menult", 0), 0);
  MenuFixture fixture(7);
  fixture.menu.grid_page = 2;
  fixture.menu.first_visible = 4;
  uint32_t next = 0;
  {
    // The point lies in the cell that starts at (180, 40), cell 1 counted from 0. Page 2 skips one
    // page of four, so child 4 + 1 = 5 is selected.
    InputScript script({touch_at(200, 50)});
    EXPECT_EQ(zel_widget_menu_loop(&fixture.menu, fixture.pointers.data(), 7, 4, &next, 7, 0, 1,
                                   kWait, 1),
              0);
  }
  EXPECT_EQ(fixture.menu.selected, 5) << "page 2, cell 1: four children further on";
  fixture.menu.grid_page = 1;
  {
    // This point is in the lower left cell, number 2, and page 1 skips nothing, which gives child
    // 2.
    InputScript script({touch_at(100, 190)});
    EXPECT_EQ(zel_widget_menu_loop(&fixture.menu, fixture.pointers.data(), 7, 4, &next, 7, 0, 1,
                                   kWait, 1),
              0);
  }
  EXPECT_EQ(fixture.menu.selected, 2);
}

TEST_F(Lists, ListTouchSelectsTheRowFromTheFirstVisibleChild) {
  MenuFixture fixture(6);
  fixture.menu.first_visible = 2;
  uint32_t next = 0;
  {
    // Height 150 falls on the middle of the three rows, one below the first visible child: 2 + 1 =
    // 3.
    InputScript script({touch_at(160, 150)});
    EXPECT_EQ(zel_widget_menu_loop(&fixture.menu, fixture.pointers.data(), 6, 3, &next, 7, 0, 1,
                                   kWait, 0),
              0);
  }
  EXPECT_EQ(fixture.menu.selected, 3);
  ASSERT_EQ(zel_config_set_number("configuration", "touchen", 0), 0);
  fixture.menu.selected = 0;
  {
    // The cancel key ends the loop here; a touch that was read would have ended it earlier with
    // result 0.
    InputScript script({touch_at(160, 150), pause_ms(100), type_keys("C")});
    EXPECT_EQ(zel_widget_menu_loop(&fixture.menu, fixture.pointers.data(), 6, 3, &next, 7, 0, 1,
                                   kWait, 0),
              4);
  }
  EXPECT_EQ(fixture.menu.selected, 0) << "touch off: the touch is not read";
}

TEST_F(Lists, MenuTimeOutsByDisplayKind) {
  MenuFixture plain(3);
  uint32_t next = 0;
  auto start = Clock::now();
  EXPECT_EQ(zel_widget_menu_loop(&plain.menu, plain.pointers.data(), 3, 3, &next, 7, 0, 1, 100, 0),
            10);
  EXPECT_LT(Clock::now() - start, 600ms);

  MenuFixture long_kind(3);
  long_kind.menu.display_kind = ZEL_MENU_KIND_LONG;
  start = Clock::now();
  EXPECT_EQ(zel_widget_menu_loop(&long_kind.menu, long_kind.pointers.data(), 3, 3, &next, 7, 0, 1,
                                 100, 0),
            10);
  // The bound is 50 ms short of the expected 1000 ms to allow for timer tolerance.
  EXPECT_GE(Clock::now() - start, 950ms) << "ten times the time-out";

  MenuFixture background(3);
  background.menu.display_kind = ZEL_MENU_KIND_BACKGROUND;
  {
    // The key comes after seven times the time-out, so result 4 instead of 10 shows that the loop
    // was still waiting.
    InputScript script({pause_ms(700), type_keys("C")});
    start = Clock::now();
    EXPECT_EQ(zel_widget_menu_loop(&background.menu, background.pointers.data(), 3, 3, &next, 7,
                                   0, 1, 100, 0),
              4);
    EXPECT_GE(Clock::now() - start, 700ms) << "it never timed out";
  }
}

TEST_F(Lists, MenusUnderTheMainRootShareOneDeadline) {
  MenuFixture first(3);
  MenuFixture second(3);
  uint32_t next = 0;
  {
    // The key ends the first loop after about 250 ms of its 600 ms, which leaves some 350 ms for
    // the next menu under root 1.
    InputScript script({pause_ms(250), type_keys("D")});
    EXPECT_EQ(zel_widget_menu_loop(&first.menu, first.pointers.data(), 3, 3, &next, 1, 0, 1, 600,
                                   0),
              0);
  }
  // The second screen keeps the first one's deadline instead of 5 s of its own.
  const auto start = Clock::now();
  EXPECT_EQ(zel_widget_menu_loop(&second.menu, second.pointers.data(), 3, 3, &next, 1, 0, 1, kWait,
                                 0),
            10);
  EXPECT_LT(Clock::now() - start, 1000ms);
  // Another root arms a deadline of its own.
  zel_datetime_set_static_timer_flag(0);
  {
    // The shared deadline has passed by now, so a key accepted after 400 ms shows that root 7
    // waits on its own time.
    InputScript script({pause_ms(400), type_keys("C")});
    EXPECT_EQ(zel_widget_menu_loop(&second.menu, second.pointers.data(), 3, 3, &next, 7, 0, 1,
                                   kWait, 0),
              4);
  }
}

TEST_F(Lists, QuestionOverAPicture) {
  // Small 'c' is a valid "no" with result 0, while capital 'C' cancels with result 2; both leave
  // the answer at 0.
  const struct {
    const char* keys;
    ResultCode result;
    uint8_t answer;
  } cases[] = {
      {"E", 0, 1}, {"c", 0, 0}, {"C", 2, 0}, {"57E", 0, 1},
  };
  for (const auto& c : cases) {
    // 9 is neither answer, so a 0 found afterwards was written by the call.
    uint8_t answer = 9;
    InputScript script({type_keys(c.keys), picture("question-over-picture")});
    EXPECT_EQ(zel_widget_confirm_with_background_image(13, text_of("is connect").c_str(), &answer,
                                                       kWait),
              c.result)
        << c.keys;
    EXPECT_EQ(answer, c.answer) << c.keys;
  }
  uint8_t answer = 9;
  // With no time to wait the call ends as a time-out at once and still sets the answer to "no".
  EXPECT_EQ(zel_widget_confirm_with_background_image(13, "", &answer, 0), 10);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(zel_widget_confirm_with_background_image(13, "", &answer, 200), 10);
}

TEST_F(Lists, ListMenuPicture) {
  MenuFixture fixture(5);
  fixture.menu.selected = 1;
  // Only the result is checked; the screen is left as it is for the fixture's tear-down to save
  // when a picture folder is set.
  ASSERT_EQ(zel_widget_draw_list_menu(&fixture.menu, fixture.pointers.data(), 5), 0);
}

}  // namespace
