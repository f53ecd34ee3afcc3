// One copy of the shipped purchase receipt, from the opened template to the
// pictures at the print gate: drawn alone (pictures captured, no paper
// counter commit), and through the real gate onto the simulated printer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/printer.h"
#include "receipt/hprint.h"
#include "tools/sample_receipt.h"

namespace {

class ReceiptFixture {
 public:
  ReceiptFixture() {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("ZEL_HOME", home_.c_str(), 1);
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    sample_receipt::open_modules();
  }
  ~ReceiptFixture() {
    sample_receipt::close_modules();
    std::filesystem::remove_all(home_);
  }

 private:
  std::string home_;
};

size_t g_captured_bands = 0;

ResultCode capture(const Pixmap* picture, uint16_t, uint16_t height) {
  benchmark::DoNotOptimize(picture);
  g_captured_bands += height;
  return ZEL_OK;
}

void BM_ReceiptCopyDrawn(benchmark::State& state) {
  ReceiptFixture fixture;
  const TransactionRecord record = sample_receipt::purchase_record();
  zel_receipt_set_bitmap_sink(capture);
  for (auto _ : state) {
    g_captured_bands = 0;
    if (sample_receipt::print_copy(&record, 1, 0) != ZEL_OK) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  zel_receipt_set_bitmap_sink(nullptr);
  state.counters["bands"] = static_cast<double>(g_captured_bands);
}
BENCHMARK(BM_ReceiptCopyDrawn)->Unit(benchmark::kMillisecond);

void BM_ReceiptCopyPrinted(benchmark::State& state) {
  ReceiptFixture fixture;
  const TransactionRecord record = sample_receipt::purchase_record();
  for (auto _ : state) {
    if (sample_receipt::print_copy(&record, 1, 0) != ZEL_OK) {
      state.SkipWithError("the copy failed");
      break;
    }
    sim_printer_reset();
    zel_print_open();
  }
}
BENCHMARK(BM_ReceiptCopyPrinted)->Unit(benchmark::kMillisecond);

}  // namespace
