// The mobile-data medium on the simulated modem: the open's SIM, attach and
// PPP steps, the is-open check, the status-bar getters and their refresh
// rule, and the GPRS sockets on loopback.
#include "comm/gprs.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/network.h"
#include "comm/socket.h"
#include "core/debug.h"
#include "core/system.h"
#include "platform/modem.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An unusual text, so that finding it in the log can only mean the account was written there.
constexpr const char* kAccount = "acct-7Hq2";

// Gives each test a deployment file with a PPP account, a debug log it can read back, and up to
// three descriptors that are closed at the end.
class Gprs : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    write_data_file("deployment.conf", std::string("[gprs]\nppp-account = ") + kAccount + "\n");
    zel_debug_init();
    // Output has to go to the file, since log() reads debug.log and several tests look for
    // messages in it.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
  }
  void TearDown() override {
    // A descriptor of -1 stands for none. Tests that give one up themselves set its field back to
    // -1, so that its number, which the system may hand out again, is not closed twice.
    for (int32_t fd : {client_, peer_, listener_}) zel_socket_close(fd);
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  std::string log() const { return read_data_file("debug.log"); }

  uint16_t listen() {
    uint16_t port = 0;
    listener_ = zel_test_listen(&port);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_GE(listener_, 0);
    return port;
  }

  void accept_peer() {
    peer_ = zel_test_accept(listener_);
    // A failure here leaves this helper only; the calling test goes on.
    ASSERT_GE(peer_, 0);
  }

  // The signal level a fresh module reads from a powered modem.
  static uint8_t fresh_level(int csq, ResultCode* result) {
    // The reset comes first: it drops the remembered level and makes a read due, so the answer
    // reflects the signal set on the next line and not that of an earlier call.
    zel_gprs_reset_state();
    sim_modem_set_signal(csq);
    // 77 is not a level expected anywhere, so an output that was never written is noticed.
    uint8_t level = 77;
    *result = zel_gprs_get_signal(&level);
    return level;
  }

  int32_t listener_ = -1;
  int32_t client_ = -1;
  int32_t peer_ = -1;
};

// The table sits on the edges between levels: 7 still gives 0 and 8 gives 1, 30 still gives 4 and
// 31 gives 5. A report of 99 means the strength is not known; it becomes 0xFF, yet the call itself
// succeeds.
TEST_F(Gprs, SignalLevelFromTheCsqReport) {
  ASSERT_EQ(wnet_power_on(), 0);
  const struct {
    int csq;
    uint8_t level;
  } cases[] = {{0, 0},  {1, 0},  {2, 0},  {7, 0},  {8, 1},  {14, 2},        {20, 3},
               {26, 4}, {30, 4}, {31, 5}, {99, 0xFF}};
  for (const auto& c : cases) {
    ResultCode result = 9;
    EXPECT_EQ(fresh_level(c.csq, &result), c.level) << "+CSQ " << c.csq;
    EXPECT_EQ(result, 0);
  }
}

TEST_F(Gprs, SignalReadFailuresGiveNoSignalAndTheirResult) {
  ResultCode result = 0;
  // Unpowered: the SIM is not ready.
  EXPECT_EQ(fresh_level(20, &result), 0xFF);
  EXPECT_NE(result, 0);
  EXPECT_EQ(sim_modem_signal_reads(), 0) << "the signal is asked only of a ready SIM";
  // Power is switched on so that the missing card is the one remaining cause, and its own result,
  // WNET_NO_SIM, can be checked.
  ASSERT_EQ(wnet_power_on(), 0);
  sim_modem_set_sim(SimSimCard::Absent);
  EXPECT_EQ(fresh_level(20, &result), 0xFF);
  EXPECT_EQ(result, WNET_NO_SIM);
}

// Follows the refresh rule through both getters. Reading the signal does not restart the minute,
// so two signal calls make two modem reads; reading the operator does restart it, and from then on
// both getters answer from memory.
TEST_F(Gprs, ModemIsAskedAgainOnlyWhenTheOperatorReadIsAMinuteOld) {
  ASSERT_EQ(wnet_power_on(), 0);
  sim_modem_set_imsi("432351234567890");
  uint8_t level = 0;
  // Due: every signal call reads until the operator read moves the tick.
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(sim_modem_signal_reads(), 2);
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_IRANCELL);
  EXPECT_EQ(sim_modem_imsi_reads(), 1);
  // Not due for a minute: the last values, the modem left alone.
  sim_modem_set_signal(31);
  sim_modem_set_imsi("432111234567890");
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_IRANCELL);
  EXPECT_EQ(sim_modem_signal_reads(), 2);
  EXPECT_EQ(sim_modem_imsi_reads(), 1);
}

// With zel_sys_initial called just before, no read is due yet. The getters then succeed with their
// "nothing known" values, 0xFF and no operator, and leave a powered modem alone.
TEST_F(Gprs, RightAfterStartUpNothingIsRead) {
  ASSERT_EQ(wnet_power_on(), 0);
  ASSERT_EQ(zel_sys_initial(), 0);
  uint8_t level = 0;
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(level, 0xFF);
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_NONE);
  EXPECT_EQ(sim_modem_signal_reads(), 0);
  EXPECT_EQ(sim_modem_imsi_reads(), 0);
}

TEST_F(Gprs, OperatorFromTheImsi) {
  // The first five digits decide: three for the country and two for the network. 43219 has the
  // right country with an unlisted network, 31011 has a listed network number under another
  // country, and "4321" is too short to hold both.
  const struct {
    const char* imsi;
    uint32_t code;
  } cases[] = {
      {"432111234567890", ZEL_OPERATOR_MCI},      {"432351234567890", ZEL_OPERATOR_IRANCELL},
      {"432201234567890", ZEL_OPERATOR_RIGHTEL},  {"432191234567890", ZEL_OPERATOR_NONE},
      {"310111234567890", ZEL_OPERATOR_NONE},     {"4321", ZEL_OPERATOR_NONE},
  };
  for (const auto& c : cases) {
    sim_modem_set_imsi(c.imsi);
    EXPECT_EQ(zel_gprs_read_operator(), c.code) << c.imsi;
  }
  // A known IMSI goes back in first, so that the missing card is the only reason for getting no
  // operator.
  sim_modem_set_imsi("432351234567890");
  sim_modem_set_sim(SimSimCard::Absent);
  EXPECT_EQ(zel_gprs_read_operator(), ZEL_OPERATOR_NONE);
}

TEST_F(Gprs, SavedOperatorGoesToTheLocalSettings) {
  sim_modem_set_imsi("432201234567890");
  // The code for Rightel's IMSI is returned and also stored, and the two must agree.
  EXPECT_EQ(zel_network_save_gprs_operator(), 3);
  int32_t stored = 0;
  ASSERT_EQ(zel_config_get_number("local", "curop", &stored), 0);
  EXPECT_EQ(stored, 3);
}

// A missing card is final, so the open must not use up its 5000 ms, and PPP must never be asked to
// start.
TEST_F(Gprs, OpenWithoutASimEndsAtOnce) {
  sim_modem_set_sim(SimSimCard::Absent);
  const auto start = Clock::now();
  EXPECT_EQ(zel_gprs_open(0, 115200, 5000), -1);
  EXPECT_LT(Clock::now() - start, milliseconds(500));
  EXPECT_FALSE(sim_modem_last_ppp_open().has_value());
}

// Unlike a missing card, one that is not ready gets about a second to become so. That wait is
// separate from the 5000 ms passed in, hence the upper bound well below it.
TEST_F(Gprs, OpenWithASimNeverReadyEndsAfterASecond) {
  sim_modem_set_sim(SimSimCard::NotReady);
  const auto start = Clock::now();
  EXPECT_EQ(zel_gprs_open(1, 115200, 5000), -1);
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, milliseconds(950));
  EXPECT_LT(spent, milliseconds(2500));
  // Slots are numbered from 0 in the call and from 1 in the log: slot 1 is reported as SIMCARD 2.
  EXPECT_NE(log().find("SIMCARD 2 NOT AVAILABLE"), std::string::npos) << log();
}

// Here the third argument is what limits the wait: with 600 ms and a network that never attaches,
// the open ends with 10. The lower bound of 550 leaves some room for timer error.
TEST_F(Gprs, OpenWaitsForTheAttachUntilItsTimeOut) {
  sim_modem_set_attach(SIM_ATTACH_NEVER);
  const auto start = Clock::now();
  EXPECT_EQ(zel_gprs_open(0, 115200, 600), 10);
  EXPECT_GE(Clock::now() - start, milliseconds(550));
  EXPECT_NE(log().find("Get Reg State Timeout"), std::string::npos);
  EXPECT_FALSE(sim_modem_ppp_up());

  // The failed open must leave nothing behind that stops the next one, which now has to wait out a
  // late attach.
  sim_modem_set_attach(300);
  EXPECT_EQ(zel_gprs_open(0, 115200, 5000), 0) << "attached after 300 ms";
}

TEST_F(Gprs, GoodOpenStartsPppWithTheChatScriptAndTheDeploymentAccount) {
  EXPECT_EQ(zel_gprs_open(0, 115200, 4000), 0);
  EXPECT_TRUE(sim_modem_ppp_up());
  const auto open = sim_modem_last_ppp_open();
  ASSERT_TRUE(open.has_value());
  // In a chat script the ABORT lines name modem answers that end the dial, and the later lines
  // pair a text to expect with the reply to send. The comparison is byte for byte, so spacing and
  // line ends count too.
  const std::string script =
      "ABORT    'NO CARRIER'\n"
      "ABORT    'NO DIALTONE'\n"
      "ABORT    'ERROR'\n"
      "ABORT    'NO ANSWER'\n"
      "ABORT    'BUSY'\n"
      "ABORT    'Invalid Login'\n"
      "ABORT    'Login incorrect'\n"
      "TIMEOUT  '60'\n"
      "''       'ATZ'\n"
      "'OK'     'AT+CGDCONT=1,\"IP\",\"CMNET\"'\n"
      "'OK'     'ATDT*99***1#'\n"
      "'CONNECT'''\n";
  EXPECT_EQ(script.size(), 253u);
  EXPECT_EQ(open->chat_script, script);
  EXPECT_EQ(open->device, "/var/mux1");
  // The one account from the deployment file serves as both user name and password.
  EXPECT_EQ(open->user, kAccount);
  EXPECT_EQ(open->password, kAccount);
  EXPECT_EQ(open->authentication, 1);
  // The caller's time-out is handed on to PPP in full, not reduced by the time spent on the SIM
  // and the attach.
  EXPECT_EQ(open->timeout_ms, 4000);
  // Checked after a good open, when every step that handles the account has run.
  EXPECT_EQ(log().find(kAccount), std::string::npos) << "the account is never logged";
  EXPECT_EQ(zel_gprs_check_status(0, 100), 0);
}

// The first check after a drop takes about a second before it answers 0, and it clears the open
// flag as it does so. Later checks therefore say closed without a new look at the link.
TEST_F(Gprs, DroppedLinkReadsAsClosedAndStaysSo) {
  ASSERT_EQ(zel_gprs_open(0, 115200, 4000), 0);
  EXPECT_EQ(zel_gprs_is_open(), 1);
  EXPECT_EQ(sim_control_execute("modem ppp down"), "ok");
  const auto start = Clock::now();
  EXPECT_EQ(zel_gprs_is_open(), 0);
  EXPECT_GE(Clock::now() - start, milliseconds(950));
  EXPECT_EQ(zel_gprs_is_open(), 0) << "the flag was cleared";
  EXPECT_EQ(zel_gprs_check_status(0, 200), 10);

  // Taking the SIM out drops a reopened link too.
  ASSERT_EQ(zel_gprs_open(0, 115200, 4000), 0);
  EXPECT_EQ(zel_gprs_is_open(), 1);
  EXPECT_EQ(sim_control_execute("modem sim absent"), "ok");
  EXPECT_EQ(zel_gprs_is_open(), 0);
}

// The close has two effects that the simulator shows separately: PPP goes down and the modem loses
// power. The open flag has to follow both.
TEST_F(Gprs, CloseStopsPppAndPowersTheModemDown) {
  ASSERT_EQ(zel_gprs_open(0, 115200, 4000), 0);
  EXPECT_EQ(zel_gprs_close(), 0);
  EXPECT_FALSE(sim_modem_ppp_up());
  EXPECT_FALSE(sim_modem_powered());
  EXPECT_EQ(zel_gprs_is_open(), 0);
}

TEST_F(Gprs, GettersAnswerTheLastValuesWhileTheOpenHoldsTheModem) {
  // An attach after 1500 ms keeps the open busy long enough for the getters to be called in the
  // middle of it.
  sim_modem_set_attach(1500);
  std::thread opener([] { zel_gprs_open(0, 115200, 5000); });
  // Gives the opener time to take the modem before the getters are tried.
  std::this_thread::sleep_for(milliseconds(200));
  const auto start = Clock::now();
  uint8_t level = 0;
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(level, 0xFF);
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_NONE);
  // About 1300 ms of the attach are still to come, so a getter that waited for the open would
  // break this limit.
  EXPECT_LT(Clock::now() - start, milliseconds(600));
  EXPECT_EQ(sim_modem_signal_reads(), 0);
  opener.join();
  // The open must also come through undisturbed by the getters.
  EXPECT_TRUE(sim_modem_ppp_up());
}

// The count is tied to the descriptors that connected, not to the number of calls. A plain
// decrement in the disconnect would drop it to 0 when the failed socket or -1 is passed in.
TEST_F(Gprs, ConnectCountsOnlySocketsItConnected) {
  const uint16_t port = listen();
  ASSERT_EQ(zel_gprs_connect(&client_, 1, "127.0.0.1", port), 0);
  EXPECT_EQ(zel_gprs_connected_sockets(), 1);

  // A refused segment size fails the connect, which does not count.
  zel_gprs_set_max_segment_size(10);
  int32_t refused = -1;
  EXPECT_EQ(zel_gprs_connect(&refused, 1, "127.0.0.1", port), 175);
  // A failed connect still hands over a descriptor, and the caller has to give it back through the
  // disconnect, as is done below.
  EXPECT_GE(refused, 0) << "the socket stays with the caller";
  EXPECT_EQ(zel_gprs_connected_sockets(), 1);
  // Disconnecting the failed one leaves the count of the good one.
  EXPECT_EQ(zel_gprs_disconnect(refused), 0);
  EXPECT_EQ(zel_gprs_connected_sockets(), 1);
  EXPECT_EQ(zel_gprs_disconnect(-1), 0);
  EXPECT_EQ(zel_gprs_connected_sockets(), 1);

  EXPECT_EQ(zel_gprs_disconnect(client_), 0);
  client_ = -1;
  EXPECT_EQ(zel_gprs_connected_sockets(), 0);
}

TEST_F(Gprs, CountStaysRightUnderConcurrentHandlesAndStatusBar) {
  // The modem is powered so that the status-bar thread can reach real reads while the count goes
  // up and down.
  ASSERT_EQ(wnet_power_on(), 0);
  const uint16_t port = listen();
  std::atomic<bool> done{false};
  std::thread status_bar([&] {
    while (!done) {
      uint8_t level = 0;
      zel_gprs_get_signal(&level);
      zel_gprs_get_operator();
    }
  });
  std::vector<std::thread> handles;
  std::atomic<int> failures{0};
  // Four threads each connect and disconnect 50 times, 200 pairs in all. Any lost update of the
  // count would leave it off zero at the end.
  for (int t = 0; t < 4; ++t) {
    handles.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        int32_t fd = -1;
        if (zel_gprs_connect(&fd, 0, "127.0.0.1", port) != 0) ++failures;
        if (zel_gprs_disconnect(fd) != 0) ++failures;
      }
    });
  }
  // The listener's backlog is drained so that connects keep succeeding.
  for (int i = 0; i < 400; ++i) {
    const int32_t accepted = zel_socket_accept(listener_);
    if (accepted >= 0) zel_socket_close(accepted);
    else std::this_thread::sleep_for(milliseconds(1));
  }
  for (std::thread& handle : handles) handle.join();
  // Set only after the workers have ended, so that the getters run against them the whole time.
  done = true;
  status_bar.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(zel_gprs_connected_sockets(), 0);
}

// While a socket is connected, a due read is put off. Level 1 instead of 0xFF tells the status bar
// that there must be some signal. The reads stay due, so both getters ask the modem as soon as the
// socket is gone.
TEST_F(Gprs, ConnectedSocketHoldsTheModemQueriesBack) {
  ASSERT_EQ(wnet_power_on(), 0);
  const uint16_t port = listen();
  ASSERT_EQ(zel_gprs_connect(&client_, 1, "127.0.0.1", port), 0);
  uint8_t level = 0;
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(level, 1) << "no signal known, but a socket is connected";
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_NONE);
  EXPECT_EQ(sim_modem_signal_reads(), 0);
  EXPECT_EQ(sim_modem_imsi_reads(), 0);
  ASSERT_EQ(zel_gprs_disconnect(client_), 0);
  client_ = -1;
  EXPECT_EQ(zel_gprs_get_signal(&level), 0);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(zel_gprs_get_operator(), ZEL_OPERATOR_MCI);
}

TEST_F(Gprs, PeerResettingDuringASendFailsTheSendAndTheProcessLives) {
  // The default action of SIGPIPE ends the process. Setting it here means the send itself has to
  // keep the signal from doing harm; an ignored signal would hide a failure to do so.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  const uint16_t port = listen();
  ASSERT_EQ(zel_gprs_connect(&client_, 1, "127.0.0.1", port), 0);
  accept_peer();
  std::thread peer([this] {
    char chunk[4096];
    // Waiting for the first bytes makes sure the send is under way before the reset.
    recv(peer_, chunk, sizeof chunk, 0);
    // Linger switched on with a time of 0 makes close send a reset instead of an orderly end.
    const linger reset{1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(peer_);
    peer_ = -1;
  });
  // 16 MiB is far more than the socket buffers normally take, so the send still has bytes left
  // when the reset arrives.
  const std::string bytes(16 * 1024 * 1024, 'x');
  const ResultCode sent = zel_socket_send(client_, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()), 10000, 0);
  // Joined before the test ends, because the thread writes peer_, which TearDown reads.
  peer.join();
  EXPECT_EQ(sent, 172);
  std::signal(SIGPIPE, previous);
}

// Three sources in rising order of rank: "internet" for an unlisted operator, the operator's own
// name, and a configured name, which wins even though the IMSI is still there.
TEST_F(Gprs, AccessPointName) {
  char apn[32] = {};
  sim_modem_set_imsi("432351234567890");
  EXPECT_EQ(zel_gprs_get_apn(apn, sizeof apn), 0);
  EXPECT_STREQ(apn, "mtnirancell");
  sim_modem_set_imsi("310111234567890");
  EXPECT_EQ(zel_gprs_get_apn(apn, sizeof apn), 0);
  EXPECT_STREQ(apn, "internet");
  ASSERT_EQ(zel_config_set_text("configuration", "apn", "bank.apn"), 0);
  EXPECT_EQ(zel_gprs_get_apn(apn, sizeof apn), 0);
  EXPECT_STREQ(apn, "bank.apn");
  char small[4];
  // Four bytes hold three characters and the NUL. The name is cut and still ended, and result 2
  // tells the caller that it is incomplete.
  EXPECT_EQ(zel_gprs_get_apn(small, sizeof small), 2);
  EXPECT_STREQ(small, "ban");
}

}  // namespace
