// The language database. The current language's texts are read whole into
// a table when the language or the database changes and are never changed
// after: a look-up reads the table its thread last took, with no lock, and
// takes the module's lock only once after each change to pick up the new
// table. An old table lives as long as a thread still holds it.
#include "storage/i18n.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/debug.h"
#include "core/file.h"
#include "core/shaping.h"
#include "storage/database.h"

namespace {

constexpr size_t kLanguageCodeMax = 16;
constexpr const char* kUpdateScript = "i18n-update.sql";

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// One language's texts by key, as the column holds them (NULL as empty).
using Texts = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

struct I18nState {
  // Guards everything but `generation`: the connection, the language and
  // its table are changed and taken under it.
  std::mutex mutex;
  DbConnection db = nullptr;
  char code[kLanguageCodeMax + 1] = {};
  std::shared_ptr<const Texts> texts;
  // Counts the changes of `texts`; on a line of its own, read by every
  // look-up and written only at a change.
  alignas(64) std::atomic<uint64_t> generation{1};
};

// The table this thread looks texts up in, and the change it was taken at.
struct TakenTexts {
  uint64_t generation = 0;
  std::shared_ptr<const Texts> texts;
};
thread_local TakenTexts t_taken;

I18nState& state() {
  static I18nState instance;
  return instance;
}

// The current table for this thread: its own copy unless the table changed
// since it took it. Null while no language is current.
const Texts* current_texts() {
  I18nState& s = state();
  if (t_taken.generation != s.generation.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(s.mutex);
    t_taken.texts = s.texts;
    t_taken.generation = s.generation.load(std::memory_order_relaxed);
  }
  return t_taken.texts.get();
}

// The lock is held.
void replace_texts(I18nState& s, std::shared_ptr<const Texts> texts) {
  s.texts = std::move(texts);
  s.generation.fetch_add(1, std::memory_order_release);
}

// Copies a text as the column read does: cut to the buffer.
void copy_text(const std::string& text, char* buffer, size_t size) {
  if (size == 0) return;
  const size_t copied = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
}

bool is_language_code(const char* code) {
  if (code == nullptr || code[0] == '\0' || std::strlen(code) > kLanguageCodeMax) return false;
  for (const char* c = code; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

// These use the connection: the lock is held.
bool column_exists(DbConnection db, const char* code) {
  DbStatement query = nullptr;
  if (zel_database_query_prepare(
          db, "SELECT 1 FROM pragma_table_info('all') WHERE name = ?1 COLLATE NOCASE", &query) !=
      ZEL_OK) {
    return false;
  }
  zel_database_query_bind_text(query, 1, code);
  const bool found = zel_database_query_run(query) == ZEL_MORE;
  zel_database_query_close(query);
  return found;
}

std::string column_text(DbStatement statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// One language's whole column by key; null when it cannot be read. The code
// has been checked to hold only letters and digits.
std::shared_ptr<const Texts> read_texts(DbConnection db, const char* code) {
  char sql[96];
  snprintf(sql, sizeof sql, "SELECT [name], [%s] FROM [all] WHERE [name] IS NOT NULL", code);
  DbStatement statement = nullptr;
  if (zel_database_query_prepare(db, sql, &statement) != ZEL_OK) return nullptr;
  auto texts = std::make_shared<Texts>();
  ResultCode step = ZEL_OK;
  // A key held twice keeps its first row, as a look-up by key found it.
  while ((step = zel_database_query_run(statement)) == ZEL_MORE) {
    texts->emplace(column_text(statement, 0), column_text(statement, 1));
  }
  zel_database_query_close(statement);
  if (step != ZEL_OK) return nullptr;
  return texts;
}

void write_text(char* buffer, size_t size, const char* text) {
  if (size > 0) snprintf(buffer, size, "%s", text);
}

void cannot_get(const char* key, const void* source) {
  ZEL_LOG(ZEL_LOG_INFO, "CANNOT GET STRING %p, %p", static_cast<const void*>(key), source);
}

// The key's text in another language than the current one, read from the
// database.
void read_one(DbConnection db, const char* key, const char* code, char* buffer, size_t size) {
  DbStatement statement = nullptr;
  char sql[96];
  if (key != nullptr && db != nullptr && is_language_code(code)) {
    snprintf(sql, sizeof sql, "SELECT [%s] FROM [all] WHERE [name] = ?1", code);
    if (zel_database_query_prepare(db, sql, &statement) != ZEL_OK) statement = nullptr;
  }
  if (statement == nullptr) {
    cannot_get(key, db);
    write_text(buffer, size, "ERROR");
    return;
  }
  sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
  if (zel_database_query_run(statement) != ZEL_MORE ||
      zel_database_query_get_text(statement, 0, buffer, size) != ZEL_OK) {
    write_text(buffer, size, "ERROR");
  }
  zel_database_query_close(statement);
}

void close_database(I18nState& s) {
  replace_texts(s, nullptr);
  s.code[0] = '\0';
  zel_database_close(s.db);
  s.db = nullptr;
}

}  // namespace

ResultCode zel_i18n_open() {
  I18nState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The language stays; its texts are read again from the database opened.
  char code[sizeof s.code];
  std::memcpy(code, s.code, sizeof code);
  if (s.db != nullptr) close_database(s);
  char path[4096];
  zel_file_correct_file_name("i18n.db", path, sizeof path);
  s.db = zel_database_open("i18n", path, 0);
  if (s.db == nullptr) return ZEL_FAILURE;
  // The terminal holds the only connection to its language database.
  zel_database_execute(s.db, "PRAGMA locking_mode = EXCLUSIVE");
  ResultCode result = zel_database_version_migrate(s.db, "i18n", 0);
  // Language texts are rows of table [all]; nothing else changes.
  static constexpr const char* kTables[] = {"all", nullptr};
  static const DbScriptRules kRules{"language script", kTables, false, false, false, nullptr};
  if (result == ZEL_OK) result = zel_database_load_update(s.db, kUpdateScript, 1, 0, kRules);
  if (code[0] != '\0' && column_exists(s.db, code)) {
    std::shared_ptr<const Texts> texts = read_texts(s.db, code);
    if (texts != nullptr) {
      std::memcpy(s.code, code, sizeof code);
      replace_texts(s, std::move(texts));
    }
  }
  return result;
}

ResultCode zel_i18n_close() {
  I18nState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  close_database(s);
  return ZEL_OK;
}

ResultCode zel_i18n_set_current_language(const char* code) {
  I18nState& s = state();
  if (!is_language_code(code)) return ZEL_FAILURE;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.db == nullptr || !column_exists(s.db, code)) return ZEL_FAILURE;
    std::shared_ptr<const Texts> texts = read_texts(s.db, code);
    if (texts == nullptr) return ZEL_FAILURE;
    snprintf(s.code, sizeof s.code, "%s", code);
    replace_texts(s, std::move(texts));
  }
  zel_str_setDefaultAlignment(zel_i18n_get_alignment_in(code));
  zel_str_setPersianLetters(std::strcmp(code, "FA") == 0);
  return ZEL_OK;
}

char* zel_i18n_gettext(const char* key, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  const Texts* texts = current_texts();
  if (key == nullptr || texts == nullptr) {
    cannot_get(key, texts);
    write_text(buffer, size, "ERROR");
    return buffer;
  }
  const auto found = texts->find(std::string_view(key));
  if (found == texts->end()) {
    write_text(buffer, size, "ERROR");
  } else {
    copy_text(found->second, buffer, size);
  }
  return buffer;
}

char* zel_i18n_gettext_in(const char* key, const char* code, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  I18nState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  read_one(s.db, key, code, buffer, size);
  return buffer;
}

uint8_t zel_i18n_get_alignment_in(const char* code) {
  if (code != nullptr && (std::strcmp(code, "FA") == 0 || std::strcmp(code, "AR") == 0)) return 2;
  return 1;
}
