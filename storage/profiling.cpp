// Usage profiling in "profiling.db".
#include "storage/profiling.h"

#include <mutex>

#include "core/debug.h"
#include "core/file.h"
#include "core/system.h"
#include "storage/config.h"
#include "storage/database.h"

// Counts menu choices and stores measured step times in a database that stays open between calls.
// zel_profiling_open creates the tables and prepares one statement per Statement value; the
// counter and run-time calls then take the mutex of the shared Profiling object and go through
// run_statement, which binds, steps and resets. Before opening and after closing the statements
// are null and those calls answer ZEL_FAILURE. zel_computation_transactions_run_time stands in
// front of the run-time insert and lets it through only while "pfe" is on.
int32_t g_profile_depth = 0;

namespace {

constexpr int32_t kVersion = 0;
// The key of the second table spans all its columns, so a step may have many rows; only an exact
// repeat of date, name and time clashes, and the plain INSERT then fails.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS menus_counter (menu TEXT PRIMARY KEY , menu_counter INTEGER );"
    "CREATE TABLE IF NOT EXISTS transactions_run_time (date TEXT , transaction_name TEXT , "
    "run_time INTEGER , PRIMARY KEY (date, transaction_name, run_time));";

// The values index kSql and Profiling::statements, so their order must match the SQL texts;
// kStatements, the last, is their number.
enum Statement { kGet, kSet, kAdd, kReset, kRunTime, kStatements };
constexpr const char* kSql[kStatements] = {
    "SELECT menu_counter FROM menus_counter WHERE menu = ?1",
    "INSERT OR REPLACE INTO menus_counter VALUES(?1, ?2)",
    "INSERT OR IGNORE INTO menus_counter VALUES(?1, ?2)",
    "UPDATE menus_counter SET menu_counter = 0",
    "INSERT INTO transactions_run_time VALUES(?1, ?2, ?3)",
};

// The mutex guards the connection and the statements together, as a statement can be used only
// while its connection is open.
struct Profiling {
  std::mutex mutex;
  DbConnection db = nullptr;
  DbStatement statements[kStatements] = {};
};
// Built on the first call, which C++ makes safe between threads.
Profiling& state() {
  static Profiling profiling;
  return profiling;
}

// Chooses the parameter layout: menu statements take the text as ?1, the run-time insert takes the
// date as ?1 and the step name as ?2.
enum class Binding { kMenu, kRunTime };

// Binds (menu text, number) or (date-time, step name; the run time bound
// before), steps once and resets. The step's result; the number read back
// for a row when wanted.
ResultCode run_statement(Statement which, Binding binding, const char* text, int32_t number,
                         DateTimeRecord when, int32_t* read) {
  DbStatement statement = state().statements[which];
  // Null when the file is not open or when preparing stopped before this statement.
  if (statement == nullptr) return ZEL_FAILURE;
  if (binding == Binding::kMenu) {
    if (text != nullptr) zel_database_query_bind_text(statement, 1, text);
    // Only these two have a ?2; kGet takes just the menu, and kReset has no parameter at all.
    if (which == kSet || which == kAdd) zel_database_query_bind_number(statement, 2, number);
  } else {
    zel_database_query_bind_datetime(statement, 1, when);
    zel_database_query_bind_text(statement, 2, text);
  }
  ResultCode result = zel_database_query_run(statement);
  if (read != nullptr) {
    // ZEL_MORE means a row is there to read. A reader that gets ZEL_OK found no row, which becomes
    // ZEL_FAILURE so that a missing menu differs from a count of 0.
    if (result == ZEL_MORE) {
      result = zel_database_query_get_number(statement, 0, read);
    } else if (result == ZEL_OK) {
      result = ZEL_FAILURE;
    }
  } else if (result == ZEL_MORE) {
    result = ZEL_OK;
  }
  // Runs after a failed step as well, so the shared statement is left reset for the next call; the
  // column has been read by now.
  zel_database_query_reset(statement);
  return result;
}

ResultCode locked_menu_statement(Statement which, const char* menu, int32_t number,
                                 int32_t* read) {
  // Held across binding, step and reset, otherwise another thread could rebind the same statement
  // in between.
  std::lock_guard<std::mutex> lock(state().mutex);
  return run_statement(which, Binding::kMenu, menu, number, {}, read);
}

}  // namespace

ResultCode zel_profiling_open() {
  // Must come before the lock: closing takes the same mutex, which is not recursive. It also
  // releases what an earlier open left.
  zel_profiling_close();
  Profiling& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  char path[4096];
  zel_file_correct_file_name("profiling.db", path, sizeof path);
  s.db = zel_database_open("profilings", path, kVersion);
  if (s.db == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "Can't open profiling file!");
    return ZEL_FAILURE;
  }
  // Its commits are durable by themselves: a reset needs no flush after it.
  ResultCode result = zel_database_make_durable(s.db, DbJournal::Rollback);
  if (result == ZEL_OK) result = zel_database_execute(s.db, kCreate);
  if (result == ZEL_OK) result = zel_database_version_migrate(s.db, "profilings", kVersion);
  // Comes after the tables are created, because preparing needs them to exist. A failure leaves
  // the remaining statements null and the connection open until zel_profiling_close.
  for (int i = 0; i < kStatements && result == ZEL_OK; ++i) {
    result = zel_database_query_prepare(s.db, kSql[i], &s.statements[i]);
  }
  return result;
}

void zel_profiling_close() {
  Profiling& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Statements are closed before their connection. Setting them to null makes later calls fail
  // cleanly and a second close do nothing.
  for (DbStatement& statement : s.statements) {
    if (statement != nullptr) zel_database_query_close(statement);
    statement = nullptr;
  }
  if (s.db != nullptr) zel_database_close(s.db);
  s.db = nullptr;
}

ResultCode zel_profiling_delete() {
  Profiling& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.db == nullptr) return ZEL_FAILURE;
  // VACUUM cannot run inside a transaction, so it follows COMMIT. If it alone fails, the rows are
  // already gone although the result is a failure.
  const ResultCode result = zel_database_execute(
      s.db, "BEGIN; DELETE FROM menus_counter; DELETE FROM transactions_run_time; COMMIT; VACUUM");
  // A failure between BEGIN and COMMIT would otherwise leave the transaction open on the shared
  // connection.
  if (result != ZEL_OK) zel_database_rollback(s.db);
  return result;
}

ResultCode zel_profiling_add_menu_counter(const char* menu, int32_t count) {
  return locked_menu_statement(kAdd, menu, count, nullptr);
}

ResultCode zel_profiling_set_menu_counter(const char* menu, int32_t count) {
  return locked_menu_statement(kSet, menu, count, nullptr);
}

ResultCode zel_profiling_get_menu_counter(const char* menu, int32_t* count) {
  if (count == nullptr) return ZEL_FAILURE;
  int32_t read = 0;
  const ResultCode result = locked_menu_statement(kGet, menu, 0, &read);
  if (result == ZEL_OK) *count = read;
  return result;
}

ResultCode zel_profiling_reset_menus_counter() {
  // Under the lock too: the statement is shared with the other threads.
  return locked_menu_statement(kReset, nullptr, 0, nullptr);
}

ResultCode zel_profiling_set_transaction_run_time(DateTimeRecord when, const char* step,
                                                  int32_t run_time) {
  Profiling& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.statements[kRunTime] == nullptr) return ZEL_FAILURE;
  // run_statement binds only the date and the name here, so the time is bound first, under the
  // same lock. The lock is taken directly for that reason.
  zel_database_query_bind_number(s.statements[kRunTime], 3, run_time);
  return run_statement(kRunTime, Binding::kRunTime, step, 0, when, nullptr);
}

ResultCode zel_profiling_menus_counter(const char* name) {
  if (name == nullptr) return ZEL_FAILURE;
  // Makes sure there is a row to read. A new menu is inserted with 0, read as 0 and written as 1;
  // next time the insert is ignored, 1 is read and 2 written.
  zel_profiling_add_menu_counter(name, 0);
  int32_t count = 0;
  if (zel_profiling_get_menu_counter(name, &count) != ZEL_OK) count = 0;
  return zel_profiling_set_menu_counter(name, count + 1);
}

ResultCode zel_computation_transactions_run_time(const char* step, uint32_t start_tick,
                                                 uint32_t end_tick) {
  int32_t enabled = 0;
  if (zel_config_get_number("configuration", "pfe", &enabled) != ZEL_OK || enabled == 0) {
    return ZEL_OK;
  }
  // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFFE to 3 is 5 ticks.
  const auto run_time = static_cast<int32_t>(end_tick - start_tick);
  ZEL_LOG(ZEL_LOG_INFO, "[%d] %s %d\n", g_profile_depth, step, run_time);
  DateTimeRecord now{};
  // Taken after the step has ended, so the row carries its end time, not its start.
  zel_sys_get_datetime(&now);
  return zel_profiling_set_transaction_run_time(now, step, run_time);
}
