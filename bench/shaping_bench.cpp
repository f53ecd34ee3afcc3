// Every printed receipt line is shaped into the glyph encoding: one line of
// a 48-character receipt, a Persian label with an amount, in both reading
// directions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/shaping.h"
#include "core/text_encoding.h"

namespace {

constexpr size_t kReceiptLineWidth = 48;

// The line in Windows-1256, as the language database and configuration hold it.
std::string receipt_line() {
  const std::string utf8 =
      std::string("مبلغ تراکنش:") + std::string(22, ' ') + "1,250,000 ريال";
  char line[512] = {};
  if (zel_str_convert_utf8_to_w1256(utf8.c_str(), line, sizeof line) != 0) return {};
  return line;
}

void BM_ShapeReceiptLine(benchmark::State& state) {
  const std::string line = receipt_line();
  if (line.size() != kReceiptLineWidth) {
    state.SkipWithError("receipt line is not 48 characters");
    return;
  }
  zel_str_setDefaultAlignment(static_cast<uint8_t>(state.range(0)));
  char glyphs[kReceiptLineWidth + 1];
  for (auto _ : state) {
    zel_str_StringToPOSEncoding(line.c_str(), glyphs, sizeof glyphs);
    benchmark::DoNotOptimize(glyphs);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kReceiptLineWidth));
  zel_shaping_reset_state();
}

}  // namespace

// Argument: the default alignment (1 left-to-right reading, 2 right-to-left).
BENCHMARK(BM_ShapeReceiptLine)->Arg(1)->Arg(2);
