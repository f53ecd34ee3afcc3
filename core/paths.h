// The terminal's fixed locations. On the device they live under "/home/user0";
// the environment variable ZEL_HOME replaces that prefix, so a desktop run and
// every test keep their own folder. Read at every call, never cached.
#pragma once

#include <string>

// "/home/user0" or the value of ZEL_HOME.
std::string zel_path_home();
// The data directory, ending in '/': "<home>/ISO/fs_data/".
std::string zel_path_data_dir();
// The application identity file: "<home>/Desktop/ISO.desktop".
std::string zel_path_identity_file();
