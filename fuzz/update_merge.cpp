// The merge of a delivered "update.db" into the configuration store. The
// input is the delivered file, mostly a damaged database. Whatever it holds,
// the store stays usable: its rows from before are still there, and a write
// after the merge reads back, which a batch left open or a lost statement
// would break.
// max_len: 65536 (a delivered file of 16 pages of 4 KB)
// long_run: 1500 (a delivered database written and merged per input: about 1,300 a second)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "storage/config.h"

namespace {

std::string read_text(const char* section, const char* key) {
  char value[64] = "<absent>";
  zel_config_get_text(section, key, value, sizeof value);
  return value;
}

void open_store() {
  FUZZ_CHECK(zel_config_open() == ZEL_OK);
  FUZZ_CHECK(zel_config_set_text("fuzz-before", "kept", "yes") == ZEL_OK);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  fuzz::data_home();
  open_store();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The store grows with every merge: start it afresh now and then.
  static unsigned runs = 0;
  if (++runs % 500 == 0) {
    zel_config_close();
    std::remove((fuzz::data_home() + "config.db").c_str());
    open_store();
  }

  const std::string path = fuzz::data_home() + "update.db";
  std::remove((path + "-journal").c_str());
  fuzz::write_data_file("update.db", data, size);
  zel_config_load_file("update.db", path.c_str());

  FUZZ_CHECK(read_text("fuzz-before", "kept") != "<absent>");
  const std::string mark = std::to_string(runs);
  FUZZ_CHECK(zel_config_set_text("fuzz-after", "mark", mark.c_str()) == ZEL_OK);
  FUZZ_CHECK(read_text("fuzz-after", "mark") == mark);
  std::remove(path.c_str());
  return 0;
}
