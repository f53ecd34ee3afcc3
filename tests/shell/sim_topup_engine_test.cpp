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
#include "switch_engine_fixture.h"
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

class SimTopUpEngine : public SwitchEngineTest {
 protected:
  void SetUp() override {
    SwitchEngineTest::SetUp();
    if (IsSkipped()) return;
    start_switch_engine(&g_net);
    if (HasFatalFailure()) return;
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
