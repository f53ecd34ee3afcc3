// The journal's hot paths: the purchase summary over a full journal, and
// storing one purchase against a bare prepared INSERT OR REPLACE of the same
// values into the same schema, with the same transaction and sync.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/file.h"
#include "financial/transaction.h"
#include "receipt/report.h"
#include "storage/database.h"

namespace {

// Also the highest Sequence in the filled journal, as numbering starts at 1.
constexpr int kRows = 100000;

// Owns a temporary home with an open, empty journal. The constructor creates the data directory
// and sets ZEL_HOME before opening; the destructor closes the journal before deleting the files.
// Copying is deleted because two owners would remove the same directory.
class JournalHome {
 public:
  JournalHome() {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    std::filesystem::create_directories(home_ + "/ISO/fs_data");
    setenv("ZEL_HOME", home_.c_str(), 1);
    zel_report_open();
  }
  ~JournalHome() {
    zel_report_close();
    std::filesystem::remove_all(home_);
  }
  JournalHome(const JournalHome&) = delete;
  JournalHome& operator=(const JournalHome&) = delete;

  // Static so that fill_journal can call it without an object, but a JournalHome must be alive for
  // ZEL_HOME to point at its directory.
  static std::string path(const char* name) {
    char full[4096];
    zel_file_correct_file_name(name, full, sizeof full);
    return full;
  }

 private:
  std::string home_;
};

// 100,000 rows of mixed types over two years, one in ten declined.
void fill_journal() {
  // The bulk load uses its own connection to the file whose schema the fixture's open has already
  // set up.
  zel_report_close();
  DbConnection db = zel_database_open("report", JournalHome::path("report.db").c_str(), 8);
  constexpr uint32_t kTypes[] = {33, 8857, 37, 35, 61, 39321, 12697, 153, 57, 4144, 199, 294};
  // A fixed seed gives the same rows on every run, so timings of different builds compare. Adding,
  // removing or reordering draws below changes the whole journal.
  std::mt19937 random(7);
  DbStatement insert = nullptr;
  zel_database_query_prepare(
      db,
      "INSERT INTO transactions (Sequence, Type, DateTime, Amount, RealAmount, ResponseCode, "
      "Flags) VALUES (?1, ?2, DATETIME('2023-01-01 00:00:00', '+' || ?3 || ' seconds'), ?4, ?5, "
      "?6, 0)",
      &insert);
  zel_database_begin(db);
  for (int i = 1; i <= kRows; ++i) {
    // Amounts run from 1000 to 50,000,999.
    const std::string amount = std::to_string(1000 + random() % 50000000);
    zel_database_query_bind_number(insert, 1, i);
    zel_database_query_bind_number(insert, 2, static_cast<int32_t>(kTypes[random() % 12]));
    // 63072000 seconds are 730 days, so the latest possible time is 2024-12-30 23:59:59.
    zel_database_query_bind_number(insert, 3, static_cast<int32_t>(random() % 63072000));
    zel_database_query_bind_text(insert, 4, amount.c_str());
    // About a third of the rows get an empty RealAmount, so the summary meets both kinds.
    zel_database_query_bind_text(insert, 5, random() % 3 == 0 ? "" : amount.c_str());
    zel_database_query_bind_number(insert, 6, random() % 10 == 0 ? 51 : 0);
    zel_database_query_run(insert);
    zel_database_query_reset(insert);
  }
  zel_database_commit(db);
  zel_database_query_close(insert);
  zel_database_close(db);
  zel_report_open();
}

// Only the summary call is timed. The filter is zeroed anew in each iteration, with no dates and
// no row limit set, so the call runs over the whole journal.
void BM_JournalPurchaseSummary(benchmark::State& state) {
  JournalHome home;
  fill_journal();
  for (auto _ : state) {
    ReportFilter filter{};
    uint32_t all = 0, success = 0;
    char sums[6][32];
    benchmark::DoNotOptimize(zel_report_get_summery_ex(
        &filter, 4, &all, &success, sums[0], 32, sums[1], 32, sums[2], 32, sums[3], 32, sums[4],
        32, sums[5], 32));
  }
}
BENCHMARK(BM_JournalPurchaseSummary)->Unit(benchmark::kMillisecond);

// Builds the record that BM_JournalStorePurchase stores. Its values are repeated by hand as the
// bound parameters in BM_BareStorePurchase, so a change here must be made there too or the two
// figures stop being comparable.
std::unique_ptr<TransactionRecord> purchase(uint32_t sequence) {
  auto record = std::make_unique<TransactionRecord>();
  record->sequence = sequence;
  record->type = 33;
  std::strcpy(record->terminal_code, "21001234");
  std::strcpy(record->masked_card, "6037990000001234");
  std::strcpy(record->card_number, "6037991234561234");
  record->date_time = DateTimeRecord{10, 20, 30, 0, 2024, 5, 6, 1, {}};
  std::strcpy(record->amount, "1250000");
  std::strcpy(record->real_amount, "1250000");
  std::strcpy(record->reference_number, "123456789012");
  std::strcpy(record->general_text, "kharid");
  record->settle_flags = 4;
  record->shift_number = 1;
  return record;
}

void BM_JournalStorePurchase(benchmark::State& state) {
  JournalHome home;
  uint32_t sequence = 0;
  auto record = purchase(0);
  for (auto _ : state) {
    // A new number each time makes every store add a row: the first iteration writes 1, the second
    // 2.
    record->sequence = ++sequence;
    benchmark::DoNotOptimize(zel_report_add_transaction(record.get(), 0, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JournalStorePurchase)->MinTime(2.0)->UseRealTime();

// The same 27 values the journal binds for that purchase, bound as plainly
// as SQLite allows, into a database of the journal's own schema.
void BM_BareStorePurchase(benchmark::State& state) {
  JournalHome home;
  DbConnection bare = zel_database_open("bare", JournalHome::path("bare.db").c_str(), 8);
  // SQLite keeps this setting per connection, so it has to be made on this one.
  zel_database_execute(bare, "PRAGMA foreign_keys = ON");
  // As durable as the journal's commits, with nothing flushed after them.
  if (zel_database_make_durable(bare, DbJournal::WriteAhead) != ZEL_OK) {
    state.SkipWithError("bare database not durable");
    return;
  }
  {
    DbConnection journal =
        zel_database_open("report", JournalHome::path("report.db").c_str(), 8);
    DbStatement schema = nullptr;
    // Indexes that SQLite makes itself for a primary key or unique constraint have a NULL sql;
    // they come back with their CREATE TABLE and must not be created by hand.
    zel_database_query_prepare(journal, "SELECT sql FROM sqlite_master WHERE sql NOT NULL",
                               &schema);
    while (zel_database_query_run(schema) == 3) {
      // Each schema statement has to fit here with its terminator.
      char sql[2048];
      zel_database_query_get_text(schema, 0, sql, sizeof sql);
      zel_database_execute(bare, sql);
    }
    zel_database_query_close(schema);
    zel_database_close(journal);
  }
  DbStatement insert = nullptr;
  // Without a column list the 27 values go in by position, so they must match the number and order
  // of the table's columns.
  zel_database_query_prepare(
      bare,
      "INSERT OR REPLACE INTO transactions VALUES(?1, ?2, ?3, ?4, ?5, ?6, DATETIME(?7), ?8, ?9, "
      "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, DATETIME(?20), ?21, ?22, ?23, ?24, ?25, "
      "?26, ?27)",
      &insert);
  // Sized 28 so that an index equals its parameter number, which starts at 1. Entries not set
  // below stay null pointers.
  const char* texts[28] = {};
  texts[2] = "21001234";
  texts[3] = "6037990000001234";
  texts[4] = "6037991234561234";
  texts[7] = "2024-05-06 10:20:30";
  texts[8] = "1250000";
  texts[9] = "1250000";
  texts[11] = "123456789012";
  texts[17] = "kharid";
  // Month and day zero are no valid date for SQLite, so DATETIME(?20) yields NULL and the column
  // is stored as NULL.
  texts[20] = "0000-00-00 00:00:00";
  int sequence = 0;
  for (auto _ : state) {
    zel_database_query_bind_number(insert, 1, ++sequence);
    for (int i = 2; i <= 27; ++i) {
      // Parameter 5 is never bound, and SQLite takes an unbound parameter as NULL.
      if (i == 5) continue;
      if (i == 6 || i == 10 || i == 21 || i == 22) {
        // The numbers mirror purchase(): 33 is the type, 4 the settle flags and 1 the shift
        // number; parameter 10 is 0.
        zel_database_query_bind_number(insert, i, i == 6 ? 33 : i == 21 ? 4 : i == 22 ? 1 : 0);
      } else {
        zel_database_query_bind_text(insert, i, texts[i]);
      }
    }
    // A transaction for each row makes every iteration pay for its own commit, which is the larger
    // part of what is compared.
    zel_database_begin(bare);
    zel_database_query_run(insert);
    zel_database_query_reset(insert);
    zel_database_commit(bare);
  }
  zel_database_query_close(insert);
  zel_database_close(bare);
  state.SetItemsProcessed(state.iterations());
}
// Same minimum time and wall clock as BM_JournalStorePurchase, so the two results can be set side
// by side.
BENCHMARK(BM_BareStorePurchase)->MinTime(2.0)->UseRealTime();

}  // namespace
