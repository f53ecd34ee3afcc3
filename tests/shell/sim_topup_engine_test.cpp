// The SIM card's own top-up through the real engine against the
// payment-switch simulator: the number the modem gives reaches the request
// as the mobile number, the amount is 20000 and only the operator is
// chosen; the switch's view of the request's fields is what is checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "financial/exchange.h"
#include "financial/transaction_type.h"
#include "platform/sim.h"
#include "receipt/report.h"
#include "security/keys.h"
#include "shell/taskmapper.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

constexpr const char* kC = "configuration";
constexpr const char* kSimNumber = "09121234567";

NetworkHandle* g_net = nullptr;
int g_number_queries = 0;

ResultCode sim_number(NetworkUssdQuery, char* out, size_t size) {
  ++g_number_queries;
  std::snprintf(out, size, "%s", kSimNumber);
  return ZEL_OK;
}

ResultCode yes(const char*, const char*, uint8_t* answer, uint32_t) {
  *answer = 1;
  return ZEL_OK;
}

ResultCode swiped(MagCardData* card) {
  std::strcpy(card->track2, ";6037991234567890=25121012345678?");
  card->track2_length = static_cast<uint16_t>(std::strlen(card->track2));
  return ZEL_OK;
}

NetworkHandle* the_switch(uint32_t) { return g_net; }
ResultCode kept(NetworkHandle*, uint8_t) { return ZEL_OK; }

class SimTopUpEngine : public UiScreenTest {
 protected:
  static constexpr const char* kSerial = "SRLXQ98";

  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
    ASSERT_EQ(zel_report_open(), 0);
    // The result screen for a second, no merchant-copy question: the test
    // types only the operator choice and the PIN.
    ASSERT_EQ(zel_config_set_number(kC, "frcd", 1), 0);
    ASSERT_EQ(zel_config_set_number(kC, "frct", 1), 0);
    ASSERT_EQ(zel_config_set_number(kC, "rct", 0), 0);
    ASSERT_EQ(zel_config_set_number(kC, "rcdp", 0), 0);
    // The worker settles what the transaction leaves pending.
    ASSERT_EQ(zel_thread_manager_init(), 0);
    zel_network_set_active_type(ZEL_COMM_LAN);
    ASSERT_EQ(zel_config_set_text(kC, "fsip", "127.0.0.1"), 0);
    sim_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), data_path("switch.log"));
    ASSERT_TRUE(sim_->ok());
    ASSERT_EQ(zel_config_set_number(kC, "fsp", sim_->port()), 0);
    g_net = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    ASSERT_NE(g_net, nullptr);
    for (int i = 0; i < 10000 && zel_network_connect_sync(g_net) == 0; ++i) {
    }
    ASSERT_EQ(zel_network_connect_successful(g_net), 0);
    g_net->receive_timeout = 5000;
    // The working keys of a logon, which the key check asks for.
    auto logon = std::make_unique<TransactionRequest>();
    ASSERT_EQ(zel_financial_init_transaction(131, 0, logon.get()), 0);
    auto answer = std::make_unique<TransactionRecord>();
    uint8_t sent = 0;
    ASSERT_EQ(zel_financial_send_receive(g_net, logon.get(), answer.get(), &sent), 0);
    ASSERT_EQ(answer->response_code, 0u);
    g_number_queries = 0;
    TaskmapperCalls calls{};
    calls.ussd = sim_number;
    calls.confirm = yes;
    calls.read_card = swiped;
    calls.get_handle = the_switch;
    calls.close_handle = kept;
    zel_taskmapper_set_calls(&calls);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      zel_taskmapper_set_calls(nullptr);
      // The settle the transaction queued ends before its handle goes.
      ResultCode settled = ZEL_OK;
      zel_thread_manager_wait_ex(1, &settled, nullptr, 0);
      zel_thread_manager_destroy();
      if (g_net != nullptr) zel_network_destroy(g_net);
      g_net = nullptr;
      sim_.reset();
      zel_thread_manager_reset_state();
      zel_report_close();
      zel_enc_reset_state();
    }
    UiScreenTest::TearDown();
  }
  std::unique_ptr<SwitchSimulator> sim_;
};

TEST_F(SimTopUpEngine, TheSimsNumberIsToppedUpWith20000AfterTheOperatorChoice) {
  const std::string before = sim_->command("requests");
  {
    // Enter takes the operator preselected from the number; the PIN follows
    // on the keypad (no device key store here), once the choice has taken
    // its key.
    InputScript keys({type_keys("E"),
                      [] {
                        for (int i = 0; i < 6000 && sim_pending_events() != 0; ++i) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                      },
                      type_keys("1234E")});
    EXPECT_EQ(zel_taskmapper_simcard_charge(), 0);
  }
  EXPECT_EQ(g_number_queries, 1);
  EXPECT_EQ(std::stoi(sim_->command("requests")), std::stoi(before) + 1);
  EXPECT_EQ(sim_->command("field 0"), "3c") << "a direct top-up";
  EXPECT_EQ(sim_->command("field 27"), "009121234567") << "the SIM's own number, in BCD";
  EXPECT_EQ(sim_->command("field 9"), "020000") << "the amount of 20000, in BCD";
}

}  // namespace
