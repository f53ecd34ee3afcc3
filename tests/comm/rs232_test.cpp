/*
 * Runs the serial-port calls against a PtyPair made for /dev/ttyS3, with the test playing the
 * device at the far end. The fixture builds the pair before each test, and open_port leaves a live
 * descriptor in fd_ for the tests that want one. An open that got no link and a read that got no
 * bytes both answer 0, just as success does, so the tests also look at the descriptor or the size
 * passed back.
 */
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "comm/rs232.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

class SerialPort : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    line_ = std::make_unique<PtyPair>("/dev/ttyS3");
    ASSERT_TRUE(line_->ok());
  }
  // The descriptor goes before the pair it is open on. In tests that never call open_port, fd_ is
  // still -1 here.
  void TearDown() override {
    zel_rs232_close(fd_);
    line_.reset();
    ZelTest::TearDown();
  }
  // Both checks are needed, since a refused open answers 0 too and shows only as -1. An ASSERT in
  // a helper ends the helper, not the test that called it.
  void open_port(uint8_t port = 0, uint32_t baud = 9600) {
    ASSERT_EQ(zel_rs232_open(&fd_, port, baud, 'N', 8, 1, 0), 0);
    ASSERT_GE(fd_, 0);
  }
  std::unique_ptr<PtyPair> line_;
  int32_t fd_ = -1;
};

TEST_F(SerialPort, EveryPortNumberOpensTheOneDevice) {
  for (uint8_t port : {0, 1}) {
    int32_t fd = -1;
    ASSERT_EQ(zel_rs232_open(&fd, port, 115200, 'N', 8, 1, 0), 0);
    ASSERT_GE(fd, 0) << int(port);
    // Port 0 sends '0' and port 1 sends '1', so the byte that arrives tells which open it came
    // through.
    const uint8_t byte = static_cast<uint8_t>('0' + port);
    EXPECT_EQ(zel_rs232_write(fd, &byte, 1, 1000), 0);
    EXPECT_EQ(line_->receive(1), std::string(1, static_cast<char>(byte)));
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    zel_rs232_close(fd);
  }
}

TEST_F(SerialPort, LineSettingsRefusedOrNoDeviceLeaveNoLink) {
  // Starting from 99 proves that the -1 was written by the open and not left over.
  int32_t fd = 99;
  EXPECT_EQ(zel_rs232_open(&fd, 0, 12345, 'N', 8, 1, 0), 0);
  EXPECT_EQ(fd, -1);
  line_.reset();
  fd = 99;
  EXPECT_EQ(zel_rs232_open(&fd, 1, 9600, 'N', 8, 1, 0), 0);
  EXPECT_EQ(fd, -1);
}

TEST_F(SerialPort, WriteSendsEveryByteUnchanged) {
  open_port();
  // These include bytes a terminal in its default mode would translate or swallow: line ends, the
  // interrupt character 0x03, and XON and XOFF (0x11, 0x13).
  std::string bytes = zel_test_bytes({0x00, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0xFF});
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::string seen;
  // The peer reads while the write runs, because 9008 bytes can be more than the terminal queue
  // takes at once. The join must come before seen is compared.
  std::thread peer([&] { seen = line_->receive(bytes.size()); });
  EXPECT_EQ(zel_rs232_write(fd_, reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), 0),
            0);
  peer.join();
  EXPECT_EQ(seen, bytes);
}

TEST_F(SerialPort, WritingNothingAnswersZero) {
  open_port();
  EXPECT_EQ(zel_rs232_write_all(fd_, nullptr, 0), 0);
  EXPECT_EQ(zel_rs232_write(fd_, nullptr, 0, 0), 0);
  EXPECT_EQ(line_->receive(1, 100), "");
}

TEST_F(SerialPort, WriteOnAClosedDescriptorReportsTheFailure) {
  const uint8_t byte = 1;
  EXPECT_LT(zel_rs232_write_all(-1, &byte, 1), 0);
  EXPECT_EQ(zel_rs232_write(-1, &byte, 1, 0), 2);
}

TEST_F(SerialPort, ReadWithNothingArrivingTimesOutWithZeroBytes) {
  open_port();
  uint8_t buffer[10];
  uint32_t size = sizeof buffer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_rs232_read(fd_, buffer, &size, 200, 0), 0);
  EXPECT_EQ(size, 0u);
  // 10 ms less than the 200 asked, as slack for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

TEST_F(SerialPort, ReadGivesWhatWaitsUpToTheRoom) {
  open_port();
  line_->send("abc");
  uint8_t buffer[10] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_rs232_read(fd_, buffer, &size, 1000, 0), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");

  line_->send("0123456789");
  // size is the room on entry and the count on return, so it is set anew before each read. Here 4
  // of the 10 waiting bytes fit.
  size = 4;
  EXPECT_EQ(zel_rs232_read(fd_, buffer, &size, 1000, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "0123");
}

TEST_F(SerialPort, ReadAfterHangUpFails) {
  open_port();
  line_->hang_up();
  uint8_t buffer[4];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_rs232_read(fd_, buffer, &size, 500, 0), 2);
  size = sizeof buffer;
  EXPECT_EQ(zel_rs232_read(-1, buffer, &size, 10, 0), 2);
}

TEST_F(SerialPort, FlushDropsPendingInput) {
  open_port();
  line_->send("stale");
  // Lets the bytes reach the input queue; a flush that ran ahead of them would leave "stale" for
  // the read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(zel_rs232_flushRx(fd_), 0);
  EXPECT_EQ(zel_rs232_flushTx(fd_), 0);
  uint8_t buffer[8];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_rs232_read(fd_, buffer, &size, 100, 0), 0);
  EXPECT_EQ(size, 0u);
}

// A long reply still queued towards a slow peer survives the flushes a
// widget makes while it waits: only input is dropped, output is drained.
TEST_F(SerialPort, FlushesKeepAReplyStillOnItsWayOut) {
  open_port();
  std::string reply;
  // The pattern repeats every 23 letters, so a lost block of 4096 bytes (178 * 23 + 2) shifts
  // every letter after it by two.
  for (int i = 0; i < 60036; ++i) reply.push_back(static_cast<char>('A' + i % 23));
  for (const bool flush_both : {false, true}) {
    const std::string seen = line_->receive_slowly(
        reply,
        [&] {
          EXPECT_EQ(zel_rs232_write(fd_, reinterpret_cast<const uint8_t*>(reply.data()),
                                    static_cast<uint32_t>(reply.size()), 0),
                    0);
        },
        [&] { EXPECT_EQ(flush_both ? zel_rs232_flushTx(fd_) : zel_rs232_flushRx(fd_), 0); });
    EXPECT_EQ(seen.size(), reply.size()) << (flush_both ? "flushTx" : "flushRx");
    EXPECT_TRUE(seen == reply) << (flush_both ? "flushTx" : "flushRx");
  }
}

TEST_F(SerialPort, CanReadTellsWhetherInputWaits) {
  open_port();
  // Not a yes or no: 10 means nothing came in time, 0 means input waits, and 2 is a bad
  // descriptor.
  EXPECT_EQ(zel_rs232_CanRead(fd_, 50), 10);
  line_->send("x");
  EXPECT_EQ(zel_rs232_CanRead(fd_, 1000), 0);
  EXPECT_EQ(zel_rs232_CanRead(-1, 0), 2);
}

}  // namespace
