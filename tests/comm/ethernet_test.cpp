// The Ethernet medium: its fixed answers, connects on loopback, and the
// addresses read from the routing table (an "ip" of the test's own on PATH
// prints a fixture).
#include "comm/ethernet.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "comm/socket.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

// Both lines are needed for a full answer: the gateway comes from the default line, the source
// address and the prefix length from the second. The /24 there is what becomes 255.255.255.0.
constexpr const char* kRoutes =
    "default via 192.168.1.1 dev eth0 proto static metric 100\n"
    "192.168.1.0/24 dev eth0 proto kernel scope link src 192.168.1.2 metric 100\n";

// Puts a directory of the test's own at the head of PATH, so that the code under test runs the
// fixture's "ip" script and never depends on the machine's routes.
class Ethernet : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    const char* path = std::getenv("PATH");
    // The value is copied because the pointer from getenv may not survive the setenv below. An
    // unset PATH is kept as an empty string.
    saved_path_ = path != nullptr ? path : "";
    bin_ = home_ + "/bin";
    mkdir(bin_.c_str(), 0755);
    // The old path stays behind the new directory: the script still has to find cat through it.
    setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    // Still -1 in the tests that open no connection.
    zel_socket_close(connection_);
    ZelTest::TearDown();
  }

  // The routing table "ip route" prints from now on.
  void routes(const std::string& table) {
    zel_test_write_file(home_ + "/routes", table);
    const std::string script = bin_ + "/ip";
    // The script answers just "ip route". Any other first argument goes to stderr with exit status
    // 1, so a changed command in the code under test shows up as a failed read.
    zel_test_write_file(script, "#!/bin/sh\n[ \"$1\" = route ] && exec cat '" + home_ + "/routes'\n"
                                "echo \"unexpected: $*\" >&2\nexit 1\n");
    // Without the execute bit the PATH lookup would pass this file over and could reach a real
    // "ip" further on.
    chmod(script.c_str(), 0755);
  }

  std::string saved_path_;
  std::string bin_;
  int32_t connection_ = -1;
};

TEST_F(Ethernet, AddressesFromTheRoutingTable) {
  routes(kRoutes);
  // Each buffer starts with a text no answer can equal, so an output left unwritten fails its
  // check. Sixteen bytes hold the longest dotted address, 15 characters, and its NUL.
  char source[16] = "x";
  char gateway[16] = "x";
  char mask[16] = "x";
  EXPECT_EQ(zel_eth_get_params(source, gateway, mask, 16), 0);
  EXPECT_STREQ(source, "192.168.1.2");
  EXPECT_STREQ(gateway, "192.168.1.1");
  EXPECT_STREQ(mask, "255.255.255.0");

  // A null output means that address is not wanted; the mask alone must still be found.
  char only_mask[16] = {};
  EXPECT_EQ(zel_eth_get_params(nullptr, nullptr, only_mask, sizeof only_mask), 0);
  EXPECT_STREQ(only_mask, "255.255.255.0");
}

TEST_F(Ethernet, MaskOfEachPrefixLength) {
  // A prefix of 20 sets the top 20 bits: two full bytes, then 11110000, or 240. 33 is one past the
  // last valid length. 4294967320 is 2^32 + 24, which a 32-bit conversion would wrap to a
  // valid-looking 24.
  const struct {
    const char* prefix;
    ResultCode result;
    const char* mask;
  } cases[] = {
      {"0", 0, "0.0.0.0"},          {"8", 0, "255.0.0.0"},       {"20", 0, "255.255.240.0"},
      {"32", 0, "255.255.255.255"}, {"33", 2, "unchanged"},      {"4294967320", 2, "unchanged"},
      {"x4", 2, "unchanged"},       {"-1", 2, "unchanged"},      {"24x", 2, "unchanged"},
  };
  for (const auto& c : cases) {
    routes(std::string("10.0.0.0/") + c.prefix + " dev eth0 scope link src 10.0.0.9\n");
    char mask[16] = "unchanged";
    EXPECT_EQ(zel_eth_get_params(nullptr, nullptr, mask, sizeof mask), c.result) << c.prefix;
    // On a refused prefix the buffer must keep its old text, not a half-built mask.
    EXPECT_STREQ(mask, c.mask) << c.prefix;
  }
}

TEST_F(Ethernet, MissingRoutesAndWords) {
  char source[16] = "unchanged";
  char gateway[16] = "unchanged";
  routes("");
  EXPECT_EQ(zel_eth_get_params(source, gateway, nullptr, 16), 2);
  EXPECT_STREQ(source, "unchanged");
  // No default route: the source found stays, the gateway fails.
  routes("192.168.1.0/24 dev eth0 proto kernel scope link src 192.168.1.2\n");
  // The missing gateway has a result of its own, 257, apart from the 2 of an empty table. A caller
  // that sees it may already hold a new source address.
  EXPECT_EQ(zel_eth_get_params(source, gateway, nullptr, 16), 257);
  EXPECT_STREQ(source, "192.168.1.2");
  EXPECT_STREQ(gateway, "unchanged");
  // An address longer than the buffer is not cut silently.
  routes(kRoutes);
  char small[8] = {};
  EXPECT_EQ(zel_eth_get_params(small, nullptr, nullptr, sizeof small), 2);
}

TEST_F(Ethernet, FixedAnswersOfTheSystemManagedInterface) {
  EXPECT_EQ(zel_eth_open("0", "192.168.1.2", "192.168.1.1", "255.255.255.0", "2", 15000), 0);
  EXPECT_EQ(zel_eth_is_open(), 1);
  EXPECT_EQ(zel_eth_is_physical_online(), 1);
  EXPECT_EQ(zel_eth_is_received(5), 0);
  EXPECT_EQ(zel_eth_flush_rec(), 0);
  EXPECT_EQ(zel_eth_close(), 0);
}

TEST_F(Ethernet, ConnectAndStatusOnLoopback) {
  uint16_t port = 0;
  const int32_t listener = zel_test_listen(&port);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(zel_eth_connect(&connection_, 0, "127.0.0.1", port), 0);
  // Starting at 181 makes the loop run at least once; it goes on while the status stays 181, for
  // at most 50 tries.
  ResultCode status = 181;
  for (int i = 0; i < 50 && status == 181; ++i) status = zel_eth_get_status(connection_, 100);
  EXPECT_EQ(status, 0);
  // Closed here because the second connect below stores its descriptor in the same variable.
  zel_socket_close(connection_);
  zel_socket_close(listener);

  // A closed port: the connect starts, the status then fails.
  const ZelHeldPort closed;
  ASSERT_EQ(zel_eth_connect(&connection_, 0, "127.0.0.1", closed.port()), 0);
  status = 181;
  for (int i = 0; i < 50 && status == 181; ++i) status = zel_eth_get_status(connection_, 100);
  // A connect still pending after 50 tries would leave 181, so 175 tells a refused port from a
  // slow one.
  EXPECT_EQ(status, 175);
}

}  // namespace
