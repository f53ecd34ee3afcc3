// The log sits on every path: a suppressed line must cost one comparison, and
// every polling loop reads the tick.
#include <benchmark/benchmark.h>

#include "core/debug.h"
#include "core/system.h"

static void BM_SuppressedLogLine(benchmark::State& state) {
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_STDOUT);
  zel_debug_set_level(400);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZEL_LOG(ZEL_LOG_INFO, "value %d", 42));
  }
  zel_debug_close();
}
BENCHMARK(BM_SuppressedLogLine);

static void BM_Tick(benchmark::State& state) {
  zel_sys_initial();
  for (auto _ : state) benchmark::DoNotOptimize(zel_sys_get_tick());
}
BENCHMARK(BM_Tick);
