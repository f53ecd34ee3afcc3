// Prints the transaction reports of a fixed day on the simulated printer: the
// daily report, the purchase amount-range report, the success and general
// reports and the per-type table, then shows the rows one by one on the
// screen (down and up move, cancel or 30 s end it) and serves the
// simulator's control socket until "quit", so that the paper and the screen
// can be fetched with `zelctl paper FILE.png all` and `zelctl screenshot`.
//
//   sample_report [DATA_SOURCE [DATA_BUILD]]
//
// ZEL_HOME is the terminal home to use (./var-sample-report when unset); its
// journal is emptied and filled with the day's rows. The templates, logos
// and screen images come from DATA_SOURCE (the project's data/), the
// language database from DATA_BUILD (the build's data/).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "devices/display.h"
#include "platform/sim.h"
#include "tools/sample_report.h"
#include "ui/widget.h"

namespace {

constexpr const char* kScreenFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void install_screen_files(const std::string& source) {
  namespace fs = std::filesystem;
  const fs::path target = zel_path_data_dir();
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() == ".jpg") {
      fs::copy_file(entry.path(), target / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  fs::copy_file(kScreenFont, target / "vazir.ttf", fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("ZEL_HOME") == nullptr) {
    const std::string home = std::filesystem::absolute("var-sample-report").string();
    setenv("ZEL_HOME", home.c_str(), 1);
  }
  const std::string source = argc > 1 ? argv[1] : "data";
  const std::string build = argc > 2 ? argv[2] : "build/run/data";
  try {
    sample_receipt::install_data(source, build);
    install_screen_files(source);
  } catch (const std::filesystem::filesystem_error& error) {
    std::fprintf(stderr, "sample_report: %s\n", error.what());
    return 1;
  }
  const std::string socket_path = sim_control_default_path();
  if (!sim_control_start(socket_path)) {
    std::fprintf(stderr, "sample_report: cannot open the control socket %s\n",
                 socket_path.c_str());
    return 1;
  }
  if (sample_receipt::open_modules() != ZEL_OK) {
    std::fprintf(stderr, "sample_report: the templates could not be imported\n");
  }
  int status = 0;
  bool displayed = false;
  const ResultCode filled = sample_report::fill_journal();
  if (filled != ZEL_OK) {
    std::fprintf(stderr, "sample_report: the journal could not be filled: %d\n", filled);
    status = 1;
  } else {
    const ResultCode printed = sample_report::print_reports();
    std::printf("reports: %d\n", printed);
    std::printf("paper: zelctl --socket %s paper FILE.png all\n", socket_path.c_str());
    std::fflush(stdout);
    if (printed != ZEL_OK) status = 1;
    if (zel_dis_init() == ZEL_OK) {
      displayed = true;
      zel_widget_initialize();
      std::printf("rows on screen: zelctl --socket %s screenshot FILE.png; keys D, U, C\n",
                  socket_path.c_str());
      std::fflush(stdout);
      std::printf("view: %d\n", sample_report::browse_rows(nullptr));
    } else {
      std::fprintf(stderr, "sample_report: the display does not start\n");
      status = 1;
    }
  }
  std::printf("stop: zelctl --socket %s quit\n", socket_path.c_str());
  std::fflush(stdout);
  while (!sim_quit_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sim_control_stop();
  zel_report_close();
  if (displayed) zel_dis_close();
  sample_receipt::close_modules();
  return status;
}
