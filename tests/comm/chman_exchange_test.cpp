// The channel-manager packet set against the channel-manager simulator of
// tools/, which has a codec and crypto of its own: logon with key exchange,
// the menu download, a purchase, and the host's faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/network.h"
#include "comm/packet_cm.h"
#include "comm/socket.h"
#include "core/debug.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/zel_test.h"

namespace {

// Runs the terminal's channel-manager code over a loopback socket against a host played by a child
// process. The fixture starts the Simulator and learns its port, logon() fetches and installs the
// working keys, and exchange() then sends one request on a new connection and checks the answer.
// Downloaded menu entries reach g_calls through record_menu. The second test changes the host's
// behaviour by commands on the child's standard input and expects a result for each fault. logon()
// has to come before the other exchanges.
struct MenuCall {
  std::string title, id, parent, amount;
  uint8_t reload;
};
std::vector<MenuCall> g_calls;

ResultCode record_menu(uint32_t, char* title, const char* id, const char* parent,
                       const char* amount, uint8_t reload, int32_t) {
  g_calls.push_back({title, id, parent, amount, reload});
  return 0;
}

// Stands in for the link status query and reports success without looking at the socket.
ResultCode always_up(int32_t, uint32_t) { return 0; }

// The simulator as a child process: its port from its first line, its
// control commands on its standard input.
class Simulator {
 public:
  Simulator(const std::string& deployment, const std::string& log, const char* store) {
    int in[2];
    int out[2];
    // On failure the port stays 0, which start() turns into a test failure.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // If the child kept this write end, its standard input would never reach the end when the
      // parent closes its own.
      close(in[1]);
      close(out[0]);
      const char* record = std::getenv("CHMAN_SIM_RECORD");
      // Port 0 leaves the choice to the child, which reports it back. The cast matters because a
      // variadic call needs a terminator of pointer type.
      execl(CHMAN_SIM_PATH, CHMAN_SIM_PATH, "--port", "0", "--deployment", deployment.c_str(),
            "--log", log.c_str(), "--store", store, "--record", record != nullptr ? record : "",
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process.
      _exit(127);
    }
    close(in[0]);
    // With this copy still open, the read below would wait forever for a child that died without a
    // word.
    close(out[1]);
    control_ = fdopen(in[1], "w");
    FILE* first = fdopen(out[0], "r");
    unsigned port = 0;
    // Blocks until the child prints its first line or ends; "port 40123" gives 40123, anything
    // else leaves 0.
    if (first != nullptr && std::fscanf(first, "port %u", &port) == 1) port_ = static_cast<uint16_t>(port);
    if (first != nullptr) std::fclose(first);
  }
  ~Simulator() {
    if (control_ != nullptr) std::fclose(control_);
    // After a failed fork pid_ is -1, and kill(-1) would signal every process it may reach. The
    // wait afterwards reaps the child.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  uint16_t port() const { return port_; }
  // Sets one value and gives the simulator a moment to take it.
  void command(const std::string& line) {
    std::fprintf(control_, "%s\n", line.c_str());
    std::fflush(control_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  pid_t pid_ = -1;
  FILE* control_ = nullptr;
  uint16_t port_ = 0;
};

class ChmanExchange : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_debug_init();
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    // The terminal code reads this copy and start() passes the same file to the simulator, so both
    // sides work from the same deployment values.
    write_data_file("deployment.conf",
                    zel_test_read_file(std::string(ZEL_SOURCE_DIR) + "/data/deployment.conf"));
    // Keys and packet state outlive a single test, so they are cleared both here and in TearDown.
    zel_enc_reset_state();
    zel_packet_cm_reset_state();
    zel_packet_cm_set_menu_sink(record_menu);
    g_calls.clear();
    request_ = std::make_unique<TransactionRequest>();
    record_ = std::make_unique<TransactionRecord>();
  }
  void TearDown() override {
    close_link();
    zel_packet_cm_reset_state();
    zel_enc_reset_state();
    zel_debug_close();
    ZelConfigTest::TearDown();
  }

  void start(const char* store) {
    simulator_ = std::make_unique<Simulator>(data_path("deployment.conf"), data_path("chman.log"), store);
    // An ASSERT in a helper leaves only the helper; the test itself goes on after the failure.
    ASSERT_NE(simulator_->port(), 0);
  }
  void open_link() {
    // Drops a connection that a failed send may have left open.
    close_link();
    ASSERT_EQ(zel_socket_open(&fd_), 0);
    ASSERT_EQ(zel_socket_set_blocking(fd_, 1), 0);
    ASSERT_EQ(zel_socket_connect(fd_, "127.0.0.1", simulator_->port()), 0);
    handle_ = NetworkHandle{};
    handle_.comm_type = ZEL_COMM_LAN;
    handle_.connection = fd_;
    handle_.state = ZEL_CONNECT_CONNECTED;
    handle_.status = always_up;
    // The real socket functions are plugged in, so the packets do cross the loopback interface.
    handle_.send = zel_socket_send;
    handle_.receive = zel_socket_receive;
    handle_.send_timeout = 2000;
    // Below the 2500 that the delay test commands, so that this test runs into the timeout.
    handle_.receive_timeout = 2000;
  }
  void close_link() {
    if (fd_ >= 0) zel_socket_close(fd_);
    // Makes a second close do nothing.
    fd_ = -1;
  }

  // One exchange on a fresh connection, as the engine runs it: the key type
  // of the channel manager's set taken, send, then receive with the
  // request's type, sequence, key type and link copied.
  ResultCode exchange(uint32_t type, uint32_t sequence) {
    request_->type = type;
    request_->key_type = zel_enc_key_type_of_set(true);
    request_->sequence = sequence;
    request_->network_type = ZEL_COMM_LAN;
    // A fixed date keeps the requests the same from run to run.
    request_->date_time = zel_test_datetime(2024, 3, 5, 10, 20, 30);
    open_link();
    const ResultCode sent = zel_packet_send_cm(&handle_, request_.get());
    if (sent != 0) return sent;
    *record_ = TransactionRecord{};
    record_->type = type;
    record_->sequence = sequence;
    record_->network_type = ZEL_COMM_LAN;
    record_->key_type = request_->key_type;
    // The record was emptied before the call, so whatever the tests read from it belongs to this
    // answer.
    const ResultCode received = zel_packet_receive_cm(&handle_, record_.get());
    close_link();
    if (received != 0) return received;
    // 30 stands for any refusal by the validation; failures to send or receive keep their own
    // codes.
    return zel_packet_validate_cm(request_.get(), record_.get()) == 0 ? 0 : 30;
  }

  void logon() {
    // The logon needs a key before the host has delivered any; the default one serves until the
    // update below.
    ASSERT_EQ(zel_enc_InjectDefaultKey(2), 0);
    *request_ = TransactionRequest{};
    std::strcpy(request_->serial_number, "SIM0001");
    std::strcpy(request_->terminal_code, "12345678");
    ASSERT_EQ(exchange(4158, 1), 0) << read_data_file("chman.log");
    ASSERT_EQ(record_->response_code, 0u);
    KeyRecord keys{};
    // Of the working keys received, entry 2 becomes the MAC key and entry 3 the PIN key.
    for (auto [slot, key] : {std::pair{&keys.mac, &record_->working_keys[2]},
                             std::pair{&keys.pin, &record_->working_keys[3]}}) {
      // Checked first because exactly 16 bytes are copied next.
      ASSERT_EQ(key->length, 16u);
      std::memcpy(slot->key, key->key, 16);
      slot->length = 16;
    }
    ASSERT_EQ(zel_enc_UpdateKeys(&keys, 3), 0);
  }

  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<TransactionRequest> request_;
  std::unique_ptr<TransactionRecord> record_;
  NetworkHandle handle_{};
  int32_t fd_ = -1;
};

TEST_F(ChmanExchange, LogonDownloadAndPurchaseInBothKeyStores) {
  for (const char* store : {"device", "software"}) {
    SCOPED_TRACE(store);
    // 1 for "device" and 0 for "software". The terminal's setting must agree with the store the
    // simulator is started with.
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", std::strcmp(store, "device") == 0), 0);
    zel_enc_reset_state();
    zel_packet_cm_reset_state();
    zel_packet_cm_set_menu_sink(record_menu);
    // Without this the second round would count 14 menu entries instead of 7.
    g_calls.clear();
    start(store);
    logon();
    EXPECT_EQ(record_->type, 4158u);
    EXPECT_EQ(record_->menu_page_count, 3);
    EXPECT_EQ(std::string(record_->merchant_name, record_->merchant_name + record_->merchant_name_length),
              "Forooshgah Arian");

    for (uint32_t page = 1; page <= 3; ++page) {
      *request_ = TransactionRequest{};
      request_->cm_page = page;
      // The sequences 11 to 13 stay clear of the logon's 1 and the purchase's 20.
      ASSERT_EQ(exchange(4159, 10 + page), 0) << page;
    }
    ASSERT_EQ(g_calls.size(), 7u);
    int reloads = 0;
    for (const MenuCall& c : g_calls) reloads += c.reload;
    // The sum shows that exactly one entry asks for a reload, the next line that it is the last
    // one, when all pages are in.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(g_calls[6].reload, 1);
    EXPECT_EQ(g_calls[1].title, "jnereB") << "the title as the host sends it, visual order";
    EXPECT_EQ(g_calls[1].parent, "10");
    EXPECT_EQ(g_calls[1].amount, "150000");

    *request_ = TransactionRequest{};
    std::strcpy(request_->amount, "150000");
    std::strcpy(request_->track2, ";5022291412345678=2512");
    std::strcpy(request_->pin_block, "0123456789ABCDEF");
    request_->cm_item = 11;
    request_->cm_number[0] = 1;
    request_->cm_number[1] = 1;
    EXPECT_EQ(exchange(4144, 20), 0);
    EXPECT_EQ(record_->response_code, 0u);
    // The request is reused as filled above; exchange() changes only its type, sequence and link
    // fields.
    EXPECT_EQ(exchange(4146, 21), 0);
    EXPECT_EQ(exchange(4156, 22), 0);
    // Stops this round's child before the next one starts and before the log is read.
    simulator_.reset();
  }
  // The simulator's log masks the card and leaves out the PIN block.
  const std::string log = read_data_file("chman.log");
  // Finding the masked number, first six and last four digits, proves that the card was logged at
  // all; without it the two absence checks would pass on an empty log.
  EXPECT_NE(log.find("502229******5678"), std::string::npos);
  EXPECT_EQ(log.find("5022291412345678"), std::string::npos);
  EXPECT_EQ(log.find("0123456789ABCDEF"), std::string::npos);
}

TEST_F(ChmanExchange, HostFaultsGiveTheirResults) {
  ASSERT_EQ(zel_config_set_number("configuration", "kmse", 1), 0);
  start("device");
  logon();
  std::strcpy(request_->amount, "5000");
  request_->cm_item = 11;
  request_->cm_number[0] = 1;

  simulator_->command("rc 51");
  // A refusal by the host is still a completed exchange: the result is 0 and the 51 arrives in the
  // response code.
  EXPECT_EQ(exchange(4144, 30), 0);
  EXPECT_EQ(record_->response_code, 51u);
  simulator_->command("rc 0");

  simulator_->command("wrongmac 1");
  // This comes from the receiving side, before validation, which also leaves 501 in the record.
  EXPECT_EQ(exchange(4144, 31), 180);
  EXPECT_EQ(record_->response_code, 501u);
  simulator_->command("wrongmac 0");

  simulator_->command("wrongstan 1");
  // The answer itself is readable; it is the validation against the request that turns it down.
  EXPECT_EQ(exchange(4144, 32), 30);
  EXPECT_EQ(exchange(4145, 33), 0);  // a reversal's answer needs no same number
  simulator_->command("wrongstan 0");

  simulator_->command("shortheader 1");
  EXPECT_EQ(exchange(4144, 34), 173);
  simulator_->command("shortheader 0");

  simulator_->command("delay 2500");
  // exchange() closes the link on failure too, so the late answer cannot be taken for the next
  // one.
  EXPECT_EQ(exchange(4144, 35), 10);
  simulator_->command("delay 0");

  simulator_->command("garbage 1");
  // Only failure is asked for, not a particular code.
  EXPECT_NE(exchange(4144, 36), 0);
  simulator_->command("garbage 0");

  simulator_->command("drop 1");
  EXPECT_NE(exchange(4144, 37), 0);
  simulator_->command("drop 0");

  // A page as bit 49 is unreadable without the bitmap correction.
  ASSERT_EQ(zel_config_set_number("configuration", "chmcbmp", 0), 0);
  request_->cm_page = 1;
  EXPECT_EQ(exchange(4159, 38), 190);
  // The terminal's setting is still 0; the change on the host's side alone makes the same page
  // readable.
  simulator_->command("habits 0");
  EXPECT_EQ(exchange(4159, 39), 0);
  EXPECT_EQ(exchange(4144, 40), 0);
}

}  // namespace
