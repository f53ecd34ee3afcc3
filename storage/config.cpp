// The configuration store over "config.db". Five shared prepared statements
// serve every typed read and write; one store lock guards them, the read
// cache and the batches: a batch holds it from start to end, so the writes of
// other threads wait and never join another thread's transaction.
#include "storage/config.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/debug.h"
#include "core/file.h"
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

constexpr const char* kNestedBatch = "SAVEPOINT zel_batch";
constexpr const char* kNestedCommit = "RELEASE zel_batch";
constexpr const char* kNestedRollback = "ROLLBACK TO zel_batch; RELEASE zel_batch";

// Longest section plus key that the read cache keeps; longer names are read
// from the database every time.
constexpr size_t kCacheNameSize = 128;
// Reads of arbitrary keys (card prefixes) must not grow the cache for ever.
constexpr size_t kCacheEntries = 1024;

struct ValueFree {
  void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
// A stored value as read, or null for a key that is absent.
using CachedValue = std::unique_ptr<sqlite3_value, ValueFree>;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct ConfigState {
  DbConnection db = nullptr;
  DbStatement statements[kStatementCount] = {};
  // Guards the statements, the cache and the batch; recursive because the
  // thread that holds a batch goes on reading and writing through it.
  std::recursive_mutex mutex;
  int batch_depth = 0;
  // Idle passes read the same few settings every 10 ms. Values are kept
  // only while no transaction is open and dropped at any change of the
  // connection's rows: SQLite's change and rollback hooks count them, so SQL
  // run by other modules on this connection is seen as well.
  std::atomic<uint64_t> changes{0};
  uint64_t cache_changes = 0;
  std::unordered_map<std::string, CachedValue, NameHash, std::equal_to<>> cache;
};

ConfigState& state() {
  static ConfigState instance;
  return instance;
}

// A failed batch rewrites the defaults in a batch of its own; a failure of
// that one must not start the rewrite again.
thread_local bool restoring_defaults = false;

void count_change() { state().changes.fetch_add(1, std::memory_order_acq_rel); }

void on_row_change(void*, int, const char*, const char*, sqlite3_int64) { count_change(); }
void on_rollback(void*) { count_change(); }

// Emptying a table whole skips the change hook; deleting row by row keeps
// every change counted.
int authorize(void*, int action, const char* table, const char*, const char*, const char*) {
  if (action == SQLITE_DELETE && table != nullptr && sqlite3_stricmp(table, "config") == 0) {
    return SQLITE_IGNORE;
  }
  return SQLITE_OK;
}

// Configuration scripts (default.sql, a delivered section script) change
// rows of table config and nothing else.
constexpr const char* kScriptTables[] = {"config", nullptr};
const DbScriptRules kConfigScript{"configuration script", kScriptTables, false, false, false,
                                  authorize};
const DbScriptRules kSectionScript{"configuration script", kScriptTables, false, false, false,
                                   nullptr};

constexpr const char* kSectionScratch = "section-tmp.db";

// The scratch database of a section script, removed with its handles.
struct SectionScratch {
  DbConnection db = nullptr;
  DbStatement statement = nullptr;
  ~SectionScratch() {
    if (statement != nullptr) zel_database_query_close(statement);
    if (db != nullptr) zel_database_close(db);
    zel_file_delete(kSectionScratch);
  }
};

// Copies the rows of `section` from one connection into table config of the
// other; the step's result (0 at the end).
ResultCode copy_section_rows(DbConnection from, DbConnection to, const char* section,
                             bool section_only) {
  DbStatement select = nullptr;
  DbStatement insert = nullptr;
  ResultCode result = zel_database_query_prepare(
      from,
      section_only ? "SELECT Section, Key, Value FROM config WHERE Section = ?1"
                   : "SELECT Section, Key, Value FROM config",
      &select);
  if (result == ZEL_OK) {
    result = zel_database_query_prepare(
        to, "INSERT OR REPLACE INTO config (Section, Key, Value) VALUES (?1, ?2, ?3)", &insert);
  }
  if (result == ZEL_OK && section_only) result = zel_database_query_bind_text(select, 1, section);
  while (result == ZEL_OK && (result = zel_database_query_run(select)) == ZEL_MORE) {
    result = ZEL_OK;
    for (int column = 0; column < 3 && result == ZEL_OK; ++column) {
      sqlite3_value* value = nullptr;
      result = zel_database_query_get_value(select, column, &value);
      if (result == ZEL_OK) result = zel_database_query_bind_value(insert, column + 1, value);
    }
    if (result == ZEL_OK) result = zel_database_query_run(insert);
    if (result == ZEL_OK) result = zel_database_query_reset(insert);
  }
  if (select != nullptr) zel_database_query_close(select);
  if (insert != nullptr) zel_database_query_close(insert);
  return result;
}

// The cache's name of a setting: section and key in lower case (the NOCASE
// collation folds ASCII letters only), apart by a NUL; false when too long.
bool cache_name(const char* section, const char* key, char (&name)[kCacheNameSize],
                size_t* length) {
  if (section == nullptr || key == nullptr) return false;
  size_t n = 0;
  for (const char* part : {section, key}) {
    for (const char* c = part; *c != '\0'; ++c) {
      if (n + 1 >= sizeof name) return false;
      const char letter = *c;
      name[n++] = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    name[n++] = '\0';
  }
  *length = n;
  return true;
}

// Drops every kept value when anything changed since they were read.
void sync_cache(ConfigState& s) {
  const uint64_t changes = s.changes.load(std::memory_order_acquire);
  if (changes == s.cache_changes) return;
  s.cache.clear();
  s.cache_changes = changes;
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

using StoreLock = std::lock_guard<std::recursive_mutex>;

template <typename Bind>
ResultCode write_value(Statement which, const char* section, const char* key, Bind bind) {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  if (s.statements[which] == nullptr) return ZEL_FAILURE;
  DbStatement statement = s.statements[which];
  bind(statement);
  const ResultCode result = zel_config_run_statement(statement, section, key, false);
  count_change();
  return result;
}

// A typed read converts the stored value for the caller, from a kept value
// or from the row of the get statement; an absent key gives 2.
template <typename FromValue, typename FromColumn>
ResultCode read_value(const char* section, const char* key, FromValue from_value,
                      FromColumn from_column) {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  if (s.statements[kGet] == nullptr) return ZEL_FAILURE;
  char name[kCacheNameSize];
  size_t length = 0;
  const bool cached =
      sqlite3_get_autocommit(s.db) != 0 && cache_name(section, key, name, &length);
  if (cached) {
    sync_cache(s);
    const auto found = s.cache.find(std::string_view(name, length));
    if (found != s.cache.end()) {
      return found->second != nullptr ? from_value(found->second.get()) : ZEL_FAILURE;
    }
  }
  DbStatement statement = s.statements[kGet];
  const ResultCode step = zel_config_run_statement(statement, section, key, true);
  ResultCode result = ZEL_FAILURE;
  CachedValue value;
  if (step == ZEL_MORE) {
    result = from_column(statement);
    if (cached) value.reset(sqlite3_value_dup(sqlite3_column_value(statement, 0)));
  }
  zel_database_query_reset(statement);
  // Kept only when nothing changed while it was read (SQL of another thread
  // on the connection takes no store lock).
  const bool known = step == ZEL_OK || (step == ZEL_MORE && value != nullptr);
  if (cached && known && s.changes.load(std::memory_order_acquire) == s.cache_changes) {
    if (s.cache.size() >= kCacheEntries) s.cache.clear();
    s.cache.emplace(std::string(name, length), std::move(value));
  }
  return result;
}

ResultCode delete_rows(Statement which, const char* section, const char* key) {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  if (s.statements[which] == nullptr) return ZEL_FAILURE;
  const ResultCode result = zel_config_run_statement(s.statements[which], section, key, false);
  count_change();
  return result;
}

// A statement of its own for one update with ?1 section, ?2 key, ?4 new value.
ResultCode update_one(const char* sql, const char* section, const char* key, const char* value) {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  DbStatement statement = nullptr;
  const ResultCode prepared = zel_database_query_prepare(s.db, sql, &statement);
  if (prepared != ZEL_OK) return prepared;
  zel_database_query_bind_text(statement, 4, value);
  zel_database_query_bind_text(statement, 1, section);
  zel_database_query_bind_text(statement, 2, key);
  const ResultCode result = zel_database_query_run(statement);
  zel_database_query_close(statement);
  count_change();
  return result;
}

// Ends the calling thread's batch: gives back the store lock that
// zel_config_start took.
void leave_batch(ConfigState& s) {
  if (s.batch_depth == 0) return;
  --s.batch_depth;
  s.mutex.unlock();
}

}  // namespace

ResultCode zel_config_open() {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  s.cache.clear();
  count_change();
  char path[4096];
  zel_file_correct_file_name("config.db", path, sizeof path);
  s.db = zel_database_open("config", path, 0);
  if (s.db == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "Can't open config file!");
    return ZEL_FAILURE;
  }
  sqlite3_update_hook(s.db, on_row_change, nullptr);
  sqlite3_rollback_hook(s.db, on_rollback, nullptr);
  sqlite3_set_authorizer(s.db, authorize, nullptr);
  // This connection is the store's only one: keeping its file lock spares
  // every read the lock and cache check of a fresh transaction (7x faster),
  // and no other connection can change the file under the read cache.
  zel_database_execute(s.db, "PRAGMA locking_mode = EXCLUSIVE");
  // A write-ahead log makes a commit one flush (of the log) instead of four
  // (the rollback journal twice, the file, its directory): the flash wears
  // less. FULL keeps every commit durable at once, a batch's and a delete's
  // too: no flush of the file system follows them. Under the exclusive lock
  // the log's index lives in memory, with no shared-memory file.
  ResultCode result = zel_database_make_durable(s.db, DbJournal::WriteAhead);
  if (result != ZEL_OK) return result;
  result = zel_database_execute(s.db, kCreateTable);
  if (result != ZEL_OK) return result;
  result = zel_database_version_migrate(s.db, "config", 0, authorize);
  if (result != ZEL_OK) return result;
  for (int i = 0; i < kStatementCount; ++i) {
    result = zel_database_query_prepare(s.db, kStatementSql[i], &s.statements[i]);
    if (result != ZEL_OK) return result;
  }
  return ZEL_OK;
}

ResultCode zel_config_close() {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  for (int i = kStatementCount - 1; i >= 0; --i) {
    if (s.statements[i] != nullptr) zel_database_query_close(s.statements[i]);
    s.statements[i] = nullptr;
  }
  zel_database_close(s.db);
  s.db = nullptr;
  s.cache.clear();
  count_change();
  // Closing the database rolled back a batch this thread left open; its hold
  // on the store lock goes with it, or every other thread would wait for
  // ever on the next store opened.
  if (s.batch_depth > 0) {
    ZEL_LOG(ZEL_LOG_CRITICAL, "Configuration closed inside a batch: batch rolled back");
    while (s.batch_depth > 0) leave_batch(s);
  }
  return ZEL_OK;
}

ResultCode zel_config_delete() {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  const ResultCode result = zel_database_execute(s.db, "DELETE FROM config; VACUUM");
  count_change();
  return result;
}

ResultCode zel_config_load_file(const char* short_name, const char* full_path) {
  if (zel_file_exist(short_name) != ZEL_OK) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "Loading database file: %s", short_name);
  DbConnection delivered = zel_database_open(short_name, full_path, 0);
  if (delivered == nullptr) return ZEL_GENERIC_FAILURE;
  DbStatement rows = nullptr;
  ResultCode result =
      zel_database_query_prepare(delivered, "SELECT Section, Key, Value FROM config", &rows);
  if (result == ZEL_OK) result = zel_config_start();
  if (result != ZEL_OK) {
    zel_database_query_close(rows);
    zel_database_close(delivered);
    return result;
  }
  ConfigState& s = state();
  ResultCode step;
  while ((step = zel_database_query_run(rows)) == ZEL_MORE) {
    char section[128] = {};
    char key[128] = {};
    zel_database_query_get_text(rows, 0, section, sizeof section);
    zel_database_query_get_text(rows, 1, key, sizeof key);
    sqlite3_value* value = nullptr;
    zel_database_query_get_value(rows, 2, &value);
    ZEL_LOG(ZEL_LOG_INFO, "loading config: %s-%s", section, key);
    StoreLock lock(s.mutex);
    zel_database_query_bind_value(s.statements[kSet], 3, value);
    result = zel_config_run_statement(s.statements[kSet], section, key, false);
    if (result != ZEL_OK) break;
  }
  if (result == ZEL_OK && step != ZEL_OK) result = step;
  zel_database_query_close(rows);
  zel_database_close(delivered);
  // The delivered file goes only once its rows are committed: killed before
  // that, the next start merges it again.
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Merge of %s failed (%d), file kept", short_name, result);
    zel_config_end(0);
    return result;
  }
  result = zel_config_end(1);
  if (result != ZEL_OK) return result;
  return zel_file_delete(short_name);
}

ResultCode zel_config_execute_file(const char* file_name) {
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  const ResultCode result = zel_database_load_update(s.db, file_name, 0, 0, kConfigScript);
  // A savepoint rolled back inside a batch restores rows without telling
  // the change hook.
  count_change();
  return result;
}

ResultCode zel_config_execute_section_file(const char* file_name, const char* section) {
  if (file_name == nullptr || section == nullptr || section[0] == '\0') return ZEL_FAILURE;
  if (zel_file_exist(file_name) != ZEL_OK) return ZEL_FILE_ABSENT;
  ConfigState& s = state();
  zel_file_delete(kSectionScratch);
  SectionScratch scratch;
  char path[4096];
  zel_file_correct_file_name(kSectionScratch, path, sizeof path);
  scratch.db = zel_database_open("section-tmp", path, 0);
  if (scratch.db == nullptr) return ZEL_FAILURE;
  ResultCode result = zel_database_execute(scratch.db, kCreateTable);
  if (result != ZEL_OK) return result;
  {
    StoreLock lock(s.mutex);
    result = copy_section_rows(s.db, scratch.db, section, true);
  }
  if (result != ZEL_OK) return result;

  result = zel_database_load_update(scratch.db, file_name, 0, 0, kSectionScript);
  if (result != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Script %s refused or failed: %d", file_name, result);
    return result;
  }
  result = zel_database_query_prepare(
      scratch.db,
      "SELECT count(*) FROM config WHERE Section IS NULL OR Key IS NULL OR Section <> ?1",
      &scratch.statement);
  if (result == ZEL_OK) result = zel_database_query_bind_text(scratch.statement, 1, section);
  if (result == ZEL_OK) result = zel_database_query_run(scratch.statement);
  int32_t foreign = 1;
  if (result == ZEL_MORE) result = zel_database_query_get_number(scratch.statement, 0, &foreign);
  zel_database_query_close(scratch.statement);
  scratch.statement = nullptr;
  if (result != ZEL_OK) return result;
  if (foreign != 0) {
    ZEL_LOG(ZEL_LOG_WARNING, "Script %s writes outside section %s: refused", file_name, section);
    return ZEL_FAILURE;
  }

  result = zel_config_start();
  if (result != ZEL_OK) return result;
  result = zel_config_clear_section(section);
  if (result == ZEL_OK) {
    StoreLock lock(s.mutex);
    result = copy_section_rows(scratch.db, s.db, section, false);
    count_change();
  }
  const ResultCode ended = zel_config_end(result == ZEL_OK ? 1 : 0);
  return result != ZEL_OK ? result : ended;
}

ResultCode zel_config_start() {
  ConfigState& s = state();
  s.mutex.lock();
  // A batch begun inside one of the same thread is a savepoint of it.
  const ResultCode result = s.batch_depth == 0 ? zel_database_begin(s.db)
                                               : zel_database_execute(s.db, kNestedBatch);
  if (result != ZEL_OK) {
    s.mutex.unlock();
    return result;
  }
  ++s.batch_depth;
  return ZEL_OK;
}

ResultCode zel_config_end(uint8_t success) {
  ConfigState& s = state();
  s.mutex.lock();
  if (s.batch_depth > 1) {
    const ResultCode result =
        zel_database_execute(s.db, success ? kNestedCommit : kNestedRollback);
    count_change();
    leave_batch(s);
    s.mutex.unlock();
    return result;
  }
  ResultCode result;
  if (success) {
    result = zel_database_commit(s.db);
    if (result == ZEL_OK) {
      leave_batch(s);
      s.mutex.unlock();
      return ZEL_OK;
    }
    // An uncommitted batch left open would swallow every later write.
    ZEL_LOG(ZEL_LOG_CRITICAL, "Configuration commit failed (%d), batch rolled back", result);
    if (sqlite3_get_autocommit(s.db) == 0) zel_database_rollback(s.db);
  } else {
    result = zel_database_rollback(s.db);
  }
  count_change();
  leave_batch(s);
  s.mutex.unlock();
  if (!restoring_defaults) {
    restoring_defaults = true;
    zel_config_init_pos_configuration();
    restoring_defaults = false;
  }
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
  return read_value(
      section, key,
      [value, size](sqlite3_value* stored) {
        return zel_database_value_get_text(stored, value, size);
      },
      [value, size](DbStatement row) { return zel_database_query_get_text(row, 0, value, size); });
}

ResultCode zel_config_get_number(const char* section, const char* key, int32_t* value) {
  return read_value(
      section, key,
      [value](sqlite3_value* stored) { return zel_database_value_get_number(stored, value); },
      [value](DbStatement row) { return zel_database_query_get_number(row, 0, value); });
}

ResultCode zel_config_get_datetime(const char* section, const char* key, DateTimeRecord* value) {
  return read_value(
      section, key,
      [value](sqlite3_value* stored) { return zel_database_value_get_datetime(stored, value); },
      [value](DbStatement row) { return zel_database_query_get_datetime(row, 0, value); });
}

ResultCode zel_config_get_binary(const char* section, const char* key, void* data, size_t size,
                                 uint32_t* length) {
  return read_value(
      section, key,
      [data, size, length](sqlite3_value* stored) {
        return zel_database_value_get_binary(stored, data, size, length);
      },
      [data, size, length](DbStatement row) {
        return zel_database_query_get_binary(row, 0, data, size, length);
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
  ConfigState& s = state();
  StoreLock lock(s.mutex);
  const ResultCode prepared =
      zel_database_query_prepare(s.db, "SELECT Key, Value FROM config WHERE Section = ?1", cursor);
  if (prepared != ZEL_OK) return prepared;
  zel_database_query_bind_text(*cursor, 1, section);
  return ZEL_OK;
}

ResultCode zel_config_get_all_next(DbStatement cursor, char* key, size_t key_size, char* value,
                                   size_t value_size) {
  StoreLock lock(state().mutex);
  const ResultCode result = zel_database_query_run(cursor);
  if (result != ZEL_MORE) return result;
  zel_database_query_get_text(cursor, 0, key, key_size);
  zel_database_query_get_text(cursor, 1, value, value_size);
  return ZEL_MORE;
}

ResultCode zel_config_get_all_end(DbStatement cursor) {
  StoreLock lock(state().mutex);
  return zel_database_query_close(cursor);
}

uint64_t zel_config_generation() { return state().changes.load(std::memory_order_acquire); }

DbConnection zel_config_connection() { return state().db; }

uint8_t zel_config_is_secret_name(const char* name) {
  if (name == nullptr) return 0;
  // Secrets named by what they are, and the few named otherwise: the
  // membership key, the PPP passwords and the PPP password's old name.
  static constexpr const char* kMarks[] = {"pass", "pwd", "pin", "token", "key",
                                           "secret", "auth", "psk"};
  static constexpr const char* kNames[] = {"dek", "tmp", "fmp", "ppw"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* exact : kNames) {
    if (lower == exact) return 1;
  }
  for (const char* mark : kMarks) {
    if (lower.find(mark) != std::string::npos) return 1;
  }
  return 0;
}
