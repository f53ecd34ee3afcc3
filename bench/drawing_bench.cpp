// Drawing the screens: a background picture, a status icon, and the wrap of
// a 30-character line of text, on the headless DirectFB screen with the
// shipped images and font in a data directory of the benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devices/display.h"
#include "ui/widget.h"

namespace {

// DirectFB, the images and the font once for the whole program.
bool screen_ready() {
  static const bool ready = [] {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    const std::string data = std::string(pattern) + "/ISO/fs_data/";
    std::filesystem::create_directories(data);
    for (const auto& entry : std::filesystem::directory_iterator(ZEL_SOURCE_DIR "/data")) {
      if (entry.path().extension() == ".jpg") {
        std::filesystem::copy_file(entry.path(), data + entry.path().filename().string());
      }
    }
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               data + "vazir.ttf");
    setenv("ZEL_HOME", pattern, 1);
    return zel_dis_init() == 0 && zel_widget_initialize() == 0;
  }();
  return ready;
}

void BM_DrawBackground(benchmark::State& state) {
  if (!screen_ready()) return state.SkipWithError("no display");
  for (auto _ : state) zel_dis_SelectBackGround(2);
}
BENCHMARK(BM_DrawBackground);

void BM_DrawIcon(benchmark::State& state) {
  if (!screen_ready()) return state.SkipWithError("no display");
  for (auto _ : state) zel_dis_show_icon(67, 2, 2);
}
BENCHMARK(BM_DrawIcon);

// A 30-character line of five words (0), and one that needs a second line
// (1), wrapped and drawn.
void BM_WrapLine(benchmark::State& state) {
  if (!screen_ready()) return state.SkipWithError("no display");
  const char* line = state.range(0) == 0
                         ? "Please insert or swipe a card"
                         : "The transaction was not completed because the card was removed early";
  for (auto _ : state) {
    uint16_t lines = 0;
    zel_widget_show_utf_line(line, 0, 0, 22, 100, 0, &lines);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_WrapLine)->Arg(0)->Arg(1);

}  // namespace
