// Printed transaction reports over a full journal: 100,000 rows of mixed
// types over a year (the last-ten report also over 10,000), 200 of them on
// one day. Each report goes from its
// cursor through the header, the details and the footer to the 384-dot
// bands at the print gate, which are captured instead of printed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/file.h"
#include "receipt/hprint.h"
#include "receipt/report.h"
#include "receipt/report_print.h"
#include "storage/database.h"
#include "tools/sample_receipt.h"

namespace {

constexpr int kRows = 100000;
// fill_journal divides the row count by this, so a journal needs at least 200 rows, and a multiple
// of 200 to get exactly this many on the day.
constexpr int kDayRows = 200;

std::string data_path(const char* name) {
  char full[4096];
  zel_file_correct_file_name(name, full, sizeof full);
  return full;
}

// 2024 in seconds from its first day; the report's day is 2024-06-15, day
// 166 of the year.
constexpr int32_t kDayStart = 166 * 86400;

// Replaces the module's connection with its own for the load, then reopens the journal for the
// reports. The fixed seed makes the rows repeatable for a given row count.
void fill_journal(int rows) {
  zel_report_close();
  DbConnection db = zel_database_open("report", data_path("report.db").c_str(), 8);
  constexpr uint32_t kTypes[] = {33, 8857, 37, 35, 61, 39321, 12697, 153, 57, 4144, 199, 294};
  std::mt19937 random(11);
  DbStatement insert = nullptr;
  // ?5 appears twice, so one bound text fills both Amount and RealAmount.
  zel_database_query_prepare(
      db,
      "INSERT INTO transactions (Sequence, Type, DateTime, Amount, RealAmount, ResponseCode, "
      "ReferenceNumber, MaskedCardData, Flags) VALUES (?1, ?2, DATETIME(?3, '+' || ?4 || "
      "' seconds'), ?5, ?5, ?6, ?7, '6037990000001234', 0)",
      &insert);
  zel_database_begin(db);
  for (int i = 1; i <= rows; ++i) {
    // With 100,000 rows every 500th falls on the day, with 10,000 every 50th: 200 either way,
    // spread evenly through the journal. The last row is always one of them.
    const bool on_the_day = i % (rows / kDayRows) == 0;
    const std::string amount = std::to_string(1000 + random() % 50000000);
    const std::string reference = std::to_string(140500000000LL + i);
    zel_database_query_bind_number(insert, 1, i);
    zel_database_query_bind_number(insert, 2, static_cast<int32_t>(kTypes[random() % 12]));
    zel_database_query_bind_text(insert, 3, on_the_day ? "2024-06-15 00:00:00" : "2024-01-01 00:00:00");
    // The other rows avoid the day.
    int32_t offset = static_cast<int32_t>(random() % (on_the_day ? 86400 : 31536000));
    // A time on the report's day moves to the same time one day later: 14342400, its first second,
    // becomes 14428800, which is 2024-06-16 00:00:00. Without this the day would hold more than
    // its 200 rows.
    if (!on_the_day && offset >= kDayStart && offset < kDayStart + 86400) offset += 86400;
    zel_database_query_bind_number(insert, 4, offset);
    zel_database_query_bind_text(insert, 5, amount.c_str());
    zel_database_query_bind_number(insert, 6, random() % 10 == 0 ? 51 : 0);
    zel_database_query_bind_text(insert, 7, reference.c_str());
    zel_database_query_run(insert);
    zel_database_query_reset(insert);
  }
  zel_database_commit(db);
  zel_database_query_close(insert);
  zel_database_close(db);
  zel_report_open();
}

// Sets up the home, the installed data, the modules and the filled journal in that order, and
// takes them down in reverse. The journal must be open before fill_journal, which expects its
// table.
class ReportFixture {
 public:
  explicit ReportFixture(int rows) {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("ZEL_HOME", home_.c_str(), 1);
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    sample_receipt::open_modules();
    zel_report_open();
    fill_journal(rows);
  }
  ~ReportFixture() {
    zel_report_close();
    sample_receipt::close_modules();
    std::filesystem::remove_all(home_);
  }
  ReportFixture(const ReportFixture&) = delete;
  ReportFixture& operator=(const ReportFixture&) = delete;

 private:
  std::string home_;
};

// Sums the heights of the captured pictures, not the number of calls. It is global because the
// sink is a plain function without a context argument.
size_t g_bands = 0;

ResultCode capture(const Pixmap* picture, uint16_t, uint16_t height) {
  benchmark::DoNotOptimize(picture);
  g_bands += height;
  return ZEL_OK;
}

// Both ends belong to the day; as the journal holds whole seconds, 23:59:59 leaves no gap before
// midnight.
ReportFilter the_day() {
  ReportFilter filter{};
  filter.start = DateTimeRecord{0, 0, 0, 0, 2024, 6, 15, 0, {}};
  filter.end = DateTimeRecord{23, 59, 59, 0, 2024, 6, 15, 0, {}};
  return filter;
}

// Times one report over a fresh journal. The sink is process-wide, so it is removed after the
// loop, which a failed report also reaches through the break.
template <typename Report>
void run(benchmark::State& state, Report report, int journal_rows = kRows) {
  ReportFixture fixture(journal_rows);
  zel_receipt_set_bitmap_sink(capture);
  for (auto _ : state) {
    // Reset in each iteration, so the counter shows the size of one report, the last, whatever the
    // iteration count.
    g_bands = 0;
    if (report() != ZEL_OK) {
      state.SkipWithError("the report failed");
      break;
    }
  }
  zel_receipt_set_bitmap_sink(nullptr);
  state.counters["bands"] = static_cast<double>(g_bands);
  ReportFilter day = the_day();
  uint32_t rows = 0;
  // Counted after timing, as a check on the data: day_rows should read 200.
  zel_report_count(&day, &rows);
  state.counters["day_rows"] = rows;
}

void BM_DateReportOfOneDay(benchmark::State& state) {
  run(state, [] { return zel_report_print_daily(10, the_day()); });
}
BENCHMARK(BM_DateReportOfOneDay)->Unit(benchmark::kMillisecond);

// No dates are set, only the limit of ten rows. The printed part stays the same size, so a
// difference between the two journal sizes comes from finding the rows.
void BM_LastTenReport(benchmark::State& state) {
  run(state, [] {
    ReportFilter filter{};
    filter.row_limit = 10;
    return zel_report_print_daily(25, filter);
  }, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_LastTenReport)->Arg(10000)->Arg(kRows)->Unit(benchmark::kMillisecond);

// The summary is computed inside the timed call, so the figure covers both the aggregate and the
// printing. Of the six sums the first four are printed.
void BM_SuccessReportOfOneDay(benchmark::State& state) {
  run(state, [] {
    ReportFilter filter = the_day();
    uint32_t all = 0, successful = 0;
    char sums[6][100] = {};
    zel_report_get_summery_ex(&filter, 24, &all, &successful, sums[0], 100, sums[1], 100,
                              sums[2], 100, sums[3], 100, sums[4], 100, sums[5], 100);
    return zel_report_print_successful(filter, sums[0], sums[1], sums[2], sums[3]);
  });
}
BENCHMARK(BM_SuccessReportOfOneDay)->Unit(benchmark::kMillisecond);

}  // namespace
