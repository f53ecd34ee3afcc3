// The settle queue through the real engine against the payment-switch
// simulator: purchases whose follow-ups the switch drops or answers too
// late stay owed in the journal while newer purchases come, and every owed
// row is settled, oldest first, before the next purchase goes out and at
// the next start. What is checked is what the switch logged it really sent
// (an answer it dropped or sent to a closed connection does not count as
// accepted) and the journal's Flags.
#include <gtest/gtest.h>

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
#include "financial/settle.h"
#include "receipt/report.h"
#include "security/keys.h"
#include "shell/init.h"
#include "storage/config.h"
#include "support/input.h"
#include "support/switch_sim.h"
#include "support/zel_test.h"
#include "switch_engine_fixture.h"
#include "tests/receipt/report_fixture.h"

namespace {

class SettleQueue : public SwitchEngineTest {
 protected:
  void SetUp() override {
    SwitchEngineTest::SetUp();
    if (IsSkipped()) return;
    set_up_ = true;
    start_switch_engine(&net_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(zel_config_set_number("configuration", "subsidytkt$en", 0), 0);
  }
  void TearDown() override {
    if (set_up_) {
      settle_on_worker();
      zel_thread_manager_destroy();
      if (net_ != nullptr) zel_network_destroy(net_);
      net_ = nullptr;
      sim_.reset();
      zel_thread_manager_reset_state();
      zel_report_close();
      zel_enc_reset_state();
    }
    UiScreenTest::TearDown();
  }

  // The worker's queued settles have run.
  static void settle_on_worker() {
    ResultCode settled = ZEL_OK;
    zel_thread_manager_wait_ex(1, &settled, nullptr, 0);
  }

  // A connected handle of the switch, as a card's banking entry takes one.
  NetworkHandle* connected() const {
    NetworkHandle* handle = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    if (handle == nullptr) return nullptr;
    for (int i = 0; i < 10000 && zel_network_connect_sync(handle) == 0; ++i) {
    }
    handle->receive_timeout = receive_timeout_;
    return handle;
  }

  // A purchase of 150000 by a swiped card with its PIN on a handle of its
  // own; `then` runs on the input thread once the PIN is in.
  uint32_t purchase(const InputScript::Step& then = [] {}) {
    MagCardData card{};
    std::strcpy(card.track2, ";6037991234567890=25121012345678?");
    card.track2_length = static_cast<uint16_t>(std::strlen(card.track2));
    auto record = std::make_unique<TransactionRecord>();
    int32_t sequence = 0;
    zel_config_get_number("financial", "seq num", &sequence);
    NetworkHandle* handle = connected();
    {
      InputScript cardholder({keys_when_waiting("1234E"), then});
      zel_financial(33, 150000, 0, &card, handle, nullptr, record.get());
    }
    // The settles the purchase queued end before its handle goes.
    settle_on_worker();
    if (handle != nullptr) zel_network_destroy(handle);
    // The purchase's number is the first the settles before it left.
    return first_purchase_from(static_cast<uint32_t>(sequence));
  }

  // The sequence number of the first purchase request the switch logged at
  // or after `from`.
  uint32_t first_purchase_from(uint32_t from) const {
    for (const std::string& line : lines()) {
      const size_t at = line.find("request mti=32 stan=");
      if (at == std::string::npos) continue;
      const uint32_t stan = static_cast<uint32_t>(std::stoul(line.substr(at + 20)));
      if (stan >= from) return stan;
    }
    return 0;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(read_data_file("switch.log"));
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
  // Lines that end with the text (an answer sent whole ends with its code).
  size_t ending_with(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : lines()) {
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
        ++count;
      }
    }
    return count;
  }
  size_t containing(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
  }
  // Index of the first line holding the text; lines().size() when none.
  size_t first_line(const std::string& text) const {
    const std::vector<std::string> all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(text) != std::string::npos) return i;
    }
    return all.size();
  }

  // Reversals and confirmations the terminal could take, by the sequence
  // they settle.
  size_t accepted_reversals(uint32_t sequence) const {
    return ending_with("answer type=65 stan=" + std::to_string(sequence) + " code=0");
  }
  size_t accepted_confirmations(uint32_t sequence) const {
    return ending_with("answer type=21 stan=" + std::to_string(sequence) + " code=0");
  }

  std::string owed() const {
    RawJournal db(data_path("report.db"));
    return db.value("SELECT IFNULL(group_concat(Sequence || ':' || (Flags & 3)), '') "
                    "FROM transactions WHERE Flags & 3 != 0");
  }
  std::string flags_of(uint32_t sequence) const {
    RawJournal db(data_path("report.db"));
    return db.value("SELECT Flags & 3 FROM transactions WHERE Sequence = " +
                    std::to_string(sequence));
  }

  // The next start of the terminal: what it owes is settled on the worker.
  void next_start() {
    zel_init_common();
    settle_on_worker();
  }

  // A settle pass on a handle of its own, as after a card's logon.
  ResultCode settle_now() const {
    NetworkHandle* handle = connected();
    const ResultCode result = zel_financial_settle_on_handle(handle, ZEL_DEST_FINANCIAL);
    if (handle != nullptr) zel_network_destroy(handle);
    return result;
  }

  NetworkHandle* net_ = nullptr;
  uint32_t receive_timeout_ = 5000;
  bool set_up_ = false;
};

// Purchase A with every request dropped, its reversal too, then the switch
// behaves and purchase B comes: A's reversal goes out before B, and B is
// confirmed; nothing is owed after the next start and each owed row was
// accepted once. A's reversal was tried twice on two connections while the
// switch dropped everything, as a confirmation would be.
TEST_F(SettleQueue, DroppedPurchaseIsReversedBeforeTheNextOne) {
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 200), 0);
  ASSERT_EQ(sim_->command("fault drop"), "ok");
  const uint32_t a = purchase();
  ASSERT_NE(a, 0u);
  EXPECT_EQ(flags_of(a), "1") << "A owes its reversal";
  EXPECT_EQ(containing("answer type=65 stan=" + std::to_string(a) + " code=0 dropped"), 2u)
      << read_data_file("switch.log");
  ASSERT_EQ(sim_->command("fault none"), "ok");
  const uint32_t b = purchase();
  ASSERT_NE(b, 0u);
  next_start();
  EXPECT_EQ(owed(), "");
  EXPECT_EQ(accepted_reversals(a), 1u) << read_data_file("switch.log");
  EXPECT_EQ(accepted_confirmations(b), 1u) << read_data_file("switch.log");
  EXPECT_EQ(accepted_reversals(b), 0u);
  EXPECT_LT(first_line("answer type=65 stan=" + std::to_string(a) + " code=0"),
            first_line("request mti=32 stan=" + std::to_string(b)))
      << "A's reversal goes before B: " << read_data_file("switch.log");
}

// A's answer comes after the terminal gave up, and so does its reversal's:
// the switch's late answers never reach the terminal. Then B: A is
// reversed before B goes out.
TEST_F(SettleQueue, LateAnswersLeaveTheReversalOwedUntilTheNextPurchase) {
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 300), 0);
  receive_timeout_ = 1500;
  ASSERT_EQ(sim_->command("fault delay 2500"), "ok");
  const uint32_t a = purchase();
  ASSERT_NE(a, 0u);
  EXPECT_EQ(flags_of(a), "1");
  EXPECT_EQ(accepted_reversals(a), 0u);
  ASSERT_EQ(sim_->command("fault none"), "ok");
  const uint32_t b = purchase();
  ASSERT_NE(b, 0u);
  next_start();
  EXPECT_EQ(owed(), "");
  EXPECT_EQ(accepted_reversals(a), 1u) << read_data_file("switch.log");
  EXPECT_EQ(accepted_confirmations(b), 1u) << read_data_file("switch.log");
  // A time-out is not a lost connection: the reversal's one try of the
  // pass waits for the next pass.
  EXPECT_EQ(containing("not sent: the terminal closed the connection"), 2u)
      << "the purchase's and the reversal's late answers: " << read_data_file("switch.log");
  EXPECT_LT(first_line("answer type=65 stan=" + std::to_string(a) + " code=0"),
            first_line("request mti=32 stan=" + std::to_string(b)));
}

// A's confirmation is dropped on both tries; the next purchase confirms A
// before it goes out, and A is neither reversed nor confirmed twice.
TEST_F(SettleQueue, ConfirmationDroppedTwiceIsSentBeforeTheNextPurchase) {
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 400), 0);
  // Once the switch has answered A, it drops what follows.
  const uint32_t a = purchase([this] {
    for (int i = 0; i < 3000 && containing("answer type=33 stan=400 code=0") == 0; ++i) {
      zel_sys_delay(10);
    }
    sim_->command("fault drop");
  });
  ASSERT_EQ(a, 400u);
  EXPECT_EQ(flags_of(a), "2") << "A owes its confirmation";
  EXPECT_EQ(containing("answer type=21 stan=400 code=0 dropped"), 2u)
      << read_data_file("switch.log");
  ASSERT_EQ(sim_->command("fault none"), "ok");
  const uint32_t b = purchase();
  ASSERT_NE(b, 0u);
  next_start();
  EXPECT_EQ(owed(), "");
  EXPECT_EQ(accepted_confirmations(a), 1u) << read_data_file("switch.log");
  EXPECT_EQ(containing("answer type=65 stan=400 "), 0u) << "A is not reversed";
  EXPECT_EQ(accepted_confirmations(b), 1u);
  EXPECT_LT(first_line("answer type=21 stan=400 code=0"),
            first_line("request mti=32 stan=" + std::to_string(b)));
}

// A settle answered 63 (the switch could not verify its MAC) has not been
// taken: the row stays owed and "logon needed" is set. The next pass logs on
// first and sends no owed row while the logon fails; once it succeeds the
// row goes, under the new keys.
TEST_F(SettleQueue, WrongKeysArmTheLogonAndTheRowGoesAfterIt) {
  ASSERT_EQ(zel_config_set_number("financial", "seq num", 500), 0);
  ASSERT_EQ(sim_->command("fault drop"), "ok");
  const uint32_t a = purchase();
  ASSERT_NE(a, 0u);
  ASSERT_EQ(flags_of(a), "1");
  ASSERT_EQ(sim_->command("fault none"), "ok");
  ASSERT_EQ(sim_->command("code 63"), "ok");
  settle_now();
  EXPECT_EQ(flags_of(a), "1");
  EXPECT_EQ(accepted_reversals(a), 0u);
  int32_t needed = 0;
  ASSERT_EQ(zel_config_get_number("financial", "logon needed", &needed), 0);
  EXPECT_EQ(needed, 1);
  // The logon is refused too: nothing owed goes out.
  const size_t reversals = containing("request mti=64 ");
  const size_t logons = containing("request mti=130 ");
  settle_now();
  EXPECT_EQ(containing("request mti=130 "), logons + 1);
  EXPECT_EQ(containing("request mti=64 "), reversals) << read_data_file("switch.log");
  EXPECT_EQ(flags_of(a), "1");
  ASSERT_EQ(sim_->command("code 0"), "ok");
  settle_now();
  ASSERT_EQ(zel_config_get_number("financial", "logon needed", &needed), 0);
  EXPECT_EQ(needed, 0);
  EXPECT_EQ(owed(), "");
  EXPECT_EQ(accepted_reversals(a), 1u) << read_data_file("switch.log");
  const std::vector<std::string> all = lines();
  ASSERT_GE(all.size(), 4u);
  EXPECT_NE(all[all.size() - 4].find("request mti=130 "), std::string::npos)
      << "the logon before the reversal: " << read_data_file("switch.log");
}

}  // namespace
