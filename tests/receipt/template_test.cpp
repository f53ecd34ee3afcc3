// The receipt template store and engine: imports keep file order and replace
// a template whole or not at all, delivered scripts cannot reach outside the
// scratch database, and the engine's conditions, sections and gap filling.
#include "receipt/template.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "core/file.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;   // Condition, Value, Function, Parameter

// Fixture for the store tests. It leaves zel_template_init to each test, because the start-up
// tests must put their files in the data directory before the store opens and imports them.
class TemplateStore : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    // Log output goes to a file so that log() can read the messages back; several tests check
    // refusals and import order through them.
    zel_debug_set_output(ZEL_LOG_FILE);
  }
  void TearDown() override {
    // Undone in reverse: the template store goes first, while the log and the base fixture are
    // still up. This also runs after a zel_template_init that failed, as in
    // StartUpStopsAtAFailingFileAndKeepsIt.
    zel_template_destroy();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  // The stored rows of one section, in order.
  static Rows section(const char* name, const char* word) {
    Rows rows;
    // g_template_select is the store's own shared statement, not a copy. SQLite refuses to bind to
    // a statement that is still part-way through its rows, so it is reset before the binds, and
    // again after the loop to leave it idle for the next user.
    zel_database_query_reset(g_template_select);
    zel_database_query_bind_text(g_template_select, 1, name);
    zel_database_query_bind_text(g_template_select, 2, word);
    while (zel_database_query_run(g_template_select) == ZEL_MORE) {
      std::vector<std::string> row;
      for (int column = 0; column < 4; ++column) {
        // Holds the longest text an import accepts, 127 characters, and its terminator.
        char text[128];
        zel_database_query_get_text(g_template_select, column, text, sizeof text);
        row.emplace_back(text);
      }
      rows.push_back(row);
    }
    zel_database_query_reset(g_template_select);
    return rows;
  }

  // Reads Position in row-id order, that is, in the order the rows were inserted. A result of 0,
  // 1, 2 therefore shows both the numbering and the insertion order. A name with no rows gives an
  // empty vector.
  static std::vector<int> positions(const char* name) {
    std::vector<int> found;
    DbStatement statement = nullptr;
    zel_database_query_prepare(g_template_database,
                               "SELECT Position FROM templates WHERE Template = ?1 ORDER BY _ROWID_",
                               &statement);
    zel_database_query_bind_text(statement, 1, name);
    while (zel_database_query_run(statement) == ZEL_MORE) {
      // Starts at a value no stored row is expected to have, so a read that sets nothing shows up
      // in the comparison.
      int32_t value = -1;
      zel_database_query_get_number(statement, 0, &value);
      found.push_back(value);
    }
    zel_database_query_close(statement);
    return found;
  }

  // Builds a delivery from the INSERT head and the given lines. The result is not valid SQL as a
  // whole: each row ends in a comma, the last one too, and a statement passed as a line stands
  // after the open VALUES list. The loader has to cope with both.
  static std::string script(const std::vector<std::string>& lines) {
    std::string text = "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  std::string log() { return read_data_file("debug.log"); }
};

// Sections alternate on purpose, so that numbering by file order differs from numbering within a
// section. The BEGIN TRANSACTION line, the indented row and the blanks around the last comma are
// variations that a good import must accept.
const std::vector<std::string> kAlternating = {
    "BEGIN TRANSACTION;",
    "('header', '', '', 'logo', 'shaparak'),",
    "  ('body', 'success', '', 'value', 'terminal'),",
    "('header', '', '', 'line', ''),",
    "('body', '!cardholder&success', 'x', 'value', 'card'),",
    "('footer', '', '', 'data', 'signature')  ,  ",
};

TEST_F(TemplateStore, ImportKeepsFileOrderInEverySection) {
  ASSERT_EQ(zel_template_init(), 0);
  write_data_file("a.tpl", script(kAlternating));
  ASSERT_EQ(zel_template_load("a", "a.tpl"), 0);
  // Positions count through the whole file. Numbering within each section would give 0, 0, 1, 1, 0
  // here.
  EXPECT_EQ(positions("a"), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(section("a", "header"),
            (Rows{{"", "", "logo", "shaparak"}, {"", "", "line", ""}}));
  EXPECT_EQ(section("a", "body"), (Rows{{"success", "", "value", "terminal"},
                                        {"!cardholder&success", "x", "value", "card"}}));
  EXPECT_EQ(section("a", "footer"), (Rows{{"", "", "data", "signature"}}));
  EXPECT_EQ(zel_file_exist("a.tpl"), 0) << "an import by name keeps its file";
  // This is SQLite's own text for a statement its authorizer refuses; a delivery without forbidden
  // statements must not cause one.
  EXPECT_EQ(log().find("authorization denied"), std::string::npos) << "a plain import";
}

TEST_F(TemplateStore, ImportReplacesOnlyItsOwnName) {
  ASSERT_EQ(zel_template_init(), 0);
  write_data_file("a.tpl", script(kAlternating));
  write_data_file("b.tpl", script({"('body', '', '', 'line', ''),"}));
  ASSERT_EQ(zel_template_load("a", "a.tpl"), 0);
  ASSERT_EQ(zel_template_load("b", "b.tpl"), 0);
  write_data_file("a2.tpl", script({"('gap', '', '', 'logo', 'kuvro'),"}));
  // The name argument decides which template is replaced, not the file name: a2.tpl goes in as
  // "a". All five old rows must go, and the new one starts again at position 0.
  ASSERT_EQ(zel_template_load("a", "a2.tpl"), 0);
  EXPECT_EQ(positions("a"), std::vector<int>{0});
  EXPECT_EQ(section("a", "gap"), (Rows{{"", "", "logo", "kuvro"}}));
  EXPECT_EQ(section("b", "body"), (Rows{{"", "", "line", ""}}));
  char names[4][64];
  uint32_t count = 0;
  ASSERT_EQ(zel_template_list(names, 4, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[1], "b");
  // A list that does not fit is cut, not refused: with room for one name the answer is still 0 and
  // the count is what was written, not the two stored.
  EXPECT_EQ(zel_template_list(names, 1, &count), 0);
  EXPECT_EQ(count, 1u) << "never more names than the caller has room for";
}

// A failed delivery, whatever its fault, keeps the template that was stored.
TEST_F(TemplateStore, AFailedImportKeepsTheStoredTemplate) {
  ASSERT_EQ(zel_template_init(), 0);
  write_data_file("a.tpl", script(kAlternating));
  ASSERT_EQ(zel_template_load("a", "a.tpl"), 0);
  // One character over the 127 that an import accepts.
  const std::string long_text(128, 'x');
  // Nearly every delivery also holds a good row, so a loader that replaced the template before
  // meeting the fault would change the positions checked below. The first has its good row ahead
  // of the broken one, which catches a partial import.
  const struct {
    const char* what;
    std::string content;
  } deliveries[] = {
      {"a bad row", script({"('body', '', '', 'line', ''),", "('body', '', ,"})},
      {"a text over 127 characters", script({"('body', '', '', 'value', '" + long_text + "'),"})},
      {"an attached file", script({"ATTACH DATABASE 'evil.db' AS evil;",
                                   "('body', '', '', 'line', ''),"})},
      {"a pragma", script({"PRAGMA journal_mode = OFF;", "('body', '', '', 'line', ''),"})},
      {"another table", script({"CREATE TABLE other (x);", "('body', '', '', 'line', ''),"})},
      {"a subquery",
       script({"INSERT INTO template SELECT name, '', '', 'line', '' FROM sqlite_master;"})},
  };
  for (const auto& delivery : deliveries) {
    write_data_file("bad.tpl", delivery.content);
    EXPECT_NE(zel_template_load("a", "bad.tpl"), 0) << delivery.what;
    EXPECT_EQ(positions("a"), (std::vector<int>{0, 1, 2, 3, 4})) << delivery.what;
    EXPECT_EQ(zel_file_exist("bad.tpl"), 0) << delivery.what;
  }
  // zel_file_exist answers 0 for a file that is there and another value for one that is not, 99 in
  // the check on the scratch database below. EXPECT_NE with 0 therefore means "absent".
  EXPECT_NE(zel_file_exist("evil.db"), 0) << "the script reached outside the scratch database";
  EXPECT_NE(log().find("template script refused"), std::string::npos);
  EXPECT_EQ(zel_file_exist("tpl-tmp.db"), 99) << "the scratch database is removed";

  EXPECT_EQ(zel_template_load("a", "missing.tpl"), ZEL_FILE_ABSENT);
  EXPECT_EQ(positions("a").size(), 5u) << "a missing file is no empty template";
  write_data_file("n.tpl", script({"('body', '', '', 'line', ''),"}));
  // The two sides of the name limit: 40 characters are refused, 39 are accepted.
  EXPECT_NE(zel_template_load(std::string(40, 'n').c_str(), "n.tpl"), 0);
  EXPECT_EQ(zel_template_load(std::string(39, 'n').c_str(), "n.tpl"), 0);
}

TEST_F(TemplateStore, StartUpImportsEveryDeliveredTemplateAndRecordsItsVersion) {
  const std::vector<std::string> names = {"one", "two", "three"};
  for (const std::string& name : names) {
    write_data_file(name + ".tpl", script({"('body', '', '', 'phrase', '" + name + "'),"}));
  }
  // A decoy with an upper-case suffix. It must be neither imported nor removed, and the listing
  // check below counts three templates without it.
  write_data_file("notes.TPL", script({"('body', '', '', 'line', ''),"}));
  // The expected versions are worked out before the store opens, because a successful start-up
  // import removes the files. A version is the first 10 of the 20 SHA-1 bytes in upper-case hex,
  // so 20 characters and a terminator fill hex[21].
  std::vector<std::string> digests;
  for (const std::string& name : names) {
    const std::string content = read_data_file(name + ".tpl");
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(content.data()), content.size(), sha);
    char hex[21] = {};
    for (int i = 0; i < 10; ++i) std::snprintf(hex + 2 * i, 3, "%02X", sha[i]);
    digests.emplace_back(hex);
  }
  // The order the data directory lists them in is the order of import.
  std::vector<std::string> listed;
  DirListing listing;
  ASSERT_EQ(zel_file_dir_open(&listing, data_dir_.c_str()), 0);
  char file[ZEL_DIR_NAME_SIZE];
  while (zel_file_dir_next(&listing, file, sizeof file, nullptr) == ZEL_MORE) {
    const std::string name = file;
    // The size test leaves out a file named just ".tpl", which would give an empty template name.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tpl") listed.push_back(name.substr(0, name.size() - 4));
  }
  zel_file_dir_close(&listing);
  ASSERT_EQ(listed.size(), 3u);

  ASSERT_EQ(zel_template_init(), 0);
  const std::string text = log();
  size_t previous = 0;
  for (const std::string& name : listed) {
    const size_t at = text.find("Loading " + name + " (" + name + ".tpl)");
    ASSERT_NE(at, std::string::npos) << name;
    // Each message must stand no earlier in the log than the one before it, which ties the import
    // order to the listing order taken above.
    EXPECT_GE(at, previous) << name << " imported out of listing order";
    previous = at;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(section(names[i].c_str(), "body"), (Rows{{"", "", "phrase", names[i]}}));
    EXPECT_NE(zel_file_exist((names[i] + ".tpl").c_str()), 0) << "imported files are removed";
    // The version is stored under the full file name, suffix included, and not under the template
    // name.
    char version[64] = {};
    ASSERT_EQ(zel_config_get_text("virtualversions", (names[i] + ".tpl").c_str(), version,
                                  sizeof version),
              0);
    EXPECT_EQ(std::string(version), digests[i]);
  }
  EXPECT_EQ(zel_file_exist("notes.TPL"), 0) << "the suffix is compared case-sensitively";
}

// A data directory holds many more files than the fixed listing's 128; a
// template that the listing leaves out is imported all the same.
TEST_F(TemplateStore, StartUpImportsATemplateListedAfterTheFirst128Files) {
  // 200 files are well over the 128 that the fixed listing holds, so some names are sure to be
  // left out of it.
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "filler-%03d.dat", i);
    write_data_file(name, "x");
  }
  const auto in_fixed_listing = [this](const std::string& wanted) {
    DirListing listing;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda returning
    // bool cannot do.
    EXPECT_EQ(zel_file_dir_open(&listing, data_dir_.c_str()), 0);
    char file[ZEL_DIR_NAME_SIZE];
    bool found = false;
    while (zel_file_dir_next(&listing, file, sizeof file, nullptr) == ZEL_MORE) {
      found = found || wanted == file;
    }
    zel_file_dir_close(&listing);
    return found;
  };
  // A template name the directory lists after its 128th file.
  std::string late;
  // The directory decides its own listing order, so a name beyond the fixed listing can only be
  // found by trying. Candidates that are listed are deleted again, and the first one left out
  // stays as the template that start-up must still find.
  for (int n = 0; n < 1000 && late.empty(); ++n) {
    const std::string name = "late" + std::to_string(n);
    write_data_file(name + ".tpl", script({"('body', '', '', 'phrase', '" + name + "'),"}));
    if (in_fixed_listing(name + ".tpl")) {
      ASSERT_EQ(zel_file_delete((name + ".tpl").c_str()), 0);
    } else {
      late = name;
    }
  }
  ASSERT_FALSE(late.empty());
  ASSERT_EQ(zel_template_init(), 0);
  EXPECT_EQ(section(late.c_str(), "body"), (Rows{{"", "", "phrase", late}}));
  EXPECT_NE(zel_file_exist((late + ".tpl").c_str()), 0) << "imported files are removed";
}

TEST_F(TemplateStore, StartUpStopsAtAFailingFileAndKeepsIt) {
  write_data_file("bad.tpl", script({"('body', '', ,"}));
  EXPECT_NE(zel_template_init(), 0);
  EXPECT_EQ(zel_file_exist("bad.tpl"), 0);
  char version[64] = {};
  // No version is recorded for a file that did not import, so the store never claims to hold it.
  EXPECT_NE(zel_config_get_text("virtualversions", "bad.tpl", version, sizeof version), 0);
}

// The engine, against a store filled by a test and tables that record calls.
struct Calls {
  std::vector<std::string> printed;
  int predicate_calls = 0;
  std::vector<uint16_t> feeds;
};
Calls g_calls;

// Holds for any record that is not null. The record's content is never read, which lets tests pass
// an arbitrary address.
uint32_t success(const TransactionRecord* record, const char*, ReceiptCopyFlags) {
  ++g_calls.predicate_calls;
  return record != nullptr ? 1 : 0;
}
// Tests the flag of value 2: false for flags 0 and 1, true for 2 and 3.
uint32_t cardholder(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  ++g_calls.predicate_calls;
  return (flags & 2) != 0;
}
uint32_t wide_false(const TransactionRecord*, const char*, ReceiptCopyFlags) {
  ++g_calls.predicate_calls;
  return 0x100;   // only the low byte counts: false
}
uint32_t value_is_yes(const TransactionRecord*, const char* value, ReceiptCopyFlags) {
  return std::strcmp(value, "yes") == 0;
}
ResultCode print(const TransactionRecord*, const char* parameter) {
  g_calls.printed.emplace_back(parameter);
  return 0;
}
// Records its parameter before failing, so a test can tell that the row was reached and that the
// rows after it were not.
ResultCode fail(const TransactionRecord*, const char* parameter) {
  g_calls.printed.emplace_back(parameter);
  return 257;
}
// The parameter doubles as the height, so the row ('tall', '20') is 20 bands high and prints "20".
uint16_t height_of(const char* parameter) { return static_cast<uint16_t>(std::atoi(parameter)); }
ResultCode feed(uint16_t bands) {
  g_calls.feeds.push_back(bands);
  return 0;
}

// Both tables end in a null entry, because zel_template_open is given no count.
const ReceiptConditionEntry kConditions[] = {{"success", success},
                                             {"cardholder", cardholder},
                                             {"wide", wide_false},
                                             {"yes", value_is_yes},
                                             {nullptr, nullptr}};
const ReceiptElementEntry kElements[] = {{"print", print, nullptr},
                                         {"fail", fail, nullptr},
                                         {"tall", print, height_of},
                                         {nullptr, nullptr, nullptr}};

class TemplateEngine : public TemplateStore {
 protected:
  void SetUp() override {
    TemplateStore::SetUp();
    ASSERT_EQ(zel_template_init(), 0);
    g_calls = Calls{};
  }

  // Goes through a real file and import instead of filling rows by hand. The import must succeed
  // even where opening is meant to fail: unknown elements and too many rows are accepted by the
  // store and refused by zel_template_open. Each call replaces "t". A result that is not null
  // belongs to the caller, who closes it.
  ReceiptTemplate* open(const std::vector<std::string>& rows) {
    write_data_file("t.tpl", script(rows));
    EXPECT_EQ(zel_template_load("t", "t.tpl"), 0);
    return zel_template_open("t", kConditions, kElements);
  }
};

TEST_F(TemplateEngine, ConditionsCombineByAndWithNegation) {
  ReceiptTemplate* t = open({"('body', '!cardholder&success', '', 'PRINT', 'merchant-only'),",
                             "('body', 'cardholder', '', 'print', 'cardholder-only'),",
                             "('body', '', '', 'print', 'always'),"});
  ASSERT_NE(t, nullptr) << "element names are matched ignoring case";
  // Any address that is not null will do as a record, since the predicates here look no further
  // than that.
  const TransactionRecord* record = reinterpret_cast<const TransactionRecord*>(&g_calls);
  // Section 1 is the body. With flags 0 cardholder is false, so the negated first row holds and
  // the second does not; flags 2 below swaps them. The row without a condition prints both times.
  EXPECT_EQ(zel_template_do(t, 1, record, 0), 0);
  EXPECT_EQ(g_calls.printed, (std::vector<std::string>{"merchant-only", "always"}));
  g_calls.printed.clear();
  EXPECT_EQ(zel_template_do(t, 1, record, 2), 0);
  EXPECT_EQ(g_calls.printed, (std::vector<std::string>{"cardholder-only", "always"}));
  zel_template_close(t);
}

TEST_F(TemplateEngine, EveryPredicateIsAskedAndCountsByItsLowByte) {
  ReceiptTemplate* t = open({"('body', 'wide&cardholder&success', '', 'print', 'never'),"});
  ASSERT_NE(t, nullptr);
  const TransactionRecord* record = reinterpret_cast<const TransactionRecord*>(&g_calls);
  EXPECT_EQ(zel_template_do(t, 1, record, 2), 0);
  EXPECT_TRUE(g_calls.printed.empty());
  // wide comes first and is already false, yet all three predicates are counted: evaluation does
  // not stop at the first false one. With flags 2 and a record the other two hold, so the low byte
  // of 0x100 alone keeps the row from printing.
  EXPECT_EQ(g_calls.predicate_calls, 3);
  zel_template_close(t);
}

TEST_F(TemplateEngine, AnUnknownConditionMakesItsRowNeverHold) {
  ReceiptTemplate* t = open({"('body', 'success&misspelt', '', 'print', 'a'),",
                             "('body', '!cardholdr', '', 'print', 'b'),",
                             "('body', 'success&&', '', 'print', 'c'),"});
  ASSERT_NE(t, nullptr);
  const TransactionRecord* record = reinterpret_cast<const TransactionRecord*>(&g_calls);
  // Negating an unknown name does not make it true, so rows a and b stay silent under all four
  // flag values. Row c prints once for each, hence four times "c".
  for (ReceiptCopyFlags flags : {0u, 1u, 2u, 3u}) EXPECT_EQ(zel_template_do(t, 1, record, flags), 0);
  EXPECT_EQ(g_calls.printed, (std::vector<std::string>(4, "c")))
      << "empty names between '&' stand for nothing";
  const std::string text = log();
  EXPECT_NE(text.find("Cannot find condition: misspelt"), std::string::npos);
  EXPECT_NE(text.find("Cannot find condition: cardholdr"), std::string::npos);
  zel_template_close(t);
}

TEST_F(TemplateEngine, TheValueIsReadOnlyForRowsWithConditions) {
  ReceiptTemplate* t = open({"('body', 'yes', 'yes', 'print', 'with'),",
                             "('body', '', 'yes', 'print', 'without'),"});
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->sections[1].rows[0].value, "yes");
  // The stored row does hold "yes", but it has no condition to use it, so the opened row's value
  // stays empty.
  EXPECT_STREQ(t->sections[1].rows[1].value, "");
  zel_template_close(t);
}

TEST_F(TemplateEngine, OpeningFailsForAnUnknownElementOrName) {
  // One unknown element fails the whole template, even though it stands in the footer and the body
  // row is good.
  EXPECT_EQ(open({"('body', '', '', 'print', 'a'),", "('footer', '', '', 'nosuch', ''),"}),
            nullptr);
  EXPECT_NE(log().find("Cannot find function: nosuch"), std::string::npos);
  EXPECT_EQ(zel_template_open("absent", kConditions, kElements), nullptr)
      << "a name the store lacks would print empty receipts";
  std::vector<std::string> rows(101, "('body', '', '', 'print', 'x'),");
  EXPECT_EQ(open(rows), nullptr) << "more rows than a section holds";
  // 100 rows is the limit itself and must still open.
  rows.resize(100);
  ReceiptTemplate* t = open(rows);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->sections[1].row_count, 100);
  zel_template_close(t);
}

TEST_F(TemplateEngine, LongArgumentsAreCutToTheRow) {
  const std::string parameter(100, 'p');
  ReceiptTemplate* t = open({"('body', 'yes', '" + std::string(70, 'v') + "', 'print', '" +
                             parameter + "'),"});
  ASSERT_NE(t, nullptr);
  // Both arguments are under the import limit, so the store keeps them whole; the cut to 63
  // characters comes at opening and is not reported as an error.
  EXPECT_EQ(std::string(t->sections[1].rows[0].parameter), std::string(63, 'p'));
  EXPECT_EQ(std::string(t->sections[1].rows[0].value), std::string(63, 'v'));
  zel_template_close(t);
}

TEST_F(TemplateEngine, AFailingElementStopsItsSectionOnly) {
  ReceiptTemplate* t = open({"('body', '', '', 'print', '1'),", "('body', '', '', 'fail', '2'),",
                             "('body', '', '', 'print', '3'),", "('footer', '', '', 'print', 'f'),"});
  ASSERT_NE(t, nullptr);
  // The answer is the failing element's own code, and row 3 is never reached. The footer still
  // runs when asked for.
  EXPECT_EQ(zel_template_do(t, 1, nullptr, 0), 257);
  EXPECT_EQ(zel_template_do(t, 2, nullptr, 0), 0);
  EXPECT_EQ(g_calls.printed, (std::vector<std::string>{"1", "2", "f"}));
  EXPECT_EQ(zel_template_do(t, 3, nullptr, 0), 257) << "the gap is not run as a section";
  zel_template_close(t);
}

TEST_F(TemplateEngine, GapFeedsWhatTheFittingRowsLeaveAndPrintsTheRestBeforeTheNextHeader) {
  ReceiptTemplate* t = open({"('header', '', '', 'print', 'h'),",
                             "('gap', '', '', 'tall', '10'),", "('gap', 'cardholder', '', 'tall', '99'),",
                             "('gap', '', '', 'tall', '20'),", "('gap', '', '', 'tall', '30'),"});
  ASSERT_NE(t, nullptr);
  // The rows of 10 and 20 bands fit into 35 and leave 5 to feed; adding the 30 would make 60. The
  // cardholder row is skipped, or its 99 would have ended the filling early. Feeds and prints are
  // recorded in separate lists, so this does not fix their order.
  EXPECT_EQ(zel_template_fill_gap(t, 0, feed, 35, 0), 0);
  EXPECT_EQ(g_calls.feeds, std::vector<uint16_t>{5});
  EXPECT_EQ(g_calls.printed, (std::vector<std::string>{"10", "20"}))
      << "a row whose condition fails is neither counted nor printed";
  g_calls.printed.clear();
  // Must use the same open template: it remembers where the first call stopped and goes on with
  // the row of 30.
  EXPECT_EQ(zel_template_fill_gap(t, 1, feed, 35, 0), 0);
  EXPECT_EQ(g_calls.printed, std::vector<std::string>{"30"});
  EXPECT_EQ(g_calls.feeds.size(), 1u) << "no feed before a header";
  zel_template_close(t);
}

}  // namespace
