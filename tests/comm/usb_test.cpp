/*
 * Tests the USB serial port through a PtyPair made for /dev/ttyGS0. The module keeps one handle
 * and one input buffer as globals, so the tests pass no descriptor and can look at g_usb_handle
 * and g_usb_buffer_len directly. Input takes two steps: zel_usb_CanRead fills the buffer from the
 * port, and zel_usb_Read hands out what is in it. The fixture's arrive and take stand for these
 * two steps.
 */
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "comm/usb.h"
#include "core/debug.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

class UsbPort : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    line_ = std::make_unique<PtyPair>("/dev/ttyGS0");
    ASSERT_TRUE(line_->ok());
  }
  // The handle and the buffer outlive a test, so they are reset here, before the pair goes;
  // otherwise the next test would start with this one's state.
  void TearDown() override {
    zel_usb_reset_state();
    line_.reset();
    ZelTest::TearDown();
  }
  // Sends the bytes and fills the port buffer with them.
  void arrive(const std::string& bytes) {
    line_->send(bytes);
    // CanRead is given no time to wait, so the bytes must have reached the port before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(zel_usb_CanRead(), 1);
  }
  // wanted may not be above ZEL_USB_BUFFER_SIZE, the room of the local buffer. The text is built
  // from the size the read passes back, so a refused read has to set it to 0 to give "".
  std::string take(uint32_t wanted, ResultCode expected) {
    uint8_t buffer[ZEL_USB_BUFFER_SIZE] = {};
    uint32_t size = wanted;
    EXPECT_EQ(zel_usb_Read(buffer, &size, 0, 0), expected);
    return std::string(reinterpret_cast<char*>(buffer), size);
  }
  std::unique_ptr<PtyPair> line_;
};

TEST_F(UsbPort, OpenConfiguresTheGadgetPort) {
  ASSERT_EQ(zel_usb_Open(), 0);
  ASSERT_GE(g_usb_handle, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(g_usb_handle, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(settings.c_cflag & (PARENB | CSTOPB));
  const int32_t first = g_usb_handle;
  // Opening an open port answers 0 and keeps the handle, and closing a closed one answers 0 as
  // well.
  EXPECT_EQ(zel_usb_Open(), 0);
  EXPECT_EQ(g_usb_handle, first);
  EXPECT_EQ(zel_usb_Close(), 0);
  EXPECT_EQ(g_usb_handle, -1);
  EXPECT_EQ(zel_usb_Close(), 0);
}

TEST_F(UsbPort, OpenFailsWithoutTheDevice) {
  line_.reset();
  EXPECT_EQ(zel_usb_Open(), 2);
  EXPECT_EQ(g_usb_handle, -1);
}

TEST_F(UsbPort, ClosedPortRefusesWritesAndFlushesAndHasNoInput) {
  const uint8_t byte = 'x';
  EXPECT_EQ(zel_usb_Write(&byte, 1), 2);
  EXPECT_EQ(zel_usb_flushRx(), 2);
  EXPECT_EQ(zel_usb_flushTx(), 2);
  // A closed port counts as having no input here, not as a failure like the three calls above.
  EXPECT_EQ(zel_usb_CanRead(), 0);
}

TEST_F(UsbPort, WriteSendsTheBytes) {
  ASSERT_EQ(zel_usb_Open(), 0);
  const std::string bytes = zel_test_bytes({'o', 'k', 0x00, 0x0A, 0xFF});
  EXPECT_EQ(zel_usb_Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()), 1000),
            0);
  EXPECT_EQ(line_->receive(bytes.size()), bytes);
}

TEST_F(UsbPort, ReadHandsOutTheBufferInPieces) {
  ASSERT_EQ(zel_usb_Open(), 0);
  EXPECT_EQ(take(4, 2), "");
  arrive("12345");
  EXPECT_EQ(g_usb_buffer_len, 5u);
  EXPECT_EQ(take(3, 0), "123");
  // Two bytes are left for a read of three: a short read is still 0, and only an empty buffer
  // gives 2.
  EXPECT_EQ(take(3, 0), "45");
  EXPECT_EQ(take(3, 2), "");
}

TEST_F(UsbPort, CanReadStartsANewBufferDroppingWhatWasLeft) {
  ASSERT_EQ(zel_usb_Open(), 0);
  arrive("first");
  EXPECT_EQ(take(2, 0), "fi");
  // The CanRead inside arrive fills the buffer from its start, so the "rst" still unread from
  // "first" is lost. Callers must read everything before they look again.
  arrive("second");
  EXPECT_EQ(take(10, 0), "second");
  EXPECT_EQ(zel_usb_CanRead(), 0);
  EXPECT_EQ(g_usb_buffer_len, 0u);
}

TEST_F(UsbPort, BufferHoldsAtMost2048Bytes) {
  ASSERT_EQ(zel_usb_Open(), 0);
  arrive(std::string(3000, 'z'));
  EXPECT_EQ(g_usb_buffer_len, ZEL_USB_BUFFER_SIZE);
  // What did not fit stayed in the port and comes with the next fill.
  ASSERT_EQ(zel_usb_CanRead(), 1);
  EXPECT_EQ(g_usb_buffer_len, 3000u - ZEL_USB_BUFFER_SIZE);
}

TEST_F(UsbPort, FlushDropsBufferedAndPendingInput) {
  ASSERT_EQ(zel_usb_Open(), 0);
  arrive("old");
  // "old" is already in the buffer, while "older" still waits in the port because no CanRead
  // follows it. The flush has to drop both.
  line_->send("older");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zel_usb_flushRx(), 0);
  EXPECT_EQ(g_usb_buffer_len, 0u);
  EXPECT_EQ(zel_usb_CanRead(), 0);
}

TEST_F(UsbPort, FlushesKeepAReplyStillOnItsWayOut) {
  ASSERT_EQ(zel_usb_Open(), 0);
  std::string reply;
  for (int i = 0; i < 60036; ++i) reply.push_back(static_cast<char>('a' + i % 19));
  for (const bool flush_both : {false, true}) {
    const std::string seen = line_->receive_slowly(
        reply,
        [&] {
          EXPECT_EQ(zel_usb_Write(reinterpret_cast<const uint8_t*>(reply.data()),
                                  static_cast<uint32_t>(reply.size()), 0),
                    0);
        },
        [&] { EXPECT_EQ(flush_both ? zel_usb_flushTx() : zel_usb_flushRx(), 0); });
    // The size is compared first because the check below prints no bytes; together they tell a
    // lost piece from a changed one.
    EXPECT_EQ(seen.size(), reply.size()) << (flush_both ? "flushTx" : "flushRx");
    EXPECT_TRUE(seen == reply) << (flush_both ? "flushTx" : "flushRx");
  }
}

TEST_F(UsbPort, DebugLogWritesItsLinesToThePort) {
  zel_debug_init();
  // Choosing the USB output opens the port by itself, and switching the log off closes it, as the
  // handle of -1 shows below.
  ASSERT_EQ(zel_debug_set_output(ZEL_LOG_USB), 0);
  EXPECT_EQ(zel_debug_println("hello"), 0);
  // Seven bytes: the five letters, then the line feed ahead of the carriage return.
  EXPECT_EQ(line_->receive(7), "hello\n\r");
  EXPECT_EQ(zel_debug_set_output(ZEL_LOG_OFF), 0);
  EXPECT_EQ(g_usb_handle, -1);
  zel_debug_close();
}

TEST_F(UsbPort, HostModeAndStickUpdateAnswerFixedValues) {
  uint8_t buffer[4] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_usb_HostOpen(0x1234, 0x5678), 0);
  EXPECT_EQ(zel_usb_HostWrite(buffer, size, 100), 0);
  EXPECT_EQ(zel_usb_HostRead(buffer, &size, 100), 0);
  EXPECT_EQ(zel_usb_HostClose(), 0);
  EXPECT_EQ(zel_usb_set_CDC_Mode(), 0);
  EXPECT_EQ(zel_usb_open_usbDevice(), 0);
  EXPECT_EQ(zel_usb_canRead_usbDevice(10), 0);   // no series stored
  EXPECT_EQ(zel_usb_downloader_update_from_usb(), 0);
}

}  // namespace
