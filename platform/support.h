// The simulated device layer's own small helpers. The layer stands in for the
// terminal's SDK, which sits below the application and knows nothing of it:
// it uses none of the application's modules.
#pragma once

#include <cstddef>
#include <string>

// The terminal's home folder: ZEL_HOME without trailing '/', else
// "/home/user0".
std::string sim_home();
// The application's data directory in it, ending in '/'.
std::string sim_data_dir();
// Copies as much of the text as fits into `size` bytes and always ends it
// (nothing for a null or empty buffer).
void sim_copy_text(char* out, size_t size, const std::string& text);
// True for a name of a file directly in a folder: not empty, no '/', no "..".
bool sim_plain_file_name(const std::string& name);
