// What the fuzz targets share: a quiet log that still formats every line,
// a check that stops like a sanitizer report, and the masking of bytes a
// parser is given but must not read.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/debug.h"

// A fault no sanitizer sees (a wrong result, an unterminated text): stop as
// a crash does, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                \
    }                                                                                  \
  } while (0)

namespace fuzz {

// The log at its most detailed level, so that the lines built from the
// input's fields are formatted too, written to a standard output that goes
// nowhere: a run prints only libFuzzer's own lines, on standard error.
inline void quiet_log() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  zel_debug_set_output(ZEL_LOG_STDOUT);
  zel_debug_set_level(ZEL_LOG_INFO);
}

// For a target whose log lines cost more than its parse: the log on or off.
inline void log_on(bool on) { zel_debug_set_output(on ? ZEL_LOG_STDOUT : ZEL_LOG_OFF); }

// Marks bytes a parser must not touch, and gives them back afterwards.
inline void forbid(const void* start, size_t size) { ASAN_POISON_MEMORY_REGION(start, size); }
inline void allow(const void* start, size_t size) { ASAN_UNPOISON_MEMORY_REGION(start, size); }

// A fresh ZEL_HOME with its data directory for the whole run, on the
// memory file system where there is one (the stores sync at every commit);
// answers the data directory, ending in '/'.
inline std::string data_home() {
  static const std::string data_dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zel-fuzz-XXXXXX"
                                                        : "/tmp/zel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    setenv("ZEL_HOME", pattern.c_str(), 1);
    const std::string data = pattern + "/ISO/fs_data/";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(pattern + "/Desktop");
    static std::string home = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(home, ignored);
    });
    return data;
  }();
  return data_dir;
}

// Writes the bytes as a file of the data directory, replacing it.
inline void write_data_file(const std::string& name, const void* data, size_t size) {
  FILE* file = std::fopen((data_home() + name).c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// A heap block of exactly `size` elements and never a null pointer (not
// even for none, as an empty vector may give), so that an element used past
// its end is a sanitizer report.
template <typename T>
class Block {
 public:
  explicit Block(size_t size, T fill = T{}) : data_(new T[size]), size_(size) {
    std::fill_n(data_.get(), size, fill);
  }
  Block(const T* first, size_t size) : Block(size) { std::copy_n(first, size, data_.get()); }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_;
};

// The output size an input's selector byte stands for: every size below 128
// bytes, then steps of 16 bytes up to 2,048.
inline size_t output_size(unsigned char selector) {
  return selector < 128 ? selector : static_cast<size_t>(selector - 127) * 16;
}

}  // namespace fuzz
