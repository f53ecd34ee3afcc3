// The database layer over SQLite: connections, statements, the system's value
// encodings, schema migration by numbered scripts, the line-oriented script
// loader and the SQL functions SSUM, BCD2INT, BYTE2NUM and SHIFTLEFT.
#include "storage/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/amount.h"
#include "core/datetime.h"
#include "core/debug.h"
#include "core/file.h"

namespace {

// Both the stored sum and the scratch buffer of an addition have this size. Operands stay at 98
// characters or fewer, so one carry digit and the terminator still fit: 98 + 1 + 1 = 100.
constexpr int kSsumContextSize = 100;

// Only module-internal table and column names reach the conversion UPDATEs;
// anything else is refused rather than pasted into SQL.
bool is_identifier(const char* name) {
  // A null or empty name is refused, so a conversion can't build an UPDATE with a hole where the
  // table or column belongs.
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 becomes
    // where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  }
  return true;
}

// A finished step (SQLITE_DONE) and a successful exec both become ZEL_OK, and a waiting row
// becomes ZEL_MORE. Any other code passes through with SQLite's own number.
ResultCode code_of(int sqlite_result) {
  switch (sqlite_result) {
    case SQLITE_OK:
    case SQLITE_DONE: return ZEL_OK;
    case SQLITE_ROW: return ZEL_MORE;
    default: return static_cast<ResultCode>(sqlite_result);
  }
}

// SSUM keeps its running sum as a decimal text in the aggregate context; an
// overlong sum turns into an SQL error instead of running past the context.
// Non-negative integer values (plain amounts in NUMERIC columns) gather in a
// 64-bit part first and join the text only before another kind of value, on
// overflow and at the end: the same decimal sum, without a text addition for
// every row of a report.
struct SsumContext {
  char sum[kSsumContextSize];
  // Once set it stays set: later rows are skipped and ssum_final answers with an error instead of
  // a partial sum.
  bool overflow;
  bool integers;  // an integer was added, so an empty text means 0
  // Integers added but not yet part of the text. The true sum is the text plus this value, so it
  // must be folded in before the text is used as the result.
  uint64_t pending;
};

void ssum_add_text(SsumContext* state, const char* addend) {
  if (state->overflow) return;
  const size_t longer = std::max(std::strlen(addend), std::strlen(state->sum));
  // The check comes before the addition and looks at the longer operand. One of 98 characters
  // passes (98 + 2 = 100), one of 99 sets the overflow flag and leaves the sum as it was.
  if (longer + 2 > sizeof state->sum) {
    state->overflow = true;
    return;
  }
  // The old sum is an input of the addition, so the result is built apart and then copied back.
  // The buffer starts zeroed, so the whole array can be copied, terminator included.
  char result[kSsumContextSize] = {};
  zel_str_add_number(state->sum, addend, result, sizeof result);
  std::memcpy(state->sum, result, sizeof result);
}

void ssum_fold_pending(SsumContext* state) {
  // Nothing pending leaves the text alone. A sum of zeros therefore keeps an empty text, which is
  // why the integers flag exists.
  if (state->pending == 0) return;
  const std::string pending = std::to_string(state->pending);
  state->pending = 0;
  ssum_add_text(state, pending.c_str());
}

void ssum_step(sqlite3_context* context, int, sqlite3_value** arguments) {
  // SQLite hands out the context zeroed on a group's first row and returns the same memory for the
  // later ones, so the state needs no initialiser. Null means that memory ran out.
  auto* state = static_cast<SsumContext*>(sqlite3_aggregate_context(context, sizeof(SsumContext)));
  if (state == nullptr || state->overflow) return;
  if (sqlite3_value_type(arguments[0]) == SQLITE_INTEGER) {
    const sqlite3_int64 value = sqlite3_value_int64(arguments[0]);
    if (value >= 0) {
      const auto addend = static_cast<uint64_t>(value);
      // The comparison is turned round so that it can't wrap itself. With pending at UINT64_MAX -
      // 5 and an addend of 10, the limit is UINT64_MAX - 10, so pending goes into the text first
      // and restarts at 10.
      if (state->pending > UINT64_MAX - addend) ssum_fold_pending(state);
      state->pending += addend;
      state->integers = true;
      return;
    }
  }
  // Negative integers, reals and texts come this way and are added in their text form.
  const unsigned char* text = sqlite3_value_text(arguments[0]);
  if (text == nullptr) return;  // a NULL row counts as zero
  ssum_fold_pending(state);
  ssum_add_text(state, reinterpret_cast<const char*>(text));
}

void ssum_final(sqlite3_context* context) {
  // A size of 0 asks for the existing context without creating one. It is null when no row was
  // stepped, so an empty group gives NULL, while a group holding only NULL rows gives an empty
  // text.
  auto* state = static_cast<SsumContext*>(sqlite3_aggregate_context(context, 0));
  if (state != nullptr) ssum_fold_pending(state);
  if (state == nullptr) {
    sqlite3_result_null(context);
  } else if (state->overflow) {
    sqlite3_result_error(context, "SSUM: sum too long", -1);
  } else if (state->sum[0] == '\0' && state->integers) {
    // Rows 0 and 0 end here: pending is 0, the fold adds nothing and the text is still empty, yet
    // integers were seen.
    sqlite3_result_text(context, "0", -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_result_text(context, state->sum, -1, SQLITE_TRANSIENT);
  }
}

// Reads at most 11 characters, enough for a sign and ten digits, and skips any that are neither
// digit nor minus. "-0012" gives -12 and "0-5" gives -5, but "12-3" gives 0 because the minus
// follows a nonzero digit. NULL gives 0.
void bcd2int(sqlite3_context* context, int count, sqlite3_value** arguments) {
  if (count != 1) return;
  const unsigned char* text = sqlite3_value_text(arguments[0]);
  uint32_t value = 0;
  bool negative = false;
  bool nonzero_digit = false;
  bool broken = false;
  for (int i = 0; text != nullptr && text[i] != '\0' && i < 11; ++i) {
    const unsigned char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 10u + (c - '0');
      if (c != '0') nonzero_digit = true;
    } else if (c == '-') {
      if (nonzero_digit || negative) broken = true;
      negative = true;
    }
  }
  // The sign is applied in 64 bits because the smallest 32-bit number has no positive counterpart:
  // "-2147483648" is negated to 2147483648 here and comes back as -2147483648 in the final cast.
  int64_t result = static_cast<int32_t>(value);
  if (negative) result = -result;
  sqlite3_result_int(context, broken ? 0 : static_cast<int32_t>(result));
}

// Takes the character code of a hexadecimal digit as a number and returns the digit's value: 55
// ('7') gives 7, 65 ('A') gives 10, 102 ('f') gives 15. Other codes give 0.
void byte2num(sqlite3_context* context, int count, sqlite3_value** arguments) {
  if (count != 1) return;
  const unsigned char c = static_cast<unsigned char>(sqlite3_value_int(arguments[0]) & 0xFF);
  int value = 0;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  sqlite3_result_int(context, value);
}

// Bytes 2 to n followed by a zero byte, for the 21-byte blocks of old data
// (and the same shift for any other length).
void shiftleft(sqlite3_context* context, int count, sqlite3_value** arguments) {
  if (count != 1) return;
  const int length = sqlite3_value_bytes(arguments[0]);
  const auto* data = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  // NULL and a zero-length value both become NULL, which also keeps length - 1 below from going
  // negative.
  if (data == nullptr || length <= 0) {
    sqlite3_result_null(context);
    return;
  }
  std::vector<unsigned char> shifted(static_cast<size_t>(length), 0);
  // The vector starts zeroed, so copying one byte less leaves the closing zero in place: 01 02 03
  // becomes 02 03 00. A single byte becomes 00.
  std::memcpy(shifted.data(), data + 1, static_cast<size_t>(length - 1));
  sqlite3_result_blob(context, shifted.data(), length, SQLITE_TRANSIENT);
}

using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// Registers the SQL function on this connection, then rewrites the column in every row with one
// UPDATE. A conversion must run once per column, since a second pass converts the converted
// values: BYTE2NUM turns 65 into 10, and then 10 into 0.
ResultCode convert_column(DbConnection db, const char* function, ScalarFunction body,
                          const char* table, const char* column) {
  if (!is_identifier(table) || !is_identifier(column)) return ZEL_BAD_ARGUMENT;
  const int registered =
      sqlite3_create_function(db, function, 1, SQLITE_ANY, nullptr, body, nullptr, nullptr);
  if (registered != SQLITE_OK) return code_of(registered);
  char sql[128];
  const int length = snprintf(sql, sizeof sql, "UPDATE %s SET %s = %s(%s) WHERE 1", table, column,
                              function, column);
  // A statement cut short by the buffer is refused, because a truncated UPDATE could lose its tail
  // and still be valid SQL.
  if (length < 0 || static_cast<size_t>(length) >= sizeof sql) return ZEL_BAD_ARGUMENT;
  return zel_database_execute(db, sql);
}

// A fixed set of characters, so the splitting of scripts doesn't change with the locale.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The readers below serve a statement's column and a value kept apart from
// any statement alike, so both convert by the same rules.
struct ColumnSource {
  DbStatement statement;
  int column;
  int type() const { return sqlite3_column_type(statement, column); }
  const unsigned char* text() const { return sqlite3_column_text(statement, column); }
  const void* blob() const { return sqlite3_column_blob(statement, column); }
  // The count belongs to the form the value was last converted to, so the readers call text() or
  // blob() first and bytes() after it.
  size_t bytes() const { return static_cast<size_t>(sqlite3_column_bytes(statement, column)); }
  int32_t number() const { return sqlite3_column_int(statement, column); }
};

struct ValueSource {
  sqlite3_value* value;
  int type() const { return sqlite3_value_type(value); }
  const unsigned char* text() const { return sqlite3_value_text(value); }
  const void* blob() const { return sqlite3_value_blob(value); }
  size_t bytes() const { return static_cast<size_t>(sqlite3_value_bytes(value)); }
  int32_t number() const { return sqlite3_value_int(value); }
};

// Copies as much as fits and always terminates: "ABCDEF" into a buffer of 4 becomes "ABC". The
// result is ZEL_OK then too, so a caller that must notice a cut has to compare lengths itself.
template <typename Source>
ResultCode read_text(const Source& source, char* text, size_t size) {
  if (text == nullptr || size == 0) return ZEL_FAILURE;
  // The type is asked for before text(), because a conversion may change what SQLite reports as
  // the type.
  if (source.type() == SQLITE_NULL) {
    text[0] = '\0';
    return ZEL_OK;
  }
  const unsigned char* value = source.text();
  // The value is not NULL at this point, so a null pointer means the conversion failed, for
  // instance for lack of memory.
  if (value == nullptr) return ZEL_FAILURE;
  const size_t length = source.bytes();
  const size_t copied = length < size ? length : size - 1;
  std::memcpy(text, value, copied);
  text[copied] = '\0';
  return ZEL_OK;
}

// NULL and an empty value both answer ZEL_OK with length 0. Longer data is cut to size, and length
// tells the bytes copied, not the bytes stored. No terminator is added.
template <typename Source>
ResultCode read_binary(const Source& source, void* data, size_t size, uint32_t* length) {
  const void* value = source.blob();
  const size_t bytes = source.bytes();
  if (value == nullptr || bytes == 0) {
    *length = 0;
    if (size > 0) static_cast<unsigned char*>(data)[0] = 0;
    return ZEL_OK;
  }
  const size_t copied = bytes < size ? bytes : size;
  std::memcpy(data, value, copied);
  *length = static_cast<uint32_t>(copied);
  return ZEL_OK;
}

// NULL is a failure here, unlike in read_text, and leaves the caller's record untouched.
template <typename Source>
ResultCode read_datetime(const Source& source, DateTimeRecord* value) {
  if (source.type() == SQLITE_NULL) return ZEL_FAILURE;
  const unsigned char* text = source.text();
  if (text == nullptr) return ZEL_FAILURE;
  zel_datetime_fromString(value, reinterpret_cast<const char*>(text));
  return ZEL_OK;
}

// Databases hold configuration secrets and journals of card transactions:
// a new file is readable by its owner only (SQLite gives its journals the
// same mode), and one left readable by others by an earlier run is closed.
void restrict_file_mode(const char* path, bool existed, const struct stat& info) {
  // An empty path, ":memory:" and "file:" names can mean something other than a plain file to
  // SQLite, so nothing is created or changed under them.
  if (path[0] == '\0' || std::strcmp(path, ":memory:") == 0 ||
      std::strncmp(path, "file:", 5) == 0) {
    return;
  }
  if (!existed) {
    // Creating the file with its final mode leaves no moment in which others could open it. SQLite
    // takes the empty file for a new database. A failure is not reported here; the open that
    // follows meets the same obstacle.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Closed before SQLite opens the file: closing any descriptor of a file drops the POSIX locks
    // the process holds on it.
    if (fd >= 0) close(fd);
  } else if ((info.st_mode & 077) != 0) {
    // Keeps the owner's bits and clears the rest: 0644 becomes 0600.
    chmod(path, info.st_mode & 0700);
  }
}

constexpr const char* kScriptSavepoint = "zel_script";

// Tolerates null because SQLite passes null for authorizer arguments that don't apply, and ignores
// case as SQL names do.
bool named(const char* text, const char* expected) {
  return text != nullptr && sqlite3_stricmp(text, expected) == 0;
}

bool is_schema_table(const char* table) {
  return named(table, "sqlite_master") || named(table, "sqlite_schema") ||
         named(table, "sqlite_temp_master") || named(table, "sqlite_sequence");
}

// Decides on row access for the authorizer. Only the main database qualifies, so temporary tables
// are refused. SQLite also asks about its schema tables while it compiles a CREATE or DROP, so
// these must pass when the rules permit such a change.
bool rows_allowed(const DbScriptRules& rules, const char* table, const char* database) {
  if (!named(database, "main")) return false;
  // The schema's own rows change only with a schema change the rules allow.
  if (is_schema_table(table)) return rules.schema || rules.triggers || rules.views;
  // No list means any table. Otherwise the list ends with a null pointer, and a list without that
  // end would be read past its last name.
  if (rules.tables == nullptr) return table != nullptr;
  for (const char* const* allowed = rules.tables; *allowed != nullptr; ++allowed) {
    if (named(table, *allowed)) return true;
  }
  return false;
}

const char* action_name(int action) {
  switch (action) {
    // VACUUM attaches a database internally, so the authorizer sees it as an ATTACH.
    case SQLITE_ATTACH: return "ATTACH (or VACUUM)";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_PRAGMA: return "PRAGMA";
    case SQLITE_TRANSACTION: return "transaction";
    case SQLITE_SAVEPOINT: return "savepoint";
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TRIGGER";
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_TEMP_TRIGGER: return "DROP TRIGGER";
    case SQLITE_CREATE_VIEW: case SQLITE_CREATE_TEMP_VIEW: return "CREATE VIEW";
    case SQLITE_DROP_VIEW: case SQLITE_DROP_TEMP_VIEW: return "DROP VIEW";
    case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_TABLE: return "CREATE TABLE";
    case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE: return "DROP TABLE";
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TEMP_INDEX: return "CREATE INDEX";
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TEMP_INDEX: return "DROP INDEX";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    case SQLITE_READ: return "read";
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_DELETE: return "DELETE";
    default: return "statement";
  }
}

// SQLite calls this while it compiles a statement, once for each thing the statement would do.
// SQLITE_DENY makes the compilation fail, which ends the script; the meaning of SQLITE_IGNORE
// depends on the action.
int script_authorizer(void* argument, int action, const char* first, const char* second,
                      const char* database, const char*) {
  const auto& rules = *static_cast<const DbScriptRules*>(argument);
  bool allowed = false;
  switch (action) {
    // A SELECT is harmless to let through by itself: each column it reads is asked about
    // separately as SQLITE_READ.
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      allowed = true;
      break;
    // The first argument is the operation. An ignored BEGIN or COMMIT compiles to nothing and the
    // script goes on, while a ROLLBACK falls through to the refusal and stops it.
    case SQLITE_TRANSACTION:
      // The loader's transaction holds the file: a COMMIT of the script
      // would make what follows it stay whatever fails later.
      if (!named(first, "ROLLBACK")) return SQLITE_IGNORE;
      break;
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
      allowed = rows_allowed(rules, first, database);
      break;
    // For a delete SQLITE_IGNORE doesn't skip the statement. It only turns off SQLite's shortcut
    // of emptying a whole table at once.
    case SQLITE_DELETE:
      // Row by row, so that the connection's change hooks see every row.
      if (rows_allowed(rules, first, database)) return SQLITE_IGNORE;
      break;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
      allowed = rules.schema && named(database, "main");
      break;
    case SQLITE_ALTER_TABLE:
      // ALTER TABLE is the odd one out: SQLite passes the database name as the first argument and
      // the table as the second.
      allowed = rules.schema && named(first, "main");
      break;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TRIGGER:
      allowed = rules.triggers && named(database, "main");
      break;
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_VIEW:
      allowed = rules.views && named(database, "main");
      break;
    default:
      // ATTACH, DETACH, PRAGMA, savepoints, virtual and temporary objects.
      break;
  }
  if (allowed) return SQLITE_OK;
  ZEL_LOG(ZEL_LOG_WARNING, "%s refused: %s %s", rules.kind, action_name(action),
          first != nullptr ? first : (second != nullptr ? second : ""));
  return SQLITE_DENY;
}

// The rules of a script's kind in force while its statements run.
class ScriptGuard {
 public:
  ScriptGuard(DbConnection db, const DbScriptRules& rules)
      : db_(db), rules_(rules), attached_(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0)) {
    // The authorizer keeps a pointer to the rules, so they must outlive the guard. The cast only
    // fits the callback's void pointer; script_authorizer reads them as const.
    sqlite3_set_authorizer(db_, script_authorizer, const_cast<DbScriptRules*>(&rules_));
  }
  ~ScriptGuard() {
    // Puts the caller's own authorizer back, with a null argument. A null resume leaves the
    // connection without one.
    sqlite3_set_authorizer(db_, rules_.resume, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, attached_);
  }
  // A copy would restore the authorizer and the limit a second time, possibly while another guard
  // is in force.
  ScriptGuard(const ScriptGuard&) = delete;
  ScriptGuard& operator=(const ScriptGuard&) = delete;

 private:
  DbConnection db_;
  const DbScriptRules& rules_;
  int attached_;
};

// Runs the lines of a loader script: the first line is the head that value
// lines "(...)," complete; the first failing statement ends the run.
ResultCode run_script(DbConnection db, const std::string& content, bool skip_first_line) {
  size_t position = 0;
  if (skip_first_line) {
    const size_t newline = content.find('\n');
    position = newline == std::string::npos ? content.size() : newline + 1;
  }
  bool head_pending = true;
  std::string head;
  ResultCode result = ZEL_OK;
  while (position < content.size() && result == ZEL_OK) {
    while (position < content.size() && is_blank(content[position])) ++position;
    if (position >= content.size()) break;
    size_t end = content.find('\n', position);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(position, end - position);
    // Stops on the newline itself; the blank skipping of the next round consumes it.
    position = end;
    if (head_pending) {
      head = line;
      head_pending = false;
      continue;
    }
    // The caller has already opened a savepoint. The test looks anywhere in the line and is
    // case-sensitive, so a value line containing these words is skipped as well.
    if (line.find("BEGIN TRANSACTION") != std::string::npos) continue;
    if (line[0] == '(') {
      while (!line.empty() && is_blank(line.back())) line.pop_back();
      // Trailing blanks, such as the \r of a Windows line end, are gone by now, so the separating
      // comma is the last character and can become the end of the statement.
      if (!line.empty() && line.back() == ',') line.back() = ';';
      result = zel_database_execute(db, (head + line).c_str());
    } else {
      result = zel_database_execute(db, line.c_str());
    }
  }
  return result;
}

}  // namespace

ResultCode zel_database_initialize() { return ZEL_OK; }

// SQLite requires all connections to be closed before its shutdown.
void zel_database_finalize() { sqlite3_shutdown(); }

// Returns null on failure; otherwise the caller owns the connection and ends it with
// zel_database_close. The version is stamped only on a file that did not exist, so an older file
// keeps the number from which zel_database_version_migrate continues.
DbConnection zel_database_open(const char* short_name, const char* full_path, int32_t version) {
  struct stat info{};
  const char* path = full_path != nullptr ? full_path : "";
  // Must be asked before restrict_file_mode, which creates a missing file; afterwards a new
  // database would pass for an old one and get no version stamp.
  const bool existed = stat(path, &info) == 0;
  restrict_file_mode(path, existed, info);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path, &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_FULLMUTEX,
                                     nullptr);
  if (opened != SQLITE_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "Cannot open database '%s'", short_name);
    // SQLite usually hands back a handle even when opening fails, and it has to be closed. Closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // The file's locks are the connection's as long as it is open: the file
  // helpers must not open and close it meanwhile.
  zel_file_hold_database(db, path);
  // Another process reading the file (a technician's sqlite3, a test)
  // holds its lock for moments: a commit waits for it instead of failing.
  sqlite3_busy_timeout(db, 1000);
  if (!existed) {
    char pragma[64];
    snprintf(pragma, sizeof pragma, "PRAGMA user_version = %d", static_cast<int>(version));
    zel_database_execute(db, pragma);
  }
  // Functions belong to a connection, so SSUM is registered at each open. A null scalar body
  // together with step and final functions makes it an aggregate.
  sqlite3_create_function(db, "SSUM", 1, SQLITE_ANY, nullptr, nullptr, ssum_step, ssum_final);
  return db;
}

void zel_database_close(DbConnection db) {
  if (db == nullptr) return;
  // A close refused (statements left open) keeps the file and its locks.
  if (sqlite3_close(db) == SQLITE_OK) zel_file_release_database(db);
}

// Runs all statements of the text in order and stops at the first that fails. Result rows are
// discarded.
ResultCode zel_database_execute(DbConnection db, const char* sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (message != nullptr) {
    ZEL_LOG(ZEL_LOG_WARNING, "query exec error = %s", message);
    // The message is allocated by SQLite and must go back through its own free function.
    sqlite3_free(message);
  }
  return code_of(result);
}

ResultCode zel_database_make_durable(DbConnection db, DbJournal journal) {
  if (db == nullptr) return ZEL_FAILURE;
  // A journal mode that cannot change (another process holds the file) keeps
  // the rollback journal: slower, as durable.
  if (journal == DbJournal::WriteAhead &&
      zel_database_execute(db, "PRAGMA journal_mode = WAL") != ZEL_OK) {
    ZEL_LOG(ZEL_LOG_WARNING, "database keeps its rollback journal");
  }
  ResultCode result = zel_database_execute(db, "PRAGMA synchronous = FULL");
  if (result != ZEL_OK) return result;
  DbStatement query = nullptr;
  result = zel_database_query_prepare(db, "PRAGMA synchronous", &query);
  if (result != ZEL_OK) return result;
  // 2 is FULL (3, EXTRA, syncs more still).
  const bool full = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int(query, 0) >= 2;
  zel_database_query_close(query);
  if (!full) ZEL_LOG(ZEL_LOG_CRITICAL, "database commits are not durable");
  return full ? ZEL_OK : ZEL_FAILURE;
}

// BEGIN fails while a transaction is open. The migration relies on this to stay out of a caller's
// transaction.
ResultCode zel_database_begin(DbConnection db) { return zel_database_execute(db, "BEGIN"); }
ResultCode zel_database_commit(DbConnection db) { return zel_database_execute(db, "COMMIT"); }
ResultCode zel_database_rollback(DbConnection db) { return zel_database_execute(db, "ROLLBACK"); }

// The caller owns the statement and must close it; one left open makes zel_database_close keep the
// connection.
ResultCode zel_database_query_prepare(DbConnection db, const char* sql, DbStatement* statement) {
  const int result = sqlite3_prepare_v2(db, sql, -1, statement, nullptr);
  if (result != SQLITE_OK) {
    ZEL_LOG(ZEL_LOG_INFO, "prepare (%s) ERR_MSG = %s", sql, sqlite3_errmsg(db));
  }
  return code_of(result);
}

// Finalizing repeats the error of the last failed step, so a failure here needn't mean that the
// closing went wrong. The reset below behaves the same way.
ResultCode zel_database_query_close(DbStatement statement) {
  return code_of(sqlite3_finalize(statement));
}

ResultCode zel_database_query_reset(DbStatement statement) {
  return code_of(sqlite3_reset(statement));
}

ResultCode zel_database_query_run(DbStatement statement) {
  return code_of(sqlite3_step(statement));
}

// Parameters count from 1, while the columns of the readers count from 0.
ResultCode zel_database_query_bind_null(DbStatement statement, int parameter) {
  return code_of(sqlite3_bind_null(statement, parameter));
}

ResultCode zel_database_query_bind_text(DbStatement statement, int parameter, const char* text) {
  // An empty text is stored as NULL, and read_text turns NULL back into an empty text, so the pair
  // round-trips. Queries have to look for such values with IS NULL.
  if (text == nullptr || text[0] == '\0') return zel_database_query_bind_null(statement, parameter);
  return code_of(sqlite3_bind_text(statement, parameter, text, -1, SQLITE_TRANSIENT));
}

ResultCode zel_database_query_bind_binary(DbStatement statement, int parameter, const void* data,
                                          uint32_t length) {
  return code_of(sqlite3_bind_blob(statement, parameter, data, static_cast<int>(length),
                                   SQLITE_TRANSIENT));
}

ResultCode zel_database_query_bind_number(DbStatement statement, int parameter, int32_t value) {
  return code_of(sqlite3_bind_int(statement, parameter, value));
}

ResultCode zel_database_query_bind_datetime(DbStatement statement, int parameter,
                                            DateTimeRecord value) {
  char text[32] = {};
  zel_datetime_toString(value, text);
  return zel_database_query_bind_text(statement, parameter, text);
}

ResultCode zel_database_query_bind_date(DbStatement statement, int parameter, DateRecord value) {
  char text[16];
  // The zero padding makes texts sort in date order: 7 March 2024 becomes "2024-03-07", ahead of
  // "2024-10-01".
  snprintf(text, sizeof text, "%04d-%02d-%02d", value.year, value.month, value.day);
  return zel_database_query_bind_text(statement, parameter, text);
}

ResultCode zel_database_query_bind_value(DbStatement statement, int parameter,
                                         const sqlite3_value* value) {
  return code_of(sqlite3_bind_value(statement, parameter, value));
}

ResultCode zel_database_query_get_text(DbStatement statement, int column, char* text,
                                       size_t size) {
  return read_text(ColumnSource{statement, column}, text, size);
}

ResultCode zel_database_query_get_binary(DbStatement statement, int column, void* data,
                                         size_t size, uint32_t* length) {
  return read_binary(ColumnSource{statement, column}, data, size, length);
}

// NULL reads as 0, so a caller that must tell them apart needs another way to ask.
ResultCode zel_database_query_get_number(DbStatement statement, int column, int32_t* value) {
  *value = ColumnSource{statement, column}.number();
  return ZEL_OK;
}

ResultCode zel_database_query_get_datetime(DbStatement statement, int column,
                                           DateTimeRecord* value) {
  return read_datetime(ColumnSource{statement, column}, value);
}

ResultCode zel_database_query_get_date(DbStatement statement, int column, DateRecord* value) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return ZEL_FAILURE;
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return ZEL_FAILURE;
  int year = 0, month = 0, day = 0;
  // Only the leading date is read, so "2024-03-07 12:30:00" works as well. Parts that don't parse
  // keep their 0.
  sscanf(reinterpret_cast<const char*>(text), "%04d-%02d-%02d", &year, &month, &day);
  value->year = static_cast<uint16_t>(year);
  value->month = static_cast<uint8_t>(month);
  value->day = static_cast<uint8_t>(day);
  return ZEL_OK;
}

// The value belongs to the statement and lasts only until its next step, reset or close; keeping
// it longer takes a copy.
ResultCode zel_database_query_get_value(DbStatement statement, int column,
                                        sqlite3_value** value) {
  if (column < 0 || column >= sqlite3_column_count(statement)) return ZEL_FAILURE;
  *value = sqlite3_column_value(statement, column);
  return *value != nullptr ? ZEL_OK : ZEL_FAILURE;
}

ResultCode zel_database_value_get_text(sqlite3_value* value, char* text, size_t size) {
  return read_text(ValueSource{value}, text, size);
}

ResultCode zel_database_value_get_binary(sqlite3_value* value, void* data, size_t size,
                                         uint32_t* length) {
  return read_binary(ValueSource{value}, data, size, length);
}

ResultCode zel_database_value_get_number(sqlite3_value* value, int32_t* number) {
  *number = ValueSource{value}.number();
  return ZEL_OK;
}

ResultCode zel_database_value_get_datetime(sqlite3_value* value, DateTimeRecord* datetime) {
  return read_datetime(ValueSource{value}, datetime);
}

// Without a table list a migration script may touch the rows of any table in the main database.
// The authorizer to resume is filled in on a copy for each script.
const DbScriptRules kDbMigrationRules{"migration script", nullptr, true, false, false, nullptr};

// From version 3 to 5 it runs "<short_name>_4.sql" and then "<short_name>_5.sql", each in its own
// transaction. A database already at or beyond the target is left alone.
ResultCode zel_database_version_migrate(DbConnection db, const char* short_name, int32_t target,
                                        DbAuthorizer resume) {
  DbStatement query = nullptr;
  const ResultCode prepared = zel_database_query_prepare(db, "PRAGMA user_version", &query);
  if (prepared != ZEL_OK) return prepared;
  if (zel_database_query_run(query) != ZEL_MORE) {
    zel_database_query_close(query);
    return ZEL_FAILURE;
  }
  int32_t current = 0;
  zel_database_query_get_number(query, 0, &current);
  // Closed before the loop, so this query is no longer open while scripts change the schema and
  // commit.
  zel_database_query_close(query);
  ZEL_LOG(ZEL_LOG_INFO, "%s db current_version = %d", short_name, static_cast<int>(current));
  ZEL_LOG(ZEL_LOG_INFO, "%s db new_version = %d", short_name, static_cast<int>(target));

  // One static buffer serves all calls, so migrations must not run at the same time.
  static char script[ZEL_DB_SCRIPT_BUFFER];
  for (int32_t version = current; version < target; ++version) {
    char name[128];
    snprintf(name, sizeof name, "%s_%d.sql", short_name, static_cast<int>(version + 1));
    // Clears the previous script, whose tail would otherwise follow a shorter one, and provides
    // the terminator. A file that fills the whole buffer leaves no room for it and is refused
    // below.
    std::memset(script, 0, sizeof script);
    uint32_t count = sizeof script;
    // A script that can't be read ends the run with ZEL_OK at the version reached so far, so
    // success doesn't prove that the target was reached.
    if (zel_file_read_file_auto(name, 0, script, &count) != WholeFile::Done) break;
    // The script and its version stamp commit together, so a failure leaves
    // the schema at the last script that succeeded.
    ResultCode result = count < sizeof script ? ZEL_OK : ZEL_BAD_ARGUMENT;
    // Inside a transaction of the caller the script's commit or rollback
    // would end the caller's work too: nothing runs then.
    const ResultCode begun = zel_database_begin(db);
    if (begun != ZEL_OK) return begun;
    if (result == ZEL_OK) {
      DbScriptRules rules = kDbMigrationRules;
      rules.resume = resume;
      const ScriptGuard guard(db, rules);
      result = zel_database_execute(db, script);
    }
    if (result == ZEL_OK) {
      char pragma[64];
      snprintf(pragma, sizeof pragma, "PRAGMA user_version = %d", static_cast<int>(version + 1));
      // user_version is stored in the database file and follows the transaction, so a rollback
      // takes it back together with the script's changes.
      result = zel_database_execute(db, pragma);
    }
    if (result != ZEL_OK) {
      zel_database_rollback(db);
      ZEL_LOG(ZEL_LOG_WARNING, "%s failed (%d), %s db stays at version %d", name, result,
              short_name, static_cast<int>(version));
      return result;
    }
    const ResultCode committed = zel_database_commit(db);
    if (committed != ZEL_OK) return committed;
  }
  return ZEL_OK;
}

ResultCode zel_database_load_update(DbConnection db, const char* file_name, uint8_t delete_after,
                                    uint8_t skip_first_line, const DbScriptRules& rules) {
  uint32_t size = 0;
  // A missing update file is the normal case of nothing to do, hence ZEL_OK.
  if (zel_file_getSize(file_name, &size) != ZEL_OK) return ZEL_OK;
  ZEL_LOG(ZEL_LOG_INFO, "Loading and updating database with file: %s", file_name);
  std::string content(size, '\0');
  uint32_t count = size;
  if (size > 0 && zel_file_read_file_auto(file_name, 0, content.data(), &count) != WholeFile::Done) {
    return ZEL_OK;
  }
  // Trims the text to the bytes actually read, so no zero bytes reach the line loop.
  content.resize(count);

  // A savepoint is a transaction of its own when none is open, and inside a
  // caller's transaction it commits and rolls back this file's work only.
  const bool nested = sqlite3_get_autocommit(db) == 0;
  char sql[64];
  snprintf(sql, sizeof sql, "SAVEPOINT %s", kScriptSavepoint);
  const ResultCode begun = zel_database_execute(db, sql);
  if (begun != ZEL_OK) return begun;
  ResultCode result = ZEL_OK;
  {
    // The guard must be gone before the RELEASE or ROLLBACK TO below, since its authorizer refuses
    // savepoint statements.
    const ScriptGuard guard(db, rules);
    result = run_script(db, content, skip_first_line != 0);
  }
  // A COMMIT line of the script itself may have ended the transaction.
  const bool still_open = sqlite3_get_autocommit(db) == 0;
  if (result == ZEL_OK && still_open) {
    snprintf(sql, sizeof sql, "RELEASE %s", kScriptSavepoint);
    result = zel_database_execute(db, sql);
  }
  // A failed RELEASE arrives here too. Outside a caller's transaction the release is the commit,
  // so it can fail although every line ran.
  if (result != ZEL_OK) {
    if (!nested) {
      // Some errors, such as a full disk, can make SQLite roll back by itself; a second ROLLBACK
      // would then fail.
      if (sqlite3_get_autocommit(db) == 0) zel_database_rollback(db);
    } else if (still_open) {
      // ROLLBACK TO undoes the work but leaves the savepoint in place, so the RELEASE is needed to
      // remove it from the caller's transaction.
      snprintf(sql, sizeof sql, "ROLLBACK TO %s; RELEASE %s", kScriptSavepoint, kScriptSavepoint);
      zel_database_execute(db, sql);
    }
    return result;
  }
  // Inside the caller's transaction nothing is durable yet: the file stays
  // until a run of its own has committed it.
  if (nested) return ZEL_OK;
  // VACUUM can't run inside a transaction, so it waits for the commit. Its result is ignored
  // because the loaded data is already stored.
  zel_database_execute(db, "VACUUM");
  // The file goes only after its contents are committed, so a failed load finds it again on the
  // next run. A failed deletion is returned although the data is in.
  if (delete_after) return zel_file_delete(file_name);
  return ZEL_OK;
}

// Turns digit texts in the column into integers, "-0012" into -12; text with a misplaced minus
// becomes 0.
ResultCode zel_database_update_bcd2int(DbConnection db, const char* table, const char* column) {
  return convert_column(db, "BCD2INT", bcd2int, table, column);
}

ResultCode zel_database_update_byte_2_num(DbConnection db, const char* table, const char* column) {
  return convert_column(db, "BYTE2NUM", byte2num, table, column);
}

// Drops the first byte of each value, so every further run would lose another one.
ResultCode zel_database_update_shift_left(DbConnection db, const char* table, const char* column) {
  return convert_column(db, "SHIFTLEFT", shiftleft, table, column);
}
