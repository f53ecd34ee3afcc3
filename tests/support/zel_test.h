// Shared test fixture: every test gets a fresh ZEL_HOME with its data
// directory and identity folder, a fresh simulated terminal (that records
// reboots instead of ending the process) and modules reset to a new process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/system.h"

class ZelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a name in the data directory.
  std::string data_path(const std::string& name) const;
  void write_data_file(const std::string& name, const std::string& content) const;
  std::string read_data_file(const std::string& name) const;
  void write_identity_file(const std::string& content) const;

  std::string home_;
  std::string data_dir_;
};

// ZelTest with the configuration store open.
class ZelConfigTest : public ZelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// ZelConfigTest with the shipped language database open in English, so that
// expectations read plainly; text() is a key's English text.
class ZelShippedTextsTest : public ZelConfigTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::string text(const char* key);
};

// ZelTest with the debug log set up (output still off until a test sets it).
class ZelLogTest : public ZelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

DateTimeRecord zel_test_datetime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0,
                                 uint8_t minute = 0, uint8_t second = 0, uint8_t day_of_week = 0);

// With the configuration store open: UTC as the time zone, the shipped
// deployment data in the data directory, the simulated device's serial, and
// the keys in the software store (configuration "kmse" 0) under the default
// keys of that serial, in force. 0, or the failing step's code.
ResultCode zel_test_software_keys(const std::string& data_dir, const char* serial);

std::string zel_test_read_file(const std::string& path);
// The first line a shell command writes (standard error included), without
// its line end; "" when it writes nothing.
std::string zel_test_command_line(const std::string& command);
void zel_test_write_file(const std::string& path, const std::string& content);
// Writes the printer's last job to `actual` (a PBM) and expects it to equal
// tests/receipt/expected/NAME.pbm dot for dot; a mismatch keeps the actual
// picture in the temporary folder and names it.
void zel_test_expect_paper(const std::string& actual, const std::string& name);

// Bytes from hexadecimal text ("0A1B..."), and back in upper case.
std::vector<uint8_t> zel_test_hex(const std::string& text);
std::string zel_test_to_hex(const uint8_t* bytes, size_t count);
