// The feature switches over the menu tree, on the configuration store with
// its shipped defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/network.h"
#include "shell/menu.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/menu_snapshot.h"
#include "support/zel_test.h"

namespace {

// Checks what zel_menu_apply_feature_switches does to the static menu tree for given configuration
// values. A test writes settings over the shipped defaults, runs a pass and reads the tree back
// through hidden flags, child lists, parent links and visible amounts. Settings and tree changes
// carry over from one pass to the next inside a test, so the order of table rows can matter. The
// dynamic menu store is emptied before and after each test, because it lives outside the fixture.
class MenuSwitches : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    // A fatal failure here returns from SetUp, and gtest then skips the test body but still runs
    // TearDown.
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    zel_menu_dynamic_clear_store();
  }
  void TearDown() override {
    zel_menu_dynamic_clear_store();
    // The dongle test sets an active network type that is kept outside the fixture, so it is reset
    // for the tests that follow.
    zel_network_reset_state();
    ZelConfigTest::TearDown();
  }

  // A failed write marks the test as failed but returns only from this helper, so the caller
  // carries on. The section is a parameter because "chmld" is kept in "local".
  static void set(const char* key, int32_t value, const char* section = "configuration") {
    ASSERT_EQ(zel_config_set_number(section, key, value), 0);
  }
  static bool hidden(uint32_t id) { return zel_menu_get_menu(id)->hidden != 0; }
  // The amounts of the visible children.
  static std::vector<int64_t> visible_amounts(uint32_t id) {
    // Goes through zel_menu_get_children, so hidden children are left out. The count starts at 0
    // so that it has a defined value whatever the call does.
    MenuRecord* children[ZEL_MENU_MAX_CHILDREN];
    uint32_t count = 0;
    zel_menu_get_children(zel_menu_get_menu(id), children, ZEL_MENU_MAX_CHILDREN, &count);
    std::vector<int64_t> amounts;
    for (uint32_t i = 0; i < count; ++i) amounts.push_back(children[i]->amount);
    return amounts;
  }
  // Reads the node's own child array with no filter on the hidden flag, in stored order. This is
  // what shows a regrouping, unlike visible_amounts.
  static std::vector<uint32_t> child_ids(uint32_t id) {
    const MenuRecord* menu = zel_menu_get_menu(id);
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < menu->child_count; ++i) ids.push_back(menu->children[i]->id);
    return ids;
  }
  // One loaded credit-purchase menu with this row id.
  static MenuRecord* add_dynamic(const char* id) {
    DynamicMenuStore* store = zel_menu_dynamic_store();
    const int32_t i = store->count++;
    MenuRecord& node = store->menus[i];
    // Database menus are numbered after the static ones, so the store's index 0 gets the id
    // ZEL_MENU_STATIC_COUNT. Only the parent link is set; the parent's child array is left alone.
    node.id = ZEL_MENU_STATIC_COUNT + static_cast<uint32_t>(i);
    node.parent = zel_menu_get_menu(ZEL_MENU_ULMIR);
    node.extra = reinterpret_cast<uintptr_t>(&store->rows[i]);
    std::strcpy(store->rows[i].id, id);
    return &node;
  }

  // As a member it is built before SetUp runs and destroyed after TearDown, so it spans every
  // change the test makes to the tree.
  StaticMenuSnapshot static_menus_;
};

TEST_F(MenuSwitches, TopUpMenusRegroupWithTheTopUpSwitch) {
  // Taken before any pass, so that the later comparison proves the original list comes back
  // exactly.
  const std::vector<uint32_t> under_7 = child_ids(7);
  set("tue", 0);
  zel_menu_apply_feature_switches();
  EXPECT_TRUE(hidden(8));
  EXPECT_TRUE(hidden(33));
  std::vector<uint32_t> moved = under_7;
  moved.insert(moved.end(), {9, 17, 25});
  EXPECT_EQ(child_ids(7), moved) << "appended after the siblings, which keep their order";
  EXPECT_TRUE(child_ids(8).empty());
  // A link is held twice, in the parent's child array and in the child's parent pointer, and a
  // move must update both.
  for (uint32_t id : {9u, 17u, 25u}) EXPECT_EQ(zel_menu_get_menu(id)->parent->id, 7u);
  zel_menu_apply_feature_switches();
  EXPECT_EQ(child_ids(7), moved) << "a second pass moves nothing";

  set("tue", 1);
  zel_menu_apply_feature_switches();
  EXPECT_FALSE(hidden(8));
  EXPECT_FALSE(hidden(33));
  EXPECT_EQ(child_ids(7), under_7);
  // A move appends, so 9, 17, 25 comes back only if the three are returned to the emptied menu 8
  // in that order.
  EXPECT_EQ(child_ids(8), (std::vector<uint32_t>{9, 17, 25}));
}

TEST_F(MenuSwitches, AmountListsChooseTheTopUpItems) {
  zel_menu_apply_feature_switches();
  // No 0 appears in these two lists, while menu 33 below also shows its free amount, stored as 0.
  EXPECT_EQ(visible_amounts(9), (std::vector<int64_t>{50000, 100000, 200000, 500000}));
  EXPECT_EQ(visible_amounts(17), (std::vector<int64_t>{50000, 100000, 200000, 500000, 1000000}));
  const struct {
    const char* list;
    std::vector<int64_t> shown;
  } cases[] = {
      {"20000", {20000, 0}},
      {"", {0}},
      {"7;abc;1000000;20000", {20000, 1000000, 0}},
  };
  // In the last row 7 and abc match no item, and 20000 comes out before 1000000: the list only
  // chooses items, and the menu keeps its own order.
  for (const auto& c : cases) {
    ASSERT_EQ(zel_config_set_text("configuration", "topupec", c.list), 0);
    zel_menu_apply_feature_switches();
    EXPECT_EQ(visible_amounts(33), c.shown) << "the free amount stays: " << c.list;
  }
  set("evmcie", 0);
  zel_menu_apply_feature_switches();
  EXPECT_TRUE(hidden(9));
  EXPECT_TRUE(hidden(99));
}

TEST_F(MenuSwitches, TheCreditPurchaseSwitchChoosesTheLogon) {
  MenuRecord* downloaded = add_dynamic("ulmir-5");
  MenuRecord* second = add_dynamic("ulmir2-5");
  // The flags are expected hidden states. 0 and 2 agree on the logon menus and on the downloaded
  // menu, and differ only in menu 210, which 2 leaves visible.
  const struct {
    int32_t ulmir;
    bool logon, ulmir_logon, downloaded, product_id;   // hidden
  } cases[] = {
      {1, true, false, false, false},
      {0, false, true, true, true},
      {2, false, true, true, false},
  };
  for (const auto& c : cases) {
    set("ulmir", c.ulmir);
    zel_menu_apply_feature_switches();
    EXPECT_EQ(hidden(189), c.logon) << c.ulmir;
    EXPECT_EQ(hidden(190), c.ulmir_logon) << c.ulmir;
    EXPECT_EQ(hidden(192), c.ulmir_logon) << c.ulmir;
    EXPECT_EQ(downloaded->hidden != 0, c.downloaded) << c.ulmir;
    EXPECT_EQ(hidden(210), c.product_id) << c.ulmir;
    EXPECT_FALSE(second->hidden) << "the second version's menus are not switched";
  }
}

TEST_F(MenuSwitches, BillPaymentInOneOrTwoSteps) {
  // Menu 42 shows only when the low byte of bpe is exactly 1 and both ebpe and chmld are 1. With
  // bpe 2, or with either of the others at 0, menu 45 takes its place; with bpe 0 both are hidden.
  const struct {
    int32_t bpe, ebpe, chmld;
    bool one_step, two_steps;   // hidden
  } cases[] = {
      {1, 1, 1, true, false},
      {1, 1, 0, false, true},
      {1, 0, 1, false, true},
      {0x101, 1, 1, true, false},   // its low byte counts
      {0, 1, 1, true, true},
      {2, 1, 1, false, true},
  };
  for (const auto& c : cases) {
    set("bpe", c.bpe);
    set("ebpe", c.ebpe);
    set("chmld", c.chmld, "local");
    zel_menu_apply_feature_switches();
    EXPECT_EQ(hidden(45), c.one_step) << c.bpe << " " << c.ebpe << " " << c.chmld;
    EXPECT_EQ(hidden(42), c.two_steps) << c.bpe << " " << c.ebpe << " " << c.chmld;
    EXPECT_EQ(hidden(104), c.bpe == 0);
  }
}

TEST_F(MenuSwitches, ConnectionAndServiceSwitches) {
  // Rows build on each other, since no setting is put back. The last row runs with uine still at
  // 2, so f99enableci has to bring back menu 150, which the row before it hid. For "ct", 12 is 8 +
  // 4 and shows what 4 shows plus 198 and 136.
  const struct {
    const char* key;
    int32_t value;
    std::vector<uint32_t> shown, hidden;
  } cases[] = {
      {"ct", 4, {129, 137}, {198, 136}},
      {"ct", 12, {129, 198, 136, 137}, {}},
      {"ct", 1, {137}, {129, 198, 136}},
      {"shst", 1, {122, 123, 124}, {}},
      {"shst", 0, {}, {122, 123, 124}},
      {"mae", 1, {135}, {}},
      {"pe", 0, {}, {2, 96}},
      {"uine", 2, {149}, {150}},
      {"f99enableci", 1, {149, 150}, {}},
  };
  for (const auto& c : cases) {
    set(c.key, c.value);
    zel_menu_apply_feature_switches();
    for (uint32_t id : c.shown) EXPECT_FALSE(hidden(id)) << c.key << " " << c.value << ": " << id;
    for (uint32_t id : c.hidden) EXPECT_TRUE(hidden(id)) << c.key << " " << c.value << ": " << id;
  }
  EXPECT_TRUE(hidden(59));
  EXPECT_TRUE(hidden(211));
  EXPECT_TRUE(hidden(139));
}

// Every start writes "ct": the preferred-medium item must stay reachable
// then, and goes only while no connection type can be read.
TEST_F(MenuSwitches, ThePreferredMediumItemNeedsAConnectionType) {
  set("ct", 4);
  zel_menu_apply_feature_switches();
  EXPECT_FALSE(hidden(137));
  // The key is removed rather than set to 0, because a missing value is the case under test.
  ASSERT_EQ(zel_config_remove_config("configuration", "ct"), 0);
  zel_menu_apply_feature_switches();
  EXPECT_TRUE(hidden(137));
  set("ct", 1);
  zel_menu_apply_feature_switches();
  EXPECT_FALSE(hidden(137));
}

TEST_F(MenuSwitches, TheDongleMenusFollowTheNetworkInUse) {
  zel_menu_apply_feature_switches();
  EXPECT_TRUE(hidden(163));
  EXPECT_TRUE(hidden(116));
  zel_network_set_active_type(51);
  zel_menu_apply_feature_switches();
  EXPECT_FALSE(hidden(163));
  EXPECT_FALSE(hidden(116));
}

TEST_F(MenuSwitches, MovingANodeKeepsItsOldSiblingsInOrder) {
  const std::vector<uint32_t> before = child_ids(8);
  // 213 is outside the top-up group, so the move is tested without the switch pass.
  zel_menu_move_to_parent(17, 213);
  EXPECT_EQ(child_ids(8), (std::vector<uint32_t>{9, 25}));
  EXPECT_EQ(child_ids(213).back(), 17u);
  EXPECT_EQ(zel_menu_get_menu(17)->parent->id, 213u);
  zel_menu_move_to_parent(17, 8);
  // Moving back appends as well, so 17 ends up last and not in its old place between 9 and 25.
  EXPECT_EQ(child_ids(8), (std::vector<uint32_t>{9, 25, 17}));
  EXPECT_EQ(before, (std::vector<uint32_t>{9, 17, 25}));
}

}  // namespace
