// Settings are read at every use and every screen text is looked up: both
// must stay one indexed look-up on a store of the full defaults' size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "storage/config.h"
#include "storage/database.h"
#include "storage/i18n.h"

namespace {

constexpr int kKeys = 330;

// A throw-away ZEL_HOME holding a store and a language database of 330 rows.
class StorageFixture {
 public:
  StorageFixture() {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    std::filesystem::create_directories(home_ + "/ISO/fs_data");
    setenv("ZEL_HOME", home_.c_str(), 1);
    zel_config_open();
    zel_config_start();
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "key" + std::to_string(i);
      if (i % 2 == 0) zel_config_add_number("configuration", key.c_str(), i);
      else zel_config_add_text("local", key.c_str(), "some setting value");
    }
    zel_config_end(1);

    char path[4096];
    zel_file_correct_file_name("i18n.db", path, sizeof path);
    DbConnection db = zel_database_open("i18n", path, 0);
    zel_database_execute(db, "CREATE TABLE [all] ([name] TEXT PRIMARY KEY, [FA] TEXT, [EN] TEXT)");
    zel_database_begin(db);
    for (int i = 0; i < kKeys; ++i) {
      const std::string sql = "INSERT INTO [all] VALUES ('matn shomare " + std::to_string(i) +
                              "', 'FA text', 'EN text')";
      zel_database_execute(db, sql.c_str());
    }
    zel_database_commit(db);
    zel_database_close(db);
    zel_i18n_open();
    zel_i18n_set_current_language("FA");
  }
  ~StorageFixture() {
    zel_i18n_close();
    zel_config_close();
    std::filesystem::remove_all(home_);
  }

  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

// The same rows in a table of the same shape, read by a prepared point query
// with nothing around it: the cost a configuration read is measured against.
class BareQuery {
 public:
  explicit BareQuery(const std::string& home) {
    sqlite3_open_v2((home + "/bare.db").c_str(), &db_,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_exec(db_,
                 "CREATE TABLE config (Section TEXT COLLATE NOCASE, Key TEXT COLLATE NOCASE, "
                 "Value BLOB, PRIMARY KEY (Section, Key))",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO config VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "key" + std::to_string(i);
      sqlite3_bind_text(insert, 1, i % 2 == 0 ? "configuration" : "local", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, key.c_str(), -1, SQLITE_TRANSIENT);
      if (i % 2 == 0) sqlite3_bind_int(insert, 3, i);
      else sqlite3_bind_text(insert, 3, "some setting value", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "SELECT Value FROM config WHERE Section = ?1 AND Key = ?2", -1, &get_,
                       nullptr);
  }
  ~BareQuery() {
    sqlite3_finalize(get_);
    sqlite3_close(db_);
  }

  int32_t number(const char* section, const char* key) {
    sqlite3_bind_text(get_, 1, section, -1, SQLITE_STATIC);
    sqlite3_bind_text(get_, 2, key, -1, SQLITE_STATIC);
    int32_t value = 0;
    if (sqlite3_step(get_) == SQLITE_ROW) value = sqlite3_column_int(get_, 0);
    sqlite3_reset(get_);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};

// The keys a run reads in turn, built before the clock starts.
std::array<std::string, kKeys / 2> number_keys() {
  std::array<std::string, kKeys / 2> keys;
  for (int i = 0; i < kKeys / 2; ++i) keys[i] = "key" + std::to_string(2 * i);
  return keys;
}

// Rounds of alternating bare queries and configuration reads over the same
// keys; the counters give each one's rate and the configuration read's rate
// as a share of the bare query's (1 = as fast).
void measure_against_bare(benchmark::State& state, bool in_batch) {
  StorageFixture fixture;
  BareQuery bare(fixture.home());
  const auto keys = number_keys();
  if (in_batch) zel_config_start();
  using Clock = std::chrono::steady_clock;
  Clock::duration store_time{};
  Clock::duration bare_time{};
  int64_t reads = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (const std::string& key : keys) benchmark::DoNotOptimize(bare.number("Configuration", key.c_str()));
    const Clock::time_point middle = Clock::now();
    for (const std::string& key : keys) {
      int32_t value = 0;
      zel_config_get_number("Configuration", key.c_str(), &value);
      benchmark::DoNotOptimize(value);
    }
    const Clock::time_point end = Clock::now();
    bare_time += middle - start;
    store_time += end - middle;
    reads += static_cast<int64_t>(keys.size());
  }
  if (in_batch) zel_config_end(1);
  const double bare_seconds = std::chrono::duration<double>(bare_time).count();
  const double store_seconds = std::chrono::duration<double>(store_time).count();
  state.counters["bare_per_s"] = static_cast<double>(reads) / bare_seconds;
  state.counters["config_per_s"] = static_cast<double>(reads) / store_seconds;
  state.counters["config_vs_bare"] = bare_seconds / store_seconds;
}

// Reads as the idle loop makes them, outside any transaction.
void BM_ConfigReadVsBareQuery(benchmark::State& state) { measure_against_bare(state, false); }
BENCHMARK(BM_ConfigReadVsBareQuery);

// Inside a batch nothing is kept: every read is a look-up in the database.
void BM_ConfigReadInBatchVsBareQuery(benchmark::State& state) { measure_against_bare(state, true); }
BENCHMARK(BM_ConfigReadInBatchVsBareQuery);

void BM_ConfigGetNumber(benchmark::State& state) {
  StorageFixture fixture;
  int i = 0;
  for (auto _ : state) {
    int32_t value = 0;
    const std::string key = "key" + std::to_string((i += 2) % kKeys);
    benchmark::DoNotOptimize(zel_config_get_number("Configuration", key.c_str(), &value));
  }
}
BENCHMARK(BM_ConfigGetNumber);

void BM_ConfigGetText(benchmark::State& state) {
  StorageFixture fixture;
  char value[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_config_get_text("local", "key165", value, sizeof value));
  }
}
BENCHMARK(BM_ConfigGetText);

void BM_LanguageLookup(benchmark::State& state) {
  StorageFixture fixture;
  char text[ZEL_I18N_TEXT_SIZE];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_i18n_gettext("matn shomare 200", text));
  }
}
BENCHMARK(BM_LanguageLookup);

// Two threads looking texts up at once through the one shared statement.
void BM_LanguageLookupTwoThreads(benchmark::State& state) {
  static StorageFixture* fixture = nullptr;
  if (state.thread_index() == 0) fixture = new StorageFixture;
  char text[ZEL_I18N_TEXT_SIZE];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_i18n_gettext("matn shomare 200", text));
  }
  if (state.thread_index() == 0) {
    delete fixture;
    fixture = nullptr;
  }
}
BENCHMARK(BM_LanguageLookupTwoThreads)->Threads(2)->UseRealTime();

}  // namespace
