// The journal's sum aggregate adds one amount text per row, and receipts
// add and subtract amounts as texts: decimal text arithmetic runs per row.
#include <benchmark/benchmark.h>

#include "core/amount.h"

static void BM_DecimalAddition(benchmark::State& state) {
  // Rial amounts of a day's journal: 12 digits plus 10 digits.
  char sum[32] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_str_add_number("125000000000", "9876543210", sum, sizeof sum));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalAddition);

static void BM_DecimalAdditionShort(benchmark::State& state) {
  char sum[32] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_str_add_number("1500000", "250000", sum, sizeof sum));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalAdditionShort);

static void BM_DecimalAdditionRunningTotal(benchmark::State& state) {
  // Summing 30-digit amounts into one total, as the aggregate does.
  char total[64] = "0";
  for (auto _ : state) {
    if (zel_str_add_number(total, "123456789012345678901234567890", total, sizeof total) != 0) {
      total[0] = '0';
      total[1] = '\0';
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalAdditionRunningTotal);

static void BM_DecimalSubtraction(benchmark::State& state) {
  char difference[32] = {};
  int32_t sign = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_str_subtract_number("125000000000", "9876543210", difference,
                                                     sizeof difference, &sign));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalSubtraction);
