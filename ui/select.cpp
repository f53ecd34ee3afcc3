// Selection lists and menus. The menus only draw and read the selection
// state of their MenuRecord; the shell's handlers move it.
#include "ui/select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/shaping.h"
#include "core/system.h"
#include "devices/font.h"
#include "devices/keypad.h"
#include "shell/action.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace {

// Draws the screens where a choice is made and turns keys or touches into a result code. The
// one-item list and the picture question keep looping on their own, with a fresh timer for each
// wait. A menu instead takes three steps: its children are fetched, one page is drawn from the
// record's selection state, and the input loop waits for a single touch or key. That loop returns
// after the first event without redrawing, so the caller must show the menu named in *next_menu,
// often the same one. Drawing may also correct the record's selection, so it has to come before
// the loop.
constexpr uint8_t kFontSlot = 5;
constexpr uint32_t kBacklightMs = 30000;
constexpr uint32_t kPollMs = 10;

constexpr BackgroundId kListBackground = 10;
constexpr BackgroundId kMenuBackground = 5;
constexpr BackgroundId kGridBackground = 6;

constexpr int kItemY = 155;
// The three rows stand at 95, 155 and 215.
constexpr int kFirstRowY = 95;
constexpr int kRowGap = 60;
constexpr int kRowRight = 280;
// A row not selected is cut, with an ellipsis, where it would pass the
// screen's edge less this margin: a second line would run into the next row.
constexpr int kRowLeftMargin = 8;
// 280 - 8 = 272 dots. The same room serves left-to-right text, which on a screen 320 wide starts
// at 40 and so ends by 312, again 8 dots from the edge.
constexpr int kRowRoom = kRowRight - kRowLeftMargin;
// The selected row shows its whole text: one too wide for a line takes two,
// 22 dots apart and the first 8 dots above the row's own line, under a bar
// stretched to 52 rows whose middle is 2 dots above the row's line (so the
// last row's band ends inside the screen).
constexpr int kWrappedLines = 2;
// With the rise of 8, the two lines are drawn at y - 8 and y + 14: 207 and 229 for the last row.
constexpr int kWrappedStep = 22;
constexpr int kWrappedRise = 8;
// For the last row the bar's middle is 215 - 2 = 213, so it covers about 187 to 239 of a screen
// 240 high. A taller bar or a lower row would run off the bottom.
constexpr int kWrappedBand = 52;
constexpr int kWrappedBandRise = 2;
constexpr uint32_t kRowsPerPage = 3;
constexpr uint32_t kCellsPerPage = 4;

// Touch pages and modules of the display.
constexpr int32_t kGridPage = 1;
constexpr int32_t kRowPage = 2;
constexpr int32_t kArrowPage = 3;
constexpr int32_t kFirstRowModule = 4;
constexpr int32_t kLastRowModule = 6;
constexpr int32_t kLastCellModule = 3;
constexpr int32_t kUpArrow = 8;
constexpr int32_t kDownArrow = 9;

// Roots whose menus share one deadline.
constexpr uint32_t kMainRoot = 1;
constexpr uint32_t kServicesRoot = 80;

// The blank band under a question over a picture: 320 x 145 dots.
constexpr int32_t kBandWidth = 320;
constexpr int32_t kBandHeight = 145;
constexpr int32_t kBandY = 95;

// Starts from 1 and ignores the look-up's result, so a key for which no number is written reads as
// 1.
int32_t configuration_flag(const char* key) {
  int32_t value = 1;
  zel_config_get_number("configuration", key, &value);
  return value;
}

// Waits for a key or, with touch on, a touch of the list's arrows (read as
// 'U' and 'D'; another module of their page as 0): 0 with the key, 10 on
// time-out.
ResultCode wait_list_event(TickTimer timer, bool touch, uint8_t* key) {
  // Each pass tries the touch, then the key, and only then the timer: a touch wins over a key
  // found in the same pass, and an event that came during the last delay still counts after the
  // deadline.
  for (;;) {
    if (touch) {
      const int32_t module = zel_dis_get_touched_module(kArrowPage);
      if (module >= 0) {
        *key = module == kUpArrow ? 'U' : module == kDownArrow ? 'D' : 0;
        return ZEL_OK;
      }
    }
    if (zel_widget_key_event(key) == ZEL_OK) return ZEL_OK;
    if (zel_datetime_checkTimer(timer) == ZEL_MORE) return ZEL_TIMEOUT;
    zel_sys_delay(kPollMs);
  }
}

// A remembered selection at or past the end selects the last child and
// shows the last page.
void fit_selection(MenuRecord* menu, uint32_t count, uint32_t per_page) {
  // A negative selection is left alone, and it is ruled out before the cast, which would turn -1
  // into a huge index. With 7 children and 3 rows, a remembered 9 becomes child 6 and
  // first_visible becomes 4, so children 4, 5 and 6 are shown.
  if (count == 0 || menu->selected < 0 || static_cast<uint32_t>(menu->selected) < count) return;
  menu->selected = static_cast<int32_t>(count - 1);
  menu->first_visible = count > per_page ? static_cast<int32_t>(count - per_page) : 0;
}

// The child at the page's position, or null outside the list.
MenuRecord* visible_child(const MenuRecord* menu, MenuRecord* const* children, uint32_t count,
                          uint32_t position, int64_t* index) {
  *index = static_cast<int64_t>(menu->first_visible) + position;
  // The sum is made in 64 bits so that it cannot wrap before this test. With first_visible 4 and 6
  // children, position 2 gives index 6 and null, and the caller leaves that place empty. *index is
  // written in either case.
  if (*index < 0 || *index >= count) return nullptr;
  return children[*index];
}

// Multiplies in 64 bits and stops at the 32-bit maximum: 60000 ms becomes 600000, while 500000000
// ms, which would wrap to about 705 million, becomes 4294967295.
uint32_t scaled_timeout(uint32_t timeout_ms, bool long_kind) {
  const uint64_t wait = static_cast<uint64_t>(timeout_ms) * (long_kind ? 10 : 1);
  return static_cast<uint32_t>(std::min<uint64_t>(wait, std::numeric_limits<uint32_t>::max()));
}

// Turns one key into a handler call and a result. *next_menu is first set to this menu's own id,
// so a key that calls no handler, or one that only moves the selection, makes the shell show the
// same menu again.
ResultCode handle_menu_key(uint8_t key, MenuRecord* menu, MenuRecord** children, uint32_t count,
                           uint32_t per_page, uint32_t* next_menu, uint8_t list_keys,
                           uint8_t digit_keys, bool grid) {
  *next_menu = menu->id;
  switch (key) {
    case 'C':
      *next_menu = zel_menu_handle_exit(menu);
      return ZEL_CANCELLED;
    case 'D':
      if (grid) zel_menu_grid_handle_down(menu, count, per_page);
      else zel_menu_handle_down(menu, count, per_page);
      return ZEL_OK;
    case 'U':
      if (grid) zel_menu_grid_handle_up(menu);
      else zel_menu_handle_up(menu, count, per_page);
      return ZEL_OK;
    case 'E':
      // In a grid Enter leaves *next_menu at this menu; a cell is entered by touch, in the input
      // loop.
      if (!grid) *next_menu = zel_menu_handle_enter(menu, children, count);
      return ZEL_OK;
    case 'c':
      // With list keys on, backspace is reported to the caller and the back handler is not run.
      if (list_keys) return ZEL_UNCHANGED;
      *next_menu = zel_menu_handle_back(menu);
      return ZEL_OK;
    case 'W':
    case 'X':
    case 'Y':
      return list_keys ? zel_widget_list_key_result(key) : ZEL_OK;
    default:
      // The digit is handed on as a number from 1 to 9, not as an index from 0. '0' calls no
      // handler.
      if (!grid && digit_keys && key >= '1' && key <= '9') {
        *next_menu = zel_menu_handle_number(menu, children, count, per_page,
                                            static_cast<uint32_t>(key - '0'));
      }
      return ZEL_OK;
  }
}

// Where a list-menu row's text is drawn from, under the language's reading
// direction: right-aligned at 280 for right-to-left, else as far in from the
// left.
uint8_t row_alignment() {
  return zel_str_getDefaultAlignment() == ZEL_ALIGN_RIGHT ? ZEL_ALIGN_RIGHT : ZEL_ALIGN_LEFT;
}

// The left-to-right start mirrors the right-to-left one: 320 - 280 = 40.
int16_t row_x() {
  return static_cast<int16_t>(row_alignment() == ZEL_ALIGN_RIGHT
                                  ? kRowRight
                                  : zel_widget_screen_width() - kRowRight);
}

// Measures with the same alignment and x that draw_menu_row draws with. The two must change
// together, or the rows counted would differ from the rows shown.
int wrapped_rows(const char* text) {
  return zel_widget_count_rows(text, row_alignment(), row_x());
}

// Draws one row of the list menu at its line y, the selection bar first.
void draw_menu_row(char* text, bool selected, int y) {
  // The shape is taken from the full text, before any cutting. Cutting is done in place, so the
  // caller must pass a buffer of its own and not the record's title.
  const MenuRowShape shape = zel_widget_menu_row_shape(text, selected);
  if (shape.lines > 1) {
    zel_dis_show_selected_band(y - kWrappedBandRise, kWrappedBand);
    if (shape.cut) {
      zel_widget_cut_to_fit(text,
                            [](const char* cut) { return wrapped_rows(cut) <= kWrappedLines; });
    }
    zel_widget_show_rows(text, row_alignment(), row_x(), static_cast<int16_t>(y - kWrappedRise),
                         kWrappedStep);
    return;
  }
  if (selected) zel_dis_show_selected_menu(0, 0, y, 0, 0, 0);
  if (shape.cut) zel_widget_fit_width(text, kRowRoom);
  zel_widget_show_utf_line(text, row_alignment(), 0, row_x(), static_cast<int16_t>(y), 0,
                           nullptr);
}

}  // namespace

// Decides from the width first and counts rows only for a selected text that is too wide. A width
// of 271 fits on one line; 272 already counts as too wide.
MenuRowShape zel_widget_menu_row_shape(const char* text, bool selected) {
  if (text == nullptr || zel_widget_text_width(text) < kRowRoom) return {1, false};
  if (!selected) return {1, true};
  // The row count can still be 1 here, because the width test keeps a margin that the row count
  // does not take from kRowRoom. Such a text is drawn whole on one line, without a cut.
  const int rows = wrapped_rows(text);
  if (rows <= 1) return {1, false};
  return {kWrappedLines, rows > kWrappedLines};
}

ResultCode zel_widget_select(const char* title, const char* const* items, int32_t* index,
                             uint8_t list_keys, uint16_t font, uint32_t timeout_ms) {
  // The check of items[0] guarantees a count of at least 1. Both the clamp, whose upper bound must
  // not be below 0, and the wrapping further down depend on it.
  if (items == nullptr || items[0] == nullptr || index == nullptr) return ZEL_BAD_ARGUMENT;
  // The items may be read-only texts of the caller: the separators are
  // replaced in copies.
  std::vector<std::string> shown;
  for (const char* const* item = items; *item != nullptr; ++item) {
    std::string copy(*item);
    zel_str_replace_separator(copy.data());
    // The replacement works on the raw characters and does not tell the string about a new end, so
    // the length is set again from the terminator.
    copy.resize(std::strlen(copy.c_str()));
    shown.push_back(std::move(copy));
  }
  const int32_t count = static_cast<int32_t>(shown.size());
  zel_font_set_default_font(static_cast<uint8_t>(font));
  const int width = zel_widget_screen_width();
  // With 5 items, an *index of -3 starts at 0 and one of 12 starts at 4.
  int32_t current = std::clamp(*index, 0, count - 1);
  zel_widget_clear_key();
  const bool touch = configuration_flag("touchen") != 0;

  for (;;) {
    zel_dis_SelectBackGround(kListBackground);
    zel_widget_show_title(title, width / 2);
    zel_widget_show_centred(shown[static_cast<size_t>(current)].c_str(), width / 2, kItemY);
    const ResultCode flipped = zel_dis_updateALL();
    if (flipped != ZEL_OK) return flipped;
    TickTimer timer = 0;
    // Set after the flip, so the time spent drawing is not taken from the user's time.
    zel_datetime_setTimer(&timer, timeout_ms);

    uint8_t key = 0;
    if (wait_list_event(timer, touch, &key) == ZEL_TIMEOUT) return ZEL_TIMEOUT;
    switch (key) {
      case 'E':
        *index = current;
        return ZEL_OK;
      // Only Enter writes *index; cancel, time-out and the list keys leave the caller's value as
      // it was.
      case 'C':
        return ZEL_CANCELLED;
      case 'D':
        // With 4 items, 'D' at item 0 goes to item 3, and 'U' at item 3 goes back to 0.
        current = current == 0 ? count - 1 : current - 1;
        break;
      case 'U':
        current = current == count - 1 ? 0 : current + 1;
        break;
      case 'W':
      case 'X':
      case 'Y':
        // With list keys off, these keys only redraw the item and restart the time-out, like an
        // unknown key.
        if (list_keys) return zel_widget_list_key_result(key);
        break;
      default:
        break;
    }
  }
}

ResultCode zel_widget_draw_list_menu(MenuRecord* menu, MenuRecord* const* children,
                                     uint32_t count) {
  if (menu == nullptr || children == nullptr) return ZEL_BAD_ARGUMENT;
  zel_font_set_default_font(kFontSlot);
  zel_dis_SelectBackGround(kMenuBackground);
  zel_widget_show_title(menu->title, zel_widget_screen_width() / 2);
  // Must run before the rows are drawn, since they are read from first_visible and this call may
  // change it.
  fit_selection(menu, count, kRowsPerPage);
  for (uint32_t row = 0; row < kRowsPerPage; ++row) {
    int64_t index = 0;
    const MenuRecord* child = visible_child(menu, children, count, row, &index);
    if (child == nullptr) continue;
    char line[sizeof child->title + 16];
    // The number takes at most 11 characters and "- " two more, so the 16 bytes added to the
    // title's size keep the whole title.
    zel_widget_menu_row_text(static_cast<uint32_t>(index), child, line, sizeof line);
    // Compares the child's index in the whole list, not its place on the page. With a negative
    // selection no row gets the bar.
    draw_menu_row(line, index == menu->selected, kFirstRowY + static_cast<int>(row) * kRowGap);
  }
  return zel_dis_updateALL();
}

void zel_widget_menu_row_text(uint32_t index, const MenuRecord* child, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  // A null child gives the number alone: index 2 becomes "3- ".
  snprintf(out, size, "%d- %s", static_cast<int>(index + 1), child != nullptr ? child->title : "");
}

ResultCode zel_widget_draw_grid_menu(MenuRecord* menu, MenuRecord* const* children,
                                     uint32_t count) {
  if (menu == nullptr || children == nullptr) return ZEL_BAD_ARGUMENT;
  zel_dis_SelectBackGround(kGridBackground);
  fit_selection(menu, count, kCellsPerPage);
  for (uint32_t cell = 0; cell < kCellsPerPage; ++cell) {
    int64_t index = 0;
    const MenuRecord* child = visible_child(menu, children, count, cell, &index);
    if (child == nullptr) continue;
    TouchModule module{};
    // The module follows from the child's index in the whole list: child 5 goes to module 1.
    zel_dis_get_module_handle(&module, static_cast<int32_t>(index % kCellsPerPage));
    // The title goes into the local module, so the drawing call gets rectangle and label together.
    // A title longer than the label field is cut.
    snprintf(module.label, sizeof module.label, "%s", child->title);
    zel_widget_draw_grid_item(module);
  }
  return zel_dis_updateALL();
}

ResultCode zel_widget_show_menu(MenuRecord* menu, uint32_t* next_menu, uint32_t root_id,
                                uint8_t list_keys, uint8_t digit_keys, uint32_t timeout_ms) {
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN] = {};
  uint32_t count = 0;
  const ResultCode found = zel_menu_get_children(menu, children, ZEL_MENU_MAX_CHILDREN, &count);
  if (found != ZEL_OK) return found;
  // Holds the count to the array's size, so that neither the drawing nor the loop reads past the
  // children array.
  count = std::min<uint32_t>(count, ZEL_MENU_MAX_CHILDREN);
  const ResultCode drawn = zel_widget_draw_list_menu(menu, children, count);
  if (drawn != ZEL_OK) return drawn;
  return zel_widget_menu_loop(menu, children, count, kRowsPerPage, next_menu, root_id, list_keys,
                              digit_keys, timeout_ms, 0);
}

// Passes 0 for the list keys, so backspace in a grid runs the shell's back handler and never
// returns ZEL_UNCHANGED.
ResultCode zel_widget_show_grid_menu(MenuRecord* menu, uint32_t* next_menu, uint32_t root_id,
                                     uint8_t digit_keys, uint32_t timeout_ms) {
  MenuRecord* children[ZEL_MENU_MAX_CHILDREN] = {};
  uint32_t count = 0;
  const ResultCode found = zel_menu_get_children(menu, children, ZEL_MENU_MAX_CHILDREN, &count);
  if (found != ZEL_OK) return found;
  count = std::min<uint32_t>(count, ZEL_MENU_MAX_CHILDREN);
  const ResultCode drawn = zel_widget_draw_grid_menu(menu, children, count);
  if (drawn != ZEL_OK) return drawn;
  return zel_widget_menu_loop(menu, children, count, kCellsPerPage, next_menu, root_id, 0,
                              digit_keys, timeout_ms, 1);
}

ResultCode zel_widget_menu_loop(MenuRecord* menu, MenuRecord** children, uint32_t count,
                                uint32_t per_page, uint32_t* next_menu, uint32_t root_id,
                                uint8_t list_keys, uint8_t digit_keys, uint32_t timeout_ms,
                                uint8_t grid) {
  if (menu == nullptr || next_menu == nullptr) return ZEL_BAD_ARGUMENT;
  const bool background = menu->display_kind == ZEL_MENU_KIND_BACKGROUND;
  const uint32_t wait = scaled_timeout(timeout_ms, menu->display_kind == ZEL_MENU_KIND_LONG);
  // For these two roots the deadline is kept in the date module and not in the local timer, so
  // setting and checking must both go by this flag.
  const bool shared = root_id == kMainRoot || root_id == kServicesRoot;
  TickTimer timer = 0;
  if (shared) zel_datetime_set_static_timer(wait);
  else zel_datetime_setTimer(&timer, wait);
  zel_widget_clear_key();
  const bool touch = configuration_flag("touchen") != 0;
  // Only the value 1 picks the page of the list rows, while touch above is on for any value but 0.
  const bool list_rows = configuration_flag("menult") == 1;

  for (;;) {
    if (touch) {
      const int32_t module = zel_dis_get_touched_module(list_rows ? kRowPage : kGridPage);
      const bool cell = module >= 0 && module <= kLastCellModule;
      const bool row = module >= kFirstRowModule && module <= kLastRowModule;
      if (cell || row) {
        const int64_t child =
            cell ? static_cast<int64_t>(menu->grid_page - 1) * per_page + module
                 : static_cast<int64_t>(menu->first_visible) + (module - kFirstRowModule);
        // A cell counts from the start of its grid page: page 2, module 1 is child (2 - 1) * 4 + 1
        // = 5. A row counts from the first visible child: with first_visible 3, module 5 is child
        // 4. The selection has to be stored before the enter handler, which is given the menu and
        // no index.
        menu->selected = static_cast<int32_t>(child);
        *next_menu = zel_menu_handle_enter(menu, children, count);
        return ZEL_OK;
      }
    }
    uint8_t key = 0;
    if (zel_widget_key_event(&key) == ZEL_OK) {
      return handle_menu_key(key, menu, children, count, per_page, next_menu, list_keys,
                             digit_keys, grid != 0);
    }
    zel_sys_delay(kPollMs);
    // Called once a pass, so touches and keys are not polled again until it returns.
    if (background) zel_action_do_background_tasks();
    const bool expired = shared ? zel_datetime_check_static_timer() == ZEL_MORE
                                : zel_datetime_checkTimer(timer) == ZEL_MORE;
    // The deadline is checked for a background menu too but has no effect there.
    if (expired && !background) {
      *next_menu = zel_menu_handle_exit(menu);
      return ZEL_TIMEOUT;
    }
  }
}

ResultCode zel_widget_draw_grid_item(TouchModule module) {
  // The field icon_size is used as the icon's id.
  zel_dis_show_icon(module.x1, module.y1, static_cast<IconId>(module.icon_size));
  zel_dis_set_font(ZEL_DISPLAY_FONT_8);
  const ResultCode drawn = zel_widget_show_centred(module.label, (module.x1 + module.x2) / 2,
                                                   (module.y1 + module.y2) / 2);
  // Set even when the label could not be drawn, so later text does not come out in the small font.
  zel_dis_set_font(ZEL_DISPLAY_FONT_20);
  return drawn;
}

ResultCode zel_widget_confirm_with_background_image(uint16_t background_id, const char*,
                                                    uint8_t* answer, uint32_t timeout_ms) {
  if (answer == nullptr) return ZEL_BAD_ARGUMENT;
  *answer = 0;
  // Comes before any drawing: a time-out of 0 leaves the screen as it was and *answer at 0.
  if (timeout_ms == 0) return ZEL_TIMEOUT;
  zel_font_set_default_font(kFontSlot);
  zel_dis_SelectBackGround(background_id);
  // The 145 rows are rounded up to 19 bytes of eight, so the band takes 320 * 19 = 6080 bytes.
  std::vector<uint8_t> band(static_cast<size_t>(kBandWidth) * ((kBandHeight + 7) / 8), 0);
  zel_dis_showBitmap(band.data(), 0, kBandY, kBandWidth, kBandHeight);
  const ResultCode flipped = zel_dis_updateALL();
  if (flipped != ZEL_OK) return flipped;
  zel_sys_turnOnBacklightByTimeout(kBacklightMs);
  for (;;) {
    // Another key comes back here: the time-out starts again and the key buffer is emptied, but
    // the picture is not redrawn.
    TickTimer timer = 0;
    zel_datetime_setTimer(&timer, timeout_ms);
    zel_kb_ClearBuffer();
    uint8_t key = 0;
    if (zel_widget_wait_key(timer, &key) == ZEL_TIMEOUT) return ZEL_TIMEOUT;
    if (key == 'E') {
      *answer = 1;
      return ZEL_OK;
    }
    if (key == 'c') return ZEL_OK;
    // Cancel answers ZEL_FAILURE here, not the ZEL_CANCELLED of the list and the menus.
    if (key == 'C') return ZEL_FAILURE;
  }
}
