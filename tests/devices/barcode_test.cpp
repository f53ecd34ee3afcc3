// The barcode scanner on a serial peer and as a keyboard-like USB reader.
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/system.h"
#include "devices/barcode.h"
#include "devices/channel.h"
#include "devices/keypad.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/peers.h"
#include "ui/ui_fixture.h"

namespace {

// A bill id and payment id whose check digits pass.
constexpr char kBill[] = "7748317800142";
// Bill id and payment id have 13 digits each, so together they are exactly the 26 that scan()
// allows by default.
constexpr char kPayment[] = "0000150005114";

// Plays the scanner through a pty pair at /dev/ttyS3, which the COM1 cases read from; the USB case
// pushes keys instead.
class Barcode : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // The base set-up may skip the test; line_ is then never made, which is why TearDown asks the
    // same question.
    if (IsSkipped()) return;
    line_ = std::make_unique<PtyPair>("/dev/ttyS3");
    ASSERT_TRUE(line_->ok());
  }
  void TearDown() override {
    if (!IsSkipped()) {
      zel_barcode_reset_state();
      line_.reset();
      zel_sys_set_test_clock(0);
    }
    UiScreenTest::TearDown();
  }
  void enable(int32_t kind) {
    ASSERT_EQ(zel_config_set_number("local", "brstatus", 1), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "brcom", kind), 0);
    ASSERT_EQ(zel_barcode_init(), 0);
    ASSERT_EQ(zel_barcode_is_active(), 1);
  }
  // The scanner sends the text; the terminal takes one scan.
  ResultCode scan(const std::string& text, uint16_t min_len = 10, uint16_t max_len = 26) {
    line_->send(text);
    // Waits at most about 500 ms (100 polls of 5 ms), then asks for the scan anyway, so a missing
    // one shows up in the result code.
    for (int i = 0; i < 100 && zel_barcode_is_ready() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return zel_barcode_handle_request(1000, min_len, max_len);
  }
  std::string scanned() {
    uint32_t length = 0;
    const uint8_t* buffer = zel_barcode_buffer(&length);
    // Built with the explicit length, because a scan can hold zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer), length);
  }
  std::unique_ptr<PtyPair> line_;
};

TEST_F(Barcode, DisabledScannerOpensNothing) {
  EXPECT_EQ(zel_barcode_init(), 2);
  EXPECT_EQ(zel_barcode_is_active(), 0);
  EXPECT_EQ(zel_barcode_is_ready(), 0);
  ASSERT_EQ(zel_config_set_number("local", "brstatus", 1), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "brcom", 99), 0);
  // An unknown channel number answers 231, unlike the 2 of a scanner that is switched off.
  EXPECT_EQ(zel_barcode_init(), 231);
  EXPECT_EQ(zel_barcode_is_active(), 0);
}

TEST_F(Barcode, ScanLengthsAndNonDigits) {
  enable(ZEL_CHANNEL_COM1);
  EXPECT_EQ(scan("123456789"), 2);   // below the minimum
  EXPECT_EQ(scan("1234567890"), 0);
  EXPECT_EQ(scanned(), "1234567890");
  EXPECT_EQ(scan("12345-7890123"), 0);
  // The dash becomes a zero byte and still counts, giving 13 bytes. The literal is split so that
  // the 7 is not read as part of the octal escape.
  EXPECT_EQ(scanned(), std::string("12345\0" "7890123", 13));
  EXPECT_EQ(scan(std::string(kBill) + kPayment), 0);
  EXPECT_EQ(scanned(), std::string(kBill) + kPayment);
}

TEST_F(Barcode, CouponScanIsHandedBack) {
  enable(ZEL_CHANNEL_COM1);
  line_->send("98765432101234");
  for (int i = 0; i < 100 && zel_barcode_is_ready() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char code[1024];
  // Filled with a non-zero byte, so the zero found at the last index must have been written by the
  // call.
  std::memset(code, 'x', sizeof code);
  EXPECT_EQ(zel_barcode_handle_kalabarg(300, code, sizeof code, nullptr, 10, 26), 0);
  // Comparing 15 characters for 14 digits takes in the terminating zero.
  EXPECT_EQ(std::string(code, 15), std::string("98765432101234", 15));
  EXPECT_EQ(code[1023], '\0');
}

TEST_F(Barcode, UsbScannerIsReadyOnlyWhenASeriesWaits) {
  const PtyPair port("/dev/ttyGS0");
  ASSERT_TRUE(port.ok());
  enable(ZEL_CHANNEL_USB);
  EXPECT_EQ(zel_barcode_is_ready(), 0);
  // Asked twice, as a poll must not itself make the scanner look ready.
  EXPECT_EQ(zel_barcode_is_ready(), 0);
  // The series runs from ';' to 'E'; neither mark is part of the scanned text.
  sim_push_keys(";" + std::string(kBill) + kPayment + "E");
  KeyCode key = 0;
  EXPECT_EQ(zel_kb_getInstantKey(&key), 2);   // the idle key poll stores the series
  EXPECT_EQ(zel_barcode_is_ready(), 1);
  EXPECT_EQ(zel_barcode_handle_request(1000, 10, 26), 0);
  EXPECT_EQ(scanned(), std::string(kBill) + kPayment);
  // Taking the scan uses it up.
  EXPECT_EQ(zel_barcode_is_ready(), 0);
}

}  // namespace
