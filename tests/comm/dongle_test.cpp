// The network dongle: the request headers byte for byte, the chunked send
// on a pseudo-terminal with its pauses, the answer header checks, and the
// link against the fake dongle of tools/ (a pty of its own mapped as the
// serial device): the probe's net-up, the signal, the status texts, a VORISO
// logon relayed to the payment-switch simulator, and its misbehaviours.
#include "comm/dongle.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/network.h"
#include "comm/packet.h"
#include "core/debug.h"
#include "core/thread_manager.h"
#include "financial/transaction.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/peers.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"

// Tests the dongle link at three levels: header bytes caught by a recording send hook, a bare
// pseudo-terminal on which the test itself plays the dongle, and a spawned Python process that
// answers on a pseudo-terminal of its own. Both fixtures map /dev/ttyS3, make the dongle the
// active type and start the thread manager before a test opens the link, because opening already
// sends a probe. They reset the dongle and thread manager state on the way in and out, so one
// test's flags don't reach the next. With the process, a control socket chooses how it answers,
// and a logon travels from the handle through the dongle to the switch simulator.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Holds the bytes of the latest send: record_send assigns rather than appends, so each expectation
// must directly follow its own pre-send.
Bytes g_sent;
ResultCode record_send(int32_t, const uint8_t* bytes, uint32_t length, uint32_t, uint8_t) {
  g_sent.assign(bytes, bytes + length);
  return ZEL_OK;
}

// Builds a zeroed handle whose send hook is the recorder, so the header tests need no open link
// and no device.
NetworkHandle dongle_handle(uint32_t service) {
  NetworkHandle h{};
  h.comm_type = ZEL_COMM_DONGLE;
  h.dongle_service = service;
  h.send = record_send;
  h.receive_timeout = 30000;
  return h;
}

// The two bytes after the service number are the total length, high byte first, with the header
// itself counted in. Service 1 has a 16-byte header, as it also carries the address and port: 100
// + 16 = 116 = 0x0074, and port 8080 goes out as 1F 90. The other two use a 9-byte header: 0 + 9 =
// 0x0009 and 44 + 9 = 0x0035. The payload length is passed in, so no payload is needed here.
TEST(DongleFrames, RequestHeaders) {
  NetworkHandle host = dongle_handle(1);
  strcpy(host.host, "10.1.2.3");
  host.port = 8080;
  ASSERT_EQ(zel_network_pre_send(&host, 100), 0);
  EXPECT_EQ(g_sent, (Bytes{0x55, 0x55, 0x55, 0x01, 0x00, 0x74, 0x0A, 0x01, 0x02, 0x03, 0x1F, 0x90,
                           0x30, 0x55, 0x55, 0x55}));
  NetworkHandle status = dongle_handle(6);
  ASSERT_EQ(zel_network_pre_send(&status, 0), 0);
  EXPECT_EQ(g_sent, (Bytes{0x55, 0x55, 0x55, 0x06, 0x00, 0x09, 0x55, 0x55, 0x55}));
  NetworkHandle config = dongle_handle(5);
  ASSERT_EQ(zel_network_pre_send(&config, 44), 0);
  EXPECT_EQ(g_sent, (Bytes{0x55, 0x55, 0x55, 0x05, 0x00, 0x35, 0x55, 0x55, 0x55}));
}

// A pty pair whose slave stands for the dongle's serial device.
class DonglePty : public ZelConfigTest {
 protected:
  // The device path must be mapped before a test calls zel_dongle_open, or the open would not
  // reach this pty. The master end stays with the test, which reads requests from it and writes
  // answers to it.
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_dongle_reset_state();
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    // A new pty starts in line mode, where input waits for a newline, is echoed back and has some
    // control bytes changed. Raw mode lets binary frames pass through unaltered.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    sim_set_device_path("/dev/ttyS3", name);
    zel_thread_manager_reset_state();
    // The probe at open waits for an answer that never comes: briefly.
    zel_config_set_number("configuration", "donglert", 600);
    zel_network_set_active_type(ZEL_COMM_DONGLE);
    ASSERT_EQ(zel_thread_manager_init(), 0);
  }
  // Background work is waited for and the manager destroyed before the link closes, and the link
  // closes before the pty does, so each layer goes down ahead of the one it stands on.
  void TearDown() override {
    ResultCode ignored = 0;
    zel_thread_manager_wait_ex(ZEL_TM_QUEUES - 1, &ignored, nullptr, 0);
    zel_thread_manager_destroy();
    zel_dongle_close();
    zel_dongle_reset_state();
    close(master_);
    close(slave_);
    zel_thread_manager_reset_state();
    ZelConfigTest::TearDown();
  }
  // What the dongle's side reads, with the time each piece came.
  std::vector<std::pair<double, size_t>> read_master(size_t total, int timeout_ms) {
    // Collects pieces until the total is reached, a read fails or nothing comes for timeout_ms.
    // That time-out starts again with each piece, so it limits the silence between pieces and not
    // the whole call. The pty may split or join writes, so callers should rely on the sum and the
    // times, not on the number of pieces.
    std::vector<std::pair<double, size_t>> pieces;
    size_t got = 0;
    const auto start = Clock::now();
    uint8_t buffer[4096];
    while (got < total) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      pieces.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                          static_cast<size_t>(n));
    }
    return pieces;
  }
  int master_ = -1;
  int slave_ = -1;
};

// 2500 bytes go as 1024 + 1024 + 452, three chunks with a pause of 200 ms between neighbours, 400
// ms in all. The limits of 390 and 350 ms leave some slack for timer and scheduling error.
TEST_F(DonglePty, ChunkedSendPausesBetweenChunks) {
  // Open the link without a probe answer: the net-up flag stays clear.
  ASSERT_EQ(zel_dongle_open(), 0);
  EXPECT_EQ(zel_dongle_is_open(), 1);
  EXPECT_EQ(zel_dongle_is_net_up(), 0);
  // Takes the probe's 9-byte header off the pty first. Left there, it would count towards the 2500
  // bytes and give the first piece too early a time.
  read_master(9, 200);   // the probe's status request, unanswered
  const Bytes payload(2500, 0x42);
  std::vector<std::pair<double, size_t>> pieces;
  // The reader runs beside the send, so that pieces are timed as they arrive and the pty's buffer
  // can't fill up. Its time-out of 2000 ms is well above one pause. The vector belongs to the
  // thread until join.
  std::thread reader([&] { pieces = read_master(payload.size(), 2000); });
  const auto start = Clock::now();
  EXPECT_EQ(zel_dongle_send(0, payload.data(), 2500, 1000, 0), 0);
  const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  reader.join();
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.second;
  EXPECT_EQ(total, 2500u);
  EXPECT_GE(spent, 390.0) << "two pauses of 200 ms";
  EXPECT_LT(spent, 1500.0);
  // The last chunk came at least 400 ms after the first.
  ASSERT_FALSE(pieces.empty());
  EXPECT_GE(pieces.back().first - pieces.front().first, 350.0);

  // The boundary case: exactly one full chunk must not be followed by a pause or an empty chunk.
  // Nobody reads the master now, so the send relies on the pty's buffer taking all 1024 bytes.
  const Bytes exact(1024, 0x43);
  const auto one = Clock::now();
  EXPECT_EQ(zel_dongle_send(0, exact.data(), 1024, 1000, 0), 0);
  const double single = std::chrono::duration<double, std::milli>(Clock::now() - one).count();
  EXPECT_LT(single, 150.0) << "one chunk, no pause";
}

// This test never opens the link. The signal call fails with 175 yet still writes its output,
// which is why signal starts at 0 and is expected to be 1; the address call succeeds and gives the
// all-zero address.
TEST_F(DonglePty, SignalAndStatusFollowTheFlags) {
  uint8_t signal = 0;
  EXPECT_EQ(zel_dongle_get_signal(&signal), 175) << "the link is closed";
  EXPECT_EQ(signal, 1);
  char ip[16];
  ASSERT_EQ(zel_dongle_get_ip(ip, sizeof ip), 0);
  EXPECT_STREQ(ip, "0.0.0.0");
}

// A dongle quick enough that its answer waits in the port before the
// request's send has returned: the answer must be read, not dropped.
int g_answer_master = -1;
// The send hook receives no fixture, so the test hands it both pty ends through these globals.
// They must be set before the request is sent.
int g_answer_slave = -1;
// Sends the real request, then writes the whole answer on the master and waits until the slave can
// be read before returning. The caller therefore finds the answer already in the port, which makes
// the race happen on each run.
ResultCode send_and_answer_at_once(int32_t connection, const uint8_t* bytes, uint32_t length,
                                   uint32_t timeout_ms, uint8_t flag) {
  const ResultCode sent = zel_dongle_send(connection, bytes, length, timeout_ms, flag);
  // The answer header mirrors the request's: three marker bytes, service 6, a two-byte length and
  // three more bytes. The texts follow, each with its ending NUL.
  Bytes frame = {0xAA, 0xAA, 0xAA, 0x06, 0x00, 0x00, 0, 0, 0};
  for (const char* text : {"UP", "Quick", "10.0.0.9", "255.0.0.0", "10.0.0.1", "1.1.1.1"}) {
    frame.insert(frame.end(), text, text + strlen(text) + 1);
  }
  // The length can be known only once the texts are in: 9 header bytes + 45 text bytes = 54. Only
  // the low byte is set, so the frame must stay under 256 bytes.
  frame[5] = static_cast<uint8_t>(frame.size());
  if (write(g_answer_master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
    return ZEL_FAILURE;
  }
  // Polling doesn't take the bytes out, so the status task can still read them.
  pollfd p{g_answer_slave, POLLIN, 0};
  poll(&p, 1, 1000);  // the answer has reached the port
  return sent;
}

// Pins down when old input may be discarded: before the request goes out. Discarding after the
// send would also lose an answer that was already waiting.
TEST_F(DonglePty, AnAnswerThatCameDuringTheSendIsKept) {
  ASSERT_EQ(zel_dongle_open(), 0);
  read_master(9, 200);  // the open's probe, unanswered
  // The leftover frame has a well-formed header with the right service and length, 9 + 3 = 12 =
  // 0x0C. A reader that didn't drop it would take it for the answer to the new request.
  const uint8_t stale[] = {0xAA, 0xAA, 0xAA, 0x06, 0x00, 0x0C, 0, 0, 0, 'O', 'L', 'D'};
  ASSERT_EQ(write(master_, stale, sizeof stale), static_cast<ssize_t>(sizeof stale));
  pollfd p{slave_, POLLIN, 0};
  // The old frame must have reached the slave before the request starts; arriving later, it would
  // miss the discard and the test would prove nothing.
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  g_answer_master = master_;
  g_answer_slave = slave_;
  NetworkHandle* h = zel_network_create(12, 0);
  ASSERT_NE(h, nullptr);
  // Marked as connected by hand, so the status exchange runs without the connect steps.
  h->state = ZEL_CONNECT_CONNECTED;
  h->send = send_and_answer_at_once;
  h->receive_timeout = 1000;
  DongleNetStatus status{};
  EXPECT_EQ(zel_dongle_net_status(h, &status), 0) << "stale input dropped, the answer kept";
  EXPECT_STREQ(status.ssid, "Quick");
  EXPECT_STREQ(status.dns, "1.1.1.1");
  zel_network_destroy(h);
}

// ---- Against the fake dongle ---------------------------------------------------

class FakeDongle : public ZelConfigTest {
 protected:
  // Starts the process, learns its control port from the ports file, connects to it and only then
  // maps the device to the link the process made. If a step fails, the test body is skipped but
  // TearDown still runs, so the members start at -1 to show what was never obtained.
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    zel_dongle_reset_state();
    zel_thread_manager_reset_state();
    const std::string link = data_path("dongle.pty");
    const std::string ports = data_path("dongle.ports");
    std::vector<std::string> words = {"/usr/bin/python3",
                                      std::string(ZEL_SOURCE_DIR) + "/tools/fake_dongle.py",
                                      "--control", "0", "--ports", ports, "--log",
                                      data_path("dongle.log"), "--link", link};
    // These pointers lead into the strings of words, so they are gathered after that vector is
    // complete, and it must stay unchanged until the spawn. The closing null pointer ends the
    // argument list.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const uint16_t control_port = zel_test_wait_ports(ports, pid_).get("control");
    ASSERT_NE(control_port, 0) << "the fake dongle reported no control port";
    control_ = zel_test_connect(control_port);
    ASSERT_GE(control_, 0);
    sim_set_device_path("/dev/ttyS3", link);
    // The dongle's commands get a sixth of these: 10 s, so that a loaded
    // machine (the fake dongle is a Python process) still answers in time.
    zel_config_set_number("configuration", "donglest", 60000);
    zel_config_set_number("configuration", "donglert", 60000);
    zel_network_set_active_type(ZEL_COMM_DONGLE);
    ASSERT_EQ(zel_thread_manager_init(), 0);
  }
  // Closes the link while the process still lives, then stops the process and reaps it so that no
  // zombie stays behind.
  void TearDown() override {
    ResultCode ignored = 0;
    zel_thread_manager_wait_ex(ZEL_TM_QUEUES - 1, &ignored, nullptr, 0);
    zel_thread_manager_destroy();
    zel_dongle_close();
    zel_dongle_reset_state();
    if (control_ >= 0) close(control_);
    // The guard matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    zel_thread_manager_reset_state();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }
  // Sends one line and reads the reply a byte at a time up to the newline, so nothing of a later
  // reply is swallowed. A failed write gives an empty string and a closed socket whatever came so
  // far, so callers compare with "ok".
  std::string command(const std::string& line) {
    const std::string out = line + "\n";
    if (write(control_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return "";
    std::string reply;
    char c = 0;
    while (read(control_, &c, 1) == 1 && c != '\n') reply += c;
    return reply;
  }
  // The status task run to its end on a fresh handle of destination 12.
  ResultCode status_now(DongleNetStatus* status) {
    NetworkHandle* h = zel_network_create(12, 0);
    if (h == nullptr) return 2;
    h->state = ZEL_CONNECT_CONNECTED;
    const ResultCode result = zel_dongle_net_status(h, status);
    zel_network_destroy(h);
    return result;
  }
  pid_t pid_ = -1;
  int control_ = -1;
};

TEST_F(FakeDongle, ProbeSetsNetUpAndTheIp) {
  ASSERT_EQ(zel_dongle_open(), 0);
  // The probe ran behind the wait: net-up from the "UP" answer.
  EXPECT_EQ(zel_dongle_is_net_up(), 1);
  uint8_t signal = 0;
  EXPECT_EQ(zel_dongle_get_signal(&signal), 0);
  EXPECT_EQ(signal, 255);
  char ip[16];
  zel_dongle_get_ip(ip, sizeof ip);
  EXPECT_STREQ(ip, "192.168.1.77");

  ASSERT_EQ(command("status DOWN"), "ok");
  // The probe returns 0 although the dongle reports DOWN: its result says that the exchange
  // worked, while the net-up flag carries the answer.
  EXPECT_EQ(zel_dongle_probe(), 0);
  EXPECT_EQ(zel_dongle_is_net_up(), 0) << "any other status clears it";
  EXPECT_EQ(zel_dongle_status(0, 0), 175);
  EXPECT_EQ(zel_dongle_get_signal(&signal), 175);
  EXPECT_EQ(signal, 1);
}

// The directory iterator holds a descriptor of its own, which is counted too. It adds the same to
// each count, so compare two results and don't read one as an exact number.
size_t open_descriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The loop opens 100 times with no close in between, so each open has to give up the descriptor of
// the one before. A leak of one per open would leave the final count about a hundred too high.
TEST_F(FakeDongle, ReopeningTheLinkKeepsNoDescriptor) {
  // The first open's probe takes the worker's and the log's own descriptors.
  ASSERT_EQ(zel_dongle_open(), 0);
  ASSERT_EQ(zel_dongle_close(), 0);
  const size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zel_dongle_open(), 0) << i;
  EXPECT_EQ(zel_dongle_is_open(), 1);
  EXPECT_EQ(zel_dongle_is_net_up(), 1) << "the last open's probe still answered";
  ASSERT_EQ(zel_dongle_close(), 0);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(FakeDongle, ManagementAddressOfUpTo127CharactersGoesOut) {
  ASSERT_EQ(zel_dongle_open(), 0);
  const std::string longest = "http://" + std::string(120, 'a');
  ASSERT_EQ(longest.size(), 127u);
  for (const std::string& address : {longest, longest + "b"}) {
    SCOPED_TRACE(address.size());
    ASSERT_EQ(zel_config_set_text("local", "dngturl", address.c_str()), 0);
    sim_push_key('E');   // the success message ends at once
    const ResultCode sent = zel_dongle_tms();
    if (address.size() == 127) {
      EXPECT_EQ(sent, 0);
      std::string log;
      // The log is written by another process, so it is polled for up to 100 × 50 ms = 5 s instead
      // of being read once.
      for (int i = 0; i < 100 && log.find("management address:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = read_data_file("dongle.log");
      }
      EXPECT_NE(log.find("management address: " + address), std::string::npos) << log;
    } else {
      EXPECT_EQ(sent, 2) << "longer than the dongle takes";
    }
  }
}

TEST_F(FakeDongle, StatusAnswers) {
  ASSERT_EQ(zel_dongle_open(), 0);
  DongleNetStatus status{};
  ASSERT_EQ(status_now(&status), 0);
  EXPECT_STREQ(status.status, "UP");
  EXPECT_STREQ(status.ssid, "FakeNet");
  EXPECT_STREQ(status.dns, "8.8.8.8");

  // An answer whose text lacks its NUL gives 2, while a faulty header, a wrong length or no answer
  // gives 173. Each case resets the process first, then closes and reopens the link, so that
  // leftovers of a bad answer can't affect the next case.
  const struct {
    const char* setting;
    ResultCode result;
  } cases[] = {{"no-nul", 2}, {"bad-header", 173}, {"short-header", 173}, {"overlong", 173},
               {"silence", 173}};
  for (const auto& c : cases) {
    ASSERT_EQ(command("reset"), "ok");
    ASSERT_EQ(command(c.setting), "ok");
    DongleNetStatus failed{};
    EXPECT_EQ(status_now(&failed), c.result) << c.setting;
    zel_dongle_close();
    ASSERT_EQ(command("reset"), "ok");
    ASSERT_EQ(zel_dongle_open(), 0) << "the link opens again after " << c.setting;
  }
  // A long text is cut to its room.
  ASSERT_EQ(command("net UP,an-ssid-much-longer-than-thirty-two-bytes-here,1.2.3.4,m,g,d"), "ok");
  // The name sent has 46 characters; 31 are kept, which with the ending NUL fill 32 bytes.
  DongleNetStatus cut{};
  ASSERT_EQ(status_now(&cut), 0);
  EXPECT_EQ(strlen(cut.ssid), 31u);
}

// The whole path with real parts: handle, serial link, fake dongle, simulator. The key type is set
// before the default key is injected, and both come before any message is built.
TEST_F(FakeDongle, LogonRelayedToTheSwitchSimulator) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_path("deployment.conf"),
                             std::filesystem::copy_options::overwrite_existing);
  sim_set_serial("SRLXQ98");
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  zel_enc_reset_state();
  zel_enc_set_key_type(0);
  ASSERT_EQ(zel_enc_InjectDefaultKey(0), 0);
  SwitchSimulator sim(data_path("deployment.conf"), data_path("switch.log"));
  ASSERT_TRUE(sim.ok());
  zel_config_set_text("configuration", "fsip", "127.0.0.1");
  zel_config_set_number("configuration", "fsp", sim.port());
  ASSERT_EQ(zel_dongle_open(), 0);
  ASSERT_EQ(zel_dongle_is_net_up(), 1);
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  ASSERT_NE(h, nullptr);
  // Each call advances the connect by one step and returns 0 while it is unfinished. The bound
  // keeps a connect that never ends from hanging the run.
  for (int i = 0; i < 10000 && zel_network_connect_sync(h) == 0; ++i) {
  }
  ASSERT_EQ(zel_network_connect_successful(h), 0);
  auto logon = std::make_unique<TransactionRequest>();
  logon->type = 131;
  logon->sequence = 1;
  logon->network_type = ZEL_COMM_DONGLE;
  std::strcpy(logon->terminal_code, "987");
  std::strcpy(logon->merchant_code, "250");
  std::strcpy(logon->serial_number, "SRLXQ98");
  auto answer = std::make_unique<TransactionRecord>();
  answer->type = 131;
  answer->sequence = 1;
  answer->network_type = ZEL_COMM_DONGLE;
  ASSERT_EQ(zel_packet_send(h, logon.get()), 0);
  ASSERT_EQ(zel_packet_receive(h, answer.get()), 0);
  EXPECT_EQ(zel_packet_validate(logon.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  zel_network_destroy(h);
  // Shows that the logon really went through the dongle; a direct connection to the simulator
  // would pass the checks above as well.
  EXPECT_NE(read_data_file("dongle.log").find("service 1 to 127.0.0.1"), std::string::npos);
  zel_enc_reset_state();

  // The connect reads the net-up flag, which changes when a probe runs, so the new status has to
  // be probed before the second handle is tried.
  ASSERT_EQ(command("status DOWN"), "ok");
  EXPECT_EQ(zel_dongle_probe(), 0);
  NetworkHandle* down = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  for (int i = 0; i < 10000 && zel_network_connect_sync(down) == 0; ++i) {
  }
  EXPECT_EQ(down->result, 175) << "host traffic connects only while the dongle is up";
  zel_network_destroy(down);
}

// Two headers are stacked in the answer: the dongle's own comes first, then the message's of 2 + 5
// + 2 = 9 bytes. Reading them in the other order would take dongle bytes for a message length.
TEST_F(FakeDongle, LogonWithAnNiiReadsTheDongleHeaderBeforeTheMessageHeader) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf",
                             data_path("deployment.conf"),
                             std::filesystem::copy_options::overwrite_existing);
  sim_set_serial("SRLXQ98");
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
  zel_enc_reset_state();
  zel_enc_set_key_type(0);
  ASSERT_EQ(zel_enc_InjectDefaultKey(0), 0);
  SwitchSimulator sim(data_path("deployment.conf"), data_path("switch.log"));
  ASSERT_TRUE(sim.ok());
  zel_config_set_text("configuration", "fsip", "127.0.0.1");
  zel_config_set_number("configuration", "fsp", sim.port());
  ASSERT_EQ(zel_dongle_open(), 0);
  ASSERT_EQ(zel_dongle_is_net_up(), 1);
  NetworkHandle* h = zel_network_create(ZEL_DEST_FINANCIAL, 0);
  ASSERT_NE(h, nullptr);
  h->nii = 3;   // the 9-byte header: outer length, TPDU, inner length
  for (int i = 0; i < 10000 && zel_network_connect_sync(h) == 0; ++i) {
  }
  ASSERT_EQ(zel_network_connect_successful(h), 0);
  auto logon = std::make_unique<TransactionRequest>();
  logon->type = 131;
  logon->sequence = 1;
  logon->network_type = ZEL_COMM_DONGLE;
  std::strcpy(logon->terminal_code, "987");
  std::strcpy(logon->merchant_code, "250");
  std::strcpy(logon->serial_number, "SRLXQ98");
  auto answer = std::make_unique<TransactionRecord>();
  answer->type = 131;
  answer->sequence = 1;
  answer->network_type = ZEL_COMM_DONGLE;
  ASSERT_EQ(zel_packet_send(h, logon.get()), 0);
  ASSERT_EQ(zel_packet_receive(h, answer.get()), 0);
  EXPECT_EQ(zel_packet_validate(logon.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  zel_network_destroy(h);
  zel_enc_reset_state();
}

}  // namespace

namespace {

// The password comes from the deployment file, which is therefore written before the link is
// opened and the reset asked for. The fake dongle's log shows asterisks in its place.
TEST_F(FakeDongle, ConfigurationResetSendsTheDefaultsWithThePasswordKeptOutOfTheLog) {
  write_data_file("deployment.conf", "[dongle]\nreset-password = 740385162\n");
  ASSERT_EQ(zel_dongle_open(), 0);
  EXPECT_EQ(zel_dongle_reset_net_config(), 0);
  std::string log;
  // Waits up to 50 × 50 ms = 2.5 s for the other process to log the line. Finding that line first
  // is what gives the absence checks below their meaning, as an empty log would pass them too.
  for (int i = 0; i < 50 && log.find("configuration:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = read_data_file("dongle.log");
  }
  EXPECT_NE(log.find("configuration: VOR-Air-Dongle, VOR-AIR-DONGLE, *********, , , , "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("740385162"), std::string::npos);
  EXPECT_EQ(read_data_file("debug.log").find("740385162"), std::string::npos);
}

}  // namespace
