// The cash-register link as the idle loop polls it: a register that sends
// slowly never holds the keypad, and requests sent back to back on one
// connection are each answered.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "devices/cash.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/peers.h"
#include "ui/ui_fixture.h"
#include "ui/widget.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class CashIdle : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    port_ = held_port_.port();
    ASSERT_EQ(zel_config_set_number("configuration", "pcpose", ZEL_CASH_MORVANID), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposc", ZEL_CHANNEL_TCP_LISTENER), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "pcposep", port_), 0);
    ASSERT_EQ(zel_cash_init(), 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      if (peer_ >= 0) close(peer_);
      zel_cash_reset_state();
    }
    UiScreenTest::TearDown();
  }
  std::string status_request() const {
    return zel_test_morvanid_frame(ZEL_CASH_INQUIRY, ZEL_CASH_STATUS_INQUIRY, "");
  }
  // Held so that nothing else takes it; the terminal's listener binds beside it.
  ZelHeldPort held_port_;
  uint16_t port_ = 0;
  int peer_ = -1;
};

// One byte every 0.4 s: each stays within the byte gap, so the frame goes on
// for as long as the register likes; a key pressed meanwhile is answered in
// the next pass.
TEST_F(CashIdle, SlowSenderLeavesAKeyPressAnsweredAtOnce) {
  peer_ = zel_test_connect(port_);
  ASSERT_GE(peer_, 0);
  const std::string frame = status_request();
  std::atomic<bool> stop{false};
  std::atomic<bool> pressed{false};
  std::atomic<int64_t> pressed_at{0};
  std::thread sender([&] {
    for (size_t at = 0; at < frame.size() && !stop; ++at) {
      if (send(peer_, frame.data() + at, 1, MSG_NOSIGNAL) != 1) break;
      if (at == 2) {
        // The key comes while the register is half way through its frame.
        pressed_at = Clock::now().time_since_epoch().count();
        sim_push_key('5');
        pressed = true;
      }
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(milliseconds(10));
    }
  });
  // The idle loop's key poll, pass after pass, until the key came.
  uint8_t key = 0;
  const Clock::time_point begin = Clock::now();
  while (!(zel_widget_key_event(&key) == 0 && key == '5') &&
         Clock::now() - begin < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const Clock::time_point answered = Clock::now();
  const bool frame_held = zel_cash_frame_in_progress() == 1;
  stop = true;
  sender.join();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(key, '5');
  const auto took = std::chrono::duration_cast<milliseconds>(
      answered - Clock::time_point(Clock::duration(pressed_at.load())));
  EXPECT_LT(took.count(), 100) << "the key waited for the register's frame";
  EXPECT_TRUE(frame_held) << "the frame's first bytes are kept for the next passes";
}

// A frame that never completes is dropped at its time-out, logged, with its
// connection.
TEST_F(CashIdle, FrameNotCompletedWithinItsTimeOutIsDropped) {
  peer_ = zel_test_connect(port_);
  ASSERT_GE(peer_, 0);
  const std::string frame = status_request();
  ASSERT_EQ(send(peer_, frame.data(), 10, MSG_NOSIGNAL), 10);
  uint8_t key = 0;
  ResultCode result = ZEL_IN_PROGRESS;
  const Clock::time_point begin = Clock::now();
  while ((result == ZEL_IN_PROGRESS || result == ZEL_FAILURE) && zel_cash_frame_in_progress() == 0 &&
         Clock::now() - begin < std::chrono::seconds(10)) {
    if (zel_cash_is_ready()) result = zel_cash_poll_request(&key, 300);
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(zel_cash_frame_in_progress(), 1);
  // One more byte a while later keeps it within the byte gap, but not within
  // its 300 ms.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(send(peer_, frame.data() + 10 + i, 1, MSG_NOSIGNAL), 1);
    for (const Clock::time_point sent = Clock::now(); Clock::now() - sent < milliseconds(100);) {
      result = zel_cash_poll_request(&key, 300);
      if (result != ZEL_IN_PROGRESS) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
    if (result != ZEL_IN_PROGRESS) break;
  }
  EXPECT_EQ(result, ZEL_FAILURE);
  EXPECT_EQ(zel_cash_frame_in_progress(), 0);
  char byte = 0;
  EXPECT_LE(recv(peer_, &byte, 1, 0), 0) << "its connection is closed";
}

// Counts whole morvanid frames read from the socket until `want` came or
// the socket ended.
int count_replies(int socket, int want, std::atomic<bool>* stop) {
  std::string bytes;
  int frames = 0;
  while (frames < want && !*stop) {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char chunk[4096];
    const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
    while (bytes.size() >= 4) {
      const uint32_t length = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
                              uint32_t(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]);
      const size_t total = 16 + length + 20;
      if (bytes.size() < total) break;
      bytes.erase(0, total);
      ++frames;
    }
  }
  return frames;
}

TEST_F(CashIdle, RequestsSentBackToBackAreAnsweredOneByOne) {
  peer_ = zel_test_connect(port_);
  ASSERT_GE(peer_, 0);
  constexpr int kRequests = 50;
  std::string all;
  for (int i = 0; i < kRequests; ++i) all += status_request();
  ASSERT_EQ(send(peer_, all.data(), all.size(), MSG_NOSIGNAL), static_cast<ssize_t>(all.size()));
  std::atomic<bool> stop{false};
  int replies = 0;
  std::thread reader([&] { replies = count_replies(peer_, kRequests, &stop); });
  // The idle loop: each pass serves what the link holds.
  const Clock::time_point begin = Clock::now();
  uint8_t key = 0;
  while (Clock::now() - begin < std::chrono::seconds(30)) {
    zel_widget_key_event(&key);
    if (g_cash_handle.accepted < 0 && zel_cash_is_ready() == 0) {
      // Closed: what was served is all there will be.
      for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(milliseconds(10));
      if (g_cash_handle.accepted < 0) break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(replies, kRequests);
}

}  // namespace
