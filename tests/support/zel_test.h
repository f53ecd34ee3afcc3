// Shared test fixture: every test gets a fresh ZEL_HOME with its data
// directory and identity folder, a fresh simulated terminal (that records
// reboots instead of ending the process) and modules reset to a new process.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

std::string zel_test_read_file(const std::string& path);
void zel_test_write_file(const std::string& path, const std::string& content);
