// A screen, the real configuration and journal, the thread manager and the
// payment-switch simulator on a port it bound itself, with a connected
// handle and a logon's working keys: the ground of the tests that run the
// real engine against the switch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
#include "financial/transaction.h"
#include "receipt/report.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

class SwitchEngineTest : public UiScreenTest {
 protected:
  static constexpr const char* kSerial = "SRLXQ98";
  static constexpr const char* kConfiguration = "configuration";

  // Everything above; *net is the connected handle, logged on. The result
  // screen shows for a second and no merchant-copy question is asked. The
  // words go to the simulator ("--chm-service PORT").
  void start_switch_engine(NetworkHandle** net, const std::vector<std::string>& switch_words = {}) {
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
    ASSERT_EQ(zel_report_open(), 0);
    for (const char* key : {"frcd", "frct"}) {
      ASSERT_EQ(zel_config_set_number(kConfiguration, key, 1), 0);
    }
    for (const char* key : {"rct", "rcdp"}) {
      ASSERT_EQ(zel_config_set_number(kConfiguration, key, 0), 0);
    }
    // The worker settles what the transactions leave pending.
    ASSERT_EQ(zel_thread_manager_init(), 0);
    zel_network_set_active_type(ZEL_COMM_LAN);
    ASSERT_EQ(zel_config_set_text(kConfiguration, "fsip", "127.0.0.1"), 0);
    sim_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), data_path("switch.log"),
                                             switch_words);
    ASSERT_TRUE(sim_->ok());
    ASSERT_EQ(zel_config_set_number(kConfiguration, "fsp", sim_->port()), 0);
    *net = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    ASSERT_NE(*net, nullptr);
    for (int i = 0; i < 10000 && zel_network_connect_sync(*net) == 0; ++i) {
    }
    ASSERT_EQ(zel_network_connect_successful(*net), 0);
    (*net)->receive_timeout = 5000;
    auto logon = std::make_unique<TransactionRequest>();
    ASSERT_EQ(zel_financial_init_transaction(131, 0, logon.get()), 0);
    auto answer = std::make_unique<TransactionRecord>();
    uint8_t sent = 0;
    ASSERT_EQ(zel_financial_send_receive(*net, logon.get(), answer.get(), &sent), 0);
    ASSERT_EQ(answer->response_code, 0u);
  }

  std::unique_ptr<SwitchSimulator> sim_;
};
