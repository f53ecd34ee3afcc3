/*
 * Checks the database layer against real SQLite files in the test's data directory: opening and
 * version stamps, numbered migrations, value encodings, the script loader, the SSUM aggregate,
 * column conversions and the limits placed on scripts. The Database fixture owns one connection,
 * and its helpers read single values back through the same prepare, run, get and close calls that
 * are under test. The later fixtures build on it with a prepared table, an open transaction or a
 * log file. Where a script must fail, the tests usually look at the rows, the version stamp and
 * the script file too, because a refused script has to leave all of them as they were.
 */
#include "storage/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/debug.h"
#include "core/file.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

// A script that changes rows of any table, and nothing else.
const DbScriptRules kRows{"test script", nullptr, false, false, false, nullptr};

// Holds at most one connection at a time; tests reach it through db_ and must not close it
// themselves, because open and TearDown do.
class Database : public ZelTest {
 protected:
  // Also runs after a failed ASSERT, so the connection is closed before the base class clears up
  // around its file.
  void TearDown() override {
    zel_database_close(db_);
    ZelTest::TearDown();
  }

  // Closes the previous connection first, so opening the same name twice really reopens the file.
  // On the first call db_ is still null, and the fixture relies on the close accepting that.
  DbConnection open(const char* name, int32_t version) {
    zel_database_close(db_);
    db_ = zel_database_open(name, data_path(std::string(name) + ".db").c_str(), version);
    return db_;
  }

  int32_t user_version() { return number("PRAGMA user_version"); }

  // Reads the first column of the first row. A run answers 3 when a row is ready, and without one
  // the result stays -1, so -1 in a failed check can mean "no row".
  int32_t number(const char* sql) {
    DbStatement statement = nullptr;
    EXPECT_EQ(zel_database_query_prepare(db_, sql, &statement), 0) << sql;
    int32_t value = -1;
    if (zel_database_query_run(statement) == 3) zel_database_query_get_number(statement, 0, &value);
    zel_database_query_close(statement);
    return value;
  }

  // The first column of the first row as text; "<null>" for SQL NULL.
  std::string text(const char* sql) {
    DbStatement statement = nullptr;
    EXPECT_EQ(zel_database_query_prepare(db_, sql, &statement), 0) << sql;
    std::string value = "<none>";
    if (zel_database_query_run(statement) == 3) {
      // Asked of SQLite directly, because the text reader turns NULL into an empty string and
      // still answers 0; the two could not be told apart afterwards.
      if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
        value = "<null>";
      } else {
        char buffer[256];
        zel_database_query_get_text(statement, 0, buffer, sizeof buffer);
        value = buffer;
      }
    }
    zel_database_query_close(statement);
    return value;
  }

  DbConnection db_ = nullptr;
};

TEST_F(Database, FreshFileIsStampedWithTheTargetVersion) {
  // Bait: a new file is stamped 8 at once, so the migration has nothing left to do and this script
  // must not run.
  write_data_file("report_1.sql", "CREATE TABLE never(a);");
  ASSERT_NE(open("report", 8), nullptr);
  EXPECT_EQ(user_version(), 8);
  EXPECT_EQ(zel_database_version_migrate(db_, "report", 8), 0);
  EXPECT_EQ(text("SELECT name FROM sqlite_master WHERE name = 'never'"), "<none>");
}

TEST_F(Database, ExistingFileKeepsItsVersion) {
  ASSERT_NE(open("menu", 3), nullptr);
  // The file already exists, so the 5 is not stamped. It stays at 3, and raising it is left to the
  // migration, which can then find the scripts it still has to run.
  ASSERT_NE(open("menu", 5), nullptr);
  EXPECT_EQ(user_version(), 3);
}

TEST_F(Database, OpenFailureAnswersNull) {
  // SQLite creates a missing file but not a missing directory.
  EXPECT_EQ(zel_database_open("x", (home_ + "/missing/dir/x.db").c_str(), 0), nullptr);
}

TEST_F(Database, MigrationRunsNumberedScriptsUntilOneIsMissing) {
  // From version 2 the search goes to report_3.sql, which runs, then to report_4.sql, which is
  // absent. That ends the upgrade with 0 at version 3, and report_5.sql is not reached.
  ASSERT_NE(open("report", 2), nullptr);
  write_data_file("report_3.sql", "CREATE TABLE t3(a); INSERT INTO t3 VALUES(3);");
  write_data_file("report_5.sql", "CREATE TABLE t5(a);");
  EXPECT_EQ(zel_database_version_migrate(db_, "report", 5), 0);
  EXPECT_EQ(user_version(), 3);
  EXPECT_EQ(number("SELECT a FROM t3"), 3);
  EXPECT_EQ(text("SELECT name FROM sqlite_master WHERE name = 't5'"), "<none>");
}

TEST_F(Database, FailingMigrationScriptKeepsTheVersionOfTheLastSuccess) {
  ASSERT_NE(open("report", 0), nullptr);
  write_data_file("report_1.sql", "CREATE TABLE t1(a);");
  // The first statement is valid and the second is not, so t2 would survive if the script were not
  // undone as a whole.
  write_data_file("report_2.sql", "CREATE TABLE t2(a); INSERT INTO nowhere VALUES(1);");
  write_data_file("report_3.sql", "CREATE TABLE t3(a);");
  EXPECT_NE(zel_database_version_migrate(db_, "report", 3), 0);
  EXPECT_EQ(user_version(), 1);
  EXPECT_EQ(text("SELECT name FROM sqlite_master WHERE name = 't2'"), "<none>");
  EXPECT_EQ(text("SELECT name FROM sqlite_master WHERE name = 't3'"), "<none>");
  // Once the script is mended, the next start carries on from there.
  write_data_file("report_2.sql", "CREATE TABLE t2(a);");
  // Resumes at script 2, because the stamp says 1. Running script 1 again would fail, as t1
  // already exists.
  EXPECT_EQ(zel_database_version_migrate(db_, "report", 3), 0);
  EXPECT_EQ(user_version(), 3);
}

TEST_F(Database, EmptyOrOversizedMigrationScriptStopsTheUpgrade) {
  ASSERT_NE(open("shift", 0), nullptr);
  // An empty script ends the upgrade like a missing one: the answer is 0 and the version does not
  // move.
  write_data_file("shift_1.sql", "");
  EXPECT_EQ(zel_database_version_migrate(db_, "shift", 2), 0);
  EXPECT_EQ(user_version(), 0);
  // Valid SQL padded with blanks to nine characters more than the buffer size, so that its length
  // is the one reason to fail. Unlike the empty script this is reported as an error.
  write_data_file("shift_1.sql", "SELECT 1;" + std::string(ZEL_DB_SCRIPT_BUFFER, ' '));
  EXPECT_NE(zel_database_version_migrate(db_, "shift", 2), 0);
  EXPECT_EQ(user_version(), 0);
}

TEST_F(Database, ValueEncodingsRoundTrip) {
  ASSERT_NE(open("values", 0), nullptr);
  // The columns have no declared type, so SQLite stores every value in the form in which it was
  // bound.
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE v(t, b, n, dt, d)"), 0);
  DbStatement insert = nullptr;
  ASSERT_EQ(zel_database_query_prepare(db_, "INSERT INTO v VALUES(?1, ?2, ?3, ?4, ?5)", &insert), 0);
  const uint8_t blob[3] = {0, 1, 255};
  const DateTimeRecord when = zel_test_datetime(2024, 3, 20, 14, 5, 9);
  // An empty text is stored as NULL, as the check for "<null>" below shows. Queries on such
  // columns must not look for ''.
  EXPECT_EQ(zel_database_query_bind_text(insert, 1, ""), 0);
  EXPECT_EQ(zel_database_query_bind_binary(insert, 2, blob, sizeof blob), 0);
  EXPECT_EQ(zel_database_query_bind_number(insert, 3, -42), 0);
  EXPECT_EQ(zel_database_query_bind_datetime(insert, 4, when), 0);
  EXPECT_EQ(zel_database_query_bind_date(insert, 5, DateRecord{1403, 1, 1}), 0);
  EXPECT_EQ(zel_database_query_run(insert), 0);
  zel_database_query_close(insert);

  EXPECT_EQ(text("SELECT t FROM v"), "<null>");
  EXPECT_EQ(text("SELECT dt FROM v"), "2024-03-20 14:05:09");
  EXPECT_EQ(text("SELECT d FROM v"), "1403-01-01");

  DbStatement select = nullptr;
  // The literal NULL at the end gives the readers a sixth column, index 5, to fail on. Columns
  // count from 0 here, while the parameters bound above count from 1.
  ASSERT_EQ(zel_database_query_prepare(db_, "SELECT t, b, n, dt, d, NULL FROM v", &select), 0);
  ASSERT_EQ(zel_database_query_run(select), 3);
  // Filled beforehand, so that the empty string below is known to have been written by the reader.
  char buffer[8] = "x";
  EXPECT_EQ(zel_database_query_get_text(select, 0, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  uint8_t bytes[8] = {};
  uint32_t length = 0;
  EXPECT_EQ(zel_database_query_get_binary(select, 1, bytes, sizeof bytes, &length), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(bytes[2], 255);
  int32_t n = 0;
  EXPECT_EQ(zel_database_query_get_number(select, 2, &n), 0);
  EXPECT_EQ(n, -42);
  DateTimeRecord read{};
  EXPECT_EQ(zel_database_query_get_datetime(select, 3, &read), 0);
  EXPECT_EQ(read.year, 2024);
  EXPECT_EQ(read.month, 3);
  EXPECT_EQ(read.day, 20);
  EXPECT_EQ(read.hour, 14);
  EXPECT_EQ(read.minute, 5);
  EXPECT_EQ(read.second, 9);
  DateRecord date{};
  EXPECT_EQ(zel_database_query_get_date(select, 4, &date), 0);
  EXPECT_EQ(date.year, 1403);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  // For NULL the two date readers answer 2, whereas the text and binary readers answer 0 and hand
  // back an empty value.
  EXPECT_EQ(zel_database_query_get_datetime(select, 5, &read), 2);
  EXPECT_EQ(zel_database_query_get_date(select, 5, &date), 2);
  // The blob read earlier left a 0 in this byte. The 9 makes it visible that reading NULL clears
  // the buffer.
  bytes[0] = 9;
  EXPECT_EQ(zel_database_query_get_binary(select, 5, bytes, sizeof bytes, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(bytes[0], 0);
  sqlite3_value* value = nullptr;
  EXPECT_EQ(zel_database_query_get_value(select, 2, &value), 0);
  // The row has six columns, so index 9 is out of range and answers 2.
  EXPECT_EQ(zel_database_query_get_value(select, 9, &value), 2);
  // The single row has been read; 0 means the statement is finished, where 3 announced a row.
  EXPECT_EQ(zel_database_query_run(select), 0);
  zel_database_query_close(select);
}

TEST_F(Database, TextReaderNeverWritesPastTheBuffer) {
  ASSERT_NE(open("values", 0), nullptr);
  DbStatement select = nullptr;
  ASSERT_EQ(zel_database_query_prepare(db_, "SELECT 'abcdefghij'", &select), 0);
  ASSERT_EQ(zel_database_query_run(select), 3);
  char buffer[6] = {};
  char guard = 'G';
  // A size of 5 leaves room for four characters and the terminator, so "abcdefghij" is cut to
  // "abcd" and the call still answers 0.
  EXPECT_EQ(zel_database_query_get_text(select, 0, buffer, 5), 0);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(guard, 'G');
  zel_database_query_close(select);
}

TEST_F(Database, ScriptLoaderCompletesValueLinesWithTheHead) {
  ASSERT_NE(open("t", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE t(n, s)"), 0);
  // The INSERT line is kept as a head and put before each line of values, whose own ending is
  // dropped: "\t(2, 'b'),   \r\n" runs as INSERT INTO t VALUES (2, 'b'). Indentation, trailing
  // blanks and the empty last line do no harm, and the script's own BEGIN and COMMIT do not
  // disturb the load.
  write_data_file("load.sql",
                  "  INSERT INTO t VALUES\n"
                  "BEGIN TRANSACTION;\n"
                  "(1, 'a'),\n"
                  "\t(2, 'b'),   \r\n"
                  "(3, 'c');\n"
                  "UPDATE t SET s = 'z' WHERE n = 3;\n"
                  "COMMIT;\n"
                  "\n");
  // The third argument asks for the file to be deleted after success, the fourth for its first
  // line to be skipped. Both are 0 here, so the file is still there afterwards.
  EXPECT_EQ(zel_database_load_update(db_, "load.sql", 0, 0, kRows), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 3);
  EXPECT_EQ(text("SELECT group_concat(s, '') FROM (SELECT s FROM t ORDER BY n)"), "abz");
  EXPECT_EQ(zel_file_exist("load.sql"), 0);
}

TEST_F(Database, ScriptLoaderSkipsTheFirstLineWhenAsked) {
  ASSERT_NE(open("t", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE t(n)"), 0);
  // The version line is not SQL and would fail if it were run. The last row ends in a comma with
  // nothing after it, which works because every line of values becomes a statement of its own.
  write_data_file("menu.sql", "version 00012\nINSERT INTO t VALUES\n(7),\n");
  EXPECT_EQ(zel_database_load_update(db_, "menu.sql", 1, 1, kRows), 0);
  EXPECT_EQ(number("SELECT n FROM t"), 7);
  EXPECT_EQ(zel_file_exist("menu.sql"), 99);
}

TEST_F(Database, ScriptLoaderRollsBackAWholeFailingFileAndKeepsIt) {
  ASSERT_NE(open("t", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE t(n)"), 0);
  // Row 1 goes in before the third line fails. It has to disappear again, and the file stays
  // although deletion was asked for.
  write_data_file("bad.sql", "INSERT INTO t VALUES\n(1),\nINSERT INTO missing VALUES(2);\n(3);\n");
  EXPECT_NE(zel_database_load_update(db_, "bad.sql", 1, 0, kRows), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(zel_file_exist("bad.sql"), 0);
  // A missing file answers 0: having no script to load is not a failure.
  EXPECT_EQ(zel_database_load_update(db_, "absent.sql", 1, 0, kRows), 0);
}

TEST_F(Database, SsumAddsDecimalTextsOfAnyLength) {
  ASSERT_NE(open("report", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE a(v)"), 0);
  // Over no rows at all the aggregate gives NULL, not "0".
  EXPECT_EQ(text("SELECT SSUM(v) FROM a"), "<null>");
  // Twenty-one nines plus 1 no longer fit a 64-bit integer, so the sum has to be carried digit by
  // digit. The NULL row is passed over.
  ASSERT_EQ(zel_database_execute(
                db_, "INSERT INTO a VALUES('999999999999999999999'), ('1'), (NULL)"),
            0);
  EXPECT_EQ(text("SELECT SSUM(v) FROM a"), "1000000000000000000000");
  // Texts and integers may be mixed within one column: 12000 as text and 500 as a number give
  // 12500.
  ASSERT_EQ(zel_database_execute(db_, "DELETE FROM a; INSERT INTO a VALUES('12000'), (500)"), 0);
  EXPECT_EQ(text("SELECT SSUM(v) FROM a"), "12500");
  // A value of 120 digits is more than SSUM takes. The query then fails with SQLITE_ERROR instead
  // of returning a shortened sum.
  const std::string huge = "INSERT INTO a VALUES('" + std::string(120, '9') + "')";
  ASSERT_EQ(zel_database_execute(db_, huge.c_str()), 0);
  DbStatement statement = nullptr;
  ASSERT_EQ(zel_database_query_prepare(db_, "SELECT SSUM(v) FROM a", &statement), 0);
  EXPECT_EQ(zel_database_query_run(statement), SQLITE_ERROR);
  zel_database_query_close(statement);
}

// Integers of NUMERIC columns take a faster road to the same decimal sum.
TEST_F(Database, SsumOfIntegerColumnsIsTheExactDecimalSum) {
  ASSERT_NE(open("report", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE n(v NUMERIC)"), 0);
  // A lone NULL row gives an empty text, while no rows at all give NULL. NUMERIC affinity turns
  // '0912' into the integer 912, so the third case is 4 * 9223372036854775807 + 912, well past 64
  // bits. Blobs are not converted by the column, so the last case switches between the two ways of
  // adding within one sum.
  const struct {
    const char* rows;
    const char* sum;
  } cases[] = {
      {"(0), (0)", "0"},
      {"(NULL)", ""},
      {"(9223372036854775807), (9223372036854775807), ('0912'), (9223372036854775807), "
       "(9223372036854775807)",
       "36893488147419104140"},
      {"(x'3939393939393939393939393939393939393939'), (1), (x'3035'), (4)",
       "100000000000000000009"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zel_database_execute(db_, (std::string("DELETE FROM n; INSERT INTO n VALUES ") +
                                         c.rows).c_str()),
              0);
    EXPECT_EQ(text("SELECT SSUM(v) FROM n"), c.sum) << c.rows;
  }
}

TEST_F(Database, ColumnConversionsOfOlderData) {
  ASSERT_NE(open("old", 0), nullptr);
  ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE c(bcd, byte, blk)"), 0);
  // Builds the 21 bytes 01 to 15 (hexadecimal) as a blob literal, so that every position can be
  // recognised after the shift.
  std::string blob = "X'";
  for (int i = 1; i <= 21; ++i) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", i);
    blob += hex;
  }
  blob += "'";
  const std::string rows =
      "INSERT INTO c VALUES('00000067890', 65, " + blob + "), ('000-0000078', 57, NULL), "
      "('12-3', 71, NULL), ('--5', 97, NULL), ('000000000123456', 48, NULL)";
  ASSERT_EQ(zel_database_execute(db_, rows.c_str()), 0);
  // At most the first eleven characters count: '000000000123456' is read as 00000000012 and gives
  // 12. A minus may follow leading zeros, so '000-0000078' is -78, but '12-3' and '--5' are
  // malformed and become 0.
  EXPECT_EQ(zel_database_update_bcd2int(db_, "c", "bcd"), 0);
  // The column holds the character code of a hexadecimal digit: 65 and 97 ('A' and 'a') become 10,
  // 57 ('9') becomes 9, and 71 ('G') is no such digit and becomes 0.
  EXPECT_EQ(zel_database_update_byte_2_num(db_, "c", "byte"), 0);
  // Drops the first byte, moves the rest forward and fills the end with 00, so the blob keeps its
  // 21 bytes. Rows holding NULL stay NULL.
  EXPECT_EQ(zel_database_update_shift_left(db_, "c", "blk"), 0);
  EXPECT_EQ(text("SELECT group_concat(bcd, ' ') FROM c"), "67890 -78 0 0 12");
  EXPECT_EQ(text("SELECT group_concat(byte, ' ') FROM c"), "10 9 0 10 0");
  EXPECT_EQ(text("SELECT hex(blk) FROM c WHERE blk IS NOT NULL"),
            "02030405060708090A0B0C0D0E0F101112131415" "00");
  // Table and column names cannot be bound as parameters, so a name that is not a plain identifier
  // is refused with 11; the five rows counted next show that the table is still there.
  EXPECT_EQ(zel_database_update_bcd2int(db_, "c; DROP TABLE c", "bcd"), 11);
  EXPECT_EQ(number("SELECT COUNT(*) FROM c"), 5);
}

}  // namespace

namespace {

class DatabaseFiles : public ZelTest {};

TEST_F(DatabaseFiles, DatabasesAreReadableByTheirOwnerOnly) {
  // Under this mask new files would normally come out as 0644, so the 0600 checked below has to be
  // set by the code that opens them.
  const mode_t previous = umask(022);
  DbConnection fresh = zel_database_open("fresh", data_path("fresh.db").c_str(), 0);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(zel_database_execute(fresh, "CREATE TABLE t(a); INSERT INTO t VALUES(1)"), 0);
  zel_database_close(fresh);
  // One left readable by others by an earlier run is closed as well.
  write_data_file("older.db", "");
  chmod(data_path("older.db").c_str(), 0644);
  // SQLite takes a file of zero length for an empty database, so the open succeeds and has to
  // tighten the 0644 it finds.
  DbConnection older = zel_database_open("older", data_path("older.db").c_str(), 0);
  ASSERT_NE(older, nullptr);
  zel_database_close(older);
  // The configuration store is opened through its own function, so it is checked separately from
  // the plain databases.
  ASSERT_EQ(zel_config_open(), 0);
  ASSERT_EQ(zel_config_set_text("local", "tpass", "2468"), 0);
  zel_config_close();
  umask(previous);
  for (const char* name : {"fresh.db", "older.db", "config.db"}) {
    struct stat info{};
    ASSERT_EQ(stat(data_path(name).c_str(), &info), 0) << name;
    // The mask strips the file type from st_mode and leaves the permission bits alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// Provides table t, created outside any transaction, so that it outlives the rollbacks which the
// tests carry out.
class ScriptInTransaction : public Database {
 protected:
  void SetUp() override {
    Database::SetUp();
    ASSERT_NE(open("t", 0), nullptr);
    ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE t(n)"), 0);
  }
};

// Inside a caller's transaction a script neither commits nor rolls back the
// caller's own work.
TEST_F(ScriptInTransaction, CallersWorkIsNeitherCommittedNorRolledBack) {
  write_data_file("good.sql", "INSERT INTO t VALUES\n(2),\n");
  // Row 3 is written before the script fails. Undoing it must reach back to the start of the
  // script and no further, or the caller's row 1 would be lost with it.
  write_data_file("bad.sql", "INSERT INTO t VALUES\n(3),\nINSERT INTO missing VALUES(4);\n");
  ASSERT_EQ(zel_database_begin(db_), 0);
  ASSERT_EQ(zel_database_execute(db_, "INSERT INTO t VALUES(1)"), 0);
  EXPECT_NE(zel_database_load_update(db_, "bad.sql", 1, 0, kRows), 0);
  EXPECT_EQ(text("SELECT group_concat(n) FROM t"), "1");
  EXPECT_EQ(zel_database_load_update(db_, "good.sql", 1, 0, kRows), 0);
  EXPECT_EQ(text("SELECT group_concat(n) FROM t"), "1,2");
  // SQLite reports autocommit as 0 while a transaction is open, so the caller's is still running
  // after both scripts.
  EXPECT_EQ(sqlite3_get_autocommit(db_), 0);
  // Nothing of it is durable before the caller's commit: the file stays.
  EXPECT_EQ(zel_file_exist("good.sql"), 0);
  EXPECT_EQ(zel_file_exist("bad.sql"), 0);
  // Takes back the script's row 2 together with the caller's row 1, which shows that the
  // successful script had committed nothing.
  ASSERT_EQ(zel_database_rollback(db_), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0);
}

// A commit that fails (here a deferred foreign key left broken) is answered,
// rolls the file's work back and keeps the file; no transaction stays open.
TEST_F(ScriptInTransaction, FailedCommitIsAnsweredAndKeepsTheFile) {
  // SQLite enforces foreign keys only when told to. Because the key is deferred, the insert of the
  // orphan 9 is accepted and the violation does not show until the commit.
  ASSERT_EQ(zel_database_execute(db_,
                                 "PRAGMA foreign_keys = ON;"
                                 "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                                 "CREATE TABLE child(p REFERENCES parent(id) "
                                 "DEFERRABLE INITIALLY DEFERRED)"),
            0);
  write_data_file("orphan.sql", "INSERT INTO t VALUES\n(1),\nINSERT INTO child VALUES(9);\n");
  EXPECT_EQ(zel_database_load_update(db_, "orphan.sql", 1, 0, kRows), SQLITE_CONSTRAINT);
  // SQLite leaves the transaction open when a commit fails on a deferred key, so the loader has to
  // roll back explicitly. Otherwise this would be 0 and later work would run inside the stale
  // transaction.
  EXPECT_EQ(sqlite3_get_autocommit(db_), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM child"), 0);
  EXPECT_EQ(zel_file_exist("orphan.sql"), 0);
}

TEST_F(ScriptInTransaction, MigrationInsideATransactionRunsNothing) {
  // With the stamp at 1 the script t_2.sql is next in line, so the failure below comes from the
  // open transaction and not from a lack of scripts.
  ASSERT_EQ(zel_database_execute(db_, "PRAGMA user_version = 1"), 0);
  write_data_file("t_2.sql", "INSERT INTO t VALUES(2);");
  ASSERT_EQ(zel_database_begin(db_), 0);
  ASSERT_EQ(zel_database_execute(db_, "INSERT INTO t VALUES(1)"), 0);
  EXPECT_NE(zel_database_version_migrate(db_, "t", 2), 0);
  // The refusal must not end the caller's transaction: it is still open, and rolling it back
  // remains the caller's decision.
  EXPECT_EQ(sqlite3_get_autocommit(db_), 0);
  ASSERT_EQ(zel_database_rollback(db_), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(user_version(), 1);
}

}  // namespace

namespace {

// Scripts come from peers: whatever their kind, they reach no other file and
// change no connection setting, and each kind changes only what it needs.
class ScriptRules : public Database {
 protected:
  // Creates exactly two tables, which the later count of sqlite_master relies on, and sends the
  // log to a file so that the text of a refusal can be read back.
  void SetUp() override {
    Database::SetUp();
    ASSERT_NE(open("t", 0), nullptr);
    ASSERT_EQ(zel_database_execute(db_, "CREATE TABLE t(n); CREATE TABLE other(n)"), 0);
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }
  void TearDown() override {
    zel_debug_close();
    Database::TearDown();
  }
  // A script that writes a row of t, then runs `statement`.
  ResultCode run(const std::string& statement, const DbScriptRules& rules) {
    write_data_file("s.sql", "INSERT INTO t VALUES\n(1),\nCOMMIT;\n" + statement + "\n");
    return zel_database_load_update(db_, "s.sql", 1, 0, rules);
  }
};

TEST_F(ScriptRules, WhatNoScriptDoesIsRefusedLoggedAndRolledBack) {
  // The list of permitted tables ends with a null pointer. A null list, as in the second set of
  // rules, permits every table.
  static constexpr const char* kT[] = {"t", nullptr};
  const DbScriptRules rows{"row script", kT, false, false, false, nullptr};
  // Grants everything a kind of script can be granted, so what is refused under these rules is
  // refused whatever the permissions.
  const DbScriptRules everything{"schema script", nullptr, true, true, true, nullptr};
  const std::string outside = home_ + "/outside.db";
  const struct {
    std::string statement;
    std::string logged;  // empty: the refusal's words are SQLite's choice
  } cases[] = {
      {"ATTACH DATABASE '" + outside + "' AS evil;", "ATTACH (or VACUUM) " + outside},
      // Inside the loader's transaction, which the script's COMMIT did not end.
      {"VACUUM INTO '" + outside + "';", ""},
      {"DETACH DATABASE temp;", "DETACH"},
      {"PRAGMA writable_schema = 1;", "PRAGMA writable_schema"},
      {"PRAGMA user_version = 99;", "PRAGMA user_version"},
      {"SAVEPOINT x;", "savepoint"},
      {"RELEASE zel_script;", "savepoint"},
      {"ROLLBACK;", "transaction ROLLBACK"},
      {"CREATE TEMP TABLE tt(n);", ""},
      {"CREATE TEMP VIEW tv AS SELECT 1;", ""},
  };
  // Each statement runs under the narrowest and the widest rules, and must fail under both without
  // leaving a row, a file outside or an open transaction.
  for (const DbScriptRules* rules : {&rows, &everything}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(rules->kind) + ": " + c.statement);
      EXPECT_NE(run(c.statement, *rules), 0);
      EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0) << "the script's row is rolled back";
      EXPECT_EQ(zel_file_exist("s.sql"), 0) << "a refused script stays";
      EXPECT_FALSE(std::filesystem::exists(outside));
      EXPECT_EQ(user_version(), 0);
      EXPECT_EQ(sqlite3_get_autocommit(db_), 1);
      if (!c.logged.empty()) {
        // The message starts with the kind from the rules, so the log tells which sort of script
        // was turned away.
        EXPECT_NE(read_data_file("debug.log").find(std::string(rules->kind) + " refused: " + c.logged),
                  std::string::npos);
      }
    }
  }
  // What the row rules keep to: their table's rows, no schema, trigger or view.
  for (const char* statement :
       {"INSERT INTO other VALUES(2);", "UPDATE other SET n = 3;", "DELETE FROM other;",
        "SELECT * FROM sqlite_master;", "CREATE TABLE made(n);", "DROP TABLE other;",
        "ALTER TABLE t ADD COLUMN m;", "CREATE INDEX i ON t(n);",
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM other; END;",
        "CREATE VIEW v AS SELECT * FROM other;"}) {
    EXPECT_NE(run(statement, rows), 0) << statement;
    EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0) << statement;
    // The 2 stands for the tables t and other: anything created would raise the count, and a
    // dropped table would lower it.
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master"), 2) << statement;
  }
  // And what a kind that needs more may do; the connection is whole again
  // after a script: it attaches and compacts as before.
  EXPECT_EQ(run("CREATE TABLE made(n); CREATE INDEX i ON made(n);", everything), 0);
  // The trigger body has a semicolon and a BEGIN of its own, so the line has to reach SQLite
  // whole.
  EXPECT_EQ(run("CREATE TRIGGER tr AFTER INSERT ON made BEGIN SELECT 1; END;", everything), 0);
  EXPECT_EQ(run("CREATE VIEW v AS SELECT * FROM made;", everything), 0);
  EXPECT_EQ(run("UPDATE t SET n = 2; DELETE FROM t WHERE n = 9;", rows), 0);
  // Each of the four successful runs adds one row through the common start of the script. The
  // UPDATE changes values but not the number of rows, and no row has n = 9.
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 4);
  EXPECT_EQ(zel_database_execute(db_, ("ATTACH DATABASE '" + home_ + "/own.db' AS own").c_str()), 0);
  // VACUUM cannot run inside a transaction, so its success also shows that no script left one
  // open.
  EXPECT_EQ(zel_database_execute(db_, "DETACH DATABASE own; VACUUM"), 0);
}

// A migration changes the schema of its database, nothing outside it.
TEST_F(ScriptRules, MigrationsChangeTheSchemaOnly) {
  const std::string outside = home_ + "/outside.db";
  // The table is created before the refused ATTACH. It has to be undone as well, since the scripts
  // written later create m again and the last of them must succeed.
  write_data_file("t_1.sql", "CREATE TABLE m(n); ATTACH DATABASE '" + outside + "' AS evil;");
  EXPECT_NE(zel_database_version_migrate(db_, "t", 1), 0);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(user_version(), 0);
  // The stamp belongs to the migration itself. A script that could set 7 would make the next start
  // pass over versions 2 to 7.
  write_data_file("t_1.sql", "CREATE TABLE m(n); PRAGMA user_version = 7;");
  EXPECT_NE(zel_database_version_migrate(db_, "t", 1), 0);
  // Creating a trigger is refused here, though the widest rules of the script loader allow it.
  write_data_file("t_1.sql", "CREATE TABLE m(n); CREATE TRIGGER tr AFTER INSERT ON m BEGIN SELECT 1; END;");
  EXPECT_NE(zel_database_version_migrate(db_, "t", 1), 0);
  EXPECT_EQ(user_version(), 0);
  // Creating and altering tables and filling them with rows is permitted, and it is this success
  // that moves the stamp to 1.
  write_data_file("t_1.sql", "CREATE TABLE m(n); ALTER TABLE t ADD COLUMN x; INSERT INTO m VALUES(1);");
  EXPECT_EQ(zel_database_version_migrate(db_, "t", 1), 0);
  EXPECT_EQ(user_version(), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM m"), 1);
  EXPECT_NE(read_data_file("debug.log").find("migration script refused: ATTACH (or VACUUM) " + outside),
            std::string::npos);
}

}  // namespace
