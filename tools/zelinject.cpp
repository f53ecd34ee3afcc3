// zelinject: the terminal as zelpos runs it, with one thing added for the
// simulation: right after the start-up it loads the master and MAC keys from
// the key server ("ksip", "ksp") as the key-injection task does, prints the
// task's result, then goes on as the idle terminal (zelctl serves it, on the
// same control socket). Nothing in zelpos itself starts the injection.
#include <cstdio>

#include "core/debug.h"
#include "shell/pos_main.h"
#include "shell/taskmapper.h"

namespace {

void inject() {
  const ResultCode result = zel_taskmapper_inject_keys();
  ZEL_LOG(ZEL_LOG_INFO, "key injection: %d", result);
  std::printf("zelinject: key injection answered %d\n", static_cast<int>(result));
  std::fflush(stdout);
}

}  // namespace

int main() { return zel_pos_main(inject); }
