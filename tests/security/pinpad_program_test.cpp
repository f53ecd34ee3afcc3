// This terminal's client operations against the pin-pad program in a second
// process, as a user runs it: over two pseudo-terminals joined back to back,
// and over loopback TCP (this side listening, the pin pad connecting). The
// pin pad is driven through its own control socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/system.h"
#include "platform/sim.h"
#include "security/crypto_check.h"
#include "security/keys.h"
#include "security/pinpad.h"
#include "storage/config.h"
#include "storage/deployment.h"
#include "support/peers.h"
#include "support/zel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kPinpadSerial = "PP0000000042";
constexpr const char* kPan = "6037991234567890";
constexpr const char* kDeployment =
    "[keys]\n"
    "default-key-constant = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
    "middleware-master = 112233445566778899AABBCCDDEEFF00\n"
    "middleware-working = A1B2C3D4E5F60718293A4B5C6D7E8F90\n"
    "dukpt-key = 00112233445566778899AABBCCDDEEFF\n";
const Bytes kWorkingKey = zel_test_hex("89ABCDEF01234567FEDCBA9876543210");

enum class Transport { Ptys, Tcp };

// How long a call waits for the pin pad's answer. The pin pad is another
// process, which a loaded machine may leave unscheduled for seconds: the
// bound only ends a test whose answer never comes, an answer ends the wait.
constexpr uint32_t kAnswerMs = 30000;

// Copies bytes both ways between two pty master ends, as a null-modem
// cable joins two serial ports.
class PtyJoin {
 public:
  PtyJoin(int first, int second) : thread_([this, first, second] { run(first, second); }) {}
  ~PtyJoin() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run(int first, int second) {
    char buffer[4096];
    while (!stop_) {
      pollfd ends[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
      if (poll(ends, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((ends[i].revents & POLLIN) == 0) continue;
        const ssize_t count = read(ends[i].fd, buffer, sizeof buffer);
        for (ssize_t sent = 0; count > 0 && sent < count;) {
          const ssize_t written = write(ends[1 - i].fd, buffer + sent, static_cast<size_t>(count - sent));
          if (written <= 0) break;
          sent += written;
        }
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PinpadProgram : public ZelConfigTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
#ifdef ZEL_TEST_WITHOUT_DISPLAY
    GTEST_SKIP() << "the pin-pad program needs the display";
#endif
    zel_pinpad_reset();
    pinpad_home_ = home_ + "/pinpad";
    std::filesystem::create_directories(pinpad_home_ + "/ISO/fs_data");
    std::filesystem::create_directories(pinpad_home_ + "/Desktop");
    zel_test_write_file(pinpad_home_ + "/Desktop/ISO.desktop", "Name=zel\nVersion=10203\n");
    zel_test_write_file(pinpad_home_ + "/ISO/fs_data/deployment.conf", kDeployment);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               pinpad_home_ + "/ISO/fs_data/vazir.ttf");
    write_data_file("deployment.conf", kDeployment);
    zel_deployment_reset_state();

    std::string devices;
    const uint16_t port = held_port_.port();
    if (GetParam() == Transport::Ptys) {
      ours_ = std::make_unique<PtyPair>("/dev/ttyS3");
      theirs_ = std::make_unique<PtyPair>("/dev/ttyS9");
      ASSERT_TRUE(ours_->ok() && theirs_->ok());
      join_ = std::make_unique<PtyJoin>(ours_->master(), theirs_->master());
      devices = "/dev/ttyS3=" + theirs_->slave_path();
      configure_pinpad(ZEL_CHANNEL_COM1, port);
      ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_COM1), 0);
    } else {
      configure_pinpad(ZEL_CHANNEL_TCP_CLIENT, port);
      ASSERT_EQ(zel_config_set_number("configuration", "pinpadc", ZEL_CHANNEL_TCP_LISTENER), 0);
      ASSERT_EQ(zel_config_set_number("configuration", "dtport", port), 0);
    }
    ASSERT_EQ(zel_config_set_number("configuration", "pinpade", 1), 0);
    ASSERT_EQ(zel_pinpad_init(), 0);
    start_pinpad(devices);
    // The pin pad is up once it answers.
    uint8_t status = 0;
    ResultCode result = 221;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kAnswerMs);
    while (result != 0 && std::chrono::steady_clock::now() < until) {
      result = zel_pinpad_Status(&status, nullptr, 0, nullptr, 0, 1000);
      if (result != 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(result, 0) << zel_test_read_file(pinpad_home_ + "/stdout.txt");
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    zel_pinpad_reset();
    join_.reset();
    ours_.reset();
    theirs_.reset();
    ZelConfigTest::TearDown();
  }

  // The pin pad's own configuration, written into its home.
  void configure_pinpad(int32_t channel, uint16_t port) {
    const std::string ours = home_;
    zel_config_close();
    setenv("ZEL_HOME", pinpad_home_.c_str(), 1);
    ASSERT_EQ(zel_config_open(), 0);
    zel_config_set_number("configuration", "pinpade", 1);
    zel_config_set_number("configuration", "pinpadc", channel);
    zel_config_set_text("configuration", "dtip", "127.0.0.1");
    zel_config_set_number("configuration", "dtport", port);
    zel_config_set_number("configuration", "kmse", 1);
    zel_config_close();
    setenv("ZEL_HOME", ours.c_str(), 1);
    ASSERT_EQ(zel_config_open(), 0);
  }

  void start_pinpad(const std::string& devices) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const std::string out = pinpad_home_ + "/stdout.txt";
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      setenv("ZEL_HOME", pinpad_home_.c_str(), 1);
      setenv("ZEL_SIM_SERIAL", kPinpadSerial, 1);
      setenv("ZEL_LOG_OUTPUT", "4", 1);
      unsetenv("ZEL_SIM_SOCKET");
      if (!devices.empty()) setenv("ZEL_SIM_DEVICES", devices.c_str(), 1);
      execl(ZELPINPAD_PATH, ZELPINPAD_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // One command to the pin pad's simulator; its answer line.
  std::string control(const std::string& command) const {
    return zel_test_command_line(std::string(ZELCTL_PATH) + " --socket " + pinpad_home_ +
                                 "/sim.sock " + command);
  }

  // Runs `call` while `during` plays the pin pad's user once its PED waits.
  ResultCode with_pin_entry(const std::function<ResultCode()>& call,
                            const std::function<void()>& during) {
    std::thread user([&] {
      for (int i = 0; i < 500 && control("ped").rfind("ok waiting", 0) != 0; ++i) {
        std::this_thread::sleep_for(20ms);
      }
      during();
    });
    const ResultCode result = call();
    user.join();
    return result;
  }

  std::string pinpad_home_;
  pid_t pid_ = -1;
  ZelHeldPort held_port_;   // the terminal's listener binds it beside us
  std::unique_ptr<PtyPair> ours_;
  std::unique_ptr<PtyPair> theirs_;
  std::unique_ptr<PtyJoin> join_;
};

TEST_P(PinpadProgram, ServesStatusKeysPinBlocksAndFiles) {
  uint8_t status = 9;
  char version[128] = {};
  char serial[64] = {};
  ASSERT_EQ(
      zel_pinpad_Status(&status, version, sizeof version, serial, sizeof serial, kAnswerMs), 0);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(version, "1.02.03");
  EXPECT_STREQ(serial, kPinpadSerial);

  // The default keys are formed on the pin pad from the serial number sent,
  // this terminal's.
  ASSERT_EQ(zel_pinpad_InjectDK(kAnswerMs), 0);
  EXPECT_EQ(control("ped keys").substr(0, 5), "ok 0 ");
  uint8_t present = 9;
  ASSERT_EQ(zel_pinpad_key_exists(&present, 0, kAnswerMs), 0);
  EXPECT_EQ(present, 1);
  ASSERT_EQ(zel_pinpad_key_exists(&present, 1, kAnswerMs), 0);
  EXPECT_EQ(present, 0);

  // A PIN key enciphered under that master lands at index 5.
  char our_serial[64] = {};
  ASSERT_EQ(zel_sys_getSN(our_serial, sizeof our_serial), 0);
  KeyRecord record{};
  ASSERT_EQ(zel_enc_GenDefaultKeysEx(&record, our_serial, 0), 0);
  // The device doubles a single-length key.
  Bytes master(record.master.key, record.master.key + 16);
  if (record.master.length == 8) std::copy(master.begin(), master.begin() + 8, master.begin() + 8);
  const Bytes sent = check_tdes(master, kWorkingKey, true);
  const Bytes mac_key = zel_test_hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes mac_sent = check_tdes(master, mac_key, true);
  ASSERT_EQ(zel_pinpad_InjectWK(sent.data(), 16, 1, kAnswerMs), 0);
  ASSERT_EQ(zel_pinpad_InjectWK(mac_sent.data(), 16, 0, kAnswerMs), 0);
  EXPECT_EQ(zel_pinpad_InjectWK(sent.data(), 16, 3, kAnswerMs), 222);
  // The PIN key's value again as MAC key: the device keeps one value to one
  // purpose.
  EXPECT_EQ(zel_pinpad_InjectWK(sent.data(), 16, 0, kAnswerMs), 222);
  const Bytes check = check_tdes(kWorkingKey, Bytes(8, 0), true);
  const Bytes mac_check = check_tdes(mac_key, Bytes(8, 0), true);
  const std::string listing = control("ped keys");
  EXPECT_NE(listing.find("5 pin " + zel_test_to_hex(check.data(), 3)), std::string::npos) << listing;
  EXPECT_NE(listing.find("3 mac " + zel_test_to_hex(mac_check.data(), 3)), std::string::npos)
      << listing;
  ASSERT_EQ(zel_pinpad_key_exists(&present, 1, kAnswerMs), 0);
  EXPECT_EQ(present, 1);

  // The PIN typed on the pin pad comes back enciphered under that key.
  uint8_t block[8] = {};
  const ResultCode pin = with_pin_entry(
      [&] { return zel_pinpad_GetPinBlock(4, 4, kPan, "Purchase\n1,000", block, kAnswerMs); },
      [&] { EXPECT_EQ(control("keys 1234E"), "ok"); });
  ASSERT_EQ(pin, 0);
  const Bytes clear = check_tdes(kWorkingKey, Bytes(block, block + 8), false);
  EXPECT_EQ(zel_test_to_hex(clear.data(), clear.size()), "04124D6EDCBA9876");

  // Cancel on this terminal while the PIN is awaited: a Cancel goes out and
  // the answer is 4; the Cancel ends the pin pad's entry, nobody pressing
  // its own cancel key.
  const ResultCode cancelled = with_pin_entry(
      [&] { return zel_pinpad_GetPinBlock(4, 4, kPan, "Purchase", block, kAnswerMs); },
      [&] { sim_push_key('C'); });
  EXPECT_EQ(cancelled, 4);
  std::string ped = control("ped");
  for (int i = 0; i < 250 && ped != "ok idle"; ++i) {
    std::this_thread::sleep_for(20ms);
    ped = control("ped");
  }
  EXPECT_EQ(ped, "ok idle") << "the pin pad's entry outlived the Cancel";
  // The pin pad's late answers are dropped by the next exchange.
  std::this_thread::sleep_for(500ms);

  // Files: sent in parts, listed with their checksums; a name that leaves
  // the data directory is refused.
  for (size_t size : {4097u, 10000u}) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    write_data_file("PP_part.bin", content);
    ASSERT_EQ(zel_pinpad_update("part.bin", "PP_part.bin", kAnswerMs), 0) << size;
    EXPECT_EQ(zel_test_read_file(pinpad_home_ + "/ISO/fs_data/part.bin"), content);
  }
  EXPECT_EQ(zel_pinpad_update("../x", "PP_part.bin", kAnswerMs), 95);
  EXPECT_FALSE(std::filesystem::exists(pinpad_home_ + "/ISO/x"));
  PinpadFileEntry files[ZEL_PINPAD_FILE_LIST_MAX] = {};
  uint32_t count = 0;
  ASSERT_EQ(zel_pinpad_list_files(files, ZEL_PINPAD_FILE_LIST_MAX, &count, kAnswerMs), 0);
  bool listed = false;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(std::strlen(files[i].checksum), 20u) << files[i].name;
    if (std::string(files[i].name) == "part.bin") {
      listed = true;
      EXPECT_EQ(files[i].length, 10000u);
    }
  }
  EXPECT_TRUE(listed);

  // Nothing secret in the pin pad's log.
  const std::string log = zel_test_read_file(pinpad_home_ + "/stdout.txt");
  for (const std::string& secret : {std::string(kPan), zel_test_to_hex(kWorkingKey.data(), 8),
                                    zel_test_to_hex(sent.data(), 8)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, PinpadProgram, ::testing::Values(Transport::Ptys, Transport::Tcp),
                         [](const auto& info) {
                           return std::string(info.param == Transport::Ptys ? "Ptys" : "Tcp");
                         });

}  // namespace
