// The Wi-Fi, Bluetooth and TLS layers of a terminal without them: the fixed
// answers their callers meet, and that neither a Wi-Fi nor a TLS connection
// passes for one (connect 175, send 172, receive 173 with nothing received).
#include <gtest/gtest.h>

#include <cstring>

#include "comm/bluetooth.h"
#include "comm/ssl.h"
#include "comm/wifi.h"
#include "core/result.h"

namespace {

TEST(Wireless, WifiAnswersAndRefusesConnections) {
  EXPECT_EQ(zel_wifi_open(30000), 0);
  EXPECT_EQ(zel_wifi_scan(), 0);
  EXPECT_EQ(zel_wifi_is_open(), 1);
  // Starts at 7, a value the refused connect would have to overwrite to be noticed, so the check
  // below proves the caller's variable survives the 175.
  int32_t connection = 7;
  EXPECT_EQ(zel_wifi_connect(&connection, 1, "127.0.0.1", 80), 175);
  EXPECT_EQ(connection, 7) << "the connection is not touched";
  char ssid[33] = "kept";
  // Answers 0 without writing a name, so a result of 0 does not tell a caller that the buffer was
  // filled.
  EXPECT_EQ(zel_wifi_get_connected_ssid(ssid, sizeof ssid), 0);
  EXPECT_STREQ(ssid, "kept");
  char names[4][33] = {};
  int32_t count = 3;
  zel_wifi_get_ssids(names, &count);
  EXPECT_EQ(count, 3) << "the caller's count stays";
  char address[16] = {}, gateway[16] = {}, mask[16] = {};
  EXPECT_EQ(zel_wifi_get_params(address, gateway, mask, sizeof address), 2);
  EXPECT_EQ(zel_wifi_forget("net"), 0);
  EXPECT_EQ(zel_wifi_close(), 0);
}

TEST(Wireless, TlsCarriesNothing) {
  EXPECT_EQ(zel_ssl_init(), 0);
  zel_ssl_set_communication(1);
  // 58 comes back although 1 was set just above, so the getter does not echo the setter.
  EXPECT_EQ(zel_ssl_get_communication(), 58u) << "the type below is not kept";
  int32_t connection = -1;
  EXPECT_EQ(zel_ssl_connect(&connection, 1, "127.0.0.1", 443), 175);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(zel_ssl_send(connection, bytes, sizeof bytes, 1000, 0), 172);
  uint8_t buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The size goes in as the capacity, 8, and must come back as 0. A caller that ignored the 173
  // would still see no bytes to read.
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_ssl_receive(connection, buffer, &size, 1000, 0), 173);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(zel_ssl_get_status(connection, 0), 0);
  EXPECT_EQ(zel_ssl_flush(connection), 0);
  EXPECT_EQ(zel_ssl_disconnect(connection), 0);
}

TEST(Wireless, BluetoothIsNeverConnected) {
  // The braced list gives auto one element type, so all five functions must keep the same
  // signature or the loop no longer compiles.
  for (auto operation : {zel_bt_enable, zel_bt_disable, zel_bt_open, zel_bt_close,
                         zel_bt_initialize}) {
    EXPECT_EQ(operation(), 0);
  }
  EXPECT_EQ(zel_bt_is_connected(), 0);
  EXPECT_EQ(zel_bt_isReceived(0), 0);
  EXPECT_EQ(zel_bt_get_send_timeout(), 0u);
}

}  // namespace
