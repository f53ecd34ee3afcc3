// The menu engine: the key handlers' case tables, visible children in
// priority order with database menus, the menu loop on the simulated screen
// with a recording stand-in for the transaction engine, and the dispatcher.
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug.h"
#include "devices/magstripe.h"
#include "shell/menu_def.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "storage/i18n.h"
#include "support/input.h"
#include "support/menu_snapshot.h"
#include "support/screen.h"
#include "support/zel_test.h"
#include "ui/dialogs.h"
#include "ui/widget.h"

namespace {

// A recording stand-in for the transaction engine.
struct FinancialCall {
  uint32_t type;
  uint32_t amount;
  uintptr_t option;
  MagCardData* card;
  // The card, handle, request and record pointers are kept for comparing addresses and are not
  // followed.
  NetworkHandle* handle;
  TransactionRequest* request;
  TransactionRecord* record;
};
std::vector<FinancialCall> g_financial_calls;
ResultCode g_financial_answer = 0;

ResultCode record_financial(uint32_t type, uint32_t amount, uintptr_t option, MagCardData* card,
                            NetworkHandle* handle, TransactionRequest* request,
                            TransactionRecord* record) {
  // The braces fill FinancialCall by position, so its fields must stay in the order of these
  // parameters.
  g_financial_calls.push_back({type, amount, option, card, handle, request, record});
  return g_financial_answer;
}

// Either way the old calls and the answer are cleared, so a test must set g_financial_answer after
// this call. A test that switches the recording on must switch it off before it ends.
void record_financial_calls(bool on) {
  g_financial_calls.clear();
  g_financial_answer = 0;
  zel_menu_def_set_financial_entry(on ? record_financial : nullptr);
}

// A menu with `count` children, detached from the tree.
struct MenuFixture {
  // The vector gets its full size here and is never resized, because `pointers` holds the
  // addresses of its elements. The nodes also point at other members of the fixture, so a copy
  // would still refer to the original.
  explicit MenuFixture(uint32_t count, uint32_t kind = 1) : children(count) {
    parent.id = 82;
    // The parent is its own parent, so a walk up the chain never meets a null pointer.
    parent.parent = &parent;
    menu.id = 40;
    menu.parent = &parent;
    menu.display_kind = kind;
    menu.grid_page = 1;
    for (uint32_t i = 0; i < count; ++i) {
      // The ids show the position in an answer: 104 is the fifth child, while 40 means that the
      // handler stayed on the menu itself.
      children[i].id = 100 + i;
      children[i].parent = &menu;
      pointers.push_back(&children[i]);
    }
  }
  MenuRecord parent{};
  MenuRecord menu{};
  std::vector<MenuRecord> children;
  std::vector<MenuRecord*> pointers;
};

// The handlers work on detached nodes, but the number-key test reads a setting, so the whole group
// runs on the configuration fixture.
class MenuHandlers : public ZelConfigTest {};

TEST_F(MenuHandlers, UpAndDownWrapAndScroll) {
  const struct {
    bool down;
    uint32_t count, lines;
    int32_t selected, first;
    int32_t want_selected, want_first;
  } cases[] = {
      {false, 5, 3, 0, 0, 4, 2},   // up on the first line: the last screen
      {false, 2, 3, 0, 0, 1, 0},   // ... that needs no scrolling
      {false, 3, 3, 0, 0, 2, 0},
      {false, 5, 3, 2, 2, 1, 1},   // up on the first line of the screen scrolls
      {false, 5, 3, 3, 1, 2, 1},
      {true, 5, 3, 4, 2, 0, 0},    // down on the last line wraps to the top
      {true, 5, 3, 2, 0, 3, 1},    // down on the last line of the screen scrolls
      {true, 5, 3, 1, 0, 2, 0},
      {true, 1, 3, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    MenuFixture f(c.count);
    f.menu.selected = c.selected;
    f.menu.first_visible = c.first;
    const ResultCode result = c.down ? zel_menu_handle_down(&f.menu, c.count, c.lines)
                                     : zel_menu_handle_up(&f.menu, c.count, c.lines);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(f.menu.selected, c.want_selected) << (c.down ? "down" : "up") << " from "
                                                << c.selected << " of " << c.count;
    EXPECT_EQ(f.menu.first_visible, c.want_first) << (c.down ? "down" : "up") << " from "
                                                  << c.selected << " of " << c.count;
  }
  EXPECT_EQ(zel_menu_handle_up(nullptr, 3, 3), 257);
  EXPECT_EQ(zel_menu_handle_down(nullptr, 3, 3), 257);
}

TEST_F(MenuHandlers, GridPages) {
  MenuFixture f(9);
  // Nine children at four to a page need three pages, so the third press stays on page 3.
  const int32_t pages[] = {2, 3, 3};
  for (int32_t page : pages) {
    zel_menu_grid_handle_down(&f.menu, 9, 4);
    EXPECT_EQ(f.menu.grid_page, page);
  }
  // Pages count from 1, so page 3 starts at child (3 - 1) * 4 = 8.
  EXPECT_EQ(f.menu.first_visible, 8) << "three pages of four";
  zel_menu_grid_handle_up(&f.menu);
  zel_menu_grid_handle_up(&f.menu);
  // From page 3 two presses reach page 1, and this third one must not go below it.
  zel_menu_grid_handle_up(&f.menu);
  EXPECT_EQ(f.menu.grid_page, 1);
  EXPECT_EQ(f.menu.first_visible, 0);
  MenuFixture even(8);
  zel_menu_grid_handle_down(&even.menu, 8, 4);
  zel_menu_grid_handle_down(&even.menu, 8, 4);
  // Dividing 8 by 4 leaves no remainder, so the second press must not open an empty third page.
  EXPECT_EQ(even.menu.grid_page, 2) << "eight children fill two pages exactly";
}

TEST_F(MenuHandlers, DigitsSelectScrollAndEnter) {
  // Digits count from 1, so digit n selects child n - 1. Digit 5 on three lines selects 4, and the
  // first visible child becomes 4 - 3 + 1 = 2. The 0 and the 6 leave selection and scroll alone
  // and answer the menu's own id, 40.
  const struct {
    uint32_t digit;
    uint32_t count, lines;
    int32_t first;
    uint32_t answer;
    int32_t want_selected, want_first;
  } cases[] = {
      {1, 5, 3, 2, 100, 0, 0},    // above the screen: scrolls up to it
      {5, 5, 3, 0, 104, 4, 2},    // below: its line becomes the last one shown
      {2, 5, 3, 1, 101, 1, 1},    // on screen: no scroll
      {3, 3, 3, 1, 102, 2, 0},    // all on one screen: first line 0
      {6, 5, 3, 1, 40, 0, 1},     // past the children: nothing
      {0, 5, 3, 1, 40, 0, 1},
  };
  for (const auto& c : cases) {
    MenuFixture f(c.count);
    f.menu.first_visible = c.first;
    EXPECT_EQ(zel_menu_handle_number(&f.menu, f.pointers.data(), c.count, c.lines, c.digit),
              c.answer)
        << c.digit;
    EXPECT_EQ(f.menu.selected, c.want_selected) << c.digit;
    EXPECT_EQ(f.menu.first_visible, c.want_first) << c.digit;
  }
}

TEST_F(MenuHandlers, EnterChecksTheRangeAndThePermission) {
  MenuFixture f(3);
  f.menu.selected = 1;
  EXPECT_EQ(zel_menu_handle_enter(&f.menu, f.pointers.data(), 3), 101u);
  f.menu.selected = 3;
  // A selection out of range answers the menu's own id, so the same menu stays; children 0 to 2
  // are the valid ones here.
  EXPECT_EQ(zel_menu_handle_enter(&f.menu, f.pointers.data(), 3), 40u) << "past the end";
  f.menu.selected = -1;
  EXPECT_EQ(zel_menu_handle_enter(&f.menu, f.pointers.data(), 3), 40u) << "negative";
  f.menu.selected = 0;
  f.children[0].permission = 4;   // free, as 0
  EXPECT_EQ(zel_menu_handle_enter(&f.menu, f.pointers.data(), 3), 100u);
  f.children[0].permission = 9;   // a level no password opens
  EXPECT_EQ(zel_menu_handle_enter(&f.menu, f.pointers.data(), 3), 40u);
  // Without a menu there is no id to stay on, so the answer is 0, the same as for leaving the
  // tree.
  EXPECT_EQ(zel_menu_handle_enter(nullptr, f.pointers.data(), 3), 0u);
}

TEST_F(MenuHandlers, BackAndExitByDisplayKind) {
  // A chain 0 <- 82 (kind k1) <- 83 (kind k2) <- 84 (kind k3).
  const struct {
    uint32_t k1, k2, k3;
    uint32_t exit_answer;
    uint32_t back_answer;
  } cases[] = {
      {1, 1, 1, 0, 83},      // any other kind leaves the tree
      {1, 1, 0, 83, 83},     // 0 goes to the parent
      {1, 1, 3, 84, 84},     // 3 stays, for back too
      {1, 2, 2, 82, 83},     // 2 climbs while the ancestor is of kind 2
      {2, 2, 2, 0, 83},      // ... and stops at node 0
      {2, 1, 2, 83, 83},
  };
  for (const auto& c : cases) {
    MenuRecord none{}, a{}, b{}, d{};
    // Node 0 is its own parent, which gives the climb an end without a null pointer.
    none.parent = &none;
    a = {};
    // Selection and scroll start away from 0 so that a reset by the handler can be seen.
    a.id = 82, a.parent = &none, a.display_kind = c.k1, a.selected = 2, a.first_visible = 1;
    b.id = 83, b.parent = &a, b.display_kind = c.k2, b.selected = 2, b.first_visible = 1;
    d.id = 84, d.parent = &b, d.display_kind = c.k3, d.selected = 2, d.first_visible = 1;
    // Each handler gets its own node, because a handler may change the selection and the checks
    // below are about back alone.
    MenuRecord copy = d;
    EXPECT_EQ(zel_menu_handle_exit(&d), c.exit_answer) << c.k1 << c.k2 << c.k3;
    EXPECT_EQ(zel_menu_handle_back(&copy), c.back_answer) << c.k1 << c.k2 << c.k3;
    if (c.k3 != 3) {
      EXPECT_EQ(copy.selected, 0);
      EXPECT_EQ(copy.first_visible, 0);
    } else {
      EXPECT_EQ(copy.selected, 2) << "kind 3 keeps its selection";
    }
  }
  EXPECT_EQ(zel_menu_handle_exit(zel_menu_get_menu(83)), 0u) << "static menus leave the tree";
}

TEST_F(MenuHandlers, NumberKeysFlag) {
  const struct {
    int32_t setting;  // -1: not set
    uint32_t id;
    uint8_t flag;
  } cases[] = {{-1, 1, 1}, {2, 1, 1}, {2, 82, 1}, {1, 1, 0}, {1, 82, 1}, {0, 82, 0}, {0, 1, 0}};
  for (const auto& c : cases) {
    if (c.setting >= 0) {
      ASSERT_EQ(zel_config_set_number("configuration", "numkeye", c.setting), 0);
    }
    // 9 is neither answer, so the check fails if the call leaves the flag unwritten.
    uint8_t flag = 9;
    EXPECT_EQ(zel_menu_get_by_id(c.id, &flag), zel_menu_get_menu(c.id));
    EXPECT_EQ(flag, c.flag) << c.setting << " in menu " << c.id;
  }
}

// A database menu at position `position` under `parent`.
MenuRecord* add_dynamic(int32_t position, MenuRecord* parent, int32_t priority,
                        const char* id_text, uint32_t function_type = 4) {
  DynamicMenuStore* store = zel_menu_dynamic_store();
  MenuRecord& node = store->menus[position];
  node.id = ZEL_MENU_STATIC_COUNT + static_cast<uint32_t>(position);
  node.parent = parent;
  node.priority = priority;
  node.function_type = function_type;
  node.display_kind = 1;
  node.extra = reinterpret_cast<uintptr_t>(&store->rows[position]);
  // The row's text is the database id that the "ulmir2" prefix is checked on, while node.id is the
  // number used for lookup. snprintf cuts both texts to their fields.
  std::snprintf(store->rows[position].id, sizeof store->rows[position].id, "%s", id_text);
  std::snprintf(node.title, sizeof node.title, "%s", id_text);
  // The count only grows, so positions can be filled in any order and a lower one never cuts off a
  // higher one.
  if (store->count <= position) store->count = position + 1;
  return &node;
}

class MenuTree : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_menu_dynamic_clear_store();
  }
  void TearDown() override {
    zel_menu_dynamic_clear_store();
    // Some tests change selections in the static tree, which outlives the fixture, so they are
    // cleared for the next test.
    zel_menu_reset();
    ZelConfigTest::TearDown();
  }
  // Returns the ids in the order the engine lists them. The result code is optional, for tests
  // that also check a refusal.
  static std::vector<uint32_t> children_of(uint32_t id, ResultCode* result = nullptr) {
    MenuRecord* children[ZEL_MENU_MAX_CHILDREN];
    uint32_t count = 0;
    const ResultCode r =
        zel_menu_get_children(zel_menu_get_menu(id), children, ZEL_MENU_MAX_CHILDREN, &count);
    if (result != nullptr) *result = r;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(children[i]->id);
    return ids;
  }
};

TEST_F(MenuTree, IdsPastTheLoadedMenusNameNothing) {
  // Static ids end at 227, so 228 is the first database menu and names nothing while the store is
  // empty.
  EXPECT_EQ(zel_menu_get_menu(228), nullptr);
  add_dynamic(0, zel_menu_get_menu(1), 50, "a");
  add_dynamic(1, zel_menu_get_menu(1), 50, "b");
  EXPECT_EQ(zel_menu_get_menu(229), &zel_menu_dynamic_store()->menus[1]);
  EXPECT_EQ(zel_menu_get_menu(230), nullptr);
  // 727 is 228 + 499, the last place in the store. It exists in memory but lies past the two
  // loaded menus.
  EXPECT_EQ(zel_menu_get_menu(727), nullptr);
  EXPECT_EQ(zel_menu_get_menu(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(zel_menu_show_and_do_tasks(230, nullptr, nullptr, 100, 0, 0, 0), 257);
  zel_menu_dynamic_store()->count = 9999;   // a count past the store names no node past it
  // The lookup is bounded by the store's 500 places as well as by the count, so 727 resolves and
  // 728 does not, whatever the count says.
  EXPECT_EQ(zel_menu_get_menu(727), &zel_menu_dynamic_store()->menus[499]);
  EXPECT_EQ(zel_menu_get_menu(728), nullptr);
  // A negative count must not turn into a huge one in an unsigned comparison.
  zel_menu_dynamic_store()->count = -3;
  EXPECT_EQ(zel_menu_get_menu(228), nullptr);
}

TEST_F(MenuTree, ChildrenAreVisibleOnesByPriorityStaticThenDynamic) {
  ResultCode result = 0;
  EXPECT_EQ(children_of(42, &result), (std::vector<uint32_t>{43, 44}));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(children_of(50, &result), std::vector<uint32_t>{}) << "hidden group, no children";
  EXPECT_EQ(result, 257);
  MenuRecord* none[1];
  // Starts at 7 to prove that a refused call still writes 0.
  uint32_t count = 7;
  EXPECT_EQ(zel_menu_get_children(nullptr, none, 1, &count), 257);
  EXPECT_EQ(count, 0u);

  MenuRecord* services = zel_menu_get_menu(1);
  add_dynamic(0, services, 40, "low");
  add_dynamic(1, services, 80, "merchant-a");
  // Database menus are matched by their parent link, so this one must not appear under menu 1
  // despite its high priority.
  add_dynamic(2, zel_menu_get_menu(82), 90, "elsewhere");
  add_dynamic(3, services, 80, "merchant-b");
  MenuRecord* hidden = add_dynamic(4, services, 99, "hidden");
  // Priority 99 would put it first, so its absence shows that hidden menus are dropped whatever
  // their priority.
  hidden->hidden = 1;
  const std::vector<uint32_t> ids = children_of(1);
  // Stops the test before the indexing and the iterator arithmetic below could run past a short
  // list.
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids[0], 229u) << "priority 80 above the static 50s";
  EXPECT_EQ(ids[1], 231u) << "equal priorities keep the stored order";
  EXPECT_EQ(ids[2], 2u);
  EXPECT_EQ(ids.back(), 228u) << "priority 40 last";
  // The static ones keep their stored order among themselves.
  EXPECT_EQ(std::vector<uint32_t>(ids.begin() + 2, ids.end() - 1),
            (std::vector<uint32_t>{2, 6, 7, 42, 45, 46, 47, 48, 49, 59}));
}

TEST_F(MenuTree, AtMostTheRoomAndTwoHundredFiftyChildren) {
  MenuRecord* shortcut = zel_menu_get_menu(213);
  // Priority 10 is below the static children, so those stay in front and the cap cuts only
  // database menus.
  for (int32_t i = 0; i < 300; ++i) add_dynamic(i, shortcut, 10, "many");
  std::vector<uint32_t> ids = children_of(213);
  ASSERT_EQ(ids.size(), 250u);
  EXPECT_EQ(ids[0], 214u);
  EXPECT_EQ(ids[3], 217u);
  // Index 244 is the 245th database menu, which leaves 5 of the 250 places for the static children
  // ahead of them.
  EXPECT_EQ(ids.back(), 228u + 244u) << "the first 250 collected";
  MenuRecord* two[2];
  uint32_t count = 0;
  // Having too little room is no error: the list is cut to 2 and the result stays 0.
  EXPECT_EQ(zel_menu_get_children(shortcut, two, 2, &count), 0);
  EXPECT_EQ(count, 2u);
}

TEST_F(MenuTree, ResetHidesTheSecondVersionMenusAndClearsSelections) {
  MenuRecord* services = zel_menu_get_menu(1);
  MenuRecord* first = add_dynamic(0, services, 60, "ulmir2-12");
  MenuRecord* other = add_dynamic(1, services, 60, "ulmir-12");
  MenuRecord* upper = add_dynamic(2, services, 60, "ULMIR2-1");
  first->selected = 3;
  first->grid_page = 4;
  zel_menu_get_menu(83)->selected = 2;
  EXPECT_EQ(zel_menu_reset(), 0);
  EXPECT_EQ(first->hidden, 1);
  EXPECT_EQ(other->hidden, 0);
  EXPECT_EQ(upper->hidden, 0) << "the prefix is case-sensitive";
  EXPECT_EQ(first->selected, 0);
  // Grid pages count from 1, so the cleared value is 1 and not 0.
  EXPECT_EQ(first->grid_page, 1);
  EXPECT_EQ(zel_menu_get_menu(83)->selected, 0);
}

TEST_F(MenuTree, DispatcherRefusesUnknownTypesAndLogsTheLoopsOwn) {
  zel_debug_init();
  // The log goes to a file so that the test can read the lines back.
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  record_financial_calls(true);
  // Works on a copy, so changing the function type does not touch the static tree.
  MenuRecord record = *zel_menu_get_menu(2);
  // An unknown type is refused with 257. Types 5, 9 and 10 belong to the menu loop, so the
  // dispatcher only logs them and answers 2. Type 5 is listed twice to look for two different
  // pieces of its log output.
  const struct {
    uint32_t type;
    ResultCode result;
    const char* line;
  } cases[] = {
      {28, 257, nullptr},
      {0xFFFFFFFFu, 257, nullptr},
      {5, 2, "[CRIT] menu_def.cpp"},
      {9, 2, "MENU function not implemented!"},
      {10, 2, "BACK function not implemented!"},
      {5, 2, "EXIT function has been called!"},
  };
  for (const auto& c : cases) {
    record.function_type = c.type;
    EXPECT_EQ(zel_menu_def_handle(&record, nullptr, nullptr), c.result) << c.type;
    if (c.line != nullptr) {
      EXPECT_NE(read_data_file("debug.log").find(c.line), std::string::npos) << c.line;
    }
  }
  EXPECT_TRUE(g_financial_calls.empty()) << "nothing called";
  EXPECT_EQ(zel_menu_def_handle(nullptr, nullptr, nullptr), 257);
  record_financial_calls(false);
  zel_debug_close();
}

TEST_F(MenuTree, DispatcherHandsTheEngineTheFieldsOfTheItem) {
  record_financial_calls(true);
  MagCardData card{};
  auto* handle = reinterpret_cast<NetworkHandle*>(&card);
  MenuRecord record = *zel_menu_get_menu(20);   // irancell 50,000, extra 9935
  EXPECT_EQ(zel_menu_def_handle(&record, &card, handle), 0);
  // This is the largest amount that fits the engine's 32-bit parameter, so it must still pass.
  record.amount = 0xFFFFFFFFLL;
  EXPECT_EQ(zel_menu_def_handle(&record, &card, handle), 0);
  ASSERT_EQ(g_financial_calls.size(), 2u);
  EXPECT_EQ(g_financial_calls[0].type, 37u);
  EXPECT_EQ(g_financial_calls[0].amount, 50000u);
  EXPECT_EQ(g_financial_calls[0].option, 9935u);
  EXPECT_EQ(g_financial_calls[0].card, &card);
  EXPECT_EQ(g_financial_calls[0].handle, handle);
  EXPECT_EQ(g_financial_calls[0].request, nullptr);
  EXPECT_EQ(g_financial_calls[0].record, nullptr);
  EXPECT_EQ(g_financial_calls[1].amount, 0xFFFFFFFFu);
  // Cut to its low 32 bits the amount would charge 1 rial.
  for (int64_t amount : {0x100000001LL, -1LL}) {
    record.amount = amount;
    EXPECT_EQ(zel_menu_def_handle(&record, &card, handle), 257) << amount;
  }
  // The count is still 2, so both amounts were refused before the engine was called.
  EXPECT_EQ(g_financial_calls.size(), 2u);
  record_financial_calls(false);
}

class MenuLoop : public ScreenTest {
 protected:
  StaticMenuSnapshot static_menus_;
  void SetUp() override {
    ScreenTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked again
    // here. TearDown runs in that case too.
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    // The loop shows what the configuration switches on: the shipped
    // defaults, with every Hamrah Aval amount on offer.
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    // Must follow the defaults, which would otherwise replace the list. It puts 10,000 and 20,000
    // on the first two lines, which the top-up test types by number.
    zel_config_set_text("configuration", "mciec", "10000;20000;50000;100000");
    zel_menu_dynamic_clear_store();
    zel_menu_reset();
    record_financial_calls(true);
  }
  void TearDown() override {
    record_financial_calls(false);
    zel_menu_dynamic_clear_store();
    zel_menu_reset();
    zel_config_close();
    ScreenTest::TearDown();
  }
};

TEST_F(MenuLoop, WithACardTheFirstItemEndsTheLoop) {
  MagCardData card{};
  auto* handle = reinterpret_cast<NetworkHandle*>(&card);
  g_financial_answer = 55;
  {
    KeyTyper typer("1");
    // With a card the loop runs one item and returns the engine's own answer, here 55.
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, &card, handle, 5000, 120000, 0, 0), 55);
  }
  ASSERT_EQ(g_financial_calls.size(), 1u);
  EXPECT_EQ(g_financial_calls[0].type, 33u);
  EXPECT_EQ(g_financial_calls[0].amount, 120000u) << "the loop's amount for an item of none";
  EXPECT_EQ(g_financial_calls[0].option, 0u);
  EXPECT_EQ(g_financial_calls[0].card, &card);
  EXPECT_EQ(g_financial_calls[0].handle, handle);
  // The loop lends its amount to an item that has none. If it stayed in the static node, a later
  // run would charge the old amount.
  EXPECT_EQ(zel_menu_get_menu(2)->amount, 0) << "the item's own amount is given back";
}

// Cancel on a card's services ends its transaction and says so; without a
// card it only leaves the menu.
TEST_F(MenuLoop, CancelWithACardSaysTheTransactionIsCancelled) {
  char text[ZEL_I18N_TEXT_SIZE];
  // Draws the expected message first and keeps its pixels, so the comparison below does not depend
  // on reading text from the screen.
  zel_widget_message_timeout("", zel_i18n_gettext("anjam tarakonesh laghv shod", text),
                             ZEL_MESSAGE_ERROR, 0);
  const std::vector<uint32_t> cancelled = screen_rows(0, 240);
  MagCardData card{};
  auto* handle = reinterpret_cast<NetworkHandle*>(&card);
  {
    KeyTyper typer("C");
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, &card, handle, 5000, 0, 0, 0), 4);
  }
  EXPECT_EQ(screen_rows(0, 240), cancelled);
  {
    KeyTyper typer("C");
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, nullptr, nullptr, 5000, 0, 0, 0), 4);
  }
  // The rows from the first part are compared again, so the screen must show something other than
  // the cancel message after this run.
  EXPECT_NE(screen_rows(0, 240), cancelled) << "no card, no transaction to cancel";
  EXPECT_TRUE(g_financial_calls.empty());
}

TEST_F(MenuLoop, WithoutACardTheItemsMenuShowsAgain) {
  // Services, then "kharid sharj" (3rd line), "kharid sharj aadi", Hamrah
  // Aval, 20,000 rials; the same menu shows again and takes 10,000; then
  // cancel leaves the tree.
  {
    // The pauses give the next menu time to appear before its key arrives. "3", "1", "1" go down
    // to the amounts, "2" takes 20,000, and the following "1" takes 10,000, which works only if
    // the same menu is shown again.
    InputScript script({type_keys("3"), pause_ms(200), type_keys("1"), pause_ms(200),
                        type_keys("1"), pause_ms(200), type_keys("2"), pause_ms(300),
                        type_keys("1"), pause_ms(300), type_keys("C")});
    // The loop's amount of 7 matches no item, so it would stand out if it replaced an item's own
    // amount.
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, nullptr, nullptr, 5000, 7, 0, 0), 4);
  }
  ASSERT_EQ(g_financial_calls.size(), 2u);
  EXPECT_EQ(g_financial_calls[0].amount, 20000u) << "its own amount, not the loop's";
  EXPECT_EQ(g_financial_calls[0].option, 9912u);
  EXPECT_EQ(g_financial_calls[1].amount, 10000u);
  EXPECT_EQ(g_financial_calls[1].card, nullptr);
}

TEST_F(MenuLoop, BackAndTimeOutLeaveTheTree) {
  {
    // Lower case "c" is the back key here, and upper case "C" is cancel.
    KeyTyper typer("c");
    EXPECT_EQ(zel_menu_show_and_do_tasks(82, nullptr, nullptr, 5000, 0, 0, 0), 4)
        << "back from a root reaches node 0";
  }
  // No key is typed, so the 100 ms limit ends the loop, with the same answer 4 as back and cancel.
  EXPECT_EQ(zel_menu_show_and_do_tasks(213, nullptr, nullptr, 100, 0, 0, 0), 4);
  EXPECT_TRUE(g_financial_calls.empty());
}

TEST_F(MenuLoop, ABackItemShowsItsParentsParent) {
  // Main menu: a database item first, then "foroshande"; under it a back
  // item first. Back from there shows the main menu, whose first line runs.
  MenuRecord* main_menu = zel_menu_get_menu(82);
  MenuRecord* item = add_dynamic(0, main_menu, 99, "item", 6);
  item->parameter = 33;
  item->amount = 700;
  add_dynamic(1, zel_menu_get_menu(83), 99, "back", 10);
  {
    InputScript script({type_keys("2"), pause_ms(200), type_keys("1"), pause_ms(200),
                        type_keys("1"), pause_ms(300), type_keys("C")});
    EXPECT_EQ(zel_menu_show_and_do_tasks(82, nullptr, nullptr, 5000, 0, 0, 0), 4);
  }
  ASSERT_EQ(g_financial_calls.size(), 1u);
  EXPECT_EQ(g_financial_calls[0].amount, 700u);
}

TEST_F(MenuLoop, APriorityEightyDatabaseChildListsFirst) {
  MagCardData card{};
  add_dynamic(0, zel_menu_get_menu(1), 80, "merchant-item", 6);
  zel_menu_dynamic_store()->menus[0].parameter = 33;
  // The item has its own amount, so the loop's 0 is not used.
  zel_menu_dynamic_store()->menus[0].amount = 5000;
  {
    KeyTyper typer("1");
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, &card, nullptr, 5000, 0, 0, 0), 0);
  }
  ASSERT_EQ(g_financial_calls.size(), 1u);
  EXPECT_EQ(g_financial_calls[0].amount, 5000u);
}

TEST_F(MenuLoop, MarkFlagMarksTheChosenItemAndASingleChildStandsIn) {
  MagCardData card{};
  // The folder holds a single child, so choosing the folder runs that child at once and one key is
  // enough.
  MenuRecord* folder = add_dynamic(0, zel_menu_get_menu(1), 90, "folder", 9);
  MenuRecord* item = add_dynamic(1, folder, 50, "item", 6);
  item->parameter = 33;
  MenuRecord* services = zel_menu_get_menu(1);
  std::vector<uint8_t> hidden;
  // The run hides static children, so their flags are saved first. Database menus are not in this
  // array, so the saved list matches it index for index.
  for (int32_t i = 0; i < services->child_count; ++i) hidden.push_back(services->children[i]->hidden);
  {
    KeyTyper typer("1");
    EXPECT_EQ(zel_menu_show_and_do_tasks(1, &card, nullptr, 5000, 3000, 1, 1), 0);
  }
  // Read before the flags are put back, which would erase what the run did. The restore in turn
  // comes before the assertions, so that a fatal one cannot leave the tree altered.
  const uint8_t two_hidden = zel_menu_get_menu(2)->hidden;
  for (int32_t i = 0; i < services->child_count; ++i) services->children[i]->hidden = hidden[i];
  ASSERT_EQ(g_financial_calls.size(), 1u);
  // The item has no amount of its own, so the loop's 3000 is passed on.
  EXPECT_EQ(g_financial_calls[0].amount, 3000u);
  // The mark lands on the row of the item that ran, not on the folder that was chosen on the
  // screen.
  EXPECT_EQ(zel_menu_dynamic_store()->rows[1].mark, 1);
  EXPECT_EQ(zel_menu_dynamic_store()->rows[0].mark, 0);
  EXPECT_EQ(two_hidden, 1) << "only the database menus were offered";
}

}  // namespace
