// The one thin layer over SQLite under every database of the terminal: open
// and migrate, run SQL, prepared statements with the system's value
// encodings, transactions, the script loader and the SQL functions of our own.
// Connections and statements belong to the module that opened or prepared them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/system.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

using DbConnection = sqlite3*;
using DbStatement = sqlite3_stmt*;

// A date without time, stored as "%04d-%02d-%02d".
struct DateRecord {
  uint16_t year;
  uint8_t month;
  uint8_t day;
};

// Migration scripts are read whole into a buffer of this size and must be
// shorter than it.
inline constexpr size_t ZEL_DB_SCRIPT_BUFFER = 10240;

ResultCode zel_database_initialize();
void zel_database_finalize();
// Opens or creates a database in serialized mode. A file that did not exist
// is created readable by its owner only (mode 0600) and stamped with
// `version`, so no migration runs on it. Null on failure.
DbConnection zel_database_open(const char* short_name, const char* full_path, int32_t version);
void zel_database_close(DbConnection db);
ResultCode zel_database_execute(DbConnection db, const char* sql);
enum class DbJournal { WriteAhead, Rollback };
// Makes every commit durable before it answers: synchronous FULL, read back,
// in the journal asked for (a write-ahead log is one flush a commit; where the
// mode cannot change, the rollback journal stays, as durable). Nothing else
// need flush after a commit. 0, or the failure when FULL did not take.
[[nodiscard]] ResultCode zel_database_make_durable(DbConnection db, DbJournal journal);
ResultCode zel_database_begin(DbConnection db);
ResultCode zel_database_commit(DbConnection db);
ResultCode zel_database_rollback(DbConnection db);

ResultCode zel_database_query_prepare(DbConnection db, const char* sql, DbStatement* statement);
ResultCode zel_database_query_close(DbStatement statement);
ResultCode zel_database_query_reset(DbStatement statement);
// 3 when a row is ready, 0 when the statement is done, else SQLite's code.
ResultCode zel_database_query_run(DbStatement statement);

// Parameters count from 1. An empty or null text binds NULL.
ResultCode zel_database_query_bind_null(DbStatement statement, int parameter);
ResultCode zel_database_query_bind_text(DbStatement statement, int parameter, const char* text);
ResultCode zel_database_query_bind_binary(DbStatement statement, int parameter, const void* data,
                                          uint32_t length);
ResultCode zel_database_query_bind_number(DbStatement statement, int parameter, int32_t value);
ResultCode zel_database_query_bind_datetime(DbStatement statement, int parameter,
                                            DateTimeRecord value);
ResultCode zel_database_query_bind_date(DbStatement statement, int parameter, DateRecord value);
ResultCode zel_database_query_bind_value(DbStatement statement, int parameter,
                                         const sqlite3_value* value);

// Columns count from 0. Readers never write past `size`: a longer value is
// cut (texts keep their NUL).
// NULL reads as the empty text with 0; a column without text form gives 2.
ResultCode zel_database_query_get_text(DbStatement statement, int column, char* text, size_t size);
// NULL gives length 0 and a zero first byte; 0.
ResultCode zel_database_query_get_binary(DbStatement statement, int column, void* data,
                                         size_t size, uint32_t* length);
ResultCode zel_database_query_get_number(DbStatement statement, int column, int32_t* value);
ResultCode zel_database_query_get_datetime(DbStatement statement, int column,
                                           DateTimeRecord* value);   // NULL gives 2
ResultCode zel_database_query_get_date(DbStatement statement, int column,
                                       DateRecord* value);           // NULL gives 2
// The column's value, valid until the statement moves on; 2 when none.
ResultCode zel_database_query_get_value(DbStatement statement, int column, sqlite3_value** value);

// The same readers over a value kept apart from any statement (one made by
// sqlite3_value_dup), converting exactly as the column readers do.
ResultCode zel_database_value_get_text(sqlite3_value* value, char* text, size_t size);
ResultCode zel_database_value_get_binary(sqlite3_value* value, void* data, size_t size,
                                         uint32_t* length);
ResultCode zel_database_value_get_number(sqlite3_value* value, int32_t* number);
ResultCode zel_database_value_get_datetime(sqlite3_value* value, DateTimeRecord* datetime);

// An authorizer as SQLite calls it.
using DbAuthorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);

// What a script of one kind may do while its own statements run: script
// files reach the data directory from peers, so no script attaches or
// detaches a database, compacts one (VACUUM, VACUUM INTO: both attach) or
// runs a PRAGMA, and the connection attaches nothing meanwhile
// (SQLITE_LIMIT_ATTACHED 0). It reads and changes rows of `tables` (a null-
// ended list; null: any table) of the main database; it creates, alters and
// drops tables and indexes only with `schema`, triggers only with
// `triggers`, views only with `views`. A statement beyond that is logged
// ("<kind> refused: ...") and fails, and the script's work is rolled back.
// Its own BEGIN and COMMIT do nothing (the loader's transaction holds the
// whole file), and its ROLLBACK or savepoints are refused. `resume` is the
// connection's own authorizer, given back once the script is over.
struct DbScriptRules {
  const char* kind;
  const char* const* tables;
  bool schema;
  bool triggers;
  bool views;
  DbAuthorizer resume;
};

// The rules of migration scripts: schema changes and rows of any table.
extern const DbScriptRules kDbMigrationRules;

// Upgrades by the scripts "<short name>_<version>.sql" of the data directory,
// one transaction each, until the target or the first missing script. A
// failing script is rolled back and ends the upgrade at the version before
// it; its code is answered. Each runs under kDbMigrationRules, giving the
// connection `resume` back.
ResultCode zel_database_version_migrate(DbConnection db, const char* short_name, int32_t target,
                                        DbAuthorizer resume = nullptr);
// Runs an SQL script file of the data directory line by line in one
// transaction, under the rules of its kind: the first line is the head that
// value lines "(...)," complete.
// A missing file answers 0. A failure, also of the commit, rolls back and
// keeps the file. Inside a transaction of the caller the file's work is a
// savepoint of that transaction: the caller's work is neither committed nor
// rolled back, and the file stays (nothing is durable before the caller's
// commit).
ResultCode zel_database_load_update(DbConnection db, const char* file_name, uint8_t delete_after,
                                    uint8_t skip_first_line, const DbScriptRules& rules);

// Convert one column of older data in place.
ResultCode zel_database_update_bcd2int(DbConnection db, const char* table, const char* column);
ResultCode zel_database_update_byte_2_num(DbConnection db, const char* table, const char* column);
ResultCode zel_database_update_shift_left(DbConnection db, const char* table, const char* column);
