// The storage work of one purchase over journals of different sizes: the
// numbering (with the journal's trim check) and the settle states' rows, from
// the cleared record to the settled one, as the financial engine writes them.
// The limits are set high, so no run trims: the figure is what every
// purchase pays, at 10,000 and at 100,000 rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/file.h"
#include "financial/exchange.h"
#include "financial/settle.h"
#include "financial/transaction.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "storage/database.h"

namespace {

// Resolves a data file name to its full path. PurchaseHome sets ZEL_HOME before the first call,
// and the path has to land in that throw-away home.
std::string data_path(const char* name) {
  char full[4096];
  zel_file_correct_file_name(name, full, sizeof full);
  return full;
}

// Earlier days' confirmed purchases, two minutes apart.
void fill_journal(int rows) {
  // The rows go in over a connection of their own, so the journal module lets go of the file first
  // and opens it again at the end. The table must exist by now, which is why the constructor opens
  // the journal before it calls this.
  zel_report_close();
  DbConnection db = zel_database_open("report", data_path("report.db").c_str(), 8);
  DbStatement insert = nullptr;
  // SQLite joins the bound number into a date modifier: row 1 binds 120, giving '+120 seconds' and
  // the time 2020-01-01 00:02:00.
  zel_database_query_prepare(
      db,
      "INSERT INTO transactions (Sequence, Type, DateTime, Amount, RealAmount, ResponseCode, "
      "Flags) VALUES (?1, 33, DATETIME('2020-01-01 00:00:00', '+' || ?2 || ' seconds'), "
      "1000, 1000, 0, 0)",
      &insert);
  // One transaction around the whole load; without it every row would be a commit of its own.
  zel_database_begin(db);
  for (int i = 1; i <= rows; ++i) {
    // Numbers from 1000001 up stay clear of the low ones that the measured purchases get from a
    // counter set to 1.
    zel_database_query_bind_number(insert, 1, 1000000 + i);
    zel_database_query_bind_number(insert, 2, i * 120);
    zel_database_query_run(insert);
    zel_database_query_reset(insert);
  }
  zel_database_commit(db);
  zel_database_query_close(insert);
  zel_database_close(db);
  zel_report_open();
}

// Owns a temporary home with an open configuration and a filled journal for one benchmark run.
// ZEL_HOME is process-wide, so two of these must not be alive at once.
class PurchaseHome {
 public:
  explicit PurchaseHome(int rows) {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    std::filesystem::create_directories(home_ + "/ISO/fs_data");
    setenv("ZEL_HOME", home_.c_str(), 1);
    zel_config_open();
    zel_config_init_pos_configuration();
    // Both values lie above the 100,000 rows of the largest run.
    zel_config_set_number("configuration", "mrc", 1000000);
    zel_config_set_number("configuration", "mrk", 500000);
    zel_config_set_number("financial", "seq num", 1);
    zel_report_open();
    fill_journal(rows);
  }
  ~PurchaseHome() {
    // Both databases are closed before their directory is removed.
    zel_report_close();
    zel_config_close();
    std::filesystem::remove_all(home_);
  }
  PurchaseHome(const PurchaseHome&) = delete;
  PurchaseHome& operator=(const PurchaseHome&) = delete;

 private:
  std::string home_;
};

// Filling the journal happens before the loop and is not timed. Each iteration makes six state
// saves with the numbering between the first and the second, and the first failure short-circuits
// the steps after it.
void BM_PurchaseStorage(benchmark::State& state) {
  PurchaseHome home(static_cast<int>(state.range(0)));
  auto record = std::make_unique<TransactionRecord>();
  for (auto _ : state) {
    auto request = std::make_unique<TransactionRequest>();
    request->type = 33;
    request->reversible = 1;
    request->needs_confirmation = 1;
    request->save_to_journal = 1;
    std::strcpy(request->amount, "150000");
    bool ok = zel_financial_save_state(ZEL_SETTLE_STATE_CLEAR, request.get(), record.get()) ==
                  ZEL_OK &&
              zel_financial_set_final_info(request.get()) == ZEL_OK;
    for (uint32_t step : {ZEL_SETTLE_STATE_SENDING, ZEL_SETTLE_STATE_SENT}) {
      ok = ok && zel_financial_save_state(step, request.get(), record.get()) == ZEL_OK;
    }
    // The approval is set only after the sent state is saved, so the last three saves are those of
    // an answered purchase.
    record->response_code = ZEL_RESPONSE_APPROVED;
    for (uint32_t step :
         {ZEL_SETTLE_STATE_ANSWERED, ZEL_SETTLE_STATE_PRINTED, ZEL_SETTLE_STATE_SETTLED}) {
      ok = ok && zel_financial_save_state(step, request.get(), record.get()) == ZEL_OK;
    }
    if (!ok) {
      state.SkipWithError("a step failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time is used because waiting for the disk does not count as CPU time.
BENCHMARK(BM_PurchaseStorage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)->UseRealTime();

}  // namespace
