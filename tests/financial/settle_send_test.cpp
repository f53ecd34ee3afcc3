// Settle sending: the reversal or confirmation built from a stored record,
// sent to the payment-switch simulator on loopback, the state each outcome
// leaves in the journal row and the schedule, the one reconnect-and-retry,
// the forced reversal, the asynchronous copy on the worker and the settle
// of the newest journal row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
#include "financial/settle.h"
#include "financial/transaction_type.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/switch_sim.h"
#include "tests/financial/exchange_fixture.h"

namespace {

constexpr const char* kSerial = "SRLST01";

std::unique_ptr<TransactionRecord> owed_record(uint32_t type, uint32_t sequence, SettleFlags flags,
                                               const char* amount = "150000") {
  auto record = std::make_unique<TransactionRecord>();
  record->type = type;
  record->sequence = sequence;
  record->settle_flags = flags;
  record->save_to_journal = 1;
  record->response_code = flags & ZEL_SETTLE_REVERSAL ? ZEL_RESPONSE_NO_ANSWER : 0;
  std::strcpy(record->amount, amount);
  std::strcpy(record->masked_card, "6037990000007890");
  std::strcpy(record->track2_data, "6037991234567890=2512");
  record->date_time = zel_test_datetime(2026, 1, 5, 10, 30, 0);
  record->conf_rev_date_time = zel_test_datetime(2026, 1, 5, 10, 29, 58);
  return record;
}

TEST(PrepareSettlePacket, BuildsTheReversalFirstThenTheConfirmation) {
  const struct {
    uint32_t type;
    SettleFlags flags;
    uint8_t pin_flag;
    bool reversal;
    const char* amount;  // expected in the request
    const char* reason;  // expected contactless reason
  } cases[] = {
      {33, 1, 0, true, "", ""},        {33, 3, 0, true, "", ""},
      {41, 5, 0, true, "50000", ""},   {8857, 1, 1, true, "", "10"},
      {8857, 1, 0, true, "", "31"},    {33, 2, 0, false, "", ""},
      {33, 6, 0, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
    auto record = owed_record(c.type, 77, c.flags, "50000");
    record->quenlor_card.pin_entry_flag = c.pin_flag;
    auto request = std::make_unique<TransactionRequest>();
    uint8_t due = 9;
    zel_financial_prepare_settle_packet(record.get(), request.get(), &due);
    EXPECT_EQ(due, 1);
    EXPECT_STREQ(request->amount, c.amount);
    EXPECT_STREQ(request->quenlor_card.entry_code, c.reason);
    if (c.reversal) {
      EXPECT_EQ(request->type, zel_transaction_reversal_type(c.type, nullptr));
      EXPECT_EQ(request->sequence, 0u) << "a reversal takes a sequence of its own";
      EXPECT_EQ(request->reversed_sequence, 77u);
      EXPECT_STREQ(request->reversal_marker, "0");
      EXPECT_EQ(request->reversed_date_time.second, 58);
    } else {
      EXPECT_EQ(request->type, zel_transaction_confirmation_type(c.type));
      EXPECT_EQ(request->sequence, 77u) << "a confirmation travels under the confirmed number";
      EXPECT_EQ(request->reversed_sequence, 0u);
      EXPECT_STREQ(request->reversal_marker, "");
    }
    EXPECT_EQ(request->reversible | request->needs_confirmation | request->save_to_journal, 0);
  }
  auto settled = owed_record(33, 78, 4);
  auto untouched = std::make_unique<TransactionRequest>();
  untouched->type = 12345;
  uint8_t due = 9;
  zel_financial_prepare_settle_packet(settled.get(), untouched.get(), &due);
  EXPECT_EQ(due, 0);
  EXPECT_EQ(untouched->type, 12345u);
}

class SettleSwitch : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(zel_test_software_keys(data_dir_, kSerial), 0);
    zel_thread_manager_reset_state();
    zel_network_set_active_type(ZEL_COMM_LAN);
    set_text("fsip", "127.0.0.1");
    sim_ = std::make_unique<SwitchSimulator>(data_path("deployment.conf"), data_path("switch.log"));
    ASSERT_TRUE(sim_->ok());
    set_number("configuration", "fsp", sim_->port());
    net_ = connected_handle();
    ASSERT_NE(net_, nullptr);
    // The working keys the settles are signed with.
    auto logon = std::make_unique<TransactionRequest>();
    ASSERT_EQ(zel_financial_set_type_policy(logon.get(), 131, 0), 0);
    std::strcpy(logon->serial_number, kSerial);
    auto answer = std::make_unique<TransactionRecord>();
    uint8_t sent = 0;
    ASSERT_EQ(zel_financial_send_receive(net_, logon.get(), answer.get(), &sent), 0);
    set_number("financial", "seq num", 500);
  }
  void TearDown() override {
    if (net_ != nullptr) zel_network_destroy(net_);
    sim_.reset();
    zel_thread_manager_reset_state();
    zel_enc_reset_state();
    ExchangeTest::TearDown();
  }

  static NetworkHandle* connected_handle() {
    NetworkHandle* handle = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    if (handle == nullptr) return nullptr;
    for (int i = 0; i < 10000 && zel_network_connect_sync(handle) == 0; ++i) {
    }
    handle->receive_timeout = 1500;
    return handle;
  }

  // The record stored in the journal as a transaction left it.
  std::unique_ptr<TransactionRecord> stored(uint32_t type, uint32_t sequence, SettleFlags flags,
                                            const char* amount = "150000") {
    auto record = owed_record(type, sequence, flags, amount);
    EXPECT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
    return record;
  }

  // The simulator's request and answer lines after the logon, without time.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream log(read_data_file("switch.log"));
    for (std::string line; std::getline(log, line);) {
      const std::string body = line.size() > 9 ? line.substr(9) : "";
      if ((body.rfind("request", 0) == 0 || body.rfind("answer", 0) == 0) &&
          body.find("mti=130") == std::string::npos && body.find("type=131") == std::string::npos) {
        out.push_back(body);
      }
    }
    return out;
  }

  std::unique_ptr<SwitchSimulator> sim_;
  NetworkHandle* net_ = nullptr;
};

TEST_F(SettleSwitch, ReversalAndConfirmationGoOutAndClearTheRow) {
  const struct {
    uint32_t type;
    SettleFlags flags;
    const char* amount;
    std::vector<std::string> expected;
  } cases[] = {
      // A reversal takes the next number, names the reversed one in field
      // 24 (the switch answers under it) and carries no amount for 33.
      {33, 5, "150000",
       {"request mti=64 stan=500 reverses=41 serial=SRLST01 mac=ok", "answer type=65 stan=41 code=0"}},
      {41, 1, "50000",
       {"request mti=124 stan=501 amount=50000 serial=SRLST01 mac=ok",
        "answer type=125 stan=501 code=0"}},
      // The confirmation goes under the confirmed number.
      {33, 6, "150000",
       {"request mti=20 stan=43 serial=SRLST01 mac=ok", "answer type=21 stan=43 code=0"}},
      // Both due: only the reversal, which clears both.
      {33, 3, "150000",
       {"request mti=64 stan=502 reverses=44 serial=SRLST01 mac=ok", "answer type=65 stan=44 code=0"}},
  };
  uint32_t sequence = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
    ++sequence;
    auto record = stored(c.type, sequence, c.flags, c.amount);
    const size_t before = lines().size();
    EXPECT_EQ(zel_financial_settle(net_, record.get()), 0);
    const std::vector<std::string> all = lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              c.expected);
    EXPECT_EQ(row_value(sequence, "Flags"), std::to_string(c.flags & ZEL_SETTLE_UNPRINTED));
    EXPECT_EQ(row_value(sequence, "ifnull(Track2Data, '')"), "");
    EXPECT_FALSE(local_key_present("settle-time"));
    EXPECT_FALSE(local_key_present("settle-counter"));
  }
}

int count_commit(void* count) {
  ++*static_cast<int*>(count);
  return 0;
}

// The exchange's timing is written in the commit that ends the settle's
// schedule (a confirmation writes no other setting), or that counts a
// failed attempt.
TEST_F(SettleSwitch, TimingGoesInTheCommitOfTheSettlesSchedule) {
  const struct {
    const char* fault;
    SettleFlags flags;
    bool settled;
  } cases[] = {{"fault none", 6, true}, {"fault delay 2500", 6, false}};
  uint32_t sequence = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ++sequence;
    auto record = stored(33, sequence, c.flags);
    zel_config_set_datetime("local", "settle-time", zel_test_datetime(2026, 1, 5, 10, 30, 0));
    zel_config_set_text("local", "lasttime", "");
    ASSERT_EQ(sim_->command(c.fault), "ok");
    int commits = 0;
    sqlite3_commit_hook(zel_config_connection(), count_commit, &commits);
    const ResultCode settled = zel_financial_settle(net_, record.get());
    sqlite3_commit_hook(zel_config_connection(), nullptr, nullptr);
    EXPECT_EQ(settled == ZEL_OK, c.settled) << settled;
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(text("local", "lasttime").rfind(std::to_string(sequence) + "C=", 0), 0u)
        << text("local", "lasttime");
    EXPECT_EQ(local_key_present("settle-time"), !c.settled);
    ASSERT_EQ(sim_->command("fault none"), "ok");
    if (!c.settled) {
      zel_network_destroy(net_);
      net_ = connected_handle();
      ASSERT_NE(net_, nullptr);
    }
  }
}

// A host that declines a reversal or confirmation (one it never saw after a
// cut, a duplicate) declines it again at every retry: its validated answer
// ends the settle whatever its code, and the code is logged.
TEST_F(SettleSwitch, DeclinedSettleIsDoneAndNotRetried) {
  const struct {
    SettleFlags flags;
    const char* code;
  } cases[] = {{5, "code 12"}, {6, "code 94"}};
  uint32_t sequence = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ++sequence;
    auto record = stored(33, sequence, c.flags);
    ASSERT_EQ(sim_->command(c.code), "ok");
    const size_t before = lines().size();
    EXPECT_EQ(zel_financial_settle(net_, record.get()), 0) << "a declined settle is done";
    EXPECT_EQ(row_value(sequence, "Flags"), "4");
    EXPECT_FALSE(local_key_present("settle-counter"));
    EXPECT_FALSE(local_key_present("settle-time"));
    EXPECT_EQ(zel_financial_settle_needed(), 0);
    EXPECT_EQ(lines().size() - before, 2u) << "one request and its answer";
  }
}

TEST_F(SettleSwitch, FailedExchangesStayDueAndOnlyALostConnectionIsRetried) {
  // A lost connection (173) is renewed and the settle tried once more; an
  // answer that fails its MAC (180) or does not come in time (10) is not.
  const struct {
    const char* fault;
    int requests;
  } cases[] = {{"fault drop", 2}, {"fault garbage", 1}, {"fault delay 2500", 1}};
  uint32_t sequence = 70;
  for (const auto& [fault, requests] : cases) {
    SCOPED_TRACE(fault);
    ++sequence;
    zel_network_destroy(net_);
    net_ = connected_handle();
    ASSERT_NE(net_, nullptr);
    auto record = stored(33, sequence, 5);
    ASSERT_EQ(sim_->command(fault), "ok");
    const int before = std::stoi(sim_->command("requests"));
    const ResultCode settled = zel_financial_settle(net_, record.get());
    EXPECT_NE(settled, 0);
    EXPECT_EQ(std::stoi(sim_->command("requests")) - before, requests) << "after " << settled;
    EXPECT_EQ(row_value(sequence, "Flags"), "5");
    EXPECT_EQ(number("local", "settle-counter"), static_cast<int32_t>(sequence - 70));
    ASSERT_EQ(sim_->command("fault none"), "ok");
  }
}

// A slow switch answers the purchase after the terminal gave up on it. The
// connection that answer would come on is closed when the receive times
// out, so the reversal goes out once, on a new connection, and is answered
// there.
TEST_F(SettleSwitch, LatePurchaseAnswerIsNotTakenForTheReversalsAnswer) {
  auto buy = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_set_type_policy(buy.get(), 33, 0), 0);
  std::strcpy(buy->serial_number, kSerial);
  std::strcpy(buy->amount, "150000");
  std::strcpy(buy->track2, ";6037991234567890=25121012345678");
  std::strcpy(buy->pin_block, "0123456789ABCDEF");
  auto record = std::make_unique<TransactionRecord>();
  ASSERT_EQ(sim_->command("fault delay 2500"), "ok");
  uint8_t sent = 0;
  EXPECT_NE(zel_financial_send_receive(net_, buy.get(), record.get(), &sent), 0);
  ASSERT_EQ(sent, 1);
  ASSERT_EQ(record->settle_flags & ZEL_SETTLE_REVERSAL, ZEL_SETTLE_REVERSAL);
  ASSERT_EQ(sim_->command("fault none"), "ok");
  EXPECT_EQ(zel_financial_settle(net_, record.get()), 0);
  EXPECT_EQ(row_value(500, "Flags"), "4");
  size_t reversals = 0;
  for (const std::string& line : lines()) {
    if (line.rfind("request mti=64 ", 0) == 0) ++reversals;
  }
  EXPECT_EQ(reversals, 1u);
}

// The key type a channel-manager step leaves in force (its card step, its
// logon, its settle) is not the one a switch request is signed under: each
// request carries the key type of its own destination from when it is built.
TEST_F(SettleSwitch, EachRequestIsSignedUnderItsOwnDestinationsKeys) {
  // A channel-manager transaction's card step leaves its working set in
  // force; a password reset, which has no PIN step, follows.
  ASSERT_EQ(zel_enc_set_key_type(ZEL_KEY_TYPE_CM_WORKING), 0);
  auto reset = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_set_type_policy(reset.get(), 129, 0), 0);
  std::strcpy(reset->serial_number, kSerial);
  auto answer = std::make_unique<TransactionRecord>();
  uint8_t sent = 0;
  const size_t before = lines().size();
  EXPECT_EQ(zel_financial_send_receive(net_, reset.get(), answer.get(), &sent), 0);
  ASSERT_GT(lines().size(), before);
  EXPECT_NE(lines()[before].find("mac=ok"), std::string::npos) << lines()[before];
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_EQ(number("financial", "logon needed"), 0);

  // A purchase built on the main thread (its card step chose the switch's
  // set); a channel-manager settle runs on the worker before it is sent.
  ASSERT_EQ(zel_enc_set_key_type(ZEL_KEY_TYPE_WORKING), 0);
  auto buy = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_set_type_policy(buy.get(), 33, 0), 0);
  std::strcpy(buy->serial_number, kSerial);
  std::strcpy(buy->amount, "150000");
  std::strcpy(buy->track2, ";6037991234567890=25121012345678");
  std::strcpy(buy->pin_block, "0123456789ABCDEF");
  auto owed = owed_record(4144, 77, 5, "150000");
  ASSERT_EQ(zel_thread_manager_init(), 0);
  EXPECT_EQ(zel_financial_settle_async(nullptr, owed.get()), 0);
  zel_thread_manager_wait_ex(1, nullptr, nullptr, 0);
  zel_thread_manager_destroy();
  const size_t at = lines().size();
  EXPECT_EQ(zel_financial_send_receive(net_, buy.get(), answer.get(), &sent), 0);
  ASSERT_GT(lines().size(), at);
  EXPECT_NE(lines()[at].find("mac=ok"), std::string::npos) << lines()[at];
  EXPECT_EQ(answer->response_code, 0u);
}

TEST_F(SettleSwitch, ForcedReversalArmsOnlyAReversibleType) {
  const size_t before = lines().size();
  auto balance = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_set_type_policy(balance.get(), 39, 0), 0);
  ASSERT_EQ(balance->reversible, 0);
  auto record = stored(39, 80, 4);
  EXPECT_EQ(zel_financial_force_reverse(net_, balance.get(), record.get()), 0);
  EXPECT_EQ(record->settle_flags, 4u);
  EXPECT_EQ(lines().size(), before) << "nothing to send";

  auto purchase = std::make_unique<TransactionRequest>();
  ASSERT_EQ(zel_financial_set_type_policy(purchase.get(), 33, 0), 0);
  purchase->sequence = 81;
  record = stored(33, 81, 2);
  EXPECT_EQ(zel_financial_force_reverse(net_, purchase.get(), record.get()), 0);
  ASSERT_EQ(lines().size(), before + 2);
  EXPECT_EQ(lines()[before], "request mti=64 stan=500 reverses=81 serial=SRLST01 mac=ok");
  EXPECT_EQ(row_value(81, "Flags"), "4");
  EXPECT_EQ(row_value(81, "ResponseCode"), "93");
}

TEST_F(SettleSwitch, AsynchronousSettleRunsOnItsOwnCopyOnTheWorker) {
  auto record = stored(33, 90, 5);
  ASSERT_EQ(zel_thread_manager_init(), 0);
  EXPECT_EQ(zel_financial_settle_async(net_, record.get()), 0);
  // The caller's record may go at once: the task has its copy.
  record.reset();
  ResultCode result = 0;
  zel_thread_manager_wait_ex(1, &result, nullptr, 0);
  zel_thread_manager_destroy();
  EXPECT_EQ(row_value(90, "Flags"), "4");
}

TEST_F(SettleSwitch, FullQueueFreesTheCopyAndTheRowKeepsItsFlags) {
  auto record = stored(33, 95, 5);
  // No worker runs: the queue fills.
  int queued = 0;
  while (zel_thread_manager_add_task_ex(1, "zel_thread_manager_noop", zel_thread_manager_noop,
                                        nullptr, nullptr, ZEL_TM_ONE_SHOT) == 0) {
    ++queued;
  }
  ASSERT_GT(queued, 0);
  EXPECT_EQ(zel_financial_settle_async(net_, record.get()), 2);
  EXPECT_EQ(row_value(95, "Flags"), "5") << "a later settle takes it from the journal";
  EXPECT_TRUE(lines().empty());
}

TEST_F(SettleSwitch, NothingOwedClearsTheScheduleAndSendsNothing) {
  ASSERT_EQ(zel_config_set_datetime("local", "settle-time", minutes_ago(5)), 0);
  ASSERT_EQ(zel_config_set_datetime("local", "settle-show", minutes_ago(5)), 0);
  EXPECT_EQ(zel_financial_settle_owed(0, 0), 0) << "empty journal";
  EXPECT_FALSE(local_key_present("settle-time"));
  EXPECT_FALSE(local_key_present("settle-show"));
  stored(33, 99, 4);
  ASSERT_EQ(zel_config_set_datetime("local", "settle-time", minutes_ago(5)), 0);
  EXPECT_EQ(zel_financial_settle_owed(0, 1), 0) << "a printed, settled row";
  EXPECT_FALSE(local_key_present("settle-time"));
  EXPECT_TRUE(lines().empty());
}

}  // namespace
