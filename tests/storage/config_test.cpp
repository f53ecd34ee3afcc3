/*
 * Exercises the configuration store, a SQLite table of section, key and value, through its public
 * functions and at times through the raw connection. The fixture provides an open store, and the
 * tests write to it, read back and compare, some after closing and reopening to see what was
 * really saved. Reads answer 0 for a value found and 2 for an absent key, whose output stays
 * untouched. Batches run from zel_config_start to zel_config_end, where 1 commits and 0 rolls
 * back. Later tests add a second thread, failing commits and other ways of changing the table.
 */
#include "storage/config.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/file.h"
#include "storage/config_defaults.h"
#include "storage/database.h"
#include "support/zel_test.h"

namespace {

// Adds two readers that turn rows into plain strings, so a test can compare a value or a whole
// section in one expression.
class ConfigStore : public ZelConfigTest {
 protected:

  // Relies on zel_config_get_text leaving the buffer alone for an absent key, so the preset marker
  // comes back. The result code is not looked at, and a value longer than 255 characters comes
  // back cut.
  std::string text(const char* section, const char* key) {
    char value[256] = "<absent>";
    zel_config_get_text(section, key, value, sizeof value);
    return value;
  }

  std::map<std::string, std::string> section(const char* name) {
    std::map<std::string, std::string> rows;
    DbStatement cursor = nullptr;
    EXPECT_EQ(zel_config_get_all_start(name, &cursor), 0);
    char key[128], value[128];
    // The answer 3 means that a row was delivered; any other ends the loop. Numbers arrive as
    // text, and the buffers hold up to 127 characters.
    while (zel_config_get_all_next(cursor, key, sizeof key, value, sizeof value) == 3) {
      rows[key] = value;
    }
    // Belongs to each successful start, because the cursor is an open statement on the database.
    zel_config_get_all_end(cursor);
    return rows;
  }
};

// An add to an existing key is answered with 0 as well, so the result does not tell whether the
// value was stored; only reading it back does.
TEST_F(ConfigStore, AddNeverOverwritesAndSetDoes) {
  EXPECT_EQ(zel_config_add_text("local", "tpass", "1234"), 0);
  EXPECT_EQ(zel_config_add_text("local", "tpass", "9999"), 0);
  EXPECT_EQ(text("local", "tpass"), "1234");
  EXPECT_EQ(zel_config_set_text("local", "tpass", "5678"), 0);
  EXPECT_EQ(text("local", "tpass"), "5678");
  EXPECT_EQ(zel_config_add_number("configuration", "logl", 600), 0);
  EXPECT_EQ(zel_config_add_number("configuration", "logl", 200), 0);
  int32_t level = 0;
  EXPECT_EQ(zel_config_get_number("configuration", "logl", &level), 0);
  EXPECT_EQ(level, 600);
}

TEST_F(ConfigStore, SectionAndKeyIgnoreCase) {
  ASSERT_EQ(zel_config_set_number("configuration", "logl", 400), 0);
  int32_t level = 0;
  EXPECT_EQ(zel_config_get_number("Configuration", "LOGL", &level), 0);
  EXPECT_EQ(level, 400);
  ASSERT_EQ(zel_config_set_number("CONFIGURATION", "LogL", 200), 0);
  // Still a single row, so the write in other letters updated the existing key instead of adding a
  // second one.
  EXPECT_EQ(section("configuration").size(), 1u);
  EXPECT_EQ(zel_config_get_number("configuration", "logl", &level), 0);
  EXPECT_EQ(level, 200);
}

TEST_F(ConfigStore, ValuesConvertBetweenTextAndNumber) {
  zel_config_set_text("s", "empty", "");
  zel_config_set_text("s", "digits", "600");
  zel_config_set_number("s", "number", -17);
  char value[16] = "preset";
  EXPECT_EQ(zel_config_get_text("s", "empty", value, sizeof value), 0);
  EXPECT_STREQ(value, "");
  // Preset to a value other than 0, so the result shows that an empty text is converted to 0 and
  // not treated as absent, which would leave the 5.
  int32_t number = 5;
  EXPECT_EQ(zel_config_get_number("s", "empty", &number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(zel_config_get_number("s", "digits", &number), 0);
  EXPECT_EQ(number, 600);
  EXPECT_EQ(text("s", "number"), "-17");
}

// Callers can put their fallback in the output before reading. Each type is therefore preset with
// a recognisable value, and the result 2 must come with that value intact, the length of a block
// included.
TEST_F(ConfigStore, AbsentKeysLeaveThePresetOutput) {
  char value[16] = "fallback";
  EXPECT_EQ(zel_config_get_text("configuration", "nokey", value, sizeof value), 2);
  EXPECT_STREQ(value, "fallback");
  int32_t number = 77;
  EXPECT_EQ(zel_config_get_number("configuration", "nokey", &number), 2);
  EXPECT_EQ(number, 77);
  DateTimeRecord when{};
  when.year = 1999;
  EXPECT_EQ(zel_config_get_datetime("configuration", "nokey", &when), 2);
  EXPECT_EQ(when.year, 1999);
  uint8_t bytes[4] = {9, 9, 9, 9};
  uint32_t length = 3;
  EXPECT_EQ(zel_config_get_binary("configuration", "nokey", bytes, sizeof bytes, &length), 2);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(bytes[0], 9);
  zel_config_set_text("configuration", "nulled", "");
  // An empty text is present but is no date-time, and is answered like an absent key, with the
  // output kept.
  EXPECT_EQ(zel_config_get_datetime("configuration", "nulled", &when), 2);
}

TEST_F(ConfigStore, TextReadIsCutToTheCallersBuffer) {
  zel_config_set_text("s", "long", "0123456789abcdef");
  char value[8];
  EXPECT_EQ(zel_config_get_text("s", "long", value, sizeof value), 0);
  // Eight bytes hold seven characters and the terminator. The answer is still 0, so the caller is
  // not told that the text was cut.
  EXPECT_STREQ(value, "0123456");
}

TEST_F(ConfigStore, DateTimesAndBlocksRoundTrip) {
  const DateTimeRecord when = zel_test_datetime(2025, 12, 31, 23, 59, 58);
  ASSERT_EQ(zel_config_set_datetime("tms", "last", when), 0);
  // A date-time is kept as readable text in this form, so it can also be read with the text
  // function.
  EXPECT_EQ(text("tms", "last"), "2025-12-31 23:59:58");
  DateTimeRecord read{};
  EXPECT_EQ(zel_config_get_datetime("tms", "last", &read), 0);
  EXPECT_EQ(read.year, 2025);
  EXPECT_EQ(read.second, 58);
  // Adding follows the same rule here as for text and numbers: the zeroed record must not replace
  // the stored one.
  EXPECT_EQ(zel_config_add_datetime("tms", "last", DateTimeRecord{}), 0);
  EXPECT_EQ(text("tms", "last"), "2025-12-31 23:59:58");

  // The block ends in a zero byte, which would be lost if it were handled as a terminated text
  // anywhere on the way.
  const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x00};
  ASSERT_EQ(zel_config_add_binary("keymanagement", "mac key", key, sizeof key), 0);
  uint8_t read_key[32] = {};
  uint32_t length = 0;
  EXPECT_EQ(zel_config_get_binary("keymanagement", "mac key", read_key, sizeof read_key, &length), 0);
  EXPECT_EQ(length, 16u);
  // The explicit length of 16 makes the strings include the final zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read_key), 16),
            std::string(reinterpret_cast<const char*>(key), 16));
  uint8_t small[4] = {};
  EXPECT_EQ(zel_config_get_binary("keymanagement", "mac key", small, sizeof small, &length), 0);
  // The length reports the bytes copied into the buffer, 4, and not the 16 stored, and the answer
  // is still 0.
  EXPECT_EQ(length, 4u);
  ASSERT_EQ(zel_config_set_binary("keymanagement", "mac key", key, 8), 0);
  EXPECT_EQ(zel_config_get_binary("keymanagement", "mac key", read_key, sizeof read_key, &length), 0);
  EXPECT_EQ(length, 8u);
}

TEST_F(ConfigStore, MovingRenamingClearingAndRemoving) {
  zel_config_set_text("a", "k", "from a");
  zel_config_set_text("b", "k", "was in b");
  zel_config_set_text("b", "other", "stays");
  // The moved row takes the place of the one already in the target section, so "was in b" is gone
  // afterwards.
  EXPECT_EQ(zel_config_change_section("a", "b", "k"), 0);
  EXPECT_EQ(text("a", "k"), "<absent>");
  EXPECT_EQ(text("b", "k"), "from a");

  // The trailing space makes this a key of its own. Both forms are stored side by side to show
  // that renaming one leaves the other alone.
  zel_config_set_text("b", "ttm ", "trailing");
  zel_config_set_text("b", "ttm", "plain");
  EXPECT_EQ(zel_config_rename("b", "ttm ", "tto"), 0);
  EXPECT_EQ(text("b", "tto"), "trailing");
  EXPECT_EQ(text("b", "ttm"), "plain");
  // Renaming onto an existing key replaces its value, just as moving does.
  EXPECT_EQ(zel_config_rename("b", "tto", "other"), 0);
  EXPECT_EQ(text("b", "other"), "trailing");

  EXPECT_EQ(zel_config_remove_config("b", "other"), 0);
  EXPECT_EQ(text("b", "other"), "<absent>");
  EXPECT_EQ(zel_config_clear_section("b"), 0);
  EXPECT_TRUE(section("b").empty());
}

TEST_F(ConfigStore, IteratingASection) {
  DbStatement cursor = nullptr;
  ASSERT_EQ(zel_config_get_all_start("empty", &cursor), 0);
  char key[64], value[64];
  // A section without rows is no error: starting succeeds and the first step answers 0 instead of
  // 3.
  EXPECT_EQ(zel_config_get_all_next(cursor, key, sizeof key, value, sizeof value), 0);
  zel_config_get_all_end(cursor);
  zel_config_set_text("wifi", "home", "secret");
  zel_config_set_number("wifi", "count", 2);
  zel_config_set_text("other", "x", "y");
  // The map sorts by key, so the comparison says nothing about the order in which the store
  // delivers rows.
  EXPECT_EQ(section("wifi"), (std::map<std::string, std::string>{{"count", "2"}, {"home", "secret"}}));
}

// Covers an overwritten key and a new one, since a rollback must restore the first and remove the
// second. The second half shows that an ended batch does not stand in the way of the next.
TEST_F(ConfigStore, FailedBatchLeavesTheStoreAsBefore) {
  zel_config_set_text("local", "kept", "before");
  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "kept", "during");
  zel_config_add_text("local", "new", "during");
  zel_config_end(0);
  EXPECT_EQ(text("local", "kept"), "before");
  EXPECT_EQ(text("local", "new"), "<absent>");

  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "kept", "committed");
  EXPECT_EQ(zel_config_end(1), 0);
  EXPECT_EQ(text("local", "kept"), "committed");
}

// An inner batch can be undone by itself, but its commit becomes final only with the outer one.
// The first inner batch is rolled back, the second is kept, and the outer write survives both.
TEST_F(ConfigStore, BatchInsideABatchEndsIntoIt) {
  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "outer", "1");
  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "rolled back", "2");
  EXPECT_EQ(zel_config_end(0), 0);
  EXPECT_EQ(text("local", "rolled back"), "<absent>");
  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "inner", "3");
  EXPECT_EQ(zel_config_end(1), 0);
  // SQLite reports 0 while a transaction is open, so the outer batch is still running after the
  // inner commit.
  EXPECT_EQ(sqlite3_get_autocommit(zel_config_connection()), 0);
  EXPECT_EQ(zel_config_end(1), 0);
  // Reopening shows that the outer commit reached the file and not just the connection.
  zel_config_close();
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(text("local", "outer"), "1");
  EXPECT_EQ(text("local", "inner"), "3");
  EXPECT_EQ(text("local", "rolled back"), "<absent>");
}

TEST_F(ConfigStore, StoreSurvivesReopening) {
  zel_config_set_text("local", "terminal", "12345678");
  zel_config_close();
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(text("local", "terminal"), "12345678");
}

// Rows of the update replace stored ones or are added, with their types kept: a text, a number and
// a two-byte block. Keys that the update does not mention stay as they are.
TEST_F(ConfigStore, DeliveredUpdateDatabaseIsMergedAndDeleted) {
  zel_config_set_text("configuration", "one", "old");
  zel_config_set_text("configuration", "two", "old");
  zel_config_set_text("configuration", "untouched", "old");
  {
    DbConnection update = zel_database_open("update.db", data_path("update.db").c_str(), 0);
    ASSERT_NE(update, nullptr);
    ASSERT_EQ(zel_database_execute(
                  update,
                  "CREATE TABLE config (Section TEXT, Key TEXT, Value BLOB);"
                  "INSERT INTO config VALUES('configuration', 'one', 'new'),"
                  "('configuration', 'two', 22), ('local', 'three', X'0102')"),
              0);
    // Closed before merging, so that no second connection holds the file while it is read and
    // deleted.
    zel_database_close(update);
  }
  EXPECT_EQ(zel_config_load_file("update.db", data_path("update.db").c_str()), 0);
  // 99 is the answer for a file that does not exist; the script test below gets 0 for one that
  // does.
  EXPECT_EQ(zel_file_exist("update.db"), 99);
  EXPECT_EQ(text("configuration", "one"), "new");
  int32_t two = 0;
  EXPECT_EQ(zel_config_get_number("configuration", "two", &two), 0);
  EXPECT_EQ(two, 22);
  uint8_t bytes[4] = {};
  uint32_t length = 0;
  EXPECT_EQ(zel_config_get_binary("local", "three", bytes, sizeof bytes, &length), 0);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(text("configuration", "untouched"), "old");
  // The file is gone by now, and this too is answered with 0, so a caller can ask without checking
  // first.
  EXPECT_EQ(zel_config_load_file("update.db", data_path("update.db").c_str()), 0);
}

// Whether a stored value survives is decided by the script's own SQL: with INSERT OR IGNORE, "lng"
// keeps EN and the missing "logl" is added. Unlike a merged update database, the script stays in
// place afterwards.
TEST_F(ConfigStore, ScriptFilesRunIntoTheStore) {
  write_data_file("default.sql",
                  "INSERT OR IGNORE INTO config VALUES\n"
                  "('configuration', 'lng', 'FA'),\n"
                  "('configuration', 'logl', 600);\n");
  zel_config_set_text("configuration", "lng", "EN");
  EXPECT_EQ(zel_config_execute_file("default.sql"), 0);
  EXPECT_EQ(text("configuration", "lng"), "EN");
  EXPECT_EQ(text("configuration", "logl"), "600");
  EXPECT_EQ(zel_file_exist("default.sql"), 0);
}

// A batch on one thread while another writes and reads: the rollback takes
// back only the batch's own writes, and the batch's uncommitted values are
// never seen by the other thread.
TEST_F(ConfigStore, RolledBackBatchTakesBackOnlyItsOwnWrites) {
  constexpr int kBatches = 100;
  std::atomic<bool> done{false};
  std::thread batches([&done] {
    for (int i = 1; i <= kBatches; ++i) {
      // A batch that could not be started must not be ended, so this round is skipped.
      if (zel_config_start() != 0) continue;
      // Each batch writes values of its own, for example 300 to 319 in round 3, and none of them
      // is ever committed.
      for (int k = 0; k < 20; ++k) zel_config_set_number("batch", "value", i * 100 + k);
      zel_config_end(0);
    }
    done = true;
  });
  int writes = 0;
  int lost = 0;
  int dirty = 0;
  for (int32_t n = 1; !done; ++n) {
    // Only a write answered with 0 counts; one that was refused cannot be lost.
    if (zel_config_set_number("other", "value", n) != 0) continue;
    ++writes;
    int32_t read = 0;
    zel_config_get_number("other", "value", &read);
    if (read != n) ++lost;
    int32_t uncommitted = -1;
    // Since no batch commits, the key must always read as absent, which is 2. Any other answer
    // means that a value was seen from inside an open batch.
    if (zel_config_get_number("batch", "value", &uncommitted) != 2) ++dirty;
  }
  batches.join();
  // With no writes at all, the two checks below would hold without having tested anything.
  EXPECT_GT(writes, 0);
  EXPECT_EQ(lost, 0) << "of " << writes << " acknowledged writes";
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(text("batch", "value"), "<absent>");
}

// A commit that fails (a deferred foreign key left broken) is answered and
// rolls the batch back; no transaction stays open to swallow later writes.
TEST_F(ConfigStore, FailedCommitRollsTheBatchBackAndLeavesNothingOpen) {
  DbConnection db = zel_config_connection();
  ASSERT_EQ(zel_database_execute(db,
                                 "PRAGMA foreign_keys = ON;"
                                 "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                                 "CREATE TABLE child(p REFERENCES parent(id) "
                                 "DEFERRABLE INITIALLY DEFERRED)"),
            0);
  ASSERT_EQ(zel_config_start(), 0);
  zel_config_set_text("local", "in batch", "x");
  // Succeeds although parent has no row 9, because a deferred key is checked at the commit. This
  // makes zel_config_end the step that fails.
  ASSERT_EQ(zel_database_execute(db, "INSERT INTO child VALUES(9)"), 0);
  EXPECT_EQ(zel_config_end(1), SQLITE_CONSTRAINT);
  // 1 means that no transaction is open. If one were, the write below would seem to succeed and
  // vanish on closing.
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  EXPECT_EQ(text("local", "in batch"), "<absent>");
  ASSERT_EQ(zel_config_set_text("local", "after", "kept"), 0);

  // The defaults writer answers its failed commit the same way.
  ASSERT_EQ(zel_database_execute(db,
                                 "CREATE TRIGGER orphan AFTER INSERT ON config "
                                 "WHEN NEW.Key = 'logl' BEGIN INSERT INTO child VALUES(9); END"),
            0);
  // Leaves "logl" to be inserted anew by the defaults writer, which fires the trigger and breaks
  // its commit. It also removes "after", which is why that key is written again below.
  zel_config_delete();
  EXPECT_EQ(zel_config_init_pos_configuration(), SQLITE_CONSTRAINT);
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  EXPECT_EQ(text("configuration", "logl"), "<absent>");

  ASSERT_EQ(zel_config_set_text("local", "after", "kept"), 0);
  zel_config_close();
  ASSERT_EQ(zel_config_open(), 0);
  EXPECT_EQ(text("local", "after"), "kept");
}

// Settings are read at every use: whoever changes a value, the next read
// gives the value now stored, however often it was read before.
TEST_F(ConfigStore, ReadsFollowEveryWriter) {
  // Returns a function instead of running the statement, so it fits the table's change field.
  // Where the SQL must run at once, a second pair of parentheses follows the call.
  const auto sql = [](const char* statement) {
    return [statement] { ASSERT_EQ(zel_database_execute(zel_config_connection(), statement), 0); };
  };
  const auto script = [this](const char* content) {
    return [this, content] {
      write_data_file("change.sql", content);
      zel_config_execute_file("change.sql");
    };
  };
  const struct {
    const char* writer;
    std::function<void()> change;
    const char* now;
  } cases[] = {
      {"set", [] { zel_config_set_text("configuration", "probe", "new"); }, "new"},
      {"set of another case", [] { zel_config_set_text("CONFIGURATION", "Probe", "new"); }, "new"},
      {"remove", [] { zel_config_remove_config("configuration", "probe"); }, "<absent>"},
      {"clear", [] { zel_config_clear_section("configuration"); }, "<absent>"},
      {"rename", [] { zel_config_rename("configuration", "probe", "moved"); }, "<absent>"},
      {"rename onto it", [] { zel_config_rename("configuration", "spare", "probe"); }, "spare"},
      {"move onto it", [] { zel_config_change_section("local", "configuration", "probe"); },
       "local"},
      {"delete", [] { zel_config_delete(); }, "<absent>"},
      {"script", script("INSERT INTO config VALUES\nUPDATE config SET Value = 'new' WHERE Key = 'probe';\n"), "new"},
      {"merge",
       [this] {
         DbConnection update = zel_database_open("update.db", data_path("update.db").c_str(), 0);
         zel_database_execute(update,
                              "CREATE TABLE config (Section TEXT, Key TEXT, Value BLOB);"
                              "INSERT INTO config VALUES('configuration', 'probe', 'new')");
         zel_database_close(update);
         zel_config_load_file("update.db", data_path("update.db").c_str());
       },
       "new"},
      {"SQL on the connection", sql("UPDATE config SET Value = 'new' WHERE Key = 'probe'"), "new"},
      {"table emptied on the connection", sql("DELETE FROM config"), "<absent>"},
      {"another thread",
       [] { std::thread([] { zel_config_set_text("configuration", "probe", "new"); }).join(); },
       "new"},
      {"rolled back batch",
       [] {
         // Within the batch its own write is visible; after the rollback a read must return to the
         // old value, even though the new one was read in between.
         zel_config_start();
         zel_config_set_text("configuration", "probe", "new");
         char inside[16] = {};
         zel_config_get_text("configuration", "probe", inside, sizeof inside);
         EXPECT_STREQ(inside, "new");
         zel_config_end(0);
       },
       "old"},
      {"failed script inside a batch",
       [&script] {
         // The batch is ended with 1, yet "old" is expected: the script's last statement fails,
         // and the update before it must not be kept.
         zel_config_start();
         script("INSERT INTO config VALUES\nUPDATE config SET Value = 'new' WHERE Key = 'probe';\n"
                "no such statement;\n")();
         zel_config_end(1);
       },
       "old"},
      {"savepoint rolled back on the connection",
       [&sql] {
         // The savepoint is opened and undone on the raw connection, so the store's own functions
         // take no part in the change back.
         sql("SAVEPOINT s; UPDATE config SET Value = 'new' WHERE Key = 'probe'")();
         char inside[16] = {};
         zel_config_get_text("configuration", "probe", inside, sizeof inside);
         EXPECT_STREQ(inside, "new");
         sql("ROLLBACK TO s; RELEASE s")();
       },
       "old"},
  };
  for (const auto& c : cases) {
    // Each case begins from the same three rows, because several of the changes empty or rename
    // what the next case needs.
    zel_config_delete();
    zel_config_set_text("configuration", "probe", "old");
    zel_config_set_text("configuration", "spare", "spare");
    zel_config_set_text("local", "probe", "local");
    zel_config_remove_config("configuration", "absent");
    // Repeated reads, of a present and of an absent key, would fill any memory of earlier answers,
    // which the change below then has to overcome.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(text("configuration", "probe"), "old") << c.writer;
      ASSERT_EQ(text("configuration", "absent"), "<absent>") << c.writer;
    }
    c.change();
    EXPECT_EQ(text("configuration", "probe"), c.now) << c.writer;
    // Another spelling of the same key must follow the change too, and not keep an answer of its
    // own.
    EXPECT_EQ(text("configuration", "PROBE"), c.now) << c.writer;
  }
  // A key read as absent is found once added.
  EXPECT_EQ(zel_config_add_number("configuration", "absent", 7), 0);
  EXPECT_EQ(text("configuration", "absent"), "7");
}

}  // namespace

// A batch left open when the store is closed (the database rolls it back)
// must not keep the store's lock: another thread reads the store opened
// next, as the membership check's thread does.
TEST_F(ConfigStore, CloseInsideABatchGivesTheStoreBack) {
  ASSERT_EQ(zel_config_set_number("test", "kept", 1), 0);
  // Never ended by zel_config_end; the close below is what finishes this batch.
  ASSERT_EQ(zel_config_start(), 0);
  ASSERT_EQ(zel_config_set_number("test", "kept", 2), 0);
  ASSERT_EQ(zel_config_close(), 0);
  ASSERT_EQ(zel_config_open(), 0);

  std::atomic<bool> read{false};
  int32_t value = 0;
  // Has to be another thread: a batch lets its own thread carry on, as nested batches show, so a
  // lock left behind would not be noticed here.
  std::thread reader([&] {
    zel_config_get_number("test", "kept", &value);
    read = true;
  });
  // Bounded only so that a store left locked fails the test instead of
  // hanging the binary; the read itself takes microseconds.
  for (int i = 0; i < 3000 && !read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Copied once, so the decision to release the lock and the check at the end rest on the same
  // answer even if the reader finishes in between.
  const bool finished = read;
  if (!finished) zel_config_end(0);   // let the reader go, so the thread can be joined
  // value is an ordinary integer written by the reader, so it may be read only after the join.
  reader.join();
  EXPECT_TRUE(finished) << "the store stayed locked by the closed batch";
  EXPECT_EQ(value, 1) << "the batch's write was rolled back";
}
