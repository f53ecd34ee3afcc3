// The combined media on simulated time: the link check's cycle against a
// loopback listener (connect, hold for the receive time-out, release, pause,
// again), the fallback when the listener goes away, a reload on 174, and
// the member tests (the cable out, Wi-Fi without a saved network).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/network.h"
#include "comm/socket.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/netif.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

constexpr const char* kC = "configuration";

class Combined : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    zel_network_reset_state();
    zel_sys_set_test_clock(1);
    listener_ = zel_test_listen(&port_);
    ASSERT_GE(listener_, 0);
    fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
    zel_config_set_text(kC, "ldip", "127.0.0.1");
    zel_config_set_number(kC, "ldp", port_);
    zel_config_set_number(kC, "ert", 2000);    // a good connection is held 2 s
    zel_config_set_number(kC, "lwrt", 1000);   // then a pause of 1 s
    zel_config_set_number(kC, "lwtt", 4000);
  }
  void TearDown() override {
    zel_network_lan_wifi_close();
    zel_network_wifi_gprs_close();
    zel_network_lan_dialup_close();
    if (listener_ >= 0) close(listener_);
    sim_netif_reset();
    zel_sys_set_test_clock(0);
    zel_network_reset_state();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }
  // Accepts and closes every connection waiting; their count.
  int accept_all() {
    int count = 0;
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return count;
      close(fd);
      ++count;
    }
  }
  size_t count_in_log(const std::string& text) const {
    const std::string all = read_data_file("debug.log");
    size_t count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  uint32_t now_ms() const { return zel_sys_get_tick() * 10; }
  int32_t listener_ = -1;
  uint16_t port_ = 0;
};

TEST_F(Combined, LanWifiHoldsEachGoodCheckThenRetriesAfterThePause) {
  zel_config_set_number(kC, "ct", 10);
  zel_config_set_number("local", "pcomt", 10);
  ASSERT_EQ(zel_network_lan_wifi_open(), 0) << "one member up is enough";
  int connections = 0;
  uint32_t first_success = 0;
  while (now_ms() < 9000) {
    EXPECT_EQ(zel_network_lan_wifi_check(), 1);
    connections += accept_all();
    if (first_success == 0 && count_in_log("SUCCESS") > 0) first_success = now_ms();
  }
  EXPECT_EQ(zel_network_get_type(), ZEL_COMM_LAN);
  EXPECT_EQ(count_in_log("START"), 1u);
  EXPECT_GT(count_in_log("SUCCESS"), 10u) << "logged on every call while held";
  // Held 2 s, paused 1 s: about three cycles in 9 s.
  EXPECT_GE(connections, 2);
  EXPECT_LE(connections, 4);
  EXPECT_GE(count_in_log("RETRY"), 2u);
  EXPECT_EQ(zel_network_worker_view().connect_failures, 0);

  // The server goes away: the next checks fail over LAN and Wi-Fi takes
  // the new handles; every failure counts.
  close(listener_);
  listener_ = -1;
  const uint32_t until = now_ms() + 8000;
  while (now_ms() < until) zel_network_lan_wifi_check();
  EXPECT_EQ(zel_network_get_type(), ZEL_COMM_WIFI);
  EXPECT_GE(count_in_log("ERROR"), 2u);
  EXPECT_GE(zel_network_worker_view().connect_failures, 2);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 0) << "175 switches only";
}

// The start-up wait runs on the main thread while the worker opens, steps
// and closes the link check: it must never reach into a handle being freed
// (a race a thread sanitizer reports, and a use after free at worst).
TEST_F(Combined, StartUpWaitWhileTheWorkerRenewsTheLinkCheck) {
  zel_config_set_number(kC, "ct", 6);
  zel_config_set_number("local", "pcomt", 6);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int round = 0; round < 40; ++round) {
      if (zel_network_lan_dialup_open() != 0) continue;
      for (int step = 0; step < 5; ++step) zel_network_lan_dialup_check();
      zel_network_lan_dialup_close();
    }
    done = true;
  });
  int waits = 0;
  while (!done) {
    EXPECT_EQ(zel_network_wait_dual_connection_check(), 0);
    ++waits;
  }
  worker.join();
  EXPECT_GT(waits, 0);
}

TEST_F(Combined, CableOutMovesLanDialupToTheModemAtOnce) {
  zel_config_set_number(kC, "ct", 6);
  zel_config_set_number("local", "pcomt", 6);
  ASSERT_EQ(zel_network_lan_dialup_open(), 0);
  zel_network_set_active_type(ZEL_COMM_LAN);
  sim_set_ethernet_cable(false);
  // The simulated modem is not up here: both members down.
  const uint8_t open = zel_network_lan_dialup_check();
  if (open == 0) {
    EXPECT_EQ(count_in_log("ethernet and modem are NOT open"), 1u);
    EXPECT_EQ(zel_network_get_type(), ZEL_COMM_LAN) << "the type stays";
  } else {
    EXPECT_EQ(zel_network_get_type(), ZEL_COMM_HDLC);
  }
}

TEST_F(Combined, WifiGprsWithTheCheckFailingUsesGprs) {
  zel_config_set_number(kC, "ct", 12);
  zel_config_set_number("local", "pcomt", 12);
  zel_config_set_text("wifi", "wlcs", "office");
  zel_config_set_text("wifi", "office", "secret-pass");
  ASSERT_EQ(zel_network_wifi_gprs_open(), 0) << "the Wi-Fi member opens";
  zel_network_set_active_type(ZEL_COMM_WIFI);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(zel_network_wifi_gprs_check(), 1);
  // The link check over Wi-Fi cannot connect on this terminal.
  EXPECT_EQ(zel_network_get_type(), ZEL_COMM_GPRS);
  EXPECT_GE(count_in_log("ERROR"), 1u);
  EXPECT_EQ(read_data_file("debug.log").find("secret-pass"), std::string::npos);
}

TEST_F(Combined, WifiDialupWithoutASavedNetworkNeverOpens) {
  zel_config_set_number(kC, "ct", 11);
  zel_config_set_number("local", "pcomt", 11);
  zel_network_wifi_dialup_open();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zel_network_wifi_dialup_check(), 0);
}

TEST_F(Combined, WifiOpenRefusesTextsLongerThanTheirRoom) {
  zel_config_set_text("wifi", "wlcs", std::string(36, 's').c_str());
  EXPECT_EQ(zel_network_wifi_open(), 2);
  zel_config_set_text("wifi", "wlcs", "office");
  zel_config_set_text("wifi", "office", std::string(41, 'p').c_str());
  EXPECT_EQ(zel_network_wifi_open(), 2);
  zel_config_set_text("wifi", "office", std::string(40, 'p').c_str());
  EXPECT_EQ(zel_network_wifi_open(), 0);
  EXPECT_EQ(read_data_file("debug.log").find(std::string(40, 'p')), std::string::npos);
  zel_config_set_text("wifi", "wlcs", "");
}

TEST_F(Combined, CriticalConnectResultReloads) {
  EXPECT_EQ(zel_network_handle_critical_error(174), 1);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 1);
  zel_network_reset_state();
  EXPECT_EQ(zel_network_handle_critical_error(175), 0);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 0);
}

}  // namespace
