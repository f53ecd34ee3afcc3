// Every menu the terminal shows, in Persian and in English, as the list
// menu and the title band draw it: the static menus with the shipped texts,
// the menus a download, the middleware and the merchant add, and the
// prompts of the settings items. A menu's title shows whole; an item's row,
// once selected, is read whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/text_encoding.h"
#include "settings/settings_table.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "storage/config_defaults.h"
#include "ui/select.h"
#include "ui_fixture.h"

namespace {

// Windows-1256 of a UTF-8 text, the Persian yeh written as the Arabic one as
// the language database and the middleware's names are stored.
std::string w1256(std::string utf8) {
  for (size_t at = utf8.find("\u06CC"); at != std::string::npos; at = utf8.find("\u06CC")) {
    utf8.replace(at, 2, "\u064A");
  }
  char out[256] = {};
  EXPECT_EQ(zel_str_convert_utf8_to_w1256(utf8.c_str(), out, sizeof out), 0) << utf8;
  return out;
}

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(ZEL_SOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string utf8_of(const char* text) { return zel_widget_to_utf8(text, 1); }

class MenuTexts : public UiScreenTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    ASSERT_EQ(zel_i18n_set_current_language(GetParam()), 0);
    zel_menu_db_reset();
    ASSERT_EQ(zel_menu_init(), 0);
    add_dynamic_menus();
  }

  void TearDown() override {
    zel_menu_db_reset();
    zel_menu_reset();
    UiScreenTest::TearDown();
  }

  // The menus that come from outside the shipped data: a management-server
  // menu file and script, the middleware simulator's credit-purchase
  // catalogue, and a merchant item of the longest name the merchant can type.
  void add_dynamic_menus() {
    write_data_file("menu.sql", source_file("tests/shell/menu.sql"));
    ASSERT_EQ(zel_menu_update("menu.sql"), 0);
    write_data_file("tmsmenu.zkg", source_file("tests/shell/tmsmenu.zkg"));
    ASSERT_EQ(zel_menu_load_tms_menu("tmsmenu.zkg"), 0);
    const struct {
      uint32_t type;
      const char* title;
      const char* id;
      const char* parent;
      const char* amount;
    } catalogue[] = {
        {199, "کالای دیجیتال", "m1", "", ""},   {201, "گوشی", "p11", "m1", "250000"},
        {201, "تبلت", "p12", "m1", "400000"},   {201, "هدفون", "p13", "m1", "120000"},
        {199, "لوازم خانگی", "m2", "", ""},     {201, "یخچال", "p21", "m2", "900000"},
        {201, "جارو", "p23", "m2", "300000"},
    };
    for (const auto& item : catalogue) {
      char title[64] = {};
      snprintf(title, sizeof title, "%s", w1256(item.title).c_str());
      ASSERT_EQ(zel_menu_add_ulmir_menu(item.type, title, item.id, item.parent, item.amount, 0,
                                        60),
                0);
    }
    ASSERT_EQ(zel_menu_add_dynamic_menu("WWWWWWWWWW WWWWWWWWW", 1000, 0, ""), 0);
    ASSERT_EQ(zel_menu_add_dynamic_menu(w1256("شارژ ایرانسل بیست هزا").c_str(), 1000, 0, ""), 0);
  }

  // Every node, static and loaded, shown or hidden.
  static std::vector<MenuRecord*> every_node() {
    std::vector<MenuRecord*> nodes;
    for (uint32_t id = 1; id < ZEL_MENU_STATIC_COUNT; ++id) nodes.push_back(zel_menu_get_menu(id));
    DynamicMenuStore* store = zel_menu_dynamic_store();
    for (int32_t i = 0; i < store->count; ++i) nodes.push_back(&store->menus[i]);
    return nodes;
  }

  // The number a node's row shows: its place among its parent's visible
  // children, or 10 (a two-digit number, the widest a menu here reaches)
  // when it is hidden now.
  static uint32_t row_index(MenuRecord* node) {
    MenuRecord* children[ZEL_MENU_MAX_CHILDREN] = {};
    uint32_t count = 0;
    if (node->parent != nullptr &&
        zel_menu_get_children(node->parent, children, ZEL_MENU_MAX_CHILDREN, &count) == ZEL_OK) {
      for (uint32_t i = 0; i < count; ++i) {
        if (children[i] == node) return i;
      }
    }
    return 9;
  }
};

// The shipped texts fit a row, selected or not; a menu's title fits the
// title band.
TEST_P(MenuTexts, EveryStaticMenuShowsItsTitleAndRowsWhole) {
  std::ostringstream cut;
  int rows = 0;
  for (MenuRecord* node : every_node()) {
    if (node->id >= ZEL_MENU_STATIC_COUNT || node->title[0] == '\0') continue;
    if (node->function_type == ZEL_MENU_SUBMENU && !zel_widget_title_fits(node->title)) {
      cut << "\n  title " << node->id << ": " << utf8_of(node->title);
    }
    char row[sizeof node->title + 16];
    zel_widget_menu_row_text(row_index(node), node, row, sizeof row);
    const MenuRowShape shape = zel_widget_menu_row_shape(row, false);
    if (shape.cut || shape.lines != 1) cut << "\n  row " << node->id << ": " << utf8_of(row);
    ++rows;
  }
  EXPECT_EQ(cut.str(), "") << GetParam() << ": texts cut";
  EXPECT_GT(rows, 200);
}

// A downloaded, middleware or merchant text is the sender's: the selected
// row shows it whole, on two lines when one is too narrow.
TEST_P(MenuTexts, EveryLoadedMenuShowsItsSelectedRowWhole) {
  std::ostringstream cut;
  int rows = 0;
  int wrapped = 0;
  for (MenuRecord* node : every_node()) {
    if (node->id < ZEL_MENU_STATIC_COUNT) continue;
    ASSERT_NE(node->title[0], '\0') << node->id;
    char row[sizeof node->title + 16];
    zel_widget_menu_row_text(row_index(node), node, row, sizeof row);
    const MenuRowShape shape = zel_widget_menu_row_shape(row, true);
    if (shape.cut) cut << "\n  row " << node->id << ": " << utf8_of(row);
    if (shape.lines == 2) ++wrapped;
    ++rows;
  }
  EXPECT_EQ(cut.str(), "") << GetParam() << ": texts cut";
  EXPECT_GE(rows, 12) << "the delivered items, seven credit menus and two merchant items";
  EXPECT_EQ(wrapped, 1) << "the merchant's widest name takes two lines";
}

TEST_P(MenuTexts, EverySettingsPromptShowsWholeAsATitle) {
  std::ostringstream cut;
  for (const SettingsRow& row : zel_settings_rows()) {
    char prompt[ZEL_I18N_TEXT_SIZE + 8];
    zel_settings_prompt(&row, prompt, sizeof prompt);
    if (!zel_widget_title_fits(prompt)) cut << "\n  " << row.item << ": " << utf8_of(prompt);
  }
  EXPECT_EQ(cut.str(), "") << GetParam() << ": prompts cut";
}

INSTANTIATE_TEST_SUITE_P(Languages, MenuTexts, ::testing::Values("FA", "EN"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
