// The language database. One lookup statement, prepared once per language,
// serves every caller under the module's lock; the key is bound without a
// copy (the binding is cleared before the lock is let go). The texts found
// in the current language are kept, and a kept text is read under a shared
// lock: threads that show the same screens look up side by side instead of
// queueing on the statement.
#include "storage/i18n.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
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

struct I18nState {
  DbConnection db = nullptr;
  // Guards the current lookup statement: any thread looks texts up.
  std::mutex lookup_mutex;
  DbStatement lookup = nullptr;
  // Texts of the current language by key, as the column holds them; emptied
  // when the language or the database changes.
  std::shared_mutex kept_mutex;
  std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> kept;
};

// A screen's worth of texts many times over; reads of keys without end
// must not grow it for ever.
constexpr size_t kKeptTexts = 4096;

void forget_texts(I18nState& s) {
  std::unique_lock<std::shared_mutex> lock(s.kept_mutex);
  s.kept.clear();
}

// Copies a text as the column read does: cut to the buffer.
void copy_text(const std::string& text, char* buffer, size_t size) {
  if (size == 0) return;
  const size_t copied = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
}

I18nState& state() {
  static I18nState instance;
  return instance;
}

bool is_language_code(const char* code) {
  if (code == nullptr || code[0] == '\0' || std::strlen(code) > kLanguageCodeMax) return false;
  for (const char* c = code; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

bool column_exists(const char* code) {
  DbStatement query = nullptr;
  if (zel_database_query_prepare(
          state().db, "SELECT 1 FROM pragma_table_info('all') WHERE name = ?1 COLLATE NOCASE",
          &query) != ZEL_OK) {
    return false;
  }
  zel_database_query_bind_text(query, 1, code);
  const bool found = zel_database_query_run(query) == ZEL_MORE;
  zel_database_query_close(query);
  return found;
}

// Prepares the lookup of one language; the code has been checked to hold only
// letters and digits.
DbStatement prepare_lookup(const char* code) {
  char sql[96];
  snprintf(sql, sizeof sql, "SELECT [%s] FROM [all] WHERE [name] = ?1", code);
  DbStatement statement = nullptr;
  if (zel_database_query_prepare(state().db, sql, &statement) != ZEL_OK) return nullptr;
  return statement;
}

void write_text(char* buffer, size_t size, const char* text) {
  if (size > 0) snprintf(buffer, size, "%s", text);
}

// The text into the buffer; true when it was found (and *found holds it
// whole when asked for).
bool zel_i18n_gettext_database(DbStatement statement, const char* key, char* buffer, size_t size,
                               std::string* found = nullptr) {
  if (key == nullptr || state().db == nullptr || statement == nullptr) {
    ZEL_LOG(ZEL_LOG_INFO, "CANNOT GET STRING %p, %p, %p", static_cast<const void*>(key),
            static_cast<void*>(state().db), static_cast<void*>(statement));
    write_text(buffer, size, "ERROR");
    return false;
  }
  sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
  bool known = false;
  if (zel_database_query_run(statement) != ZEL_MORE) {
    write_text(buffer, size, "ERROR");
  } else if (zel_database_query_get_text(statement, 0, buffer, size) != ZEL_OK) {
    write_text(buffer, size, "ERROR");
  } else {
    known = true;
    if (found != nullptr) {
      const auto* text = sqlite3_column_text(statement, 0);
      found->assign(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                    text != nullptr ? static_cast<size_t>(sqlite3_column_bytes(statement, 0)) : 0);
    }
  }
  zel_database_query_reset(statement);
  sqlite3_clear_bindings(statement);
  return known;
}

}  // namespace

ResultCode zel_i18n_open() {
  I18nState& s = state();
  char path[4096];
  zel_file_correct_file_name("i18n.db", path, sizeof path);
  s.db = zel_database_open("i18n", path, 0);
  if (s.db == nullptr) return ZEL_FAILURE;
  // The terminal holds the only connection to its language database.
  zel_database_execute(s.db, "PRAGMA locking_mode = EXCLUSIVE");
  const ResultCode migrated = zel_database_version_migrate(s.db, "i18n", 0);
  if (migrated != ZEL_OK) return migrated;
  // Language texts are rows of table [all]; nothing else changes.
  static constexpr const char* kTables[] = {"all", nullptr};
  static const DbScriptRules kRules{"language script", kTables, false, false, false, nullptr};
  return zel_database_load_update(s.db, kUpdateScript, 1, 0, kRules);
}

ResultCode zel_i18n_close() {
  I18nState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.lookup_mutex);
    if (s.lookup != nullptr) zel_database_query_close(s.lookup);
    s.lookup = nullptr;
    forget_texts(s);
  }
  zel_database_close(s.db);
  s.db = nullptr;
  return ZEL_OK;
}

ResultCode zel_i18n_set_current_language(const char* code) {
  I18nState& s = state();
  if (!is_language_code(code) || s.db == nullptr || !column_exists(code)) return ZEL_FAILURE;
  DbStatement lookup = prepare_lookup(code);
  if (lookup == nullptr) return ZEL_FAILURE;
  {
    std::lock_guard<std::mutex> lock(s.lookup_mutex);
    if (s.lookup != nullptr) zel_database_query_close(s.lookup);
    s.lookup = lookup;
    forget_texts(s);
  }
  zel_str_setDefaultAlignment(zel_i18n_get_alignment_in(code));
  zel_str_setPersianLetters(std::strcmp(code, "FA") == 0);
  return ZEL_OK;
}

char* zel_i18n_gettext(const char* key, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  I18nState& s = state();
  if (key != nullptr) {
    std::shared_lock<std::shared_mutex> shared(s.kept_mutex);
    const auto kept = s.kept.find(std::string_view(key));
    if (kept != s.kept.end()) {
      copy_text(kept->second, buffer, size);
      return buffer;
    }
  }
  std::lock_guard<std::mutex> lock(s.lookup_mutex);
  std::string found;
  if (zel_i18n_gettext_database(s.lookup, key, buffer, size, &found)) {
    std::unique_lock<std::shared_mutex> exclusive(s.kept_mutex);
    if (s.kept.size() >= kKeptTexts) s.kept.clear();
    s.kept.emplace(key, std::move(found));
  }
  return buffer;
}

char* zel_i18n_gettext_in(const char* key, const char* code, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  DbStatement statement =
      is_language_code(code) && state().db != nullptr ? prepare_lookup(code) : nullptr;
  zel_i18n_gettext_database(statement, key, buffer, size);
  if (statement != nullptr) zel_database_query_close(statement);
  return buffer;
}

uint8_t zel_i18n_get_alignment_in(const char* code) {
  if (code != nullptr && (std::strcmp(code, "FA") == 0 || std::strcmp(code, "AR") == 0)) return 2;
  return 1;
}
