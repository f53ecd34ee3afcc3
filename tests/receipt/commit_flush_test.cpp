// The stores' commits are durable by SQLite's own flush of the file it wrote:
// none is followed by a flush of the whole file system (syncfs, sync), which
// on the terminal's flash costs a purchase tens of milliseconds and adds
// nothing. A file written outside the stores is flushed alone, with its
// directory. The flush calls of this test binary are counted on their way to
// the C library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/file.h"
#include "financial/shift.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "storage/profiling.h"
#include "tests/receipt/report_fixture.h"

namespace {

enum Flush { kFdatasync, kFsync, kSyncfs, kSync, kFlushKinds };
std::array<std::atomic<int>, kFlushKinds> g_flushes{};

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void reset_flushes() {
  for (std::atomic<int>& count : g_flushes) count = 0;
}

}  // namespace

extern "C" int fdatasync(int fd) {
  ++g_flushes[kFdatasync];
  static const auto next = next_definition<int (*)(int)>("fdatasync");
  return next(fd);
}

extern "C" int fsync(int fd) {
  ++g_flushes[kFsync];
  static const auto next = next_definition<int (*)(int)>("fsync");
  return next(fd);
}

extern "C" int syncfs(int fd) noexcept {
  ++g_flushes[kSyncfs];
  static const auto next = next_definition<int (*)(int)>("syncfs");
  return next(fd);
}

extern "C" void sync() noexcept {
  ++g_flushes[kSync];
  static const auto next = next_definition<void (*)()>("sync");
  next();
}

namespace {

class CommitFlush : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    ASSERT_EQ(zel_profiling_open(), 0);
    ASSERT_EQ(zel_shift_open(), 0);
  }
  void TearDown() override {
    zel_shift_close_database();
    zel_profiling_close();
    JournalTest::TearDown();
  }
};

TEST_F(CommitFlush, EveryStoreWriteFlushesItsOwnFileAndNeverTheFileSystem) {
  auto voucher = make_record(7, 37);
  add_voucher(voucher.get(), std::vector<uint8_t>(10, 0x11), std::vector<uint8_t>(8, 0x22));
  voucher->settle_flags = 4;
  const std::vector<uint8_t> serial(10, 0x11);
  struct Case {
    const char* write;
    std::function<ResultCode()> run;
  };
  const std::vector<Case> cases = {
      {"journal row", [] { return zel_report_add_transaction(make_record(1).get(), 0, 0); }},
      {"journal row replaced", [] { return zel_report_add_transaction(make_record(1).get(), 0, 0); }},
      {"journal voucher row", [&] { return zel_report_add_transaction(voucher.get(), 0, 0); }},
      {"voucher PIN cleared",
       [&] { return zel_report_remove_serial(serial.data(), static_cast<int32_t>(serial.size()), 7); }},
      {"journal row removed", [] { return zel_report_remove_transaction(1); }},
      {"settled rows deleted", [] { return zel_report_delete_settled(); }},
      {"journal deleted", [] { return zel_report_delete(); }},
      {"settings batch",
       [] {
         EXPECT_EQ(zel_config_start(), 0);
         EXPECT_EQ(zel_config_set_number("configuration", "k1", 1), 0);
         EXPECT_EQ(zel_config_set_number("local", "k2", 2), 0);
         return zel_config_end(1);
       }},
      {"setting removed", [] { return zel_config_remove_config("configuration", "k1"); }},
      {"section cleared", [] { return zel_config_clear_section("local"); }},
      {"settings deleted", [] { return zel_config_delete(); }},
      {"menu counter", [] { return zel_profiling_add_menu_counter("menu", 3); }},
      {"menu counters reset", [] { return zel_profiling_reset_menus_counter(); }},
      {"profiling deleted", [] { return zel_profiling_delete(); }},
      {"shift", [] { return zel_shift_add_shift_num(4); }},
      {"shifts reset", [] { return zel_shift_reset_table(); }},
  };
  for (const Case& c : cases) {
    reset_flushes();
    EXPECT_EQ(c.run(), 0) << c.write;
    EXPECT_EQ(g_flushes[kSyncfs] + g_flushes[kSync], 0)
        << c.write << ": the file system was flushed after a durable commit";
    EXPECT_GE(g_flushes[kFdatasync] + g_flushes[kFsync], 1)
        << c.write << ": the store did not flush its commit itself";
  }
}

// A file of the data directory is flushed alone: its data, then the
// directory that names it; a file that is not there is an error.
TEST_F(CommitFlush, AFileOutsideTheStoresIsFlushedAloneWithItsDirectory) {
  write_data_file("delivered.bin", std::string(4096, 'x'));
  reset_flushes();
  EXPECT_EQ(zel_file_sync_file("delivered.bin"), 0);
  EXPECT_EQ(g_flushes[kFdatasync], 1);
  EXPECT_EQ(zel_file_sync_dir(), 0);
  EXPECT_EQ(g_flushes[kFsync], 1);
  EXPECT_EQ(g_flushes[kSyncfs] + g_flushes[kSync], 0);
  for (const char* name : {"absent.bin", "../delivered.bin", ""}) {
    EXPECT_EQ(zel_file_sync_file(name), 2) << name;
  }
  EXPECT_EQ(zel_file_sync_file(nullptr), 2);
}

}  // namespace
