// The management server's response, taken by the streaming parser in passes
// as the network would bring them: the first input byte sizes the passes,
// the rest is the response after its length field. Files, settings and
// orders are carried out on a data directory of the run's own. The parser
// never holds more than its buffer, and every status is one it may give.
// max_len: 620000 (a whole frame, 614,400 bytes: a file of several hundred passes, past
// the 307,200 bytes the parser holds between passes)
// long_run: 2700 (a 600 KB response record zeroed and files written per input: about 700 inputs a second)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "tms/manager.h"
#include "tms/protocol.h"
#include "tms/tms.h"

namespace {

// Files a run leaves behind go, so that every input starts alike.
void clean_data_directory() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::data_home(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("config.db", 0) == 0) continue;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  fuzz::data_home();
  // An "Application" download ends in a software update: recorded, not an exit.
  sim_set_exit_on_halt(false);
  if (zel_config_open() != 0) std::abort();
  zel_database_execute(zel_config_connection(), "PRAGMA synchronous = OFF");
  zel_config_init_pos_configuration();
  fuzz::log_on(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  // At most about 4,096 passes: a file's part is saved (opened, appended,
  // closed) at each pass, and a 200 KB input in passes of one byte took
  // seconds of file calls, past the time-out on a busy disk. The network
  // brings packets, not bytes, and small passes still cut the headers.
  const size_t pass = std::max(fuzz::output_size(data[0]) + 1, length / 4096 + 1);

  ZelTmsResponse* response = nullptr;
  if (zel_tms_protocol_init_response(static_cast<uint32_t>(length), &response) != 0) return 0;
  uint8_t message_id[ZEL_TMS_MESSAGE_ID_SIZE] = {};
  for (size_t at = 0; at < length;) {
    uint8_t* write = nullptr;
    if (zel_tms_protocol_get_response_data(response, &write) != 0) break;
    const size_t count = length - at < pass ? length - at : pass;
    std::memcpy(write, body + at, count);
    at += count;
    const ResultCode status =
        zel_tms_protocol_extract(response, static_cast<uint32_t>(count), message_id);
    FUZZ_CHECK(response->held <= ZEL_TMS_FRAME_CAPACITY);
    FUZZ_CHECK(strnlen(response->file_name, sizeof response->file_name) <
               sizeof response->file_name);
    if (status != 0 && status != ZEL_TMS_MORE_DATA) {
      FUZZ_CHECK(status != 3);
      break;
    }
  }
  zel_tms_protocol_clear_response(&response);
  zel_tms_protocol_reset_state();
  zel_tms_manager_reset_state();
  zel_tms_reset();
  zel_config_clear_section("tms-config-exception");
  clean_data_directory();
  return 0;
}
