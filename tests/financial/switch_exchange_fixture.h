// The exchange tests against the payment-switch simulator: the software keys
// of a serial in force, the simulator on a free loopback port, and a
// connected handle to it.
#pragma once

#include <cstring>
#include <memory>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "support/switch_sim.h"
#include "tests/financial/exchange_fixture.h"

class SwitchExchangeTest : public ExchangeTest {
 protected:
  static constexpr const char* kSerial = "SRLXQ98";

  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
    zel_thread_manager_reset_state();
    zel_network_set_active_type(ZEL_COMM_LAN);
    set_text("fsip", "127.0.0.1");
    sim_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), data_path("switch.log"));
    ASSERT_TRUE(sim_->ok());
    set_number("configuration", "fsp", sim_->port());
    net_ = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    ASSERT_NE(net_, nullptr);
    for (int i = 0; i < 10000 && zel_network_connect_sync(net_) == 0; ++i) {
    }
    ASSERT_EQ(zel_network_connect_successful(net_), 0);
    net_->receive_timeout = 3000;
  }
  void TearDown() override {
    if (net_ != nullptr) zel_network_destroy(net_);
    sim_.reset();
    zel_thread_manager_reset_state();
    zel_enc_reset_state();
    ExchangeTest::TearDown();
  }

  // A request of the type with the policy and the codes the switch knows.
  std::unique_ptr<TransactionRequest> switch_request(uint32_t type) {
    auto r = std::make_unique<TransactionRequest>();
    EXPECT_EQ(zel_financial_set_type_policy(r.get(), type, 0), 0);
    std::strcpy(r->terminal_code, "11223344");
    std::strcpy(r->merchant_code, "55667788");
    std::strcpy(r->serial_number, kSerial);
    return r;
  }

  std::unique_ptr<SwitchSimulator> sim_;
  NetworkHandle* net_ = nullptr;
};
