// Prints the merchant's and the cardholder's copy of a fixed card purchase
// through the shipped receipt template on the simulated printer, then serves
// the simulator's control socket until "quit", so that the paper can be
// fetched with `zelctl paper FILE.png all`.
//
//   sample_receipt [DATA_SOURCE [DATA_BUILD]]
//
// ZEL_HOME is the terminal home to use (./var-sample when unset); the
// templates and logos come from DATA_SOURCE (the project's data/), the
// language database from DATA_BUILD (the build's data/).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/printer.h"
#include "platform/sim.h"
#include "tools/sample_receipt.h"

int main(int argc, char** argv) {
  if (std::getenv("ZEL_HOME") == nullptr) {
    const std::string home = std::filesystem::absolute("var-sample").string();
    setenv("ZEL_HOME", home.c_str(), 1);
  }
  const std::string source = argc > 1 ? argv[1] : "data";
  const std::string build = argc > 2 ? argv[2] : "build/run/data";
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
  const TransactionRecord record = sample_receipt::purchase_record();
  ReceiptTemplate* receipt =
      zel_template_open("tiny", sample_receipt::kConditions, sample_receipt::kElements);
  int status = 0;
  if (receipt == nullptr) {
    std::fprintf(stderr, "sample_receipt: no template \"tiny\"\n");
    status = 1;
  } else {
    for (ReceiptCopyFlags flags : {ReceiptCopyFlags{0}, ZEL_RECEIPT_CARDHOLDER}) {
      const ResultCode printed = sample_receipt::print_copy(receipt, &record, flags);
      sim_printer_end_job();
      std::printf("%s copy: %d\n", flags == 0 ? "merchant" : "cardholder", printed);
    }
    zel_template_close(receipt);
  }
  std::printf("paper: zelctl --socket %s paper FILE.png all; stop: quit\n", socket_path.c_str());
  std::fflush(stdout);
  while (!sim_quit_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sim_control_stop();
  sample_receipt::close_modules();
  return status;
}
