// Settings are read at every use and every screen text is looked up: both
// must stay one indexed look-up on a store of the full defaults' size.
#include <benchmark/benchmark.h>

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

 private:
  std::string home_;
};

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
