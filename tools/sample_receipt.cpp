// Prints the merchant's and the cardholder's copy of a fixed card purchase
// through the shipped receipt template on the simulated printer, then serves
// the simulator's control socket until "quit", so that the paper can be
// fetched with `zelctl paper FILE.png all`.
//
//   sample_receipt [--unprinted] [DATA_SOURCE [DATA_BUILD]]
//
// With --unprinted the purchase goes into the home's journal with its
// receipt still owed, as a terminal that lost power after the answer leaves
// it, and nothing is printed: the terminal started next on that home prints
// it. ZEL_HOME is the terminal home to use (./var-sample when unset); the
// templates and logos come from DATA_SOURCE (the project's data/), the
// language database from DATA_BUILD (the build's data/).
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "financial/settle.h"
#include "platform/printer.h"
#include "receipt/report.h"
#include "platform/sim.h"
#include "tools/sample_receipt.h"

int main(int argc, char** argv) {
  if (std::getenv("ZEL_HOME") == nullptr) {
    const std::string home = std::filesystem::absolute("var-sample").string();
    setenv("ZEL_HOME", home.c_str(), 1);
  }
  int first = 1;
  const bool unprinted = argc > 1 && std::strcmp(argv[1], "--unprinted") == 0;
  if (unprinted) ++first;
  const std::string source = argc > first ? argv[first] : "data";
  const std::string build = argc > first + 1 ? argv[first + 1] : "build/run/data";
  try {
    sample_receipt::install_data(source, build);
  } catch (const std::filesystem::filesystem_error& error) {
    std::fprintf(stderr, "sample_receipt: %s\n", error.what());
    return 1;
  }
  const std::string socket_path = sim_control_default_path();
  if (!sim_control_start(socket_path)) {
    std::fprintf(stderr, "sample_receipt: cannot open the control socket %s\n",
                 socket_path.c_str());
    return 1;
  }
  if (sample_receipt::open_modules() != ZEL_OK) {
    std::fprintf(stderr, "sample_receipt: the templates could not be imported\n");
  }
  TransactionRecord record = sample_receipt::purchase_record();
  int status = 0;
  if (unprinted) {
    record.settle_flags = ZEL_SETTLE_UNPRINTED;
    const ResultCode stored =
        zel_report_open() == ZEL_OK ? zel_report_add_transaction(&record, 0, 0) : ZEL_FAILURE;
    zel_report_close();
    std::printf("purchase %u stored with its receipt owed: %d\n", record.sequence, stored);
    status = stored == ZEL_OK ? 0 : 1;
  } else if (g_receipt_template == nullptr) {
    std::fprintf(stderr, "sample_receipt: no receipt template\n");
    status = 1;
  } else {
    for (const uint8_t cardholder : {uint8_t{0}, uint8_t{1}}) {
      const ResultCode printed = sample_receipt::print_copy(&record, cardholder, 0);
      sim_printer_end_job();
      std::printf("%s copy: %d\n", cardholder == 0 ? "merchant" : "cardholder", printed);
    }
  }
  if (!unprinted) {
    std::printf("paper: zelctl --socket %s paper FILE.png all; stop: quit\n", socket_path.c_str());
    std::fflush(stdout);
    while (!sim_quit_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sim_control_stop();
  sample_receipt::close_modules();
  return status;
}
