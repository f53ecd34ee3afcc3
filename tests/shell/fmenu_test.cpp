// The menu database: its schema, the TMS menu file and script loaders, the
// credit-purchase and merchant writers, and the nodes loaded from the rows.
#include "shell/fmenu.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "shell/menu.h"
#include "shell/menu_def.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/zel_test.h"

namespace {

// Reads from the source tree through the compiled-in ZEL_SOURCE_DIR, so the test program's working
// directory doesn't matter.
std::string fixture(const char* name) {
  return zel_test_read_file(std::string(ZEL_SOURCE_DIR) + "/tests/shell/" + name);
}

// Gives the tests below a freshly configured data directory and two views of the menus: SQL rows
// read back from the database, and the nodes built from them in the dynamic store. Many tests
// check both, because a write that reaches only one of them would otherwise pass.
class MenuDatabase : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    // Drops the module's state but not the stored rows: a test below resets, starts again with a
    // failing menu file and still finds the two rows stored earlier.
    zel_menu_db_reset();
  }
  void TearDown() override {
    zel_menu_db_reset();
    zel_menu_reset();
    ZelConfigTest::TearDown();
  }

  // Runs SQL on a connection of the test's own.
  std::vector<std::string> query(const std::string& sql) const {
    // A separate SQLite connection sees only committed data, so a writer that left its transaction
    // open would show up here as missing rows.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open(data_path("dynamic-menu.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    // EXPECT does not stop the function, so a failed prepare arrives here with a null statement
    // and yields no rows.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        const auto* text = sqlite3_column_text(statement, i);
        // SQL NULL and the text NULL print alike here; queries that must tell them apart wrap the
        // column in quote(), which puts text in single quotes and leaves NULL bare. The text is
        // copied at once because the next step invalidates the pointer.
        row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
      }
      rows.push_back(row);
    }
    // Finalize comes before close, since sqlite3_close refuses while a statement is still open.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
  // Every row in table order, all 11 columns.
  std::vector<std::string> rows() const { return query("SELECT * FROM menus"); }

  static uint32_t loaded() { return static_cast<uint32_t>(zel_menu_dynamic_store()->count); }
  // Position in load order, unchecked, so tests assert loaded() first. Menu ids start at 228 for
  // position 0, which makes position 4 id 232. The row at the same position holds the node's text
  // columns.
  static MenuRecord* node(uint32_t i) { return &zel_menu_dynamic_store()->menus[i]; }
  static DynamicMenuRow* row(uint32_t i) { return &zel_menu_dynamic_store()->rows[i]; }
  // Loads a TMS menu file of these lines (after a version line).
  ResultCode load_tms(const std::string& lines) {
    // The caller supplies the line ends. The result is returned unasserted so that refusals can be
    // tested too.
    write_data_file("t.zkg", "00001\r\n" + lines);
    return zel_menu_load_tms_menu("t.zkg");
  }
};

TEST_F(MenuDatabase, ANewDatabaseIsAtVersionFiveWithItsElevenColumns) {
  // Planted before the start: if the script were run on a new database, the table "never" would
  // exist afterwards.
  write_data_file("menu_1.sql", "CREATE TABLE never(x);");
  ASSERT_EQ(zel_menu_init(), 0);
  EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{"5"});
  EXPECT_EQ(query("SELECT name, type FROM pragma_table_info('menus')"),
            (std::vector<std::string>{"Parent|TEXT", "Title|TEXT", "Parameter|NUMBER",
                                      "Amount|NUMBER", "Account|TEXT", "CompanyId|TEXT",
                                      "SecondReceipt|NUMBER", "Function|TEXT", "Id|TEXT",
                                      "Priority|NUMBER", "Invoice|TEXT"}));
  EXPECT_TRUE(query("SELECT name FROM sqlite_master WHERE name = 'never'").empty())
      << "a new file runs no migration script";
}

// Traces how a line's fields map to columns. In "Gold|1|1000|IR12|2|services", kind 1 is stored as
// parameter 33, IR12 loses its letters and becomes account 12, and 2 sets SecondReceipt to 1,
// where 1 gives 0. Kind 2 is stored as parameter 45 and keeps CO77 whole in CompanyId. A bare "I"
// leaves both columns NULL.
TEST_F(MenuDatabase, TmsLinesBecomeRowsOrAreRefused) {
  ASSERT_EQ(zel_menu_init(), 0);
  const struct {
    std::string line;
    ResultCode result;
    const char* row;   // Parent..Invoice; null: nothing stored
  } cases[] = {
      {"Gold|1|1000|IR12|2|services", 0, "services|Gold|33|1000|12|NULL|1|NULL|NULL|40|NULL"},
      {"Gold|1|1000|I|2|services", 0, "services|Gold|33|1000|NULL|NULL|1|NULL|NULL|40|NULL"},
      {"Gold|1|1000|IR|1|services|", 0, "services|Gold|33|1000|NULL|NULL|0|NULL|NULL|40|NULL"},
      {"Water|2|0|CO77|2|kharid-charge", 0,
       "kharid-charge|Water|45|0|NULL|CO77|1|NULL|NULL|40|NULL"},
      {"Gold|3|1000|IR12|2|services", 257, nullptr},
      {"Gold|1|1000|IR12|2|id-none", 257, nullptr},
      {"Gold|1|1000|IR12|2|Services", 257, nullptr},
      {"Gold|1|1000|IR12|2|terminal-tagheir-ramz", 257, nullptr},
      {"Gold|1|1000|IR12|2|services|no-such-question", 257, nullptr},
      {"Gold|1|lots|IR12|2|services", 257, nullptr},
      {"Gold|1|1000", 257, nullptr},
      {"Gold|1|1000|" + std::string(130, 'd') + "|2|services", 2, nullptr},
  };
  // The cases build on each other: the refused ones come after the accepted ones, so they are
  // compared with the two rows the Water case left.
  for (const auto& c : cases) {
    const std::vector<std::string> before = rows();
    // A valid first line precedes the case's own, so a refusal must also discard a line that was
    // good.
    EXPECT_EQ(load_tms("First|1|5|I|0|services\r\n" + c.line + "\r\n"), c.result) << c.line;
    const std::vector<std::string> stored = rows();
    if (c.row == nullptr) {
      // The previous file's rows stay: nothing of this one is applied.
      EXPECT_EQ(stored, before) << c.line;
      continue;
    }
    // Still two rows after several accepted loads: a new file replaces the rows of the one before
    // and does not add to them.
    ASSERT_EQ(stored.size(), 2u) << c.line;
    EXPECT_EQ(stored[1], c.row) << c.line;
  }
}

// SQLite keeps a statement's bindings across a reset, so a loader that reuses one insert must
// clear them. Otherwise B would inherit account 12 from A, and C the company CO9 from B.
TEST_F(MenuDatabase, AColumnALineLeavesOutIsNullNotThePreviousRowsValue) {
  ASSERT_EQ(zel_menu_init(), 0);
  ASSERT_EQ(load_tms("A|1|1000|IR12|2|services\r\n"
                     "B|2|0|CO9|2|services\r\n"
                     "C|1|2000|I|2|services\r\n"),
            0);
  EXPECT_EQ(query("SELECT Title, quote(Account), quote(CompanyId) FROM menus"),
            (std::vector<std::string>{"A|'12'|NULL", "B|NULL|'CO9'", "C|NULL|NULL"}));
}

TEST_F(MenuDatabase, TmsFilesThatCannotApplyKeepTheOldRows) {
  ASSERT_EQ(zel_menu_init(), 0);
  ASSERT_EQ(load_tms("Old|1|5|I|0|services\r\n"), 0);
  // Both files open with a valid line A, which must not be applied. The second is well under 4096
  // bytes and its long line holds a separator, so only the line's length can refuse it.
  const struct {
    std::string content;
    const char* why;
  } cases[] = {
      {"00001\r\nA|1|1|I|0|services\r\n" + std::string(4100, 'x'), "over 4096 bytes"},
      {"00001\r\nA|1|1|I|0|services\r\n" + std::string(600, 'y') + "|\r\n", "a long line"},
  };
  for (const auto& c : cases) {
    write_data_file("t.zkg", c.content);
    EXPECT_EQ(zel_menu_load_tms_menu("t.zkg"), 2) << c.why;
    EXPECT_EQ(rows().size(), 1u) << c.why;
    // The loaded nodes are checked as well as the rows, since a failed load must not empty the
    // menu on screen.
    ASSERT_EQ(loaded(), 1u) << c.why;
    EXPECT_STREQ(node(0)->title, "Old") << c.why;
  }
  EXPECT_EQ(zel_menu_load_tms_menu("absent.zkg"), 2);
}

TEST_F(MenuDatabase, TmsLinesWithoutASeparatorAreSkippedAndIdsStartAgain) {
  ASSERT_EQ(zel_menu_init(), 0);
  // These two items take ids 228 and 229, so finding 228 again after the load proves that
  // numbering restarts.
  ASSERT_EQ(zel_menu_add_dynamic_menu("one", 10, 0, ""), 0);
  ASSERT_EQ(zel_menu_add_dynamic_menu("two", 20, 0, ""), 0);
  ASSERT_EQ(loaded(), 2u);
  ASSERT_EQ(load_tms("a comment\r\n\r\nThird|1|30|I|0|services\r\nLast|1|40|I|0|services"), 0);
  ASSERT_EQ(loaded(), 2u);
  EXPECT_EQ(node(0)->id, 228u);
  EXPECT_STREQ(node(0)->title, "Third");
  EXPECT_EQ(node(0)->priority, 40);
  EXPECT_EQ(node(0)->parent, zel_menu_get_menu(ZEL_MENU_SERVICES));
  EXPECT_STREQ(node(1)->title, "Last") << "the last line needs no line end";
}

TEST_F(MenuDatabase, StartAppliesTheDeliveredMenuFilesAndRecordsTheirVersions) {
  write_data_file("tmsmenu.zkg", fixture("tmsmenu.zkg"));
  ASSERT_EQ(zel_menu_init(), 0);
  // zel_file_exist returns 0 when the file is there, so a nonzero result means it is gone.
  EXPECT_NE(zel_file_exist("tmsmenu.zkg"), 0) << "applied and gone";
  char version[16] = {};
  ASSERT_EQ(zel_config_get_text("virtualversions", "tmsmenu.zkg", version, sizeof version), 0);
  EXPECT_STREQ(version, "00007");
  ASSERT_EQ(loaded(), 3u);
  EXPECT_STREQ(row(0)->account, "060120000000123456789012");
  EXPECT_STREQ(row(1)->company_id, "1234567");
  EXPECT_EQ(node(2)->parent, zel_menu_get_menu(7));

  // A script replaces those rows; its submenu holds its item.
  zel_menu_db_reset();
  write_data_file("menu.sql", fixture("menu.sql"));
  ASSERT_EQ(zel_menu_init(), 0);
  EXPECT_NE(zel_file_exist("menu.sql"), 0);
  ASSERT_EQ(zel_config_get_text("virtualversions", "menu.sql", version, sizeof version), 0);
  EXPECT_STREQ(version, "00003");
  ASSERT_EQ(loaded(), 2u);
  EXPECT_EQ(node(0)->function_type, ZEL_MENU_SUBMENU);
  EXPECT_EQ(node(1)->parent, node(0));
  EXPECT_EQ(node(1)->function_type, ZEL_MENU_DYNAMIC_ITEM);
  EXPECT_EQ(node(1)->amount, 1500000);

  // A file that fails to load is deleted all the same.
  zel_menu_db_reset();
  write_data_file("tmsmenu.zkg", "00009\r\nBad|9|1|I|0|services\r\n");
  // The start passes on the loader's 257, yet the menu stays usable: the script's two rows are
  // loaded again and the recorded version remains 00007, not the refused file's 00009.
  EXPECT_EQ(zel_menu_init(), 257);
  EXPECT_NE(zel_file_exist("tmsmenu.zkg"), 0);
  ASSERT_EQ(zel_config_get_text("virtualversions", "tmsmenu.zkg", version, sizeof version), 0);
  EXPECT_STREQ(version, "00007");
  EXPECT_EQ(loaded(), 2u);
}

TEST_F(MenuDatabase, AScriptMayOnlyWriteMenusAndFailsWhole) {
  ASSERT_EQ(zel_menu_init(), 0);
  ASSERT_EQ(zel_menu_add_dynamic_menu("kept", 10, 0, ""), 0);
  // In the scripts 'new' stands before the bad line, so its absence afterwards shows that the
  // valid part was undone too. The last script fails on an unclosed string, not on a forbidden
  // statement.
  const char* scripts[] = {
      "00001\nINSERT INTO menus(Title) VALUES\n('new'),\nCREATE TABLE other(x);\n",
      "00001\nINSERT INTO menus(Title) VALUES\n('new'),\nDROP TABLE menus;\n",
      "00001\nINSERT INTO menus(Title) VALUES\n('new'),\nPRAGMA user_version = 1;\n",
      "00001\nINSERT INTO menus(Title) VALUES\n('new'),\n('broken,\n",
  };
  for (const char* script : scripts) {
    write_data_file("menu.sql", script);
    EXPECT_NE(zel_menu_update("menu.sql"), 0) << script;
    EXPECT_EQ(query("SELECT Title FROM menus"), std::vector<std::string>{"kept"}) << script;
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{"5"});
    EXPECT_EQ(zel_file_exist("menu.sql"), 0) << "a failed script stays for the caller";
  }
  // The counterpart that succeeds: it has the same shape with no bad line, the comma after the
  // last tuple is accepted, and the old row "kept" is replaced.
  write_data_file("menu.sql", "00001\nINSERT INTO menus(Title, Parameter) VALUES\n('new', 33),\n");
  EXPECT_EQ(zel_menu_update("menu.sql"), 0);
  EXPECT_EQ(query("SELECT Title FROM menus"), std::vector<std::string>{"new"});
}

TEST_F(MenuDatabase, CreditPurchaseMenus) {
  ASSERT_EQ(zel_menu_init(), 0);
  // Titles are passed in writable arrays because the call may convert them in place, as the Iran
  // System title further down shows.
  char root[64] = "Root";
  char item[64] = "Item";
  ASSERT_EQ(zel_menu_add_ulmir_menu(199, root, "7", "", "", 0, 60), 0);
  // Parent "7" is stored as "ulmir2-7", the same prefixed form as the root's own id, which is how
  // the item finds its submenu. An empty parent puts the root under "services".
  ASSERT_EQ(zel_menu_add_ulmir_menu(201, item, "8", "7", "25000", 0, 60), 0);
  char again[64] = "Item again";
  ASSERT_EQ(zel_menu_add_ulmir_menu(201, again, "8", "7", "26000", 1, 60), 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "services|Root|0|0|NULL|NULL|1|ulmir2-count|ulmir2-7|60|NULL",
                        "ulmir2-7|Item again|201|26000|NULL|NULL|1|ulmir2-count|ulmir2-8|60|NULL",
                    }))
      << "a menu received again replaces its row";
  ASSERT_EQ(loaded(), 2u);
  EXPECT_EQ(node(0)->function_type, ZEL_MENU_SUBMENU) << "no amount: a submenu";
  EXPECT_EQ(node(1)->parent, node(0));
  EXPECT_EQ(node(1)->destination, 8u);
  EXPECT_TRUE(node(0)->hidden && node(1)->hidden) << "second-version menus wait for the card";
  // Showing item 8 must also reveal the submenu above it, or the item could not be reached. An id
  // with no menu gives 2.
  EXPECT_EQ(zel_menu_show_ulmir_menu_by_id("ulmir2-", "8"), 0);
  EXPECT_FALSE(node(0)->hidden || node(1)->hidden);
  EXPECT_EQ(zel_menu_show_ulmir_menu_by_id("ulmir2-", "9"), 2);

  // The channel manager's titles come in Iran System, last letter first:
  // alef (0x90) be (0x92) read back as be alef in Windows-1256.
  char title[64] = "\x90\x92";
  ASSERT_EQ(zel_menu_add_ulmir_menu(4144, title, "12", "", "1000", 1, 60), 0);
  EXPECT_EQ(std::string(title), "\xC8\xC7");
  ASSERT_EQ(loaded(), 3u);
  EXPECT_STREQ(node(2)->parent_name, "ulmir1");
  EXPECT_STREQ(row(2)->id, "ulmir-12");
  EXPECT_EQ(node(2)->destination, 3u);
  EXPECT_EQ(node(2)->parameter, 4144u);
}

TEST_F(MenuDatabase, ClearingCreditMenusTakesAnExactPrefix) {
  ASSERT_EQ(zel_menu_init(), 0);
  // With type 33 the ids are stored as given, without an added prefix. The near misses differ in
  // case, in the character before the hyphen and in what precedes the prefix. SQLite's LIKE
  // ignores ASCII case by default, so a plain LIKE would also delete "ULMIR-2".
  for (const char* id : {"ulmir-1", "ULMIR-2", "ulmir2-3", "xulmir-4", "ulmir-5"}) {
    ASSERT_EQ(zel_menu_add_ulmir_menu(33, nullptr, id, "", "1", 0, 60), 0);
  }
  EXPECT_EQ(zel_menu_clear_ulmir_menus("ulmir-"), 0);
  EXPECT_EQ(query("SELECT Id FROM menus"),
            (std::vector<std::string>{"ULMIR-2", "ulmir2-3", "xulmir-4"}));
  EXPECT_EQ(loaded(), 3u);
}

TEST_F(MenuDatabase, MerchantItemsAreAddedListedAndDeletedOneByOne) {
  ASSERT_EQ(zel_menu_init(), 0);
  // Filled with non-null entries so that the null ending the list has to come from the call
  // itself.
  const char* list[4] = {"x", "x", "x", "x"};
  zel_menu_list_dynamic_menu(list, 4);
  EXPECT_EQ(list[0], nullptr);

  ASSERT_EQ(zel_menu_add_dynamic_menu("Cake", 50000, 1, "IR01 50000 100"), 0);
  // Same title and amount as the first item, so only the position can tell the two apart when one
  // is deleted.
  ASSERT_EQ(zel_menu_add_dynamic_menu("Cake", 50000, 0, ""), 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "services|Cake|33|50000|IR01 50000 100|NULL|1|count|NULL|80|NULL",
                        "services|Cake|33|50000|NULL|NULL|1|NULL|NULL|80|NULL",
                    }));
  zel_menu_list_dynamic_menu(list, 4);
  EXPECT_STREQ(list[0], "Cake");
  EXPECT_STREQ(list[1], "Cake");
  EXPECT_EQ(list[2], nullptr);

  // The second of two equal items goes, the first stays.
  EXPECT_EQ(zel_menu_delete_dynamic_menu(1), 0);
  EXPECT_EQ(query("SELECT quote(Account) FROM menus"),
            std::vector<std::string>{"'IR01 50000 100'"});
  // One item is left, so position 1 is now past the end and is refused like a negative one.
  EXPECT_EQ(zel_menu_delete_dynamic_menu(1), 257);
  EXPECT_EQ(zel_menu_delete_dynamic_menu(-1), 257);

  // A submenu goes with the rows under it.
  char root[64] = "Group";
  char leaf[64] = "Leaf";
  // Cake holds position 0, Group 1 and Leaf 2; deleting position 1 must therefore take Leaf along.
  ASSERT_EQ(zel_menu_add_ulmir_menu(0, root, "g", "", "", 0, 60), 0);
  ASSERT_EQ(zel_menu_add_ulmir_menu(0, leaf, "l", "g", "10", 1, 60), 0);
  ASSERT_EQ(loaded(), 3u);
  EXPECT_EQ(zel_menu_delete_dynamic_menu(1), 0);
  EXPECT_EQ(query("SELECT Title FROM menus"), std::vector<std::string>{"Cake"});
}

TEST_F(MenuDatabase, ARowUnderItselfOrItsDescendantStaysOut) {
  // Self names itself as parent, while A and B name each other. A refers to B before B's row
  // appears, so parents cannot be settled in a single pass as rows are read.
  write_data_file("menu.sql",
                  "00001\nINSERT INTO menus(Parent, Title, Parameter, Id) VALUES\n"
                  "('self', 'Self', 0, 'self'),\n('b', 'A', 0, 'a'),\n('a', 'B', 0, 'b'),\n"
                  "('a', 'Under A', 33, 'c'),\n('services', 'Fine', 0, 'd'),\n"
                  "('d', 'Under D', 33, 'e'),\n");
  ASSERT_EQ(zel_menu_init(), 0);
  // Rows caught in a loop still count as loaded nodes. They are cut off from the tree by a null
  // parent and the hidden flag, not removed from the store.
  ASSERT_EQ(loaded(), 6u);
  for (uint32_t i : {0u, 1u, 2u}) {
    EXPECT_EQ(node(i)->parent, nullptr) << i;
    EXPECT_TRUE(node(i)->hidden) << i;
    EXPECT_EQ(zel_menu_handle_back(node(i)), ZEL_MENU_NONE) << "back leaves, never loops";
  }
  EXPECT_EQ(node(3)->parent, node(1)) << "under a left-out menu: not shown either";
  EXPECT_EQ(node(4)->parent, zel_menu_get_menu(ZEL_MENU_SERVICES));
  EXPECT_EQ(node(5)->parent, node(4));
  EXPECT_FALSE(node(4)->hidden);
  // "d" is the fifth row, position 4, hence 228 + 4 = 232. Static menus are found by name too, and
  // 0 means no match.
  EXPECT_EQ(zel_menu_find_id_by_name("d"), 232u);
  EXPECT_EQ(zel_menu_find_id_by_name("services"), 1u);
  EXPECT_EQ(zel_menu_find_id_by_name("nothing"), 0u);
}

}  // namespace
