// Sets entries of a terminal's configuration store before it starts, as the
// settings menus would: scripts/run uses it to wire a terminal to its pin
// pad. The home is ZEL_HOME, as for the terminal itself.
//
//   zelconf SECTION KEY VALUE...   each triple set; a value of digits (an
//                                  optional '-' first) as a number, any other
//                                  as text
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/paths.h"
#include "storage/config.h"

namespace {

bool is_number(const char* text) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (digits[0] == '\0') return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: zelconf SECTION KEY VALUE [SECTION KEY VALUE]...\n");
    return 2;
  }
  if (zel_config_open() != 0) {
    const char* home = std::getenv("ZEL_HOME");
    std::fprintf(stderr,
                 "zelconf: cannot open the configuration store %sconfig.db (ZEL_HOME is %s;"
                 " set it to the terminal's home, e.g. ZEL_HOME=$PWD/var, and stop the"
                 " terminal first)\n",
                 zel_path_data_dir().c_str(),
                 home != nullptr && home[0] != '\0' ? home : "not set");
    return 1;
  }
  int status = 0;
  for (int i = 1; i + 2 < argc; i += 3) {
    const char* value = argv[i + 2];
    const ResultCode result =
        is_number(value)
            ? zel_config_set_number(argv[i], argv[i + 1], static_cast<int32_t>(std::strtol(value, nullptr, 10)))
            : zel_config_set_text(argv[i], argv[i + 1], value);
    if (result != 0) {
      std::fprintf(stderr, "zelconf: cannot set %s/%s (%d)\n", argv[i], argv[i + 1], result);
      status = 1;
    }
  }
  zel_config_close();
  return status;
}
