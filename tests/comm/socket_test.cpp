/*
 * Drives the socket layer over loopback TCP, with the layer's own listener on one side and its
 * client on the other. Most tests call connect_pair and then act as the peer on server_ through
 * plain system calls, so that pieces, silence and hang-ups can be timed exactly. Sizes passed by
 * pointer hold the wanted count on entry and the received count on return, also when the result is
 * an error. Time limits are checked with a lower and an upper bound where the length of the wait
 * matters.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "comm/socket.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using std::chrono::milliseconds;

// A listening socket of the layer on a free loopback port.
class SocketLayer : public ZelTest {
 protected:
  // Port 0 lets the kernel pick a free port, so the number can be read back only after the listen
  // has bound the socket.
  void SetUp() override {
    ZelTest::SetUp();
    ASSERT_EQ(zel_socket_open(&listener_), 0);
    ASSERT_EQ(zel_socket_listen(listener_, "127.0.0.1", 0), 0);
    port_ = zel_test_local_port(listener_);
  }
  // Members not in use are -1, which the close accepts. A test that closes one of them early has
  // to put -1 back, or the same number would be closed a second time here.
  void TearDown() override {
    for (int32_t fd : {client_, server_, listener_}) zel_socket_close(fd);
    ZelTest::TearDown();
  }
  // A connected pair: client_ from the layer's connect, server_ accepted.
  void connect_pair() {
    ASSERT_EQ(zel_socket_open(&client_), 0);
    // This succeeds before anything accepts: the kernel finishes the handshake for a listening
    // socket and queues the connection for the accept below.
    ASSERT_EQ(zel_socket_connect(client_, "127.0.0.1", port_), 0);
    server_ = zel_test_accept(listener_);
    ASSERT_GE(server_, 0);
  }
  // Uses the system's send, so a fault in the layer's own send cannot upset the receive tests.
  // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
  void peer_send(const std::string& bytes) {
    ASSERT_EQ(send(server_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  int32_t listener_ = -1;
  int32_t client_ = -1;
  int32_t server_ = -1;
  uint16_t port_ = 0;
};

TEST_F(SocketLayer, AcceptWithoutAPendingClientAnswersMinusOne) {
  EXPECT_EQ(zel_socket_accept(listener_), -1);
}

TEST_F(SocketLayer, NonBlockingConnectStartsAtOnceAndCompletes) {
  ASSERT_EQ(zel_socket_open(&client_), 0);
  ASSERT_EQ(zel_socket_set_blocking(client_, 0), 0);
  EXPECT_EQ(zel_socket_connect(client_, "127.0.0.1", port_), 0);
  ResultCode connected = 181;
  // 181 means not settled yet. The loop starts from that value and ends at the first other answer,
  // or after 100 tries.
  for (int i = 0; i < 100 && connected == 181; ++i) connected = zel_socket_connected(client_, 10);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(zel_socket_connect(client_, "127.0.0.1", port_), 0);  // already connected
}

TEST_F(SocketLayer, RefusedConnectAnswers175) {
  // Once the listener is closed nobody listens on its port, and loopback refuses a connect there
  // at once.
  const uint16_t closed = port_;
  zel_socket_close(listener_);
  listener_ = -1;
  ASSERT_EQ(zel_socket_open(&client_), 0);
  EXPECT_EQ(zel_socket_connect(client_, "127.0.0.1", closed), 175);

  int32_t pending = -1;
  ASSERT_EQ(zel_socket_open(&pending), 0);
  ASSERT_EQ(zel_socket_set_blocking(pending, 0), 0);
  const ResultCode started = zel_socket_connect(pending, "127.0.0.1", closed);
  // A non-blocking connect to a loopback port may be refused during the call or only on a later
  // look. Both ways have to end in 175.
  if (started == 0) {
    ResultCode connected = 181;
    for (int i = 0; i < 100 && connected == 181; ++i) connected = zel_socket_connected(pending, 10);
    EXPECT_EQ(connected, 175);
  } else {
    EXPECT_EQ(started, 175);
  }
  zel_socket_close(pending);
}

TEST_F(SocketLayer, UnreachableNetworkAnswers174) {
  ASSERT_EQ(zel_socket_open(&client_), 0);
  EXPECT_EQ(zel_socket_connect(client_, "224.0.0.1", 7000), 174);
}

TEST_F(SocketLayer, ReceiveGathersPiecesUntilTheWantedCount) {
  connect_pair();
  std::thread peer([this] {
    for (const char* piece : {"abc", "defg", "hij"}) {
      // The gaps make the 3, 4 and 3 bytes arrive apart, so a receive that returned after its
      // first read would give "abc" and not all 10.
      std::this_thread::sleep_for(milliseconds(30));
      send(server_, piece, std::strlen(piece), MSG_NOSIGNAL);
    }
  });
  uint8_t buffer[10] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 2000, 0), 0);
  peer.join();
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "abcdefghij");
}

TEST_F(SocketLayer, ReceiveFromAPeerClosingHalfWayAnswers173WithTheHalf) {
  connect_pair();
  peer_send("12345");
  // Ends the stream after the five bytes while server_ itself stays open. The receive then reports
  // the closed peer and still hands over what came before.
  shutdown(server_, SHUT_WR);
  uint8_t buffer[10];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 2000, 0), 173);
  EXPECT_EQ(size, 5u);
}

TEST_F(SocketLayer, ReceiveFromASilentPeerTimesOutOnABlockingSocket) {
  connect_pair();
  peer_send("xy");
  uint8_t buffer[10];
  uint32_t size = sizeof buffer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 300, 0), 10);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(size, 2u);
  EXPECT_GE(spent, milliseconds(250));
  EXPECT_LT(spent, milliseconds(1500));
  // The call before lowered size to 2. With no time given and nothing waiting, the answer is the
  // same time-out code with a count of 0.
  size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 0, 0), 10);
  EXPECT_EQ(size, 0u);
}

// The time-out can be over before the first look (a thread held off the
// processor past 10 ms, or no time given): what has arrived is still taken.
TEST_F(SocketLayer, ReceiveTakesWhatHasArrivedWhateverTimeIsLeft) {
  connect_pair();
  peer_send("0123456789abcdef");
  // Waits until the bytes are there, so the receive with no time left cannot run ahead of their
  // delivery.
  ASSERT_EQ(zel_socket_can_read(client_, 1000), 1);
  uint8_t buffer[16] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 0, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "0123456789abcdef");
  // Part of what is asked: the part, then the time-out.
  peer_send("xyz");
  ASSERT_EQ(zel_socket_can_read(client_, 1000), 1);
  size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(client_, buffer, &size, 0, 0), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "xyz");
}

TEST_F(SocketLayer, ReceiveOfNothingOrOnNoSocket) {
  uint8_t buffer[4];
  uint32_t size = 0;
  // A wanted count of 0 is met before the socket matters, so even -1 answers 0. The same call with
  // 4 bytes wanted fails.
  EXPECT_EQ(zel_socket_receive(-1, buffer, &size, 1000, 0), 0);
  size = sizeof buffer;
  EXPECT_EQ(zel_socket_receive(-1, buffer, &size, 1000, 0), 173);
}

TEST_F(SocketLayer, SendDeliversEveryByte) {
  connect_pair();
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  std::string seen;
  std::thread peer([&] {
    char chunk[8192];
    while (seen.size() < bytes.size()) {
      const ssize_t got = recv(server_, chunk, sizeof chunk, 0);
      // A closed or broken connection ends the reader, so a fault shows as a short text and not as
      // a test that hangs.
      if (got <= 0) break;
      seen.append(chunk, static_cast<size_t>(got));
    }
  });
  EXPECT_EQ(zel_socket_send(client_, reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), 5000, 0),
            0);
  peer.join();
  EXPECT_EQ(seen, bytes);
}

TEST_F(SocketLayer, SendWithNoTimeSendsNothing) {
  connect_pair();
  const uint8_t bytes[] = {1, 2, 3};
  // Unlike a receive, which still takes what has arrived, a send without time hands over nothing.
  EXPECT_EQ(zel_socket_send(client_, bytes, sizeof bytes, 0, 0), 10);
  EXPECT_EQ(zel_socket_can_read(server_, 50), 0);
}

// A peer that stops reading holds a send for its time-out once, however the
// bytes go out in pieces; the answer is the time-out's.
TEST_F(SocketLayer, SendToAPeerThatStopsReadingEndsAtTheOneDeadline) {
  const std::string bytes(32 * 1024 * 1024, 'w');
  // With -1 the peer never reads; with 450 it takes up to 65536 bytes once, late in the wait. A
  // time-out that started again on progress would end near 450 + 600 = 1050 ms, past the 850
  // allowed below.
  for (const int peer_reads_at_ms : {-1, 450}) {
    // The last round's numbers are already closed. Clearing them keeps the fixture from closing
    // them again if connecting fails.
    client_ = -1;
    server_ = -1;
    connect_pair();
    std::thread peer([&] {
      if (peer_reads_at_ms < 0) return;
      std::this_thread::sleep_for(milliseconds(peer_reads_at_ms));
      char chunk[65536];
      recv(server_, chunk, sizeof chunk, 0);
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(zel_socket_send(client_, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()), 600, 0),
              10)
        << peer_reads_at_ms;
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, milliseconds(580)) << peer_reads_at_ms;
    EXPECT_LT(took, milliseconds(850)) << peer_reads_at_ms;
    peer.join();
    zel_socket_close(client_);
    zel_socket_close(server_);
  }
  client_ = -1;
  server_ = -1;
}

TEST_F(SocketLayer, SendToAPeerThatHasGoneFailsWithoutEndingTheProcess) {
  connect_pair();
  zel_socket_close(server_);
  server_ = -1;
  std::this_thread::sleep_for(milliseconds(20));
  const std::string bytes(4096, 'q');
  ResultCode result = 0;
  // The first sends may still succeed, since the kernel can take bytes before the peer's reset has
  // come back. The loop goes on until one fails.
  for (int i = 0; i < 50 && result == 0; ++i) {
    result = zel_socket_send(client_, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), 1000, 0);
  }
  EXPECT_TRUE(result == 172 || result == 175) << result;
}

TEST_F(SocketLayer, ReadinessTestReportsInputAndErrors) {
  connect_pair();
  uint8_t readable = 9;
  uint8_t writable = 9;
  uint8_t error = 9;
  EXPECT_EQ(zel_socket_check_socket(client_, &readable, nullptr, nullptr, 20), 181);
  EXPECT_EQ(zel_socket_can_read(client_, 20), 0);
  peer_send("!");
  EXPECT_EQ(zel_socket_check_socket(client_, &readable, &writable, &error, 1000), 0);
  EXPECT_EQ(readable, 1);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(zel_socket_can_read(client_, 100), 1);
  EXPECT_EQ(zel_socket_connected(client_, 100), 0);

  // A closed descriptor number polls as invalid.
  int32_t gone = -1;
  ASSERT_EQ(zel_socket_open(&gone), 0);
  close(gone);
  // With no place to report the error, an invalid descriptor becomes the result 175. With one, the
  // call answers 0 and sets the flag instead.
  EXPECT_EQ(zel_socket_check_socket(gone, &readable, nullptr, nullptr, 10), 175);
  EXPECT_EQ(zel_socket_check_socket(gone, &readable, nullptr, &error, 10), 0);
  EXPECT_EQ(error, 1);
}

TEST_F(SocketLayer, CloseFreeAndFlush) {
  EXPECT_EQ(zel_socket_close(-1), 0);
  connect_pair();
  EXPECT_EQ(zel_socket_flush(client_), 0);
  EXPECT_EQ(zel_socket_set_max_segment_size(client_, 536), 0);
  EXPECT_EQ(zel_socket_set_max_segment_size(-1, 536), 2);
  EXPECT_EQ(zel_socket_set_blocking(-1, 1), 2);
  EXPECT_EQ(zel_socket_close(client_), 0);
  // A number that was open and is now closed answers 2, while -1 answers 0. The free below puts
  // client_ back to -1 in either case.
  EXPECT_EQ(zel_socket_close(client_), 2);
  EXPECT_EQ(zel_socket_free(&client_), 0);
  EXPECT_EQ(client_, -1);
}

TEST_F(SocketLayer, ListenOnAPortInUseFails) {
  int32_t second = -1;
  ASSERT_EQ(zel_socket_open(&second), 0);
  EXPECT_EQ(zel_socket_listen(second, "127.0.0.1", port_), 2);
  zel_socket_close(second);
  EXPECT_EQ(zel_socket_listen(-1, "127.0.0.1", 0), 2);
}

TEST_F(SocketLayer, BindingToAnUnknownInterfaceFails) {
  ASSERT_EQ(zel_socket_open(&client_), 0);
  // The name has 22 characters and Linux allows 15, so no machine can have such an interface.
  EXPECT_EQ(zel_socket_bind_to_device(client_, "no-such-interface-name"), 2);
}

}  // namespace
