// The fixture of the tests of the key module's software store: the
// configuration store open with "kmse" 0, the key type back to 1 before and
// after; and the byte helpers those tests share.
#pragma once

#include <string>
#include <vector>

#include "security/keys.h"
#include "storage/config.h"
#include "support/zel_test.h"

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& digits) { return zel_test_hex(digits); }
inline Bytes text(const std::string& ascii) { return Bytes(ascii.begin(), ascii.end()); }

class SoftwareStoreTest : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
    zel_enc_reset_state();
  }
  void TearDown() override {
    zel_enc_reset_state();
    ZelConfigTest::TearDown();
  }
};
