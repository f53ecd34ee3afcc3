// The network manager: handles made from the destination tables, the
// connect state machine on loopback and against scripted media, the
// dongle frame headers, the connection manager's tasks on the thread
// manager, and the network worker's schedule on the simulated clock.
#include "comm/network.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "comm/socket.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "platform/modem.h"
#include "platform/sim.h"
#include "storage/config.h"
#include "storage/i18n.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using namespace std::chrono_literals;

// The section that set() and set_text() write to. Keys of other sections, such as "local" and
// "financial", are written by calling zel_config_set_number directly.
constexpr const char* kC = "configuration";

class Network : public ZelConfigTest {
 protected:
  // The base class comes first because the files written here need its data directory. The text
  // database must be copied in before it is opened, and the language is chosen once it is open.
  void SetUp() override {
    ZelConfigTest::SetUp();
    write_data_file("deployment.conf", "[gprs]\nppp-account = acct-n1\n");
    zel_debug_init();
    // count_in_log() and log_lines_with() read debug.log, so the log has to go to a file for the
    // tests that count messages.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    std::filesystem::copy_file(std::string(ZEL_DATA_BUILD_DIR) + "/i18n.db",
                               data_path("i18n.db"));
    ASSERT_EQ(zel_i18n_open(), 0);
    ASSERT_EQ(zel_i18n_set_current_language("EN"), 0);
    // Clears what an earlier test left queued. No worker thread runs until a test calls
    // start_manager(), so tests without it step the connects and the network worker on their own
    // thread.
    zel_thread_manager_reset_state();
  }
  // The workers stop first, while the sockets, the log and the configuration they may use still
  // exist. The base class, set up first, is taken down last.
  void TearDown() override {
    // A test that destroys the manager itself sets the flag back to false, which keeps this from
    // destroying it a second time.
    if (manager_started_) zel_thread_manager_destroy();
    zel_thread_manager_reset_state();
    // Either number is still -1 when the test opened no such socket; the call is made all the
    // same.
    for (int32_t fd : {peer_, listener_}) zel_socket_close(fd);
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  void start_manager() {
    // A failed ASSERT leaves this helper but not the test that called it. The flag then stays
    // false and TearDown does not destroy a manager that did not start.
    ASSERT_EQ(zel_thread_manager_init(), 0);
    manager_started_ = true;
  }

  static void set(const char* key, int32_t value) { zel_config_set_number(kC, key, value); }
  static void set_text(const char* key, const char* value) {
    zel_config_set_text(kC, key, value);
  }

  // The file is read afresh on each call, so a loop that polls count_in_log() sees lines written
  // by a worker in the meantime.
  std::string log() const { return read_data_file("debug.log"); }

  size_t count_in_log(const std::string& text) const {
    const std::string all = log();
    size_t count = 0;
    // The search goes on one character after the start of the last match, so overlapping matches
    // count too: "aa" is found twice in "aaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  // The messages of the log lines that carry one of the texts, in order.
  std::vector<std::string> log_lines_with(const std::vector<std::string>& texts) const {
    // Lines are walked in file order and the texts tried on each, so the result follows the log
    // and not the order of the texts. A line ending in "| RETRY" and a carriage return gives
    // "RETRY".
    std::vector<std::string> found;
    const std::string all = log();
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      // A last line without a line feed ends at the end of the file. The start then moves past the
      // size and the loop stops.
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      for (const std::string& text : texts) {
        // The text has to follow the separator directly, so a word in the middle of a message does
        // not match.
        const size_t at = line.find("| " + text);
        if (at != std::string::npos) {
          std::string message = line.substr(at + 2);
          // Line-end characters and padding go, so that messages can be compared with plain
          // literals.
          while (!message.empty() && (message.back() == '\r' || message.back() == ' ')) {
            message.pop_back();
          }
          found.push_back(message);
          // Without the break, a line matching two of the texts would be listed twice.
          break;
        }
      }
      start = end + 1;
    }
    return found;
  }

  uint16_t listen() {
    uint16_t port = 0;
    listener_ = zel_test_listen(&port);
    // The method returns a value, and ASSERT macros work only in functions returning void, so a
    // failure is recorded here and the test goes on.
    EXPECT_GE(listener_, 0);
    return port;
  }

  void accept_peer() {
    // Needs listen() to have run, as it takes the connection from that listener. The socket is
    // kept in the fixture, where TearDown closes it.
    peer_ = zel_test_accept(listener_);
    ASSERT_GE(peer_, 0);
  }

  // The financial destination on a loopback port over LAN.
  static void lan_to(uint16_t port) {
    // Handles take the active medium and the address when they are created, so a test calls this
    // before creating one.
    zel_network_set_active_type(ZEL_COMM_LAN);
    set_text("fsip", "127.0.0.1");
    set("fsp", port);
  }

  // Steps a handle's connect on this thread until it ends.
  static void run_connect(NetworkHandle* handle) {
    // A result of 0 means that the connect has more steps to go. The bound of 10000 steps turns a
    // connect that does not end into a failed state check instead of a hanging test.
    for (int i = 0; i < 10000 && zel_network_connect_sync(handle) == 0; ++i) {
    }
  }

  int32_t listener_ = -1;
  int32_t peer_ = -1;
  bool manager_started_ = false;
};

// Scripted medium operations: the handle under test and what it was asked.
struct Script {
  // The counters are atomic because a worker thread raises them while the test thread polls them.
  std::atomic<int> connects{0};
  std::atomic<int> statuses{0};
  // With these two defaults the connect is accepted but the status stays in progress, so a handle
  // keeps waiting until it is cancelled or times out.
  ResultCode connect_answer = ZEL_OK;
  ResultCode status_answer = ZEL_IN_PROGRESS;
  // One entry per dial, in order, which shows both how many tries were made and which number each
  // used.
  std::vector<std::string> dialled;
  ResultCode dial_answer = ZEL_NOT_CONNECTED;
  std::vector<std::string> sent;
  // What the medium still has to deliver; scripted_receive takes its bytes from the front, so a
  // test can check what was left unread.
  std::string to_receive;
  // The handle whose state the status and disconnect stubs record. With null they record nothing.
  NetworkHandle* watched = nullptr;
  // Closing a handle destroys it on a worker, so its last state and result are copied here at the
  // disconnect, where the test can still read them. The starting values stand for no disconnect
  // seen.
  std::atomic<uint32_t> state_at_destroy{99};
  std::atomic<int> result_at_destroy{-1};
  // The watched handle's state as the worker saw it at its last status
  // check: the test reads it here, not from the handle the worker writes.
  std::atomic<uint32_t> state_at_status{99};
};
// The medium operations are plain function pointers without a context argument, so the stubs share
// this one global. It outlives a test, and those that use the stubs call reset_script() first.
Script g_script;

// Counts the call and leaves the connection number unwritten, so the handle keeps the one it had.
ResultCode scripted_connect(int32_t*, uint8_t, const char*, uint16_t) {
  ++g_script.connects;
  return g_script.connect_answer;
}
ResultCode scripted_status(int32_t, uint32_t) {
  // The state is stored before the counter goes up. A test that has seen the count rise therefore
  // reads a state that is already there.
  if (g_script.watched != nullptr) g_script.state_at_status = g_script.watched->state;
  ++g_script.statuses;
  return g_script.status_answer;
}
ResultCode scripted_dial(uint32_t, const char* number, const char*, const char*, uint32_t) {
  g_script.dialled.emplace_back(number);
  return g_script.dial_answer;
}
ResultCode recording_disconnect(int32_t) {
  // This runs while the handle still exists, which makes it the last point where its state can be
  // copied.
  if (g_script.watched != nullptr) {
    g_script.state_at_destroy = g_script.watched->state;
    g_script.result_at_destroy = g_script.watched->result;
  }
  return ZEL_OK;
}
ResultCode recording_send(int32_t, const uint8_t* bytes, uint32_t length, uint32_t, uint8_t) {
  // Each send becomes its own entry, so a test can tell a header and a payload sent apart from one
  // joined block.
  g_script.sent.emplace_back(reinterpret_cast<const char*>(bytes), length);
  return ZEL_OK;
}
ResultCode scripted_receive(int32_t, uint8_t* buffer, uint32_t* size, uint32_t, uint8_t) {
  // Hands over what was asked for or what is left, whichever is less. With 32 bytes waiting and a
  // request for 9, it gives 9 and leaves 23 for the next call.
  const size_t count = std::min<size_t>(*size, g_script.to_receive.size());
  std::memcpy(buffer, g_script.to_receive.data(), count);
  g_script.to_receive.erase(0, count);
  *size = static_cast<uint32_t>(count);
  // A short or empty read is a success too; the caller learns of it from the size alone.
  return ZEL_OK;
}

// The atomic members make the struct impossible to assign as a whole, so the fields are put back
// one by one. A new field needs its line here, or its value leaks into the next test.
void reset_script() {
  g_script.connects = 0;
  g_script.statuses = 0;
  g_script.connect_answer = ZEL_OK;
  g_script.status_answer = ZEL_IN_PROGRESS;
  g_script.dialled.clear();
  g_script.dial_answer = ZEL_NOT_CONNECTED;
  g_script.sent.clear();
  g_script.to_receive.clear();
  g_script.watched = nullptr;
  g_script.state_at_destroy = 99;
  g_script.result_at_destroy = -1;
}

// The error text the thread manager holds after the call ran on its worker.
struct ErrorCall {
  uint32_t type;
  ResultCode result;
};
uint32_t open_error_task(void* argument) {
  // The argument points to a local of the test, which must wait for this task before that local
  // goes out of scope.
  const auto* call = static_cast<ErrorCall*>(argument);
  zel_network_open_error(call->type, call->result);
  return 1;
}

// ---- Handles ------------------------------------------------------------

TEST_F(Network, HandleFieldsFollowTheDestinationTable) {
  // The configured values differ from one another, so a handle field filled from the wrong key
  // shows up as a mismatch.
  set_text("fmp1", "5551");
  set_text("fmp2", "5552");
  // The prefix goes in front of the financial numbers with a comma, "9" and "5551" giving
  // "9,5551". The TMS numbers are expected without it.
  set_text("fmpn", "9");
  set_text("fmu", "fin-user");
  set("hcs", 12);
  set("fmn", 301);
  set_text("tmp1", "7771");
  set_text("tmp2", "7772");
  set_text("tmu", "tms-user");
  set_text("tsmip", "10.1.1.9");
  set("tsmp", 15099);
  set_text("fsip", "10.2.2.2");
  set("fsp", 8500);
  set("fsp2", 16001);
  set("fsn", 77);
  set("prt", 50000);
  set("pct", 20000);
  // type_in_use is the medium made active and type the one the handle ends up with. They can
  // differ: with 2 active the financial handle gets 3, and with 3 active the TMS handle gets 2.
  struct Case {
    uint32_t type_in_use;
    uint32_t destination;
    int32_t soni;
    uint32_t type;
    const char* host;
    uint16_t port;
    const char* dial0;
    const char* dial1;
    const char* user;
    uint32_t handshake;
    uint32_t nii;
  } cases[] = {
      // Dial-up: the financial host over HDLC, the TMS over PPP.
      {2, 0, 0, 3, "", 0, "9,5551", "9,5552", "fin-user", 12, 301},
      {2, 1, 0, 2, "10.1.1.9", 15099, "7771", "7772", "tms-user", 4, 0},
      {3, 1, 0, 2, "10.1.1.9", 15099, "7771", "7772", "tms-user", 4, 0},
      // The second financial service: its own port until "soni" names the NII.
      {1, 2, 0, 1, "10.2.2.2", 16001, "", "", "", 0, 0},
      {1, 2, 1, 1, "10.2.2.2", 8500, "", "", "", 0, 77},
      {4, 0, 1, 4, "10.2.2.2", 8500, "", "", "", 0, 77},
  };
  for (const Case& c : cases) {
    // Both the medium and "soni" are set before the create, since the handle's fields are filled
    // at that point.
    zel_network_set_active_type(c.type_in_use);
    set("soni", c.soni);
    NetworkHandle* h = zel_network_create(c.destination, 0);
    // An ASSERT, as the checks below read through the pointer.
    ASSERT_NE(h, nullptr);
    SCOPED_TRACE("type " + std::to_string(c.type_in_use) + " destination " +
                 std::to_string(c.destination) + " soni " + std::to_string(c.soni));
    EXPECT_EQ(h->comm_type, c.type);
    EXPECT_STREQ(h->host, c.host);
    EXPECT_EQ(h->port, c.port);
    EXPECT_STREQ(h->dial_numbers[0], c.dial0);
    EXPECT_STREQ(h->dial_numbers[1], c.dial1);
    EXPECT_STREQ(h->user, c.user);
    EXPECT_EQ(h->handshake, c.handshake);
    EXPECT_EQ(h->nii, c.nii);
    EXPECT_EQ(h->connection, -1);
    EXPECT_EQ(h->state, ZEL_CONNECT_START);
    zel_network_destroy(h);
  }
  // Over PPP every receive time-out is doubled, dial and connect only for the TMS.
  zel_network_set_active_type(ZEL_COMM_PPP);
  // From "prt" 50000 and "pct" 20000 the TMS handle gets 100000 to receive and 40000 to connect
  // and dial. The key server below gets the doubled 100000 but keeps 20000 to connect.
  NetworkHandle* tms = zel_network_create(ZEL_DEST_TMS, 0);
  EXPECT_EQ(tms->receive_timeout, 100000u);
  EXPECT_EQ(tms->connect_timeout, 40000u);
  EXPECT_EQ(tms->dial_timeout, 40000u);
  zel_network_destroy(tms);
  NetworkHandle* key_server = zel_network_create(ZEL_DEST_KEY_SERVER, 0);
  EXPECT_EQ(key_server->comm_type, ZEL_COMM_PPP);
  EXPECT_EQ(key_server->receive_timeout, 100000u);
  EXPECT_EQ(key_server->connect_timeout, 20000u);
  zel_network_destroy(key_server);
  // Over GPRS only the TMS waits twice as long for its answer.
  set("grt", 40000);
  zel_network_set_active_type(ZEL_COMM_GPRS);
  // Destination 1, the TMS, gets twice the configured 40000; destination 0, the financial host,
  // gets it as it stands.
  for (const auto& [destination, receive] : {std::pair{1u, 80000u}, std::pair{0u, 40000u}}) {
    NetworkHandle* h = zel_network_create(destination, 0);
    EXPECT_EQ(h->receive_timeout, receive) << destination;
    zel_network_destroy(h);
  }
}

TEST_F(Network, DongleCommandsGetTheirServiceAndShortTimeouts) {
  zel_network_set_active_type(ZEL_COMM_DONGLE);
  set("donglest", 30000);
  set("donglert", 24000);
  // Destinations 0, 1 and 8 take the configured 30000 and 24000. For 9, 12, 14 and 15 the short
  // 5000 and 4000 replace them, whatever the configuration says.
  const struct {
    uint32_t destination;
    uint32_t service;
    uint32_t send;
    uint32_t receive;
  } cases[] = {{0, 1, 30000, 24000}, {1, 2, 30000, 24000}, {8, 1, 30000, 24000},
               {9, 3, 5000, 4000},   {12, 6, 5000, 4000},  {14, 9, 5000, 4000},
               {15, 10, 5000, 4000}};
  for (const auto& c : cases) {
    NetworkHandle* h = zel_network_create(c.destination, 0);
    EXPECT_EQ(h->dongle_service, c.service) << c.destination;
    EXPECT_EQ(h->send_timeout, c.send) << c.destination;
    EXPECT_EQ(h->receive_timeout, c.receive) << c.destination;
    // The connect time-out is expected to equal the send time-out, so one column serves for both
    // checks.
    EXPECT_EQ(h->connect_timeout, c.send) << c.destination;
    zel_network_destroy(h);
  }
  // Other types carry no service byte.
  zel_network_set_active_type(ZEL_COMM_LAN);
  NetworkHandle* lan = zel_network_create(12, 0);
  EXPECT_EQ(lan->dongle_service, 0u);
  zel_network_destroy(lan);
}

TEST_F(Network, TlsOnlyWithSslOneAndNeverOverDialup) {
  // With "ssl" 1, media 1 and 4 give type 58. "ssl" 2 stays plain, active types 3 and 2 keep their
  // dial-up type, and destinations 4 and 5 stay plain on medium 1 even with "ssl" 1.
  struct Case {
    int32_t ssl;
    uint32_t type_in_use;
    uint32_t destination;
    uint32_t type;
  } cases[] = {{1, 1, 0, 58}, {1, 4, 7, 58}, {2, 1, 0, 1},
               {1, 3, 0, 3},  {1, 2, 1, 2},  {1, 1, 4, 1}, {1, 1, 5, 1}};
  for (const Case& c : cases) {
    set("ssl", c.ssl);
    zel_network_set_active_type(c.type_in_use);
    NetworkHandle* h = zel_network_get_priority_handle(c.destination, 1, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->comm_type, c.type) << "ssl " << c.ssl << " type " << c.type_in_use << " dest "
                                    << c.destination;
    if (c.type == ZEL_COMM_TLS) {
      // A TLS handle has no line to dial, so those two pointers are null, while the connect and
      // send operations must be there.
      EXPECT_EQ(h->dial, nullptr);
      EXPECT_EQ(h->is_dialed, nullptr);
      EXPECT_NE(h->connect, nullptr);
      EXPECT_NE(h->send, nullptr);
    }
    h->state = ZEL_CONNECT_CLOSED;   // nothing to disconnect
    zel_network_destroy(h);
  }
}

TEST_F(Network, ConfigurationTextsLongerThanTheirFieldsAreRefused) {
  zel_network_set_active_type(ZEL_COMM_HDLC);
  set_text("fmp1", "1234567890123456789");    // 19: fits
  set_text("fmp2", "12345678901234567890");   // 20: does not
  // Without a prefix the number is stored as it is, so its 19 characters can be compared directly.
  set_text("fmpn", "");
  // 32 characters are already too many for the user field. As with the second number, the text is
  // dropped whole and not cut, because a shortened number or name would be a different one.
  set_text("fmu", std::string(32, 'u').c_str());
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  EXPECT_STREQ(h->dial_numbers[0], "1234567890123456789");
  EXPECT_STREQ(h->dial_numbers[1], "");
  EXPECT_STREQ(h->user, "");
  zel_network_destroy(h);
  zel_network_set_active_type(ZEL_COMM_LAN);
  // Four groups of three digits and three dots make 15 characters, so this is one more than a
  // dotted IPv4 address can have.
  set_text("fsip", "192.168.100.1000");   // 16 characters
  h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  EXPECT_STREQ(h->host, "");
  zel_network_destroy(h);
  // One message for each refused text: the second dial number, the user and the host.
  EXPECT_EQ(count_in_log("longer than"), 3u);
  EXPECT_NE(log().find("fsip is longer than 15 characters: not used"), std::string::npos);
}

TEST_F(Network, SecondCreditServiceTakesItsOwnHandleExceptOverHdlc) {
  set_text("fsip", "10.2.2.2");
  set_text("ulmir2ip", "10.8.8.8");
  set("ulmir2port", 7507);
  set("ulmir2nii", 41);
  set("fmn", 300);
  zel_network_set_active_type(ZEL_COMM_LAN);
  NetworkHandle* first = zel_network_get_priority_handle(ZEL_DEST_FINANCIAL, 1, 0);
  // Type 33 stays on the handle it was given, while 193 below moves to the second service with its
  // own address and port.
  EXPECT_EQ(zel_network_update_handle_by_type(first, 33), first);
  NetworkHandle* second = zel_network_update_handle_by_type(first, 193);
  ASSERT_NE(second, first);
  EXPECT_EQ(second->destination, ZEL_DEST_ULMIR2);
  EXPECT_STREQ(second->host, "10.8.8.8");
  EXPECT_EQ(second->port, 7507);
  EXPECT_EQ(zel_network_update_handle_by_type(nullptr, 193), nullptr);
  // Its connect was queued: take it back out before freeing both here.
  zel_thread_manager_reset_state();
  // The closed state keeps the destroy from hanging up connections that were not made.
  for (NetworkHandle* h : {first, second}) {
    h->state = ZEL_CONNECT_CLOSED;
    zel_network_destroy(h);
  }
  zel_network_set_active_type(ZEL_COMM_HDLC);
  NetworkHandle* modem = zel_network_get_priority_handle(ZEL_DEST_FINANCIAL, 1, 0);
  EXPECT_EQ(modem->nii, 300u);
  // Over HDLC the same handle serves both services: only its NII changes, from the 300 of "fmn" to
  // the 41 of "ulmir2nii".
  EXPECT_EQ(zel_network_update_handle_by_type(modem, 193), modem);
  EXPECT_EQ(modem->nii, 41u);
  modem->state = ZEL_CONNECT_CLOSED;
  zel_network_destroy(modem);
}

// ---- The connect state machine --------------------------------------------

TEST_F(Network, ConnectsOnLoopbackAndCarriesBytesBothWays) {
  start_manager();
  // The listener is open before zel_network_get_handle queues the connect, so the worker finds a
  // port that answers.
  lan_to(listen());
  NetworkHandle* h = zel_network_get_handle(ZEL_DEST_FINANCIAL);
  ASSERT_NE(h, nullptr);
  ResultCode result = 9;
  // The worker writes the handle's fields while it connects. They may be read here only after this
  // wait.
  ASSERT_EQ(zel_thread_manager_wait_ex(1, &result, nullptr, 0), 0);
  EXPECT_EQ(h->state, ZEL_CONNECT_CONNECTED);
  EXPECT_EQ(h->result, 0);
  // The connect can end before this accept, since the system completes the TCP handshake for a
  // listening socket and holds the connection until it is taken.
  accept_peer();
  EXPECT_EQ(zel_network_connect_successful(h), 0);

  const std::string request = "\x00\x05hello";
  ASSERT_EQ(zel_network_send(h, reinterpret_cast<const uint8_t*>(request.data()),
                             static_cast<uint32_t>(request.size()), 0),
            0);
  uint8_t got[16] = {};
  uint32_t size = static_cast<uint32_t>(request.size());
  ASSERT_EQ(zel_socket_receive(peer_, got, &size, 2000, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), size), request);

  const std::string answer = "\x00\x03yes";
  ASSERT_EQ(zel_socket_send(peer_, reinterpret_cast<const uint8_t*>(answer.data()),
                            static_cast<uint32_t>(answer.size()), 2000, 0),
            0);
  size = static_cast<uint32_t>(answer.size());
  std::memset(got, 0, sizeof got);
  ASSERT_EQ(zel_network_receive(h, got, &size, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), size), answer);

  ASSERT_EQ(zel_network_close(h, 0), 0);
  // The close leaves the hang-up to the queue's worker, so the test waits for that queue before it
  // looks at the result.
  ASSERT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(zel_thread_manager_get_cap(), ZEL_TM_QUEUES);
  // The peer sees the terminal hang up.
  size = 1;
  EXPECT_EQ(zel_socket_receive(peer_, got, &size, 2000, 0), ZEL_RECEIVE_FAILED);
}

TEST_F(Network, ClosedPortSpendsEveryTryThenFailsWithNotConnected) {
  set("nrc", 2);
  set("nec", 5);
  const ZelHeldPort nobody;
  lan_to(nobody.port());
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  run_connect(h);
  EXPECT_EQ(h->state, ZEL_CONNECT_ERROR);
  EXPECT_EQ(h->result, ZEL_NOT_CONNECTED);
  // "nrc" 2 allows two tries. The count is logged before each one, so it reads 2, then 1, and the
  // 0 after the second failure ends the connect in error.
  EXPECT_EQ(log_lines_with({"remaining tries", "RETRY", "IS ERROR"}),
            (std::vector<std::string>{"remaining tries: 2", "RETRY", "remaining tries: 1", "RETRY",
                                      "remaining tries: 0", "IS ERROR"}));
  // The failure count goes up once for the whole connect, not once per try.
  EXPECT_EQ(zel_network_worker_view().connect_failures, 1);
  zel_network_destroy(h);
}

TEST_F(Network, RepeatedFailuresRequestAReloadAndASuccessResetsTheCount) {
  set("nrc", 1);
  set("nec", 3);
  const uint16_t open_port = listen();
  const ZelHeldPort held;
  const uint16_t closed_port = held.port();
  // Runs a whole connect on this thread and returns its final state, which is copied first because
  // the destroy takes the handle away.
  auto connect_to = [](uint16_t port) {
    lan_to(port);
    NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    run_connect(h);
    const uint32_t final_state = h->state;
    zel_network_destroy(h);
    return final_state;
  };
  // Two failures, a success, two failures: never three in a row.
  for (uint16_t port : {closed_port, closed_port, open_port, closed_port, closed_port}) {
    connect_to(port);
    EXPECT_EQ(zel_network_worker_view().reload_requested, 0) << port;
  }
  EXPECT_EQ(zel_network_worker_view().connect_failures, 2);
  // The third failure in a row reaches "nec", and this is what raises the reload request.
  EXPECT_EQ(connect_to(closed_port), ZEL_CONNECT_ERROR);
  EXPECT_EQ(zel_network_worker_view().connect_failures, 3);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 1);
}

TEST_F(Network, CriticalResultsReloadAtOnceWithoutCounting) {
  for (ResultCode critical : {ZEL_NET_FAILURE_174, ZEL_NET_CRITICAL}) {
    // Both are cleared in each round; otherwise the first result's reload request and connect
    // count would still stand when the second is checked.
    zel_network_reset_state();
    reset_script();
    zel_network_set_active_type(ZEL_COMM_LAN);
    NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    // Creating the handle fills in the operations for its medium, so a stub has to be put in
    // afterwards and before the first step.
    h->connect = scripted_connect;
    g_script.connect_answer = critical;
    run_connect(h);
    EXPECT_EQ(h->state, ZEL_CONNECT_ERROR);
    EXPECT_EQ(h->result, critical);
    EXPECT_EQ(g_script.connects, 1) << "a critical result is not retried";
    EXPECT_EQ(zel_network_worker_view().reload_requested, 1) << critical;
    EXPECT_EQ(zel_network_worker_view().connect_failures, 0) << critical;
    h->state = ZEL_CONNECT_CLOSED;
    zel_network_destroy(h);
  }
  // The classification by itself: 174 and 178 are critical, while their neighbours 175 and 177, a
  // success and a cancel are not.
  const struct {
    ResultCode result;
    uint8_t critical;
  } cases[] = {{174, 1}, {178, 1}, {175, 0}, {177, 0}, {0, 0}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(zel_network_handle_critical_error(c.result), c.critical);
}

TEST_F(Network, DialNumbersAlternateOnEveryRetry) {
  reset_script();
  set("nrc", 3);
  zel_network_set_active_type(ZEL_COMM_HDLC);
  set_text("fmp1", "1111");
  set_text("fmp2", "2222");
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  h->dial = scripted_dial;
  run_connect(h);
  // The stub answers that the line is not connected, which allows a retry. Three tries then dial
  // the first number, the second and the first again.
  EXPECT_EQ(g_script.dialled, (std::vector<std::string>{"1111", "2222", "1111"}));
  EXPECT_EQ(h->state, ZEL_CONNECT_ERROR);
  EXPECT_EQ(h->result, ZEL_NOT_CONNECTED);
  // A dial that cannot succeed ends at once.
  reset_script();
  // The result 200 is not retried: one dial is made though three tries are configured, and the
  // result is kept in the handle.
  g_script.dial_answer = 200;
  // The same handle is used again, so it has to leave the error state before it can be stepped
  // from the start.
  h->state = ZEL_CONNECT_START;
  run_connect(h);
  EXPECT_EQ(g_script.dialled.size(), 1u);
  EXPECT_EQ(h->result, 200);
  h->state = ZEL_CONNECT_CLOSED;
  zel_network_destroy(h);
}

TEST_F(Network, TypeWithoutOperationsEndsInErrorWithoutCallingThem) {
  zel_network_set_active_type(ZEL_COMM_LAN_DIALUP);
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  EXPECT_EQ(h->comm_type, ZEL_COMM_LAN_DIALUP);
  // The combined type has no operations of its own, so the pointer is null and the calls below
  // must answer with an error instead of going through it.
  EXPECT_EQ(h->connect, nullptr);
  run_connect(h);
  EXPECT_EQ(h->state, ZEL_CONNECT_ERROR);
  EXPECT_EQ(h->result, ZEL_GENERIC_FAILURE);
  const uint8_t byte = 1;
  EXPECT_EQ(zel_network_send(h, &byte, 1, 0), ZEL_GENERIC_FAILURE);
  uint32_t size = 1;
  uint8_t got = 0;
  EXPECT_EQ(zel_network_receive(h, &got, &size, 0), ZEL_GENERIC_FAILURE);
  EXPECT_EQ(zel_network_connect_successful(h), ZEL_FAILURE);
  zel_network_destroy(h);
}

TEST_F(Network, DongleCommandIsConnectedWithoutAMediumCall) {
  reset_script();
  zel_network_set_active_type(ZEL_COMM_DONGLE);
  NetworkHandle* h = zel_network_create(13, 0);
  // Both stubs count their calls, so the sum of 0 below shows that the medium was not touched.
  h->connect = scripted_connect;
  h->status = scripted_status;
  // A step takes the current state and returns the next one. Here a single step goes from the
  // start straight to connected.
  EXPECT_EQ(zel_network_connect_step(ZEL_CONNECT_START, h), ZEL_CONNECT_CONNECTED);
  EXPECT_EQ(h->result, 0);
  EXPECT_EQ(g_script.connects + g_script.statuses, 0);
  h->state = ZEL_CONNECT_CLOSED;
  zel_network_destroy(h);
}

TEST_F(Network, CancelWhileWaitingForTheConnectionEndsWithFour) {
  start_manager();
  reset_script();
  zel_network_set_active_type(ZEL_COMM_LAN);
  // This creates the handle without queuing its connect. The operations can thus be replaced
  // before a worker uses them, and zel_network_start_connect is called by hand below.
  NetworkHandle* h = zel_network_get_priority_handle(ZEL_DEST_FINANCIAL, 1, 0);
  h->connect = scripted_connect;
  h->status = scripted_status;   // 181 for ever: the connect stays in state 6
  h->disconnect = recording_disconnect;
  // Ten minutes, far beyond the test's own waits, so that the time-out cannot end the connect
  // before the cancel does.
  h->connect_timeout = 600000;
  g_script.watched = h;
  ASSERT_EQ(zel_network_start_connect(h), 0);
  // Waits up to 3 seconds for three status checks. By then the worker is polling the connection,
  // which is the state the cancel has to interrupt.
  for (int i = 0; i < 300 && g_script.statuses < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(g_script.statuses, 3);
  EXPECT_EQ(g_script.state_at_status, ZEL_CONNECT_WAIT_CONNECTED);
  // The second argument of 1 marks a cancel by the user; the ordinary closes in these tests pass
  // 0.
  ASSERT_EQ(zel_network_close(h, 1), 0);
  ASSERT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  // The handle is gone by now, so its last state and result come from what the disconnect stub
  // recorded.
  EXPECT_EQ(g_script.state_at_destroy, ZEL_CONNECT_ERROR);
  EXPECT_EQ(g_script.result_at_destroy, ZEL_CANCELLED);
  // The cancel also reaches the thread manager, which holds the result and the text after the
  // handle has gone.
  EXPECT_EQ(zel_thread_manager_get_result(), ZEL_CANCELLED);
  char text[256] = {};
  zel_thread_manager_get_error(text, sizeof text);
  EXPECT_STREQ(text, "Network problem");
  EXPECT_EQ(count_in_log("User cancel"), 1u);
  EXPECT_EQ(zel_thread_manager_get_cap(), ZEL_TM_QUEUES);
}

uint32_t slow_task(void*) {
  // The pause slows the worker down, so that the queue can be filled faster than it empties.
  std::this_thread::sleep_for(5ms);
  return 1;
}

TEST_F(Network, CloseOnAFullQueueStillDestroysTheHandle) {
  start_manager();
  reset_script();
  NetworkHandle* h = zel_network_get_priority_handle(ZEL_DEST_FINANCIAL, 1, 0);
  ASSERT_NE(h, nullptr);
  // Set by hand, without a real connect, so that the destroy has a connection to hang up through
  // the recording stub.
  h->state = ZEL_CONNECT_CONNECTED;
  h->disconnect = recording_disconnect;
  g_script.watched = h;
  // The filler tasks go to the handle's own queue, the one its close depends on.
  const uint32_t queue = zel_network_get_handle_priority(h);
  // Adds tasks until the queue refuses one. The close that follows then finds no free slot, unless
  // the worker finishes a task in between.
  while (zel_thread_manager_add_task_ex(queue, "slow", slow_task, nullptr, nullptr,
                                        ZEL_TM_ONE_SHOT) == ZEL_OK) {
  }
  EXPECT_EQ(zel_network_close(h, 0), 0);
  ASSERT_EQ(zel_thread_manager_wait_ex(queue, nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_script.state_at_destroy, ZEL_CONNECT_CONNECTED)
      << "the connection was hung up once the queue ran dry";
  EXPECT_EQ(zel_thread_manager_get_cap(), ZEL_TM_QUEUES);
}

TEST_F(Network, ReconnectKeepsTheTriesTheFirstConnectLeft) {
  zel_sys_set_test_clock(1);   // the error box passes at once
  reset_script();
  lan_to(listen());
  NetworkHandle* spent = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  spent->connect = scripted_connect;
  spent->state = ZEL_CONNECT_CONNECTED;
  // With no tries left the reconnect must end in error before it calls the medium, which the
  // connect counter of 0 confirms.
  spent->tries_left = 0;
  EXPECT_EQ(zel_network_reconnect(spent), ZEL_NOT_CONNECTED);
  EXPECT_EQ(spent->state, ZEL_CONNECT_ERROR);
  EXPECT_EQ(g_script.connects, 0);
  EXPECT_EQ(count_in_log("remaining tries"), 1u);
  zel_network_destroy(spent);

  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  h->state = ZEL_CONNECT_CONNECTED;
  // The one remaining try is spent on a real connect to the listener. The count falls to 0 and is
  // not filled up again from the configuration.
  h->tries_left = 1;
  EXPECT_EQ(zel_network_reconnect(h), ZEL_OK);
  EXPECT_EQ(h->state, ZEL_CONNECT_CONNECTED);
  EXPECT_EQ(h->tries_left, 0);
  zel_network_destroy(h);
}

TEST_F(Network, QueueThreeWorkerRestsWhileAHandleIsHeld) {
  set("ct", 1);
  set("eiocd", 10);
  set_text("ulmir2ip", "127.0.0.1");
  const uint16_t port = listen();
  set("ulmir2port", port);
  lan_to(port);
  start_manager();
  ASSERT_EQ(zel_network_initialize(), 0);
  zel_network_wait_init_done();
  // Polls for up to 2 seconds for the first open, so the counts below start from a known 1.
  for (int i = 0; i < 200 && count_in_log("Opening 1...") < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(count_in_log("Opening 1..."), 1u);

  NetworkHandle* first = zel_network_get_handle(ZEL_DEST_FINANCIAL);
  ASSERT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  ASSERT_EQ(first->state, ZEL_CONNECT_CONNECTED);
  // Service type 193 brings a second handle with its own connection. Both addresses lead to the
  // same listener, so the two are held at the same time.
  NetworkHandle* second = zel_network_update_handle_by_type(first, 193);
  ASSERT_NE(second, first);
  ASSERT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  ASSERT_EQ(second->state, ZEL_CONNECT_CONNECTED);
  // A reload while the handles are held waits for their release.
  zel_network_reload();
  // 400 ms is forty times the configured delay of 10 ms, so a worker that did not rest would have
  // opened the medium again by now.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(count_in_log("Opening 1..."), 1u);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 1);
  zel_network_close(second, 0);
  zel_network_close(first, 0);
  // With both handles closed, the reload that was asked for earlier is carried out: a second open
  // is logged and the request is cleared.
  for (int i = 0; i < 300 && count_in_log("Opening 1...") < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(count_in_log("Opening 1..."), 2u);
  EXPECT_EQ(zel_network_worker_view().reload_requested, 0);
}

// ---- Dongle frames ------------------------------------------------------------

TEST_F(Network, DongleFrameHeadersByteForByte) {
  reset_script();
  zel_network_set_active_type(ZEL_COMM_DONGLE);
  set_text("fsip", "10.0.0.5");
  set("fsp", 8583);
  set("donglert", 30000);
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  h->send = recording_send;
  h->receive = scripted_receive;
  const std::string payload(100, 'p');
  ASSERT_EQ(zel_network_send(h, reinterpret_cast<const uint8_t*>(payload.data()), 100, 0), 0);
  ASSERT_EQ(g_script.sent.size(), 2u);
  EXPECT_EQ(g_script.sent[0], zel_test_bytes({0x55, 0x55, 0x55, 0x01, 0x00, 0x74, 10, 0, 0, 5, 0x21,
                                              0x87, 0x30, 0x55, 0x55, 0x55}));
  // The payload goes out in a send of its own after the header, unchanged.
  EXPECT_EQ(g_script.sent[1], payload);

  // A receive of 0 bytes gets the whole payload the answer header announces.
  g_script.to_receive =
      zel_test_bytes({0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x20, 0, 0, 0}) + std::string(23, 'a');
  uint8_t buffer[64] = {};
  uint32_t size = 0;
  // The answer header has 9 bytes and its length 0x20 counts them too: 32 less 9 leaves the 23
  // bytes of payload that the call must return.
  ASSERT_EQ(zel_network_receive(h, buffer, &size, 0), 0);
  EXPECT_EQ(size, 23u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string(23, 'a'));
  // A short prefix is read after the header; a longer read takes no header.
  g_script.to_receive = zel_test_bytes({0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x0B, 0, 0, 0, 0x12, 0x34});
  size = 2;
  ASSERT_EQ(zel_network_receive(h, buffer, &size, 0), 0);
  EXPECT_EQ(zel_test_bytes({buffer[0], buffer[1]}), zel_test_bytes({0x12, 0x34}));
  g_script.to_receive = std::string(9, 'z');
  size = 9;
  ASSERT_EQ(zel_network_receive(h, buffer, &size, 0), 0);
  EXPECT_EQ(size, 9u);
  // An answer not marked is refused and its payload not read.
  g_script.to_receive = zel_test_bytes({0xAA, 0xAB, 0xAA, 0, 0, 0x20, 0, 0, 0}) + "rest";
  size = 0;
  EXPECT_EQ(zel_network_receive(h, buffer, &size, 0), ZEL_FAILURE);
  EXPECT_EQ(g_script.to_receive, "rest");
  h->state = ZEL_CONNECT_CLOSED;
  zel_network_destroy(h);

  // The TMS service: a four-byte length, a pause after the header.
  reset_script();
  set_text("tsip", "10.0.0.9");
  set("tsp", 15010);
  NetworkHandle* tms = zel_network_create(ZEL_DEST_TMS, 0);
  tms->send = recording_send;
  ASSERT_EQ(zel_network_send(tms, reinterpret_cast<const uint8_t*>(payload.data()), 2, 0), 0);
  // The length now takes four bytes, which makes the header 18 long: with 2 bytes of payload it
  // says 20. The port 15010 is sent as 0x3A 0xA2.
  EXPECT_EQ(g_script.sent[0],
            zel_test_bytes({0x55, 0x55, 0x55, 0x02, 0, 0, 0, 20, 10, 0, 0, 9, 0x3A, 0xA2, 0x30,
                            0x55, 0x55, 0x55}));
  // A command of the dongle: the header alone.
  reset_script();
  NetworkHandle* status = zel_network_create(12, 0);
  status->send = recording_send;
  // There is no payload, address or port here, so the length 9 covers just the header itself.
  ASSERT_EQ(zel_network_pre_send(status, 0), 0);
  EXPECT_EQ(g_script.sent[0], zel_test_bytes({0x55, 0x55, 0x55, 0x06, 0x00, 0x09, 0x55, 0x55, 0x55}));
  for (NetworkHandle* handle : {tms, status}) {
    handle->state = ZEL_CONNECT_CLOSED;
    zel_network_destroy(handle);
  }
}

// ---- Open errors, USSD and the credit check -------------------------------------

TEST_F(Network, OpenErrorTextsByTypeAndResult) {
  start_manager();
  // The text depends on the medium as well as the result: 2 reads "Mobile network not found" on
  // type 4 but "The line is not connected" on type 3. The last pair sets no text at all.
  const struct {
    uint32_t type;
    ResultCode result;
    const char* text;
  } cases[] = {{4, 180, "SIM card not available"},
               {4, 2, "Mobile network not found"},
               {1, 175, "Connection failed"},
               {51, 175, "Connection failed"},
               {1, 176, "The network cable is unplugged"},
               {2, 177, "The line is busy"},
               {3, 2, "The line is not connected"},
               {7, 242, "Wi-Fi connection failed"},
               {51, 4, "Dongle connection problem"},
               {5, 200, ""}};
  for (const auto& c : cases) {
    // The text of the previous case would otherwise still be held, and the last case, which
    // expects an empty one, could not be checked.
    zel_thread_manager_clear_error();
    ErrorCall call{c.type, c.result};
    ASSERT_EQ(zel_thread_manager_add_task_ex(0, "error", open_error_task, nullptr, &call, 0), 0);
    // The task reads the local call object, so it has to finish before this round of the loop
    // ends.
    ASSERT_EQ(zel_thread_manager_wait_ex(0, nullptr, nullptr, 0), 0);
    char text[256] = {};
    zel_thread_manager_get_error(text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.type << "/" << c.result;
  }
}

TEST_F(Network, UssdQueryWithAFullQueueAnswersAtOnce) {
  // No worker runs: the queue fills and stays full.
  for (uint32_t i = 0; i + 1 < ZEL_TM_SLOTS; ++i) {
    ASSERT_EQ(zel_thread_manager_add_task_ex(1, "filler", zel_thread_manager_noop, nullptr,
                                             nullptr, 0),
              0);
  }
  // The text must survive the call: a failed query leaves the caller's buffer as it was.
  char out[32] = "untouched";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(zel_network_ussd_handle(zel_network_ussd_get_imei, out, sizeof out), ZEL_FAILURE);
  // Nothing would ever take the query off this queue, so a call that waited for its result would
  // not come back. The limit shows that it gave up without waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(Network, UssdQueryRunsOnTheWorkerAndHandsItsResultBack) {
  start_manager();
  // The query is answered by the simulated modem, which is switched on and given its number before
  // the task is queued.
  ASSERT_EQ(wnet_power_on(), 0);
  sim_modem_set_imei("356938035643809");
  char out[32] = {};
  EXPECT_EQ(zel_network_ussd_handle(zel_network_ussd_get_imei, out, sizeof out), 0);
  EXPECT_STREQ(out, "356938035643809");
}

TEST_F(Network, CreditCheckRunsOnceADayAcrossRestarts) {
  zel_network_set_active_type(ZEL_COMM_GPRS);
  zel_sys_set_test_clock(1);   // the message boxes pass at once
  // The time of the last check is stored as wall-clock seconds, which keep their meaning over a
  // restart, unlike a tick count that starts again.
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  const struct {
    int32_t stored;
    bool due;
  } cases[] = {{now - 3600, false},           // asked an hour ago, before a restart
               {now - 86400 - 10, true},      // a day ago
               {now + 86400 * 30, true},      // ahead of the clock: not believed
               {0, true},
               {12345, true}};                // an old tick deadline
  for (const auto& c : cases) {
    zel_config_set_number("financial", "network check", c.stored);
    zel_network_check_error();
    int32_t after = 0;
    zel_config_get_number("financial", "network check", &after);
    if (c.due) {
      // A check that was due stores its own time. That may be later than the value read at the top
      // of the test, hence not an exact match.
      EXPECT_GE(after, now) << c.stored;
    } else {
      EXPECT_EQ(after, c.stored);
    }
  }
  // Not over GPRS: nothing is asked.
  zel_network_set_active_type(ZEL_COMM_LAN);
  // A stored 0 would be due over GPRS, so finding it unchanged shows that the medium alone stopped
  // the check.
  zel_config_set_number("financial", "network check", 0);
  zel_network_check_error();
  int32_t after = -1;
  zel_config_get_number("financial", "network check", &after);
  EXPECT_EQ(after, 0);
}

double process_cpu_seconds() {
  // RUSAGE_SELF adds up the threads of the process, so the worker's time is included. User and
  // system time are summed, seconds and microseconds apart.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(Network, WorkerWithNothingToOpenTakesUnderOnePercentOfACore) {
  zel_network_reset_state();
  set("ct", 6);
  // 99 names no medium that the combined type 6 can use, so the worker has nothing to open and
  // must still rest between its passes.
  zel_config_set_number("local", "pcomt", 99);
  start_manager();
  ASSERT_EQ(zel_network_initialize(), 0);
  // Waits up to 10 seconds for the first pass, which keeps the cost of starting up out of the
  // measurement.
  for (int i = 0; i < 1000 && zel_network_worker_view().open_done == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(zel_network_worker_view().open_done, 1) << "the first pass ran";
  // This thread sleeps: what the process spends is the worker's.
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double cpu = process_cpu_seconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  // Over 3 seconds the limit comes to 0.03 seconds of processor time, which a loop without a rest
  // would soon exceed.
  EXPECT_LT(cpu, 0.01 * wall) << cpu << " s of CPU in " << wall << " s";
  // The worker is stopped before the network state it uses is cleared.
  zel_thread_manager_destroy();
  manager_started_ = false;
  zel_network_reset_state();
}

// A settings change asks for a reload inside its configuration batch, which
// holds the store's lock, while the worker re-initialises from the
// configuration: the two locks are taken in one order only.
TEST_F(Network, ReloadsAskedInsideConfigurationBatchesWhileTheWorkerRereadsTheMedium) {
  zel_network_reset_state();
  set("ct", 1);
  set("eiocd", 0);
  start_manager();
  ASSERT_EQ(zel_network_initialize(), 0);
  for (int round = 0; round < 10; ++round) {
    // The batch holds the store's lock until zel_config_end, and the reload is asked for in
    // between. A worker taking the locks the other way round could leave both threads waiting for
    // each other here.
    ASSERT_EQ(zel_config_start(), 0);
    set("eiocd", round);
    EXPECT_EQ(zel_network_reload(), 0);
    ASSERT_EQ(zel_config_end(1), 0);
    // The wait comes after the batch has ended, because the worker needs the configuration to
    // carry out the reload. It allows up to 5 seconds a round.
    for (int i = 0; i < 1000 && zel_network_worker_view().reload_requested != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(zel_network_worker_view().reload_requested, 0) << "the worker took reload " << round;
  }
  // A cleared request does not by itself show which values were read, so the delay is polled for
  // as well. 9 is what the last of the ten rounds wrote.
  for (int i = 0; i < 1000 && zel_network_worker_view().open_delay_ms != 9; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(zel_network_worker_view().open_delay_ms, 9u) << "the last batch's value";
  zel_thread_manager_destroy();
  manager_started_ = false;
  zel_network_reset_state();
}

// ---- The network worker on the simulated clock -----------------------------------

class NetworkWorker : public Network {
 protected:
  // These tests call zel_network_worker themselves, one pass at a time, instead of leaving it to
  // the thread manager. On the test clock a wait moves the tick forward and takes no real time.
  void SetUp() override {
    Network::SetUp();
    zel_sys_set_test_clock(1);
    // With a reload pending, the first pass reads the medium from the configuration that the test
    // has written since.
    zel_network_reload();
  }
};

TEST_F(NetworkWorker, LanOpensAtOnceThenChecksAfterItsDelay) {
  set("ct", 1);
  set("eiocd", 1000);
  // The pass that opens the medium answers 0. The next one, which finds it open, answers 1.
  EXPECT_EQ(zel_network_worker(nullptr), 0u);
  EXPECT_EQ(zel_network_get_type(), 1u);
  EXPECT_EQ(count_in_log("Opening 1..."), 1u);
  EXPECT_EQ(zel_network_worker_view().open_done, 1);
  EXPECT_EQ(zel_sys_get_tick(), 0u) << "the first open does not wait";
  EXPECT_EQ(zel_network_worker(nullptr), 1u);
  // The delay of 1000 ms shows as 100, so one tick is 10 ms.
  EXPECT_EQ(zel_sys_get_tick(), 100u);
  EXPECT_EQ(count_in_log("Opening 1..."), 1u);
  EXPECT_EQ(zel_network_wait_init_done(), 0);
}

TEST_F(NetworkWorker, PassesWithNothingToOpenOrNoDelayStillRest) {
  const struct {
    const char* name;
    int32_t ct;
    int32_t preferred;
  } cases[] = {
      {"a combined type whose preferred medium is outside the table", 6, 99},
      {"Wi-Fi with its default delay of 0", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zel_network_reset_state();
    set("ct", c.ct);
    zel_config_set_number("local", "pcomt", c.preferred);
    zel_network_reload();
    // This pass carries out the reload and is not measured; the rests are checked on the passes
    // after it.
    zel_network_worker(nullptr);
    for (int pass = 0; pass < 3; ++pass) {
      const uint32_t before = zel_sys_get_tick();
      zel_network_worker(nullptr);
      // 10 ticks are 100 ms. The unsigned difference stays right even if the tick count wraps
      // round.
      EXPECT_GE(zel_sys_get_tick() - before, 10u) << "pass " << pass << " came back at once";
    }
  }
}

TEST_F(NetworkWorker, TypeTableAndUnknownTypes) {
  // For a combined type "pcomt" picks the medium: 12 with 4 gives 4, and 6 with 3 gives 3. A
  // preference equal to the type itself falls back, so 6 with 6 gives 1 and 12 with 12 gives 7.
  const struct {
    int32_t ct;
    int32_t preferred;
    uint32_t type;
    uint32_t delay;
  } cases[] = {{1, 0, 1, 1000},  {4, 0, 4, 2000},  {12, 4, 4, 2000}, {6, 6, 1, 1000},
               {6, 3, 3, 1000},  {11, 7, 7, 0},    {12, 12, 7, 2000}, {51, 0, 51, 2000}};
  for (const auto& c : cases) {
    set("ct", c.ct);
    zel_config_set_number("local", "pcomt", c.preferred);
    zel_network_reload();
    zel_network_worker(nullptr);
    EXPECT_EQ(zel_network_get_type(), c.type) << c.ct << "/" << c.preferred;
    EXPECT_EQ(zel_network_worker_view().open_delay_ms, c.delay) << c.ct << "/" << c.preferred;
  }
  // A combined type without a preferred medium keeps the last medium's operations.
  set("ct", 10);
  zel_config_set_number("local", "pcomt", 99);
  zel_network_reload();
  zel_network_worker(nullptr);
  EXPECT_EQ(zel_network_get_type(), 10u);
  // This delay is the one the last row of the table left behind, as the type 10 brings none of its
  // own here.
  EXPECT_EQ(zel_network_worker_view().open_delay_ms, 2000u);
  // An unknown type is stored as 6 and applied on the next pass.
  set("ct", 0);
  zel_config_set_number("local", "pcomt", 1);
  zel_network_reload();
  // The first pass just corrects the stored type and answers 0. The medium 1, preferred under type
  // 6, is in use after the second.
  EXPECT_EQ(zel_network_worker(nullptr), 0u);
  int32_t ct = -1;
  zel_config_get_number(kC, "ct", &ct);
  EXPECT_EQ(ct, 6);
  zel_network_worker(nullptr);
  EXPECT_EQ(zel_network_get_type(), 1u);
}

TEST_F(NetworkWorker, MissingSimBacksOffAndNewHandlesStartClosed) {
  set("ct", 4);
  set("giocd", 2000);
  set("gst", 3000);
  sim_modem_set_sim(SimSimCard::Absent);
  // Open failures 1 to 3 are retried at once, then the waits grow.
  std::vector<uint32_t> waits;
  uint32_t opens = 0;
  for (int pass = 0; pass < 400 && opens < 10; ++pass) {
    // A pass may do nothing but wait, so an open is recognised by the count of its log line going
    // up.
    const uint32_t before = static_cast<uint32_t>(count_in_log("Opening 4..."));
    zel_network_worker(nullptr);
    if (count_in_log("Opening 4...") > before) {
      ++opens;
      // The wait is noted from the fourth failed open on. Each is 30 seconds longer than the last
      // until it stays at 180, so ten opens give the seven values below.
      if (opens > 3) waits.push_back(zel_network_worker_view().retry_ms / 1000);
    }
  }
  EXPECT_EQ(waits, (std::vector<uint32_t>{30, 60, 90, 120, 150, 180, 180}));
  EXPECT_EQ(zel_network_worker_view().last_open_error, ZEL_NO_SIMCARD);
  EXPECT_NE(log().find("next open in 180000 ms"), std::string::npos);

  // While the medium cannot be opened, a new handle starts closed and carries the open's error, so
  // the caller gets the reason without a connect.
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  EXPECT_EQ(h->state, ZEL_CONNECT_CLOSED);
  EXPECT_EQ(h->result, ZEL_NO_SIMCARD);
  zel_network_destroy(h);
  NetworkHandle* check = zel_network_create(ZEL_DEST_LINK_CHECK, 0);
  EXPECT_EQ(check->state, ZEL_CONNECT_START) << "the link check is never born closed";
  zel_network_destroy(check);

  // The connect of a closed handle ends at once with the SIM text.
  start_manager();
  h = zel_network_get_handle(ZEL_DEST_FINANCIAL);
  ResultCode result = 0;
  ASSERT_EQ(zel_thread_manager_wait_ex(1, &result, nullptr, 0), 0);
  EXPECT_EQ(result, ZEL_NO_SIMCARD);
  char text[256] = {};
  zel_thread_manager_get_error(text, sizeof text);
  EXPECT_STREQ(text, "SIM card not available");
  zel_network_close(h, 0);
  ASSERT_EQ(zel_thread_manager_wait_ex(1, nullptr, nullptr, 0), 0);
  // The manager is stopped so that the passes below, run on this thread, have the network state to
  // themselves.
  zel_thread_manager_destroy();
  manager_started_ = false;

  // With the SIM back the next due open succeeds.
  sim_modem_set_sim(SimSimCard::Present);
  // The last wait of 180 seconds still has to pass on the test clock, so several passes may go by
  // before the open that succeeds.
  for (int pass = 0; pass < 400 && zel_network_worker_view().last_open_error != 0; ++pass) {
    zel_network_worker(nullptr);
  }
  EXPECT_EQ(zel_network_worker_view().last_open_error, 0);
  EXPECT_EQ(zel_network_worker(nullptr), 1u) << "the medium checks as open";
  h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  EXPECT_EQ(h->state, ZEL_CONNECT_START);
  h->state = ZEL_CONNECT_CLOSED;
  zel_network_destroy(h);
}

TEST_F(NetworkWorker, OtherSimSlotIsTriedOnlyWithAutosearch) {
  set("ct", 4);
  sim_modem_set_sim(SimSimCard::Absent);
  for (int32_t autosearch : {0, 1}) {
    zel_config_set_number("local", "simautosearch", autosearch);
    // The log keeps the lines of the first round, so the difference is counted. The text is
    // spelled as the log writes it.
    const size_t before = count_in_log("Openning ");
    EXPECT_EQ(zel_network_gprs_open(), ZEL_NO_SIMCARD);
    // One line for each SIM slot tried. With the search on, the second slot is tried as well, and
    // the result is still that there is no card.
    EXPECT_EQ(count_in_log("Openning ") - before, autosearch == 0 ? 1u : 2u);
  }
  // A failed open leaves the SIM's wait text.
  EXPECT_EQ(zel_thread_manager_get_state(), 3u);
}

TEST_F(NetworkWorker, ManualSwitchTurnsLanAndDialupAround) {
  // 1 and 3 change places and ask for a reload. 6 is neither of them, so the setting stays as it
  // is and no reload is requested.
  const struct {
    int32_t before;
    int32_t after;
    uint8_t reload;
  } cases[] = {{1, 3, 1}, {3, 1, 1}, {6, 6, 0}};
  for (const auto& c : cases) {
    // Clears the reload that SetUp asked for and the one from the round before, as either would
    // hide a switch that asks for none.
    zel_network_reset_state();
    zel_config_set_number("local", "pcomt", c.before);
    EXPECT_EQ(zel_network_manual_switch_lan_dialup(), 0);
    int32_t after = 0;
    zel_config_get_number("local", "pcomt", &after);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(zel_network_worker_view().reload_requested, c.reload) << c.before;
  }
}

TEST_F(NetworkWorker, WaitForTheFirstOpenGivesUpAfterFiveSeconds) {
  zel_network_reset_state();
  // No worker runs, so the first open is not reported and the wait has to end by itself. Giving up
  // still answers 0, so the caller cannot tell it from a finished open.
  EXPECT_EQ(zel_network_wait_init_done(), 0);
  // 5 seconds are 500 ticks of 10 ms; the upper limit leaves 20 ticks for the last step of the
  // wait.
  EXPECT_GE(zel_sys_get_tick(), 500u);
  EXPECT_LE(zel_sys_get_tick(), 520u);
}

}  // namespace
