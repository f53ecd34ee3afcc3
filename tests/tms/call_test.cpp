// Whole management calls over a LAN handle against tools/tms_sim.py.
#include <gtest/gtest.h>
#include <sqlite3.h>



#include <filesystem>
#include <fstream>
#include <string>

#include "comm/network.h"
#include "core/convert.h"
#include "core/debug.h"
#include "core/system.h"
#include "core/thread_manager.h"
#include "platform/modem.h"
#include "shell/init.h"
#include "security/encrypt.h"
#include "security/pinpad.h"
#include "storage/configuration.h"
#include "support/peer_scripts.h"
#include "support/peers.h"
#include "support/switch_sim.h"
#include "tms/ipinfo.h"
#include "tms/tms.h"
#include "tms_wire.h"

using namespace tms_wire;

namespace {

// Prepares a terminal on LAN and a scenario folder for the simulator, but starts no simulator: a
// test calls start() itself, after writing further scenario files if it needs them.
class TmsCall : public TmsTest {
 protected:
  void SetUp() override {
    TmsTest::SetUp();
    zel_debug_init();
    // The tests read debug.log from the data directory, so the log has to go to the file.
    ASSERT_EQ(zel_debug_set_output(ZEL_LOG_FILE), 0);
    zel_thread_manager_reset_state();
    ASSERT_EQ(zel_thread_manager_init(), 0);
    zel_network_set_active_type(ZEL_COMM_LAN);
    // The address is fixed here, while the port is known only once start() has a running
    // simulator.
    zel_config_set_text("configuration", "tsip", "127.0.0.1");
    zel_config_set_number("configuration", "iie", 0);
    // This lies next to the data directory, so a served file is not mistaken for an installed one,
    // and within the test's home, so TearDown removes it.
    scenario_ = data_path("../tms-scenario");
    std::filesystem::create_directories(scenario_ + "/files");
    // A recognizable value: the first test searches both logs for it and expects to find it in
    // neither.
    write("config.txt", "SepPassword=hunter2-secret\n");
    // 5004 bytes with a distinct ending, so that a file cut short or put together wrongly does not
    // compare equal.
    write("files/welcome.txt", std::string(5000, 'w') + "end\n");
  }
  void TearDown() override {
    ResultCode ignored = ZEL_OK;
    // The last queue is waited for before the manager is destroyed and the files are removed. How
    // its work ended does not matter here.
    zel_thread_manager_wait_ex(ZEL_TM_QUEUES - 1, &ignored, nullptr, 0);
    zel_thread_manager_destroy();
    zel_thread_manager_reset_state();
    zel_debug_close();
    TmsTest::TearDown();
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when this returns.
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(scenario_ + "/" + name, std::ios::binary) << content;
  }
  // The caller must keep the pointer for as long as it makes calls, since destroying it stops the
  // simulator. The system picks a new port at each start, so "tsp" is set again here; when the
  // start fails it keeps its value.
  std::unique_ptr<ToolSimulator> start() {
    auto sim = std::make_unique<ToolSimulator>(
        "tms_sim.py", std::vector<std::string>{"--scenario", scenario_, "--log", log_path()});
    if (sim->ok()) zel_config_set_number("configuration", "tsp", sim->port());
    return sim;
  }
  std::string log_path() const { return scenario_ + "/../tms-sim.log"; }
  std::string sim_log() const {
    std::ifstream in(log_path());
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int32_t delay() {
    int32_t value = -1;
    zel_config_get_number("tms", "delay time", &value);
    return value;
  }
  std::string scenario_;
};

TEST_F(TmsCall, AFinishedCallInstallsAndEchoesTheMessageId) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  // A start value other than 600, so that the 600 expected below proves that a good call puts the
  // delay back.
  zel_config_set_number("tms", "delay time", 2400);
  EXPECT_EQ(zel_tms_main(5, 1), 0);
  EXPECT_EQ(read_data_file("welcome.txt"), std::string(5000, 'w') + "end\n");
  EXPECT_EQ(delay(), 600);
  int32_t need = -1;
  zel_config_get_number("tms", "need update", &need);
  EXPECT_EQ(need, 0);
  const std::string log = sim_log();
  // The simulator logs the message id of the second request in hexadecimal and judges it; the
  // search for MISMATCH covers the other requests.
  EXPECT_NE(log.find("request 2: type 5 id 4d30303030303131 (ok)"), std::string::npos) << log;
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << "secret value in the simulator log";
  EXPECT_EQ(read_data_file("debug.log").find("hunter2"), std::string::npos);
  // The second call finds the file current and gets no file again.
  EXPECT_EQ(zel_tms_main(5, 1), 0);
}

// A management server delivers the peer's default.sql: it lands in the data
// directory, and the restart that runs it refuses its VACUUM INTO and
// ATTACH and rolls the whole file back, the package digest with it.
TEST_F(TmsCall, ADeliveredDefaultScriptReachesNoFileAndNamesNoPackage) {
  // A known value is stored first, so that the comparison after the script tells a rollback from a
  // change that stayed.
  const std::string expected(40, '0');
  ASSERT_EQ(zel_config_set_text("local", "pinpadpkg", expected.c_str()), 0);
  const std::string package = "the peer's own package";
  uint8_t digest[20] = {};
  zel_enc_SHA1(reinterpret_cast<const uint8_t*>(package.data()), static_cast<uint16_t>(package.size()),
               digest);
  // 20 digest bytes make 40 hexadecimal digits, and one more place holds the closing NUL.
  char digest_hex[41] = {};
  zel_str_BIN2HEX(digest, sizeof digest, digest_hex);
  // Two levels above the data directory is the test's home folder: out of the terminal's own data,
  // yet removed at the end. The path keeps its dots, and the log line expected below contains the
  // same text.
  const std::string outside = data_path("../..");
  write("files/default.sql", hostile_default_script(outside, digest_hex));
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  EXPECT_EQ(zel_tms_main(5, 1), 0);
  ASSERT_TRUE(exists("default.sql")) << "delivered";

  // Closing and opening the store stands in for the restart of the terminal.
  ASSERT_EQ(zel_config_close(), 0);
  ASSERT_EQ(zel_config_open(), 0);
  // SQLITE_AUTH is SQLite's code for a statement its authorizer callback has denied.
  EXPECT_EQ(zel_config_execute_file("default.sql"), SQLITE_AUTH);
  EXPECT_EQ(setting("local", "pinpadpkg"), expected);
  EXPECT_FALSE(std::filesystem::exists(outside + "/copy.db"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/attached.db"));
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("configuration script refused: ATTACH (or VACUUM) " + outside + "/attached.db"),
            std::string::npos)
      << log;

  // The package it named installs on no pin-pad link.
  write_data_file("tempfile", package);
  // FlatBuffers wants strings and vectors finished before the table that refers to them. `request`
  // points into this builder's buffer, so the answer gets a builder of its own; growing this one
  // could move the data.
  UptBuilder builder;
  const auto name = builder.CreateString("app.cap");
  const auto bytes =
      builder.CreateVector(reinterpret_cast<const uint8_t*>(package.data()), package.size());
  builder.Finish(zel_upt::CreateUpdateRequest(builder, name, bytes, 1, 1));
  const auto* request = flatbuffers::GetRoot<zel_upt::UpdateRequest>(builder.GetBufferPointer());
  UptBuilder answer;
  // The script named this package's real digest, but the setting was rolled back to the earlier
  // one, so the package does not match and no app.cap appears.
  EXPECT_EQ(zel_pinpad_handle_Update(answer, request, 0), 2);
  EXPECT_FALSE(exists("app.cap"));
}

// On GPRS the call records the SIM first: a new card sets "iccidchange",
// which the roaming check behind it reads.
TEST_F(TmsCall, OnGprsTheCallRecordsTheSimFirst) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  sim_modem_set_imei("356938035643809");
  sim_modem_set_imsi("432111234567890");
  sim_modem_set_iccid("8998110000000000001");
  // The stored card number differs from the one the modem reports, which is what makes the card
  // count as new.
  zel_config_set_text("configuration", "iccid", "8998110000000000999");
  zel_network_set_active_type(ZEL_COMM_GPRS);
  // The result is not checked: this test is about what the call records on its way, not how it
  // ends.
  zel_tms_main(5, 1);
  zel_network_set_active_type(ZEL_COMM_LAN);
  EXPECT_EQ(setting("configuration", "imei"), "356938035643809");
  EXPECT_EQ(setting("configuration", "imsi"), "432111234567890");
  EXPECT_EQ(setting("configuration", "iccid"), "8998110000000000001");
  EXPECT_EQ(setting("local", "iccidchange"), "1");
  // The same card again: no change.
  EXPECT_EQ(zel_init_get_sim_info(), 0);
  EXPECT_EQ(setting("local", "iccidchange"), "0");
}

TEST_F(TmsCall, FailedCallsDoubleTheDelayUpToItsCeiling) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  ASSERT_EQ(sim->command("mode drop"), "ok");
  zel_config_set_number("tms", "delay time", 600);
  // From 600 the delay doubles to 1200, 2400 and 4800; the next doubling would be 9600 and is held
  // at 7200, where the fifth failure leaves it.
  for (int32_t expected : {1200, 2400, 4800, 7200, 7200}) {
    EXPECT_NE(zel_tms_main(5, 1), 0);
    EXPECT_EQ(delay(), expected);
  }
  // The part received so far must not appear under the file's final name.
  EXPECT_FALSE(exists("welcome.txt"));
  ASSERT_EQ(sim->command("mode normal"), "ok");
  EXPECT_EQ(zel_tms_main(5, 1), 0) << "the interrupted file resumes";
  EXPECT_EQ(read_data_file("welcome.txt"), std::string(5000, 'w') + "end\n");
  // The simulator's log proves that the file went on from the part already held; the content alone
  // would look the same after a full download.
  EXPECT_NE(sim_log().find("resume welcome.txt from"), std::string::npos) << sim_log();
  EXPECT_EQ(delay(), 600);
  // With every file held, a dropped answer still fails the call.
  ASSERT_EQ(sim->command("mode drop"), "ok");
  EXPECT_NE(zel_tms_main(5, 1), 0);
  EXPECT_EQ(delay(), 1200);
  EXPECT_NE(sim_log().find("dropping the call mid-answer"), std::string::npos) << sim_log();
}

TEST_F(TmsCall, BadAnswersFailTheCallAndEnd) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  for (const char* mode : {"zero", "garbage", "reset", "badcheck"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(sim->command(std::string("mode ") + mode), "ok");
    // Set again for each mode, so that every failure starts from 600 and gives 1200; carried over,
    // the second would give 2400.
    zel_config_set_number("tms", "delay time", 600);
    EXPECT_NE(zel_tms_main(5, 1), 0);
    EXPECT_EQ(delay(), 1200);
    EXPECT_FALSE(exists("welcome.txt"));
  }
}

TEST_F(TmsCall, AnswersInPiecesAndAnUnknownPayload) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  ASSERT_EQ(sim->command("mode pieces 97"), "ok");
  // Both values are out of range: the log must show 65536 in place of the 0, and 400000 cut to the
  // limit of 307200.
  zel_config_set_number("configuration", "fbuffer", 0);   // the server can set nonsense
  zel_config_set_number("configuration", "fsave", 400000);
  EXPECT_EQ(zel_tms_main(5, 1), 0);
  EXPECT_EQ(read_data_file("welcome.txt"), std::string(5000, 'w') + "end\n");
  const std::string log = read_data_file("debug.log");
  EXPECT_NE(log.find("Save size should be less than 307200"), std::string::npos);
  EXPECT_NE(log.find("Setting buffer size: 65536, save size: 307200"), std::string::npos);
  ASSERT_EQ(sim->command("mode unknown"), "ok");
  // A payload the terminal does not know is passed over, and the call still counts as good.
  EXPECT_EQ(zel_tms_main(5, 1), 0);
}

TEST_F(TmsCall, ConnectionNotMadeLeavesTheDelay) {
  // The object keeps the port until the test ends, so no other process can start listening on it
  // in between.
  const ZelHeldPort nobody;   // held and not listening: the connection is refused
  zel_config_set_number("configuration", "tsp", nobody.port());
  zel_config_set_number("tms", "delay time", 1200);
  EXPECT_NE(zel_tms_main(5, 1), 0);
  // Unlike a call that breaks off after connecting, a refused connection does not double the
  // delay.
  EXPECT_EQ(delay(), 1200);
  DateTimeRecord last{};
  EXPECT_EQ(zel_config_get_datetime("tms", "last connect", &last), 0);
}

TEST_F(TmsCall, IpInformationOncePerDay) {
  auto sim = start();
  ASSERT_TRUE(sim->ok());
  zel_ipinfo_reset_state();
  zel_config_set_number("configuration", "iie", 1);
  // A marker the first call must clear. The buffer below starts as "x", so an empty text has to
  // come from the store.
  zel_config_set_text("configuration", "ijd", "stale");
  EXPECT_EQ(zel_tms_main(5, 1), 0);
  char text[16] = "x";
  zel_config_get_text("configuration", "ijd", text, sizeof text);
  EXPECT_STREQ(text, "");
  DateTimeRecord stored{};
  DateTimeRecord today{};
  ASSERT_EQ(zel_config_get_datetime("configuration", "iud", &stored), 0);
  zel_sys_get_datetime(&today);
  EXPECT_EQ(stored.day, today.day);
  // The second marker would be cleared just like "stale" if the step ran again, so finding it
  // unchanged shows that the step was left out.
  zel_config_set_text("configuration", "ijd", "kept");
  EXPECT_EQ(zel_tms_main(5, 1), 0);
  zel_config_get_text("configuration", "ijd", text, sizeof text);
  EXPECT_STREQ(text, "kept") << "the step ran twice on one day";
}

}  // namespace
