// The merchant's dialogs that add and delete his own menu items, on the
// simulated screen and keypad, with stand-ins for the name entry and the
// account choice.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/convert.h"
#include "shell/fmenu.h"
#include "shell/menu.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/screen.h"

namespace {

// Runs the dialogs that add and delete a merchant's own menu items and checks the result code, the
// rows in the database and the message shown. Name entry, account choice and message display are
// replaced by callbacks that take their answers from a Dialog and record what they were asked.
// Amount, count choice, item choice and confirmation come from scripted keys. The callbacks reach
// the Dialog through a global pointer, so they may run only between SetUp and TearDown.
struct Dialog {
  ResultCode name_result = 0;
  ResultCode account_result = 0;
  std::string account;
  int account_asked = 0;
  uint32_t name_max = 0, name_timeout = 0;
  std::vector<std::string> shown;
};
Dialog* g_dialog = nullptr;

ResultCode enter_name(const char*, char* text, size_t size, uint32_t max_chars,
                      uint32_t timeout_ms) {
  g_dialog->name_max = max_chars;
  g_dialog->name_timeout = timeout_ms;
  // The name is written even when the result says cancelled, so the caller has to go by the result
  // and not by the text.
  zel_str_copy(text, size, "Cake");
  return g_dialog->name_result;
}

ResultCode choose_account(char* account, size_t size) {
  ++g_dialog->account_asked;
  zel_str_copy(account, size, g_dialog->account.c_str());
  return g_dialog->account_result;
}

// A null key is kept as an empty string, because std::string must not be built from a null
// pointer.
void shown(const char* key, ResultCode) { g_dialog->shown.push_back(key != nullptr ? key : ""); }

class MerchantMenus : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_config_open(), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    // Stored items would outlast a test, so the database is reset before the menus are initialised
    // and again in TearDown.
    zel_menu_db_reset();
    ASSERT_EQ(zel_menu_init(), 0);
    g_dialog = &dialog_;
    TaskmapperCalls calls{};
    calls.get_text = enter_name;
    calls.choose_account = choose_account;
    calls.shown = ::shown;
    zel_taskmapper_set_calls(&calls);
  }
  void TearDown() override {
    // The callbacks are removed before the pointer is cleared, since each of them follows it
    // without a check.
    zel_taskmapper_set_calls(nullptr);
    g_dialog = nullptr;
    zel_menu_db_reset();
    zel_config_close();
    ScreenTest::TearDown();
  }

  // Reads the database file through its own connection, so the tests check what was really stored
  // and not the menus in memory.
  std::vector<std::string> accounts_and_functions() const {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open(data_path("dynamic-menu.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // quote() returns a missing value as the word NULL and text in single quotes. The two stay
    // apart, and these columns never come back as a null pointer.
    sqlite3_prepare_v2(db, "SELECT Title, Amount, quote(Account), quote(Function) FROM menus",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 4; ++i) {
        row += (i > 0 ? "|" : "") + std::string(reinterpret_cast<const char*>(
                                        sqlite3_column_text(statement, i)));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  Dialog dialog_;
};

TEST_F(MerchantMenus, AddingAnItem) {
  const std::string iban = "IR0601200000001234567890";   // 24 characters
  // Only an account of exactly 24 characters is stored, followed by the amount and 100. An empty
  // one or "IR06" still adds the item, with a NULL account. "UE" moves the count choice off its
  // default before confirming, which stores 'count' as the function.
  const struct {
    const char* what;
    int32_t mae;
    ResultCode name_result, account_result;
    std::string account;
    const char* count_keys;
    ResultCode result;
    const char* row;   // null: nothing stored
    int account_asked;
  } cases[] = {
      {"mae 0 asks no account", 0, 0, 0, iban, "E", 0, "Cake|50000|NULL|NULL", 0},
      {"ask the count", 0, 0, 0, "", "UE", 0, "Cake|50000|NULL|'count'", 0},
      {"a 24-character account", 1, 0, 0, iban, "E", 0,
       "Cake|50000|'IR0601200000001234567890 50000 100'|NULL", 1},
      {"the default account", 1, 0, 0, "", "E", 0, "Cake|50000|NULL|NULL", 1},
      {"an account of another length", 1, 0, 0, "IR06", "E", 0, "Cake|50000|NULL|NULL", 1},
      {"no account configured", 1, 0, 257, "", "E", 257, nullptr, 1},
      {"the name cancelled", 1, 4, 0, iban, "", 4, nullptr, 0},
  };
  for (const auto& c : cases) {
    while (zel_menu_dynamic_store()->count > 0) ASSERT_EQ(zel_menu_delete_dynamic_menu(0), 0);
    // Assigned in place, so g_dialog still points at it while the records of the previous case are
    // dropped.
    dialog_ = Dialog{};
    dialog_.name_result = c.name_result;
    dialog_.account_result = c.account_result;
    dialog_.account = c.account;
    ASSERT_EQ(zel_config_set_number("configuration", "mae", c.mae), 0);
    {
      // The amount is typed only when the name step succeeds. A cancelled name ends the dialog,
      // and leftover keys would have no screen to go to.
      InputScript script({type_keys(c.name_result == 0 ? "50000E" : ""), pause_ms(300),
                          type_keys(c.count_keys)});
      EXPECT_EQ(zel_taskmapper_add_dynamic_menu(), c.result) << c.what;
    }
    EXPECT_EQ(dialog_.name_max, 20u);
    EXPECT_EQ(dialog_.name_timeout, 20000u);
    // A cancelled name must end the dialog before the account question, so the count is 0 there
    // even with mae at 1.
    EXPECT_EQ(dialog_.account_asked, c.account_asked) << c.what;
    const std::vector<std::string> stored = accounts_and_functions();
    if (c.row == nullptr) {
      EXPECT_TRUE(stored.empty()) << c.what;
    } else {
      EXPECT_EQ(stored, std::vector<std::string>{c.row}) << c.what;
    }
    EXPECT_EQ(dialog_.shown, std::vector<std::string>{c.result == 0 ? "menu ezafe shod"
                                                                    : "amaliat na movafagh"})
        << c.what;
  }
  ASSERT_EQ(zel_menu_dynamic_store()->count, 0);
}

TEST_F(MerchantMenus, DeletingAnItem) {
  // With nothing to delete the dialog returns 0 with its own message and needs no key.
  EXPECT_EQ(zel_taskmapper_delete_dynamic_menu(), 0);
  EXPECT_EQ(dialog_.shown, std::vector<std::string>{"hich menui vojood nadarad"});

  ASSERT_EQ(zel_menu_add_dynamic_menu("First", 10, 0, ""), 0);
  ASSERT_EQ(zel_menu_add_dynamic_menu("Second", 20, 0, ""), 0);
  // "E" picks an item and a second key answers the confirmation, so "EC" declines with 2 while "C"
  // leaves the list with 4. "UEE" moves to Second, picks it and confirms. The deleting row comes
  // last because the rows before it expect both items.
  const struct {
    const char* keys;
    ResultCode result;
    std::vector<std::string> left;
    const char* shown;
  } cases[] = {
      {"EC", 2, {"First|10|NULL|NULL", "Second|20|NULL|NULL"}, "amaliat na movafagh"},
      {"C", 4, {"First|10|NULL|NULL", "Second|20|NULL|NULL"}, "amaliat na movafagh"},
      {"UEE", 0, {"First|10|NULL|NULL"}, "menu hazf shod"},
  };
  for (const auto& c : cases) {
    dialog_.shown.clear();
    {
      // The first key goes out alone, so the confirmation has time to appear. For "C" the rest is
      // an empty string and nothing more is typed.
      InputScript script({type_keys(std::string(1, c.keys[0])), pause_ms(300),
                          type_keys(c.keys + 1)});
      EXPECT_EQ(zel_taskmapper_delete_dynamic_menu(), c.result) << c.keys;
    }
    EXPECT_EQ(accounts_and_functions(), c.left) << c.keys;
    EXPECT_EQ(dialog_.shown, std::vector<std::string>{c.shown}) << c.keys;
  }
}

}  // namespace
