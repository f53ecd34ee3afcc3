/*
 * Runs the zel_communication calls against live endpoints: pseudo-terminals for the serial and USB
 * kinds, loopback TCP connections for the client and listener kinds. A test opens the fixture's
 * handle on one kind, moves bytes from the far end and the near end, then compares result codes,
 * byte counts and the handle's descriptors. The far end has to exist before the open, and the TCP
 * client also needs its address stored in the configuration first. Short sleeps let bytes sent by
 * the peer reach the channel before the input test asks for them. Result codes differ by kind for
 * the same event, so a silent line and a lost connection are checked separately per channel.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/socket.h"
#include "comm/usb.h"
#include "devices/channel.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using std::chrono::milliseconds;

std::string as_text(const uint8_t* bytes, uint32_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

class Channels : public ZelConfigTest {
 protected:
  // Close sets the kind back to 0, so a test that closed its handle is not closed a second time
  // here. A failed ASSERT leaves the test body early, and this is then what releases the channel.
  void TearDown() override {
    if (handle_.kind != 0) zel_communication_close(&handle_);
    ZelConfigTest::TearDown();
  }
  // The length goes in as the number of bytes wanted and comes back as the number received; the
  // text is cut to it, so a short read shows as a shorter string. The result code is checked here,
  // not returned. `wanted` must not exceed the 8192-byte buffer.
  std::string read(uint32_t wanted, uint32_t timeout_ms, ResultCode expected) {
    uint8_t buffer[8192] = {};
    uint32_t length = wanted;
    EXPECT_EQ(zel_communication_read(&handle_, buffer, &length, timeout_ms, 0), expected);
    return as_text(buffer, length);
  }
  // A listener on `port` with one register connected whose bytes it has
  // seen arrive; the register's socket, or -1.
  int listener_with_register_that_sent(uint16_t port, const std::string& bytes) {
    handle_.port = port;
    if (zel_communication_open(ZEL_CHANNEL_TCP_LISTENER, 0, &handle_) != 0) return -1;
    const int client = zel_test_connect(port);
    if (client < 0) return -1;
    // A partial send counts as failure. MSG_NOSIGNAL makes a broken connection an error return
    // instead of a SIGPIPE that would end the whole test program.
    if (send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      close(client);
      return -1;
    }
    // Waits for at least a second, in 10 ms steps, before giving up. Running out of polls is not
    // reported: the socket is returned all the same, so callers assert the input test again
    // themselves.
    for (int i = 0; i < 100 && zel_communication_can_read(&handle_, 0) != 1; ++i) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    return client;
  }
  ResultCode write(const std::string& bytes) {
    return zel_communication_write(&handle_, reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()), 1000);
  }
  CommunicationHandle handle_;
};

// A refused open still leaves the kind in the handle, and the later calls answer 257 for it. The
// input test has no error to give and says 0. Close also returns 257 yet resets the kind.
TEST_F(Channels, UnknownKindIsRefused) {
  EXPECT_EQ(zel_communication_open(3, 9600, &handle_), 2);
  EXPECT_EQ(handle_.accepted, -1);
  EXPECT_EQ(handle_.kind, 3);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  // This failure leaves the length at 4, so the zeroed buffer comes back as four NUL characters
  // rather than an empty string.
  EXPECT_EQ(read(4, 10, 257), std::string(4, '\0'));
  EXPECT_EQ(write("x"), 257);
  EXPECT_EQ(zel_communication_flush_rx(&handle_), 257);
  EXPECT_EQ(zel_communication_flush_tx(&handle_), 257);
  EXPECT_EQ(zel_communication_close(&handle_), 257);
  EXPECT_EQ(handle_.kind, 0);
}

TEST_F(Channels, SerialChannelGathersAFrameTheLineSplits) {
  PtyPair line("/dev/ttyS3");
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(zel_communication_open(ZEL_CHANNEL_COM2, 9600, &handle_), 0);
  EXPECT_EQ(handle_.kind, ZEL_CHANNEL_COM2);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);

  // The pieces hold 2, 2, 6 and 2 bytes, 12 in all, with the last sent about 120 ms after the
  // first. The input test at 20 ms sees only the start of the frame, so the read has to keep
  // gathering across the gaps.
  std::thread peer([&] {
    for (const char* piece : {"he", "ll", "o, wor", "ld"}) {
      line.send(piece);
      std::this_thread::sleep_for(milliseconds(40));
    }
  });
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_EQ(read(12, 2000, 0), "hello, world");
  peer.join();

  const auto start = std::chrono::steady_clock::now();
  // Silence on an open serial line is no error: the result is 0 with no bytes, after the full
  // wait. A caller has to look at the length to tell this, or the short "abc" below, from a
  // complete frame.
  EXPECT_EQ(read(5, 300, 0), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(280));
  line.send("abc");
  EXPECT_EQ(read(8, 300, 0), "abc");

  // These bytes show that the line is raw and the length explicit: 0x00 would end a C string, and
  // a terminal with output processing would turn 0x0A into 0x0D 0x0A.
  EXPECT_EQ(write(zel_test_bytes({0x02, 0x00, 0xFF, 0x0A})), 0);
  EXPECT_EQ(line.receive(4), zel_test_bytes({0x02, 0x00, 0xFF, 0x0A}));
  line.send("junk");
  // Without this pause the flush could run before the junk arrives, and the input test after it
  // would then find the bytes.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_flush_rx(&handle_), 0);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  EXPECT_EQ(zel_communication_flush_tx(&handle_), 0);
  EXPECT_EQ(zel_communication_close(&handle_), 0);
  EXPECT_EQ(handle_.kind, 0);
  EXPECT_EQ(handle_.serial, -1);
}

TEST_F(Channels, SerialChannelWithoutTheDeviceFailsToOpen) {
  EXPECT_EQ(zel_communication_open(ZEL_CHANNEL_COM1, 9600, &handle_), 2);
  EXPECT_EQ(handle_.serial, -1);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  // With no device behind the handle the read repeats the open's code 2 and sets the length to
  // zero, unlike the unknown kind, which leaves it alone.
  EXPECT_EQ(read(4, 10, 2), "");
}

TEST_F(Channels, UsbChannelKeepsBufferedBytesAcrossReadsAndRefills) {
  PtyPair line("/dev/ttyGS0");
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(zel_communication_open(ZEL_CHANNEL_USB, 0, &handle_), 0);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  // A time-out with nothing received is 2 on this channel, where the serial channel gives 0.
  EXPECT_EQ(read(4, 100, 2), "");

  // Two frames in one fill: the second is still there after the first.
  line.send("one;two;");
  std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_EQ(read(4, 1000, 0), "one;");
  // Nothing new was sent since the first read, so this 1 has to come from bytes the channel
  // already holds, not from the device alone.
  ASSERT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_EQ(read(4, 1000, 0), "two;");

  // A frame longer than the port buffer, arriving in pieces.
  std::string big;
  // The running alphabet makes lost or swapped pieces visible: 3000 % 26 is 10, so the second part
  // must start with 'k'. A loss of a multiple of 26 bytes would show in the length.
  for (int i = 0; i < 5000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  std::thread peer([&] {
    line.send(big.substr(0, 3000));
    std::this_thread::sleep_for(milliseconds(150));
    line.send(big.substr(3000));
  });
  std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(zel_communication_can_read(&handle_, 0), 1);
  // Only the first 3000 bytes have been sent when this read starts; it has to outlast the 150 ms
  // gap and refill to reach 5000.
  EXPECT_EQ(read(5000, 3000, 0), big);
  peer.join();

  EXPECT_EQ(write("reply"), 0);
  EXPECT_EQ(line.receive(5), "reply");
  EXPECT_EQ(zel_communication_close(&handle_), 0);
  // The USB descriptor is a global rather than a field of the handle, so its release is checked
  // there.
  EXPECT_EQ(g_usb_handle, -1);
}

TEST_F(Channels, TcpClientWritesAndReadsItsConnection) {
  uint16_t port = 0;
  const int32_t listener = zel_test_listen(&port);
  ASSERT_GE(listener, 0);
  // The client kind takes its peer from these two settings, not from the handle's port, so they
  // have to be stored before the open.
  ASSERT_EQ(zel_config_set_text("configuration", "dtip", "127.0.0.1"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dtport", port), 0);

  // The open can finish before the accept below because the system completes the handshake for a
  // listening socket by itself.
  ASSERT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_CLIENT, 0, &handle_), 0);
  const int32_t peer = zel_test_accept(listener);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(write("signal"), 0);
  char seen[6] = {};
  EXPECT_EQ(recv(peer, seen, sizeof seen, MSG_WAITALL), 6);
  EXPECT_EQ(std::string(seen, 6), "signal");
  // A quiet peer only times out, even past a second; the connection stays.
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  EXPECT_EQ(read(4, 1200, 10), "");
  EXPECT_NE(handle_.client, -1);
  ASSERT_EQ(send(peer, "answer", 6, MSG_NOSIGNAL), 6);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_EQ(read(4, 1000, 0), "answ");
  // Fewer bytes than asked by the time-out: the count received.
  EXPECT_EQ(read(4, 200, 0), "er");
  // The peer's close fails the read and closes the connection.
  zel_socket_close(peer);
  EXPECT_EQ(read(4, 1000, 173), "");
  EXPECT_EQ(handle_.client, -1);
  // Closing the channel still succeeds when its connection is already gone.
  EXPECT_EQ(zel_communication_close(&handle_), 0);
  zel_socket_close(listener);
}

// A peer whose accept queue is full drops the handshake: the open gives up
// within its own time-out instead of the system's minutes of retries. A
// refused port answers at once.
TEST_F(Channels, TcpClientConnectEndsWithinItsTimeOut) {
  const int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // On Linux a backlog of 0 still admits one connection, so the four fillers below are more than
  // enough to fill the queue.
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t size = sizeof address;
  getsockname(full, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t port = ntohs(address.sin_port);
  // Fill the queue with connections nobody accepts.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because the connects whose handshake is dropped would otherwise hang here.
    // Their results are ignored: being left in progress is the expected outcome.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(zel_config_set_text("configuration", "dtip", "127.0.0.1"), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "dtport", port), 0);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_CLIENT, 0, &handle_), 10);
  auto took = std::chrono::steady_clock::now() - begin;
  // The lower bound shows that the open really waited for an answer; the upper one, that it
  // stopped by itself. Code 10 marks this time-out, and 175 the refusal below.
  EXPECT_GE(took, milliseconds(4500));
  EXPECT_LT(took, milliseconds(6500));
  EXPECT_EQ(handle_.client, -1);
  for (int filler : fillers) close(filler);
  close(full);

  const ZelHeldPort nobody;
  ASSERT_EQ(zel_config_set_number("configuration", "dtport", nobody.port()), 0);
  begin = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_CLIENT, 0, &handle_), 175);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(500));
  EXPECT_EQ(handle_.client, -1);
}

TEST_F(Channels, ListenerAcceptsReadsAndReplacesItsClient) {
  const ZelHeldPort held;
  handle_.port = held.port();
  ASSERT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_LISTENER, 0, &handle_), 0);
  ASSERT_GE(handle_.listening, 0);
  EXPECT_EQ(handle_.accepted, -1);
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);

  // A register that connects is accepted at once but reported only once it
  // has sent something: the read after the input test must not wait.
  const int first = zel_test_connect(static_cast<uint16_t>(handle_.port));
  ASSERT_GE(first, 0);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
  const int32_t first_accepted = handle_.accepted;
  ASSERT_GE(first_accepted, 0);
  ASSERT_EQ(send(first, "ping", 4, MSG_NOSIGNAL), 4);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_EQ(read(4, 1000, 0), "ping");
  EXPECT_EQ(write("pong"), 0);
  char seen[4] = {};
  EXPECT_EQ(recv(first, seen, sizeof seen, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(seen, 4), "pong");

  // A second register connecting while the first is idle takes its place;
  // the first one's connection is closed.
  const int second = zel_test_connect(static_cast<uint16_t>(handle_.port));
  ASSERT_GE(second, 0);
  ASSERT_EQ(send(second, "0123", 4, MSG_NOSIGNAL), 4);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 1);
  EXPECT_NE(handle_.accepted, -1);
  char byte = 0;
  // A return of 0 means the other side closed in an orderly way. "ping" was read earlier, so no
  // unread input turns the close into a reset. Were the connection still open, this blocking call
  // would hang.
  EXPECT_EQ(recv(first, &byte, 1, 0), 0);
  EXPECT_EQ(read(4, 1000, 0), "0123");
  EXPECT_EQ(zel_communication_flush_rx(&handle_), 0);
  EXPECT_EQ(zel_communication_flush_tx(&handle_), 0);

  // A client quiet for a second is dropped.
  EXPECT_EQ(read(4, 5000, 10), "");
  EXPECT_EQ(handle_.accepted, -1);
  EXPECT_EQ(recv(second, &byte, 1, 0), 0);
  // With no client left the read fails with 173, the code for a lost connection, instead of the 10
  // that the quiet client produced.
  EXPECT_EQ(read(4, 100, 173), "");

  const uint16_t port = static_cast<uint16_t>(handle_.port);
  EXPECT_EQ(zel_communication_close(&handle_), 0);
  EXPECT_EQ(handle_.kind, 0);
  EXPECT_EQ(handle_.listening, -1);
  EXPECT_LT(zel_test_connect(port), 0);
  close(first);
  close(second);
}

TEST_F(Channels, ListenerReadFailureDropsTheClient) {
  const ZelHeldPort held;
  const int client = listener_with_register_that_sent(held.port(), "ab");
  ASSERT_GE(client, 0);
  ASSERT_EQ(zel_communication_can_read(&handle_, 0), 1);
  // Ends the register's stream after "ab" while its socket stays open, so the channel finds the
  // end of input halfway through a four-byte read.
  shutdown(client, SHUT_WR);
  // The two bytes received before the end are still handed over with their count, although the
  // result is a failure.
  EXPECT_EQ(read(4, 1000, 173), "ab");
  EXPECT_EQ(handle_.accepted, -1);
  close(client);
}

// The cash register's request was read with a 10 ms step; a terminal held
// off the processor past it took nothing and closed the register's
// connection with its request in it.
TEST_F(Channels, ListenerReadWithNoTimeLeftTakesTheRequestAndKeepsTheClient) {
  const ZelHeldPort held;
  const int client = listener_with_register_that_sent(held.port(), "ping");
  ASSERT_GE(client, 0);
  ASSERT_EQ(zel_communication_can_read(&handle_, 0), 1);
  // With a time-out of 0 the queued bytes have to be taken before the time is judged; otherwise
  // this would end as a time-out and drop the client.
  EXPECT_EQ(read(4, 0, 0), "ping");
  EXPECT_GE(handle_.accepted, 0);
  close(client);
}

TEST_F(Channels, ListenerThatCannotBeSetUpKeepsTrying) {
  const ZelHeldPort port;
  int32_t squatter = -1;
  ASSERT_EQ(zel_socket_open(&squatter), 0);
  ASSERT_EQ(zel_socket_listen(squatter, "0.0.0.0", port), 0);
  handle_.port = port;
  // A busy port does not fail the open: it returns 0 with no listening socket and keeps the kind,
  // so that later input tests can retry. A result of 0 therefore does not prove that anyone can
  // connect yet.
  EXPECT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_LISTENER, 0, &handle_), 0);
  EXPECT_EQ(handle_.listening, -1);
  EXPECT_EQ(handle_.kind, ZEL_CHANNEL_TCP_LISTENER);

  // While the port stays taken the input test answers at once; the set-up
  // is tried again on a pause that grows, not on every poll.
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(20)) << i;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(handle_.listening, -1);

  zel_socket_close(squatter);
  // The retry happens inside the input test, so the handle recovers only while it is polled. A
  // thousand steps of 10 ms allow at least ten seconds, room for a pause that has already grown.
  for (int i = 0; i < 1000 && handle_.listening < 0; ++i) {
    EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_GE(handle_.listening, 0) << "set up again once the port was free";
  const int client = zel_test_connect(port);
  EXPECT_GE(client, 0);
  // One byte through the recovered listener shows that it accepts and reports input, not merely
  // that its descriptor is set.
  ASSERT_EQ(send(client, "x", 1, MSG_NOSIGNAL), 1);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(zel_communication_can_read(&handle_, 0), 1);
  close(client);
}

// The idle loop asks between keys: with no client, an idle one, one that
// connected and sends nothing, the input test answers at once.
TEST_F(Channels, ListenerInputTestNeverWaits) {
  const ZelHeldPort held;
  handle_.port = held.port();
  ASSERT_EQ(zel_communication_open(ZEL_CHANNEL_TCP_LISTENER, 0, &handle_), 0);
  // Returns the worst of 20 polls rather than an average, so a single poll that waits cannot hide
  // among fast ones. The polls must also report no input, which holds because neither client below
  // sends a byte.
  const auto slowest_poll = [&] {
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(zel_communication_can_read(&handle_, 0), 0);
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    return slowest;
  };
  EXPECT_LT(slowest_poll(), milliseconds(20)) << "no client";
  const int idle = zel_test_connect(static_cast<uint16_t>(handle_.port));
  ASSERT_GE(idle, 0);
  EXPECT_LT(slowest_poll(), milliseconds(20)) << "a client that sends nothing";
  // The silent client was accepted during those polls even though they reported 0: being connected
  // and having input are separate states.
  EXPECT_GE(handle_.accepted, 0);
  const int waiting = zel_test_connect(static_cast<uint16_t>(handle_.port));
  ASSERT_GE(waiting, 0);
  EXPECT_LT(slowest_poll(), milliseconds(20)) << "a second client waiting to be accepted";
  close(idle);
  close(waiting);
}

}  // namespace
