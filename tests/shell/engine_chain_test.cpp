// Follow-up chains through the real engine against the payment-switch
// simulator, with the middleware-service simulator behind it: zel_financial
// with its own data entry, card and PIN step, exchange, type screens and
// receipts, and the follow-up it names running as a nested call on a fresh
// handle. The cardholder's keys go in once a screen waits for them. What is
// checked is what crossed between the two steps as the simulators logged it
// (what the first answer carried, what the second request sent) and the
// journal rows the transactions left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "financial/exchange.h"
#include "financial/financial.h"
#include "financial/transaction_type.h"
#include "platform/ped.h"
#include "platform/sim.h"
#include "receipt/report.h"
#include "security/keys.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/switch_sim.h"
#include "switch_engine_fixture.h"
#include "support/zel_test.h"
#include "tests/receipt/report_fixture.h"
#include "ui/ui_fixture.h"

namespace {

constexpr const char* kC = "configuration";

// The channel-manager simulator of tools/ as a child process: its port
// from its first line; it stops when the test ends.
class ChannelManagerSimulator {
 public:
  ChannelManagerSimulator(const std::string& deployment, const std::string& log) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(CHMAN_SIM_PATH, CHMAN_SIM_PATH, "--port", "0", "--deployment", deployment.c_str(),
            "--log", log.c_str(), "--store", "software", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* first = fdopen(out[0], "r");
    unsigned port = 0;
    if (first != nullptr && std::fscanf(first, "port %u", &port) == 1) {
      port_ = static_cast<uint16_t>(port);
    }
    if (first != nullptr) std::fclose(first);
  }
  ~ChannelManagerSimulator() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChannelManagerSimulator(const ChannelManagerSimulator&) = delete;
  ChannelManagerSimulator& operator=(const ChannelManagerSimulator&) = delete;
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

class EngineChain : public SwitchEngineTest {
 protected:
  void SetUp() override {
    SwitchEngineTest::SetUp();
    if (IsSkipped()) return;
    // A test that skips itself still has all of this to undo.
    set_up_ = true;
    // The switch hands the middleware messages of its requests to the
    // services simulator and answers with theirs.
    services_ = std::make_unique<ChmServiceSimulator>(data_path("services.log"));
    ASSERT_TRUE(services_->ok());
    start_switch_engine(&net_, {"--chm-service", std::to_string(services_->port())});
    if (HasFatalFailure()) return;
    ASSERT_EQ(zel_config_set_number(kC, "subsidytkt$en", 0), 0);
  }
  void TearDown() override {
    if (set_up_) {
      // The settles the chain queued end before the handle goes.
      ResultCode settled = ZEL_OK;
      zel_thread_manager_wait_ex(1, &settled, nullptr, 0);
      zel_thread_manager_destroy();
      if (net_ != nullptr) zel_network_destroy(net_);
      net_ = nullptr;
      sim_.reset();
      services_.reset();
      zel_thread_manager_reset_state();
      zel_report_close();
      zel_enc_reset_state();
    }
    UiScreenTest::TearDown();
  }
  std::string sim_log() const { return read_data_file("switch.log"); }
  std::string journal(const std::string& query) const {
    RawJournal db(data_path("report.db"));
    return db.value(query);
  }

  // The log lines of the switch (or the services) that hold the text.
  static std::vector<std::string> lines_with(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The value of `name=` in the line, up to the next space.
  static std::string value_of(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
  }

  NetworkHandle* net_ = nullptr;
  std::unique_ptr<ChmServiceSimulator> services_;
  bool set_up_ = false;
};

MagCardData swiped_card() {
  MagCardData card{};
  std::strcpy(card.track2, ";6037991234567890=25121012345678?");
  card.track2_length = static_cast<uint16_t>(std::strlen(card.track2));
  return card;
}

// A subsidy ticket of 1000 is confirmed by the cardholder and its
// purchase follows on its own: the switch sees the ticket (40, answered 41)
// and then the purchase (48, answered 49), both under the working MAC key
// and with consecutive sequence numbers; the purchase is journalled as
// approved with the ticket's amount.
TEST_F(EngineChain, SubsidyTicketThenItsPurchase) {
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 40), 0);
  MagCardData card = swiped_card();
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = -1;
  {
    // The ticket goes without a PIN; Enter confirms its amounts, and the
    // purchase takes the PIN.
    InputScript cardholder({keys_when_waiting("E"), keys_when_waiting("1234E")});
    result = zel_financial(10649, 1000, 0, &card, net_, nullptr, record.get());
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(record->type, 12697u) << "the record out holds the follow-up's answer";
  EXPECT_EQ(record->response_code, 0u);
  const std::string log = sim_log();
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos) << log;
  EXPECT_NE(log.find("answer type=41"), std::string::npos) << log;
  EXPECT_NE(log.find("answer type=49"), std::string::npos) << log;
  EXPECT_LT(log.find("answer type=41"), log.find("answer type=49")) << log;
  // The purchase names the ticket by the reference the switch gave it.
  const std::vector<std::string> ticket = lines_with(log, "subsidy ticket reference=");
  const std::vector<std::string> purchase = lines_with(log, "subsidy purchase previous=");
  ASSERT_EQ(ticket.size(), 1u) << log;
  ASSERT_EQ(purchase.size(), 1u) << log;
  EXPECT_EQ(value_of(purchase[0], "previous"), value_of(ticket[0], "reference")) << log;
  EXPECT_EQ(journal("SELECT Type || '/' || ResponseCode || '/' || Amount FROM transactions "
                    "WHERE Sequence = 41"),
            "12697/0/1000");
}

// Two transactions in a row whose hosts sign with different keys: a
// channel-manager logon (signed and answered under the middleware keys),
// then a password reset on the payment switch, which takes no card and so
// no PIN step that would set the key set again. The switch must find the
// reset signed with its own working MAC key.
TEST_F(EngineChain, SwitchRequestAfterAChannelManagerOneIsSignedWithTheSwitchKeys) {
  ChannelManagerSimulator chman(data_path("deployment.conf"), data_path("chman.log"));
  ASSERT_NE(chman.port(), 0);
  ASSERT_EQ(zel_config_set_text(kC, "chmanip", "127.0.0.1"), 0);
  ASSERT_EQ(zel_config_set_number(kC, "chmanport", chman.port()), 0);
  NetworkHandle* cm = zel_network_create(ZEL_DEST_CHANNEL_MANAGER, 0);
  ASSERT_NE(cm, nullptr);
  for (int i = 0; i < 10000 && zel_network_connect_sync(cm) == 0; ++i) {
  }
  ASSERT_EQ(zel_network_connect_successful(cm), 0);
  cm->receive_timeout = 5000;
  auto logon = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_init_transaction(4158, 0, logon.get()), 0);
  auto answer = std::make_unique<TransactionRecord>();
  uint8_t sent = 0;
  EXPECT_EQ(zel_financial_send_receive(cm, logon.get(), answer.get(), &sent), 0)
      << read_data_file("chman.log");
  EXPECT_EQ(answer->response_code, 0u) << read_data_file("chman.log");
  zel_network_destroy(cm);

  auto reset = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_init_transaction(129, 0, reset.get()), 0);
  std::strcpy(reset->reset_code, "1234");
  answer = std::make_unique<TransactionRecord>();
  sent = 0;
  EXPECT_EQ(zel_financial_send_receive(net_, reset.get(), answer.get(), &sent), 0);
  EXPECT_EQ(sent, 1);
  EXPECT_NE(answer->response_code, 63u) << "the switch refused the MAC";
  EXPECT_EQ(answer->response_code, 0u);
  const std::string log = sim_log();
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos) << log;
}

// A goods-coupon purchase by card: the cardholder lists 2500 g of rice
// (1500 of credit at 600 a kilogram), the inquiry (41) goes to the switch,
// which hands its middleware message to the services, and the purchase
// (153) follows on its own. What the services answered (discount 1500,
// payable 3000) and the reference the switch gave the inquiry are what the
// purchase sends in its fields 34, 35 and 12.
TEST_F(EngineChain, GoodsCouponInquiryThenItsPurchase) {
  ASSERT_EQ(zel_config_set_number(kC, "kbcl", 1), 0);
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 60), 0);
  MagCardData card{};
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = -1;
  {
    // The list: '0' opens the goods menu, '1' takes rice, its weight; Enter
    // confirms the list. Then the amount and the swipe; Enter confirms the
    // inquiry's amounts, and the purchase takes the PIN (on the keypad:
    // the keys are software keys).
    InputScript cardholder({keys_when_waiting("0"), keys_when_waiting("1"),
                            keys_when_waiting("2500E"), keys_when_waiting("E"),
                            keys_when_waiting("30000E"),
                            swipe_when_waiting("6037991234567890=25121012345678"),
                            keys_when_waiting("E"), keys_when_waiting("1234E")});
    result = zel_financial(41, 0, 0, &card, net_, nullptr, record.get());
  }
  EXPECT_EQ(result, 0);
  const std::string log = sim_log();
  const std::string services = read_data_file("services.log");
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos) << log;
  const std::vector<std::string> inquiry = lines_with(log, "middleware type=41 code=0");
  const std::vector<std::string> goods = lines_with(services, "answer code=0 body=25");
  const std::vector<std::string> purchase = lines_with(log, "coupon purchase type=153");
  ASSERT_EQ(inquiry.size(), 1u) << log;
  ASSERT_EQ(goods.size(), 1u) << services;
  ASSERT_EQ(purchase.size(), 1u) << log;
  EXPECT_EQ(value_of(goods[0], "discount"), "1500") << services;
  EXPECT_EQ(value_of(goods[0], "payable"), "3000") << services;
  EXPECT_EQ(value_of(purchase[0], "payable"), value_of(goods[0], "payable")) << log;
  EXPECT_EQ(value_of(purchase[0], "discount"), value_of(goods[0], "discount")) << log;
  EXPECT_EQ(value_of(purchase[0], "previous"), value_of(inquiry[0], "reference")) << log;
  EXPECT_EQ(record->type, 153u) << "the record out holds the follow-up's answer";
  EXPECT_EQ(record->response_code, 0u);
}

// A goods-coupon purchase by coupon id, with no card: the inquiry (55)
// carries the list and the id, the purchase (57) follows with the
// services' amounts, the inquiry's reference and the same id.
TEST_F(EngineChain, GoodsCouponIdInquiryThenItsPurchase) {
  ASSERT_EQ(zel_config_set_number(kC, "kbcl", 1), 0);
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 70), 0);
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = -1;
  {
    InputScript cardholder({keys_when_waiting("0"), keys_when_waiting("1"),
                            keys_when_waiting("2500E"), keys_when_waiting("E"),
                            keys_when_waiting("4455667788E"), keys_when_waiting("30000E"),
                            keys_when_waiting("E")});
    result = zel_financial(55, 0, 0, nullptr, net_, nullptr, record.get());
  }
  EXPECT_EQ(result, 0);
  const std::string log = sim_log();
  const std::string services = read_data_file("services.log");
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos) << log;
  const std::vector<std::string> inquiry = lines_with(log, "middleware type=55 code=0");
  const std::vector<std::string> goods = lines_with(services, "answer code=0 body=25");
  const std::vector<std::string> purchase = lines_with(log, "coupon purchase type=57");
  ASSERT_EQ(inquiry.size(), 1u) << log;
  ASSERT_EQ(goods.size(), 1u) << services;
  ASSERT_EQ(purchase.size(), 1u) << log;
  EXPECT_EQ(value_of(goods[0], "payable"), "3000") << services;
  EXPECT_EQ(value_of(purchase[0], "payable"), value_of(goods[0], "payable")) << log;
  EXPECT_EQ(value_of(purchase[0], "discount"), value_of(goods[0], "discount")) << log;
  EXPECT_EQ(value_of(purchase[0], "previous"), value_of(inquiry[0], "reference")) << log;
  EXPECT_EQ(value_of(purchase[0], "coupon"), "4455667788") << log;
  EXPECT_EQ(record->type, 57u);
  EXPECT_EQ(record->response_code, 0u);
}

// An electricity bill's branch inquiry (209) goes to the credit host,
// here the switch too, whose services answer the bill id and a payment id;
// the bill payment (35) follows on the switch and pays exactly those.
TEST_F(EngineChain, BillBranchInquiryThenItsPayment) {
  ASSERT_EQ(zel_config_set_text(kC, "ulmir2ip", "127.0.0.1"), 0);
  ASSERT_EQ(zel_config_set_number(kC, "ulmir2port", sim_->port()), 0);
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 80), 0);
  MagCardData card = swiped_card();
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = -1;
  {
    // The mobile number and an electricity bill id; then the payment's
    // confirmation and its PIN.
    InputScript cardholder({keys_when_waiting("09121234567E"), keys_when_waiting("100002329E"),
                            keys_when_waiting("E"), keys_when_waiting("1234E")});
    result = zel_financial(209, 0, 0, &card, net_, nullptr, record.get());
  }
  EXPECT_EQ(result, 0);
  const std::string log = sim_log();
  const std::string services = read_data_file("services.log");
  EXPECT_EQ(log.find("mac=BAD"), std::string::npos) << log;
  const std::vector<std::string> branch = lines_with(services, "answer code=0 body=8");
  const std::vector<std::string> payment = lines_with(log, "bill payment");
  ASSERT_EQ(branch.size(), 1u) << services;
  ASSERT_EQ(payment.size(), 1u) << log;
  EXPECT_EQ(value_of(branch[0], "bill"), "100002329") << services;
  // BCD of the ids as the switch read them: the payment id's 13 digits
  // after one pad nibble.
  EXPECT_NE(value_of(payment[0], "bill").find(value_of(branch[0], "bill")), std::string::npos)
      << log;
  EXPECT_NE(value_of(payment[0], "payment").find(value_of(branch[0], "payment")),
            std::string::npos)
      << log;
  EXPECT_EQ(record->type, 35u);
  EXPECT_EQ(record->response_code, 0u);
}

}  // namespace
