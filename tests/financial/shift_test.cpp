// Work shifts over a fresh "shift.db" and journal, the table printer and the
// message boxes recorded: opening at start-up, the new shift with its limit,
// new day and clock checks decided before anything is printed or closed,
// reports by number, the information text, the reset and the activation of
// shift mode on a file kept from an older software.
#include "financial/shift.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "storage/config.h"
#include "storage/pos_config.h"
#include "tests/receipt/report_fixture.h"

namespace {

// Group name passed to each zel_config call in these tests; the keys shst and shiftmaxno are set
// under it.
constexpr const char* kC = "configuration";

// The arguments of one printer call, in the parameter order of record_table, because push_back
// there fills the members by position.
struct TableCall {
  uint8_t given, with_time;
  DateTimeRecord start, end;
  uint32_t number;
};

// Besides collecting calls, this holds the answer the printer gives: a nonzero table_result plays
// a printer that fails. Assigning a fresh recorder clears both lists and sets that answer back to
// 0.
struct ShiftRecorder {
  std::vector<TableCall> tables;
  std::vector<std::string> shown;
  ResultCode table_result = 0;
};
// The two callbacks have no context argument, so they reach the fixture's recorder through this
// pointer. It must be set whenever one of them can run.
ShiftRecorder* g_rec = nullptr;

ResultCode record_table(uint8_t given, uint8_t with_time, DateTimeRecord start,
                        DateTimeRecord end, uint32_t number) {
  g_rec->tables.push_back({given, with_time, start, end, number});
  return g_rec->table_result;
}

// Joins text and kind so that one string comparison checks both: text "abc" with kind 3 is kept as
// "abc #3".
void record_shown(const char* text, uint8_t kind) {
  g_rec->shown.push_back(std::string(text) + " #" + std::to_string(kind));
}

DateTimeRecord today() {
  DateTimeRecord now{};
  zel_sys_get_datetime(&now);
  now.day_of_week = 0;
  return now;
}

// Today's date (or days away from it) at a time of day.
DateTimeRecord day_at(int32_t days, uint8_t hour, uint8_t minute) {
  DateTimeRecord now = today();
  std::tm parts{};
  parts.tm_year = now.year - 1900;
  parts.tm_mon = now.month - 1;
  // The sum may leave the month: on 1 March with days = -1 it is 0, which timegm turns into the
  // last day of February, changing tm_mon as well. The fields are therefore read back only after
  // that call.
  parts.tm_mday = now.day + days;
  parts.tm_hour = 12;
  timegm(&parts);   // normalises the day
  return zel_test_datetime(static_cast<uint16_t>(parts.tm_year + 1900),
                           static_cast<uint8_t>(parts.tm_mon + 1),
                           static_cast<uint8_t>(parts.tm_mday), hour, minute, 0);
}

class Shifts : public ZelShippedTextsTest {
 protected:
  // The journal, the recorder and the configuration are ready before the shift database is opened.
  // The global pos_config is cleared because it would otherwise carry the current shift number of
  // the previous test.
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    ASSERT_EQ(zel_report_open(), 0);
    g_rec = &rec_;
    ShiftCalls calls{record_table, record_shown};
    zel_shift_set_calls(&calls);
    pos_config = PosConfig{};
    zel_config_set_number(kC, "shst", 1);
    ASSERT_EQ(zel_shift_open(), 0);
  }
  // Undoes SetUp in reverse. The callbacks are withdrawn before g_rec becomes null, as either of
  // them would dereference it.
  void TearDown() override {
    zel_shift_close_database();
    zel_shift_set_calls(nullptr);
    g_rec = nullptr;
    zel_report_close();
    ZelShippedTextsTest::TearDown();
  }
  // A row, made current.
  void current(uint32_t number, DateTimeRecord start) {
    // The all-zero end leaves the shift open: its End_DateTime reads back as null. The insert
    // alone is not enough, the second call loads the row as the current shift.
    ASSERT_EQ(zel_shift_insert(number, start, DateTimeRecord{}), 0);
    ASSERT_EQ(zel_shift_get_currentshift_info(), 0);
  }
  // Reads the file directly instead of asking the shift functions. Ordering by ID puts the newest
  // row last, so back() is the latest shift even when its number is lower than the one before.
  std::vector<std::vector<std::string>> rows() {
    RawJournal db(data_path("shift.db"));
    return db.rows("SELECT Shift_Number, Start_DateTime, End_DateTime FROM shift ORDER BY ID");
  }
  // Some checks compare these strings with >=, which relies on the text sorting in time order,
  // largest unit first and with fixed widths.
  static std::string text_of(const DateTimeRecord& t) {
    char text[32];
    zel_datetime_toString(t, text);
    return text;
  }
  ShiftRecorder rec_;
};

TEST_F(Shifts, StartUpOpensShiftOneOnlyInShiftMode) {
  zel_config_set_number(kC, "shst", 0);
  EXPECT_EQ(zel_shift_init(), 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(zel_shift_get_currentshift_number(), 0u);

  zel_config_set_number(kC, "shst", 1);
  // Taken before the call, so the start stored by zel_shift_init can't be earlier than it; an
  // exact time could not be expected.
  const DateTimeRecord before = today();
  EXPECT_EQ(zel_shift_init(), 0);
  const auto table = rows();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0][0], "1");
  EXPECT_GE(table[0][1], text_of(before));
  EXPECT_EQ(table[0][2], "<null>") << "an open shift has no end";
  EXPECT_EQ(zel_shift_get_currentshift_number(), 1u);
  EXPECT_EQ(zel_shift_init(), 0) << "a current shift is kept";
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(zel_shift_is_enable(), 1);
  // Row 1 is still in the table; only the mode has changed, and the getter answers 0 because of
  // it.
  zel_config_set_number(kC, "shst", 0);
  EXPECT_EQ(zel_shift_get_currentshift_number(), 0u) << "transactions carry 0 with shifts off";
}

// With a limit of 16, shift 2 of today is closed and followed by 3, while shift 16 of today is
// refused with a message but result 0. Shift 16 of yesterday is closed and numbering restarts at
// 1, so the limit doesn't hold across days. A start of tomorrow gives 2 without printing, and a
// printer answer of 100 is passed on with the shift left open.
TEST_F(Shifts, NewShiftDecisions) {
  const struct {
    const char* name;
    uint32_t number;
    DateTimeRecord start;
    ResultCode printed;   // the table's answer
    ResultCode result;
    bool prints;
    std::vector<std::string> numbers;   // the table's shift numbers afterwards
    bool first_closed;
    std::vector<std::string> shown;
  } cases[] = {
      {"next of the day", 2, day_at(0, 0, 0), 0, 0, true, {"2", "3"}, true,
       {"shift jadid ba movafaghiat ijad shod #3"}},
      {"limit reached", 16, day_at(0, 0, 0), 0, 0, false, {"16"}, false,
       {"afzoodan shift mojaz nist #1"}},
      {"a new day", 16, day_at(-1, 23, 0), 0, 0, true, {"16", "1"}, true,
       {"aghaz rooz kari jadid #4", "shift jadid ba movafaghiat ijad shod #3"}},
      {"clock behind the start", 3, day_at(1, 0, 0), 0, 2, false, {"3"}, false,
       {"afzoodan shift mojaz nist #1"}},
      {"printing fails", 2, day_at(0, 0, 0), 100, 100, true, {"2"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves no rows, which the expected number lists depend on; zel_shift_reset would leave a row
    // numbered 0.
    ASSERT_EQ(zel_shift_reset_table(), 0);
    rec_ = ShiftRecorder{};
    // Must follow the fresh recorder, whose assignment sets the answer to 0.
    rec_.table_result = c.printed;
    zel_config_set_number(kC, "shiftmaxno", 16);
    current(c.number, c.start);
    EXPECT_EQ(zel_shift_add(), c.result);
    ASSERT_EQ(rec_.tables.size(), c.prints ? 1u : 0u);
    if (c.prints) {
      EXPECT_EQ(rec_.tables[0].given, 1);
      EXPECT_EQ(rec_.tables[0].with_time, 0);
      // The table is printed for the shift being closed, not for the one about to open.
      EXPECT_EQ(rec_.tables[0].number, c.number);
      EXPECT_EQ(text_of(rec_.tables[0].start), text_of(c.start));
    }
    const auto table = rows();
    std::vector<std::string> numbers;
    for (const auto& row : table) numbers.push_back(row[0]);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(table[0][2] != "<null>", c.first_closed);
    if (c.first_closed) {
      EXPECT_EQ(table.back()[2], "<null>");
    }
    EXPECT_EQ(rec_.shown, c.shown);
    // The number in memory must match the newest row in every case: after a refusal or a failed
    // print it is still the old one.
    EXPECT_EQ(pos_config.current_shift_number, std::stoul(c.numbers.back()));
  }
}

// Numbers repeat from day to day, so 1 and 2 each have a row of yesterday and a newer one of
// today. A report by number must pick the newer.
TEST_F(Shifts, ReportsByNumber) {
  const DateTimeRecord yesterday_start = day_at(-1, 8, 0);
  const DateTimeRecord yesterday_end = day_at(-1, 12, 0);
  ASSERT_EQ(zel_shift_insert(1, day_at(-1, 7, 0), day_at(-1, 8, 0)), 0);
  ASSERT_EQ(zel_shift_insert(2, yesterday_start, yesterday_end), 0);
  ASSERT_EQ(zel_shift_insert(1, day_at(0, 0, 0), day_at(0, 0, 30)), 0);
  const DateTimeRecord today_start = day_at(0, 0, 30);
  current(2, today_start);

  // The current shift's number: its newest row, to now.
  const DateTimeRecord before = today();
  EXPECT_EQ(zel_shift_print_report(2), 0);
  ASSERT_EQ(rec_.tables.size(), 1u);
  EXPECT_EQ(rec_.tables[0].with_time, 1);
  EXPECT_EQ(text_of(rec_.tables[0].start), text_of(today_start)) << "the newer shift 2";
  EXPECT_GE(text_of(rec_.tables[0].end), text_of(before));
  EXPECT_EQ(rec_.tables[0].number, 2u);

  // An earlier number: to its end.
  EXPECT_EQ(zel_shift_print_report(1), 0);
  // Today's shift 1, from 00:00 to 00:30, is chosen over yesterday's, from 07:00 to 08:00.
  EXPECT_EQ(text_of(rec_.tables[1].start), text_of(day_at(0, 0, 0)));
  EXPECT_EQ(text_of(rec_.tables[1].end), text_of(day_at(0, 0, 30)));

  // An unknown number gives 257 and a message, and the printer is not called, so the count stays
  // at 2 and the next call is found at index 2.
  EXPECT_EQ(zel_shift_print_report(9), 257);
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"etelaat mojood nist #1"});
  EXPECT_EQ(rec_.tables.size(), 2u);

  EXPECT_EQ(zel_shift_print_currentshiftreport(), 0);
  EXPECT_EQ(rec_.tables[2].with_time, 0);
  EXPECT_EQ(rec_.tables[2].number, 2u);
}

TEST_F(Shifts, InformationAndReset) {
  current(3, zel_test_datetime(2024, 3, 20, 8, 5, 0));
  EXPECT_EQ(zel_shift_show_info(), 0);
  ASSERT_EQ(rec_.shown.size(), 1u);
  // 2024-03-20 is 1403/01/01 in the Jalali calendar.
  EXPECT_EQ(rec_.shown[0], text("shomare shift") + ": 3\n" + text("saat shoro colon") + " 08:05\n" +
                              text("tarikh shoro colon") + " 1403/01/01 #3");

  // Drops the information text, so the message after the reset is the only one compared.
  rec_ = ShiftRecorder{};
  EXPECT_EQ(zel_shift_reset(), 0);
  const auto table = rows();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0][0], "0");
  EXPECT_EQ(zel_shift_show_info(), 0);
  EXPECT_EQ(rec_.shown, std::vector<std::string>{"etelaat mojood nist #1"});
  EXPECT_EQ(zel_shift_init(), 0) << "shift 0 counts as none";
  EXPECT_EQ(rows().back()[0], "1");
}

// A shift file of an older software: version 0, the table as kept.
void write_old_file(const std::string& path, const std::vector<std::string>& inserts) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "CREATE TABLE shift (ID INTEGER PRIMARY KEY AUTOINCREMENT, Shift_Number INTEGER, "
      "Start_DateTime NUMERIC, End_DateTime NUMERIC);";
  // The inserts come without a semicolon. All statements go through one sqlite3_exec, which stops
  // at the first error.
  for (const std::string& insert : inserts) sql += insert + ";";
  sql += "PRAGMA user_version = 0;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The last transaction is of 1 March 10:00. A shift started on 3 March, not quite two days later,
// switches the mode on; one started on 20 March, almost nineteen days later, leaves it off.
TEST_F(Shifts, ActivationAfterAnUpdate) {
  const struct {
    const char* start;   // of a shift numbered 2
    int32_t shst;
  } cases[] = {{"2024-03-03 09:00:00", 1}, {"2024-03-20 09:00:00", 0}};
  auto last = make_record(7);
  last->date_time = zel_test_datetime(2024, 3, 1, 10, 0, 0);
  ASSERT_EQ(zel_report_add_transaction(last.get(), 0, 0), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    // The connection SetUp or the previous case opened must be closed before its file is replaced,
    // or it would stay on the removed one.
    zel_shift_close_database();
    std::remove(data_path("shift.db").c_str());
    write_old_file(data_path("shift.db"),
                   {std::string("INSERT INTO shift(Shift_Number, Start_DateTime) VALUES(2, '") +
                    c.start + "')"});
    // SetUp left this at 1; starting from 0 makes a later 1 the work of the opening or the
    // upgrade.
    zel_config_set_number(kC, "shst", 0);
    ASSERT_EQ(zel_shift_open(), 0);
    EXPECT_EQ(zel_shift_upgrade_schema(), 0);
    int32_t shst = -1;
    zel_config_get_number(kC, "shst", &shst);
    EXPECT_EQ(shst, c.shst);
    // The version goes from 0 to 1 in both cases, whether or not shift mode was switched on.
    RawJournal db(data_path("shift.db"));
    EXPECT_EQ(db.value("PRAGMA user_version"), "1");
  }
}

// A start at 23:59 yesterday counts as a new day however few minutes have passed, while a start
// dated tomorrow does not.
TEST_F(Shifts, NewDayComparesTheDateOnly) {
  current(1, day_at(0, 0, 0));
  EXPECT_EQ(zel_shift_is_newday(), 0);
  current(2, day_at(-1, 23, 59));
  EXPECT_EQ(zel_shift_is_newday(), 1);
  current(3, day_at(1, 0, 0));
  EXPECT_EQ(zel_shift_is_newday(), 0);
}

}  // namespace
