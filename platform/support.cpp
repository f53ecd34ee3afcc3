// The simulated device layer's own small helpers.
#include "platform/support.h"

#include <cstdlib>
#include <cstring>

// Finds the simulated terminal's folders from an environment variable or a fixed default, and does
// the bounded text copies and file-name checks.
std::string sim_home() {
  const char* home = std::getenv("ZEL_HOME");
  if (home == nullptr || home[0] == '\0') return "/home/user0";
  std::string result(home);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string sim_data_dir() { return sim_home() + "/ISO/fs_data/"; }

void sim_copy_text(char* out, size_t size, const std::string& text) {
  if (out == nullptr || size == 0) return;
  // One byte is kept for the terminator: with size 4, "abc" is copied whole and "abcd" is cut to
  // "abc".
  const size_t count = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
}

bool sim_plain_file_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find("..") == std::string::npos;
}
