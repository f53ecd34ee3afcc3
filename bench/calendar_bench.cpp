// Receipts, reports and the idle screen convert every date they show to
// Jalali: one conversion must cost next to nothing.
#include <benchmark/benchmark.h>

#include "core/datetime.h"

static void BM_GregorianToJalali(benchmark::State& state) {
  DateTimeRecord gregorian{};
  gregorian.year = 1990;
  gregorian.month = 1;
  gregorian.day = 1;
  DateTimeRecord jalali{};
  uint16_t day = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zel_datetime_ConvertGregorianToJalali(gregorian, &jalali));
    benchmark::DoNotOptimize(jalali);
    // Walk the days of the month so every month length and year is visited.
    gregorian.day = static_cast<uint8_t>(1 + day % 28);
    gregorian.month = static_cast<uint8_t>(1 + (day / 28) % 12);
    gregorian.year = static_cast<uint16_t>(1990 + (day / 336) % 71);
    ++day;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GregorianToJalali);

static void BM_JalaliToGregorian(benchmark::State& state) {
  DateTimeRecord jalali{};
  jalali.year = 1403;
  jalali.month = 12;
  jalali.day = 30;
  DateTimeRecord gregorian{};
  for (auto _ : state) {
    zel_datetime_ConvertJalaliToGregorian(jalali, &gregorian);
    benchmark::DoNotOptimize(gregorian);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JalaliToGregorian);
