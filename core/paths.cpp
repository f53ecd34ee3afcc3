// The terminal's fixed locations, relocatable with ZEL_HOME.
#include "core/paths.h"

#include <cstdlib>

// One base serves both locations below; an empty ZEL_HOME counts as unset.
std::string zel_path_home() {
  const char* home = std::getenv("ZEL_HOME");
  if (home == nullptr || home[0] == '\0') {
    return "/home/user0";
  }
  std::string result(home);
  // "/data//" becomes "/data", so joined paths get one slash; "/" alone stays.
  while (result.size() > 1 && result.back() == '/') {
    result.pop_back();
  }
  return result;
}

std::string zel_path_data_dir() { return zel_path_home() + "/ISO/fs_data/"; }

std::string zel_path_identity_file() { return zel_path_home() + "/Desktop/ISO.desktop"; }
