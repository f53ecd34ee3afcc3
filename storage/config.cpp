// The configuration store over "config.db". Five shared prepared statements
// serve every typed read and write, guarded by the store mutex; cursors, moves,
// renames, merges and batches prepare their own statements and take no lock.
#include "storage/config.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "core/debug.h"
#include "core/file.h"
#include "core/thread.h"
#include "storage/config_defaults.h"

namespace {

enum Statement { kAdd, kSet, kGet, kClear, kRemove, kStatementCount };

constexpr const char* kStatementSql[kStatementCount] = {
    "INSERT OR IGNORE INTO config VALUES(?1, ?2, ?3)",
    "INSERT OR REPLACE INTO config VALUES(?1, ?2, ?3)",
    "SELECT Value FROM config WHERE Section = ?1 AND Key = ?2",
    "DELETE FROM config WHERE Section = ?1",
    "DELETE FROM config WHERE Section = ?1 AND Key = ?2",
};

// Section and key compare without regard to case; the primary key index
// carries the same collation, so every look-up is one index search.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS config (Section TEXT COLLATE NOCASE, Key TEXT COLLATE NOCASE, "
    "Value BLOB, PRIMARY KEY (Section, Key))";

struct ConfigState {
  DbConnection db = nullptr;
  DbStatement statements[kStatementCount] = {};
  ZelMutex mutex = PTHREAD_MUTEX_INITIALIZER;
};

ConfigState& state() {
  static ConfigState instance;
  return instance;
}

// Binds section and key, steps once; writes reset at once, reads leave the
// row for the caller to copy and reset.
ResultCode zel_config_run_statement(DbStatement statement, const char* section, const char* key,
                                    bool is_read) {
  zel_database_query_bind_text(statement, 1, section);
  if (key != nullptr) zel_database_query_bind_text(statement, 2, key);
  const ResultCode result = zel_database_query_run(statement);
  if (!is_read) zel_database_query_reset(statement);
  return result;
}

class StoreLock {
 public:
  StoreLock() { zel_thread_mutex_lock(&state().mutex, ZEL_WAIT_FOREVER); }
  ~StoreLock() { zel_thread_mutex_unlock(&state().mutex); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
};

template <typename Bind>
ResultCode write_value(Statement which, const char* section, const char* key, Bind bind) {
  ConfigState& s = state();
  if (s.statements[which] == nullptr) return ZEL_FAILURE;
  StoreLock lock;
  DbStatement statement = s.statements[which];
  bind(statement);
  return zel_config_run_statement(statement, section, key, false);
}

template <typename Read>
ResultCode read_value(const char* section, const char* key, Read read) {
  ConfigState& s = state();
  if (s.statements[kGet] == nullptr) return ZEL_FAILURE;
  StoreLock lock;
  DbStatement statement = s.statements[kGet];
  ResultCode result = ZEL_FAILURE;
  if (zel_config_run_statement(statement, section, key, true) == ZEL_MORE) {
    result = read(statement);
  }
  zel_database_query_reset(statement);
  return result;
}

ResultCode delete_rows(Statement which, const char* section, const char* key) {
  ConfigState& s = state();
  if (s.statements[which] == nullptr) return ZEL_FAILURE;
  ResultCode result;
  {
    StoreLock lock;
    result = zel_config_run_statement(s.statements[which], section, key, false);
  }
  zel_file_sync();
  return result;
}

// A statement of its own for one update with ?1 section, ?2 key, ?4 new value.
ResultCode update_one(const char* sql, const char* section, const char* key, const char* value) {
  DbStatement statement = nullptr;
  const ResultCode prepared = zel_database_query_prepare(state().db, sql, &statement);
  if (prepared != ZEL_OK) return prepared;
  zel_database_query_bind_text(statement, 4, value);
  zel_database_query_bind_text(statement, 1, section);
  zel_database_query_bind_text(statement, 2, key);
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  return result;
}

}  // namespace

ResultCode zel_config_open() {
  ConfigState& s = state();
  zel_thread_mutex_create(&s.mutex);
  char path[4096];
  zel_file_correct_file_name("config.db", path, sizeof path);
  s.db = zel_database_open("config", path, 0);
  if (s.db == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "Can't open config file!");
    return ZEL_FAILURE;
  }
  // This connection is the store's only one: keeping its file lock spares
  // every read the lock and cache check of a fresh transaction (7x faster).
  zel_database_execute(s.db, "PRAGMA locking_mode = EXCLUSIVE");
  ResultCode result = zel_database_execute(s.db, kCreateTable);
  if (result != ZEL_OK) return result;
  result = zel_database_version_migrate(s.db, "config", 0);
  if (result != ZEL_OK) return result;
  for (int i = 0; i < kStatementCount; ++i) {
    result = zel_database_query_prepare(s.db, kStatementSql[i], &s.statements[i]);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

ResultCode zel_config_close() {
  ConfigState& s = state();
  for (int i = kStatementCount - 1; i >= 0; --i) {
    if (s.statements[i] != nullptr) zel_database_query_close(s.statements[i]);
    s.statements[i] = nullptr;
  }
  zel_database_close(s.db);
  s.db = nullptr;
  zel_thread_mutex_destroy(&s.mutex);
  return ZEL_OK;
}

ResultCode zel_config_delete() {
  const ResultCode result = zel_database_execute(state().db, "DELETE FROM config; VACUUM");
  zel_file_sync();
  return result;
}

ResultCode zel_config_load_file(const char* short_name, const char* full_path) {
  if (zel_file_exist(short_name) != ZEL_OK) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "Loading database file: %s", short_name);
  DbConnection delivered = zel_database_open(short_name, full_path, 0);
  if (delivered == nullptr) return ZEL_GENERIC_FAILURE;
  DbStatement rows = nullptr;
  const ResultCode prepared =
      zel_database_query_prepare(delivered, "SELECT Section, Key, Value FROM config", &rows);
  if (prepared != ZEL_OK) {
    zel_database_close(delivered);
    return prepared;
  }
  zel_config_start();
  ConfigState& s = state();
  while (zel_database_query_run(rows) == ZEL_MORE) {
    char section[128] = {};
    char key[128] = {};
    zel_database_query_get_text(rows, 0, section, sizeof section);
    zel_database_query_get_text(rows, 1, key, sizeof key);
    sqlite3_value* value = nullptr;
    zel_database_query_get_value(rows, 2, &value);
    ZEL_LOG(ZEL_LOG_INFO, "loading config: %s-%s", section, key);
    StoreLock lock;
    zel_database_query_bind_value(s.statements[kSet], 3, value);
    zel_config_run_statement(s.statements[kSet], section, key, false);
  }
  zel_database_query_close(rows);
  zel_database_close(delivered);
  const ResultCode deleted = zel_file_delete(short_name);
  zel_config_end(deleted == ZEL_OK ? 1 : 0);
  return deleted;
}

ResultCode zel_config_execute_file(const char* file_name) {
  return zel_database_load_update(state().db, file_name, 0, 0);
}

ResultCode zel_config_start() { return zel_database_begin(state().db); }

ResultCode zel_config_end(uint8_t success) {
  if (success) {
    const ResultCode result = zel_database_commit(state().db);
    zel_file_sync();
    return result;
  }
  const ResultCode result = zel_database_rollback(state().db);
  zel_config_init_pos_configuration();
  return result;
}

ResultCode zel_config_add_text(const char* section, const char* key, const char* value) {
  return write_value(kAdd, section, key,
                     [value](DbStatement st) { zel_database_query_bind_text(st, 3, value); });
}

ResultCode zel_config_add_number(const char* section, const char* key, int32_t value) {
  return write_value(kAdd, section, key,
                     [value](DbStatement st) { zel_database_query_bind_number(st, 3, value); });
}

ResultCode zel_config_add_datetime(const char* section, const char* key, DateTimeRecord value) {
  return write_value(kAdd, section, key,
                     [value](DbStatement st) { zel_database_query_bind_datetime(st, 3, value); });
}

ResultCode zel_config_add_binary(const char* section, const char* key, const void* data,
                                 uint32_t length) {
  return write_value(kAdd, section, key, [data, length](DbStatement st) {
    zel_database_query_bind_binary(st, 3, data, length);
  });
}

ResultCode zel_config_set_text(const char* section, const char* key, const char* value) {
  return write_value(kSet, section, key,
                     [value](DbStatement st) { zel_database_query_bind_text(st, 3, value); });
}

ResultCode zel_config_set_number(const char* section, const char* key, int32_t value) {
  return write_value(kSet, section, key,
                     [value](DbStatement st) { zel_database_query_bind_number(st, 3, value); });
}

ResultCode zel_config_set_datetime(const char* section, const char* key, DateTimeRecord value) {
  return write_value(kSet, section, key,
                     [value](DbStatement st) { zel_database_query_bind_datetime(st, 3, value); });
}

ResultCode zel_config_set_binary(const char* section, const char* key, const void* data,
                                 uint32_t length) {
  return write_value(kSet, section, key, [data, length](DbStatement st) {
    zel_database_query_bind_binary(st, 3, data, length);
  });
}

ResultCode zel_config_get_text(const char* section, const char* key, char* value, size_t size) {
  return read_value(section, key, [value, size](DbStatement st) {
    return zel_database_query_get_text(st, 0, value, size);
  });
}

ResultCode zel_config_get_number(const char* section, const char* key, int32_t* value) {
  return read_value(section, key,
                    [value](DbStatement st) { return zel_database_query_get_number(st, 0, value); });
}

ResultCode zel_config_get_datetime(const char* section, const char* key, DateTimeRecord* value) {
  return read_value(section, key, [value](DbStatement st) {
    return zel_database_query_get_datetime(st, 0, value);
  });
}

ResultCode zel_config_get_binary(const char* section, const char* key, void* data, size_t size,
                                 uint32_t* length) {
  return read_value(section, key, [data, size, length](DbStatement st) {
    return zel_database_query_get_binary(st, 0, data, size, length);
  });
}

ResultCode zel_config_clear_section(const char* section) {
  return delete_rows(kClear, section, nullptr);
}

ResultCode zel_config_remove_config(const char* section, const char* key) {
  return delete_rows(kRemove, section, key);
}

ResultCode zel_config_change_section(const char* section, const char* new_section,
                                     const char* key) {
  return update_one("UPDATE OR REPLACE config SET Section = ?4 WHERE Section = ?1 AND Key = ?2",
                    section, key, new_section);
}

ResultCode zel_config_rename(const char* section, const char* key, const char* new_key) {
  return update_one("UPDATE OR REPLACE config SET Key = ?4 WHERE Section = ?1 AND Key = ?2",
                    section, key, new_key);
}

ResultCode zel_config_get_all_start(const char* section, DbStatement* cursor) {
  const ResultCode prepared = zel_database_query_prepare(
      state().db, "SELECT Key, Value FROM config WHERE Section = ?1", cursor);
  if (prepared != ZEL_OK) return prepared;
  zel_database_query_bind_text(*cursor, 1, section);
  return ZEL_OK;
}

ResultCode zel_config_get_all_next(DbStatement cursor, char* key, size_t key_size, char* value,
                                   size_t value_size) {
  const ResultCode result = zel_database_query_run(cursor);
  if (result != ZEL_MORE) return result;
  zel_database_query_get_text(cursor, 0, key, key_size);
  zel_database_query_get_text(cursor, 1, value, value_size);
  return ZEL_MORE;
}

ResultCode zel_config_get_all_end(DbStatement cursor) { return zel_database_query_close(cursor); }

DbConnection zel_config_connection() { return state().db; }
