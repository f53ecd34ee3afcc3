// The absent dial-up modem: its line always reads as up, and no byte moves.
#include "comm/modem.h"

#include <gtest/gtest.h>

namespace {

TEST(DialUpModem, LineOperationsSucceed) {
  // The braced list below runs its calls from left to right, so the connect comes before the calls
  // that take this number by value. They must answer 0 for whatever it left here.
  int32_t connection = -1;
  const ResultCode answers[] = {
      zel_modem_ppp_open(4, 30000, 60000),
      zel_modem_ppp_dial(4, "021111", "user", "pass", 30000),
      zel_modem_ppp_is_dialed(),
      zel_modem_ppp_connect(&connection, 0, "10.0.0.1", 8583),
      zel_modem_ppp_connected(),
      zel_modem_ppp_get_status(connection, 100),
      zel_modem_ppp_flush(connection),
      zel_modem_ppp_disconnect(connection),
      zel_modem_ppp_close(),
      zel_modem_hdlc_open(10),
      zel_modem_hdlc_dial(10, "021111", "", "", 30000),
      zel_modem_hdlc_is_dialed(),
      zel_modem_hdlc_flush(connection),
      zel_modem_hdlc_disconnect(connection),
      zel_modem_hdlc_close(),
  };
  // The streamed index names the call that failed: 3, for example, is zel_modem_ppp_connect.
  for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) EXPECT_EQ(answers[i], 0) << i;
  // These two answer yes or no, with 1 for open, so they stay out of the table of 0 results.
  EXPECT_EQ(zel_modem_ppp_is_open(), 1);
  EXPECT_EQ(zel_modem_hdlc_is_open(), 1);
}

TEST(DialUpModem, NoByteIsSentOrReceived) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  uint8_t buffer[8] = {};
  EXPECT_EQ(zel_modem_ppp_send(-1, bytes, sizeof bytes, 1000, 0), 172);
  EXPECT_EQ(zel_modem_hdlc_send(-1, bytes, sizeof bytes, 1000, 0), 172);
  // The size goes in as the room in the buffer and comes back as the bytes received, so it is set
  // anew before the next call.
  uint32_t size = sizeof buffer;
  EXPECT_EQ(zel_modem_ppp_receive(-1, buffer, &size, 1000, 0), 173);
  EXPECT_EQ(size, 0u);
  size = sizeof buffer;
  EXPECT_EQ(zel_modem_hdlc_receive(-1, buffer, &size, 1000, 0), 173);
  EXPECT_EQ(size, 0u);
  // 99 is a marker: a call that left the size alone would fail the check for 0.
  size = 99;
  EXPECT_EQ(zel_modem_hdlc_receive_size(-1, &size), 173);
  EXPECT_EQ(size, 0u);
}

}  // namespace
