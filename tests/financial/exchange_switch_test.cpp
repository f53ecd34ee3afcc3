// The host exchange against the payment-switch simulator on loopback: a
// logon whose keys and codes are applied, a purchase signed with those keys,
// and an answer with another sequence number that leaves the reversal due.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/network.h"
#include "financial/subsidy.h"
#include "core/thread_manager.h"
#include "financial/exchange.h"
#include "financial/financial.h"
#include "financial/transaction_type.h"
#include "platform/sim.h"
#include "security/keys.h"
#include "support/switch_sim.h"
#include "tests/financial/switch_exchange_fixture.h"

namespace {

class SwitchExchange : public SwitchExchangeTest {
 protected:
  std::unique_ptr<TransactionRequest> purchase() {
    auto r = switch_request(33);
    std::strcpy(r->amount, "150000");
    std::strcpy(r->track2, ";6037991234567890=25121012345678");
    std::strcpy(r->pin_block, "0123456789ABCDEF");
    return r;
  }
  ResultCode exchange(TransactionRequest* request, TransactionRecord* record) {
    uint8_t sent = 0;
    return zel_financial_send_receive(net_, request, record, &sent);
  }
  std::string sim_log() const { return read_data_file("switch.log"); }
};

TEST_F(SwitchExchange, LogonThenPurchaseUnderItsKeysThenAWrongSequence) {
  set_number("financial", "seq num", 7);
  auto logon = switch_request(131);
  auto answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(logon.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_EQ(logon->sequence, 7u);
  EXPECT_EQ(text("configuration", "tc"), "11223344");
  EXPECT_EQ(text("configuration", "mc"), "55667788");
  EXPECT_EQ(number("financial", "logon needed"), 0);
  EXPECT_FALSE(sim_clock_settings().empty());   // the answer carried the switch's time

  // The purchase is signed with the working keys the logon installed.
  auto buy = purchase();
  answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(buy.get(), answer.get()), 0);
  EXPECT_EQ(buy->sequence, 8u);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_STREQ(answer->real_amount, "150000");
  EXPECT_EQ(sim_log().find("mac=BAD"), std::string::npos);
  EXPECT_EQ(text("financial", "lst succ seq num"), "8");
  EXPECT_EQ(row_value(8, "Flags"), "6");   // confirmation due, receipt unprinted

  ASSERT_EQ(sim_->command("fault stan"), "ok");
  buy = purchase();
  answer = std::make_unique<TransactionRecord>();
  EXPECT_NE(exchange(buy.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 30u);
  EXPECT_EQ(row_value(9, "Flags"), "5");   // the switch may have approved it
  EXPECT_EQ(row_value(9, "ResponseCode"), "30");
  // The answer's own sequence number (10) names no row: it is not ours.
  EXPECT_EQ(row_value(10, "ResponseCode"), "<none>");
  EXPECT_EQ(text("financial", "lst succ seq num"), "8");
}

// A food package carries its group amounts in its own fields; the switch
// checks the MAC over them as over any other request.
TEST_F(SwitchExchange, FoodPackageIsSignedOverItsGroupAmounts) {
  auto logon = switch_request(131);
  auto answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(logon.get(), answer.get()), 0);

  auto food = purchase();
  food->type = 47;
  ASSERT_EQ(zel_financial_set_type_policy(food.get(), 47, 0), 0);
  std::strcpy(food->amount, "70000");
  char amounts[ZEL_SUBSIDY_ITEMS][ZEL_SUBSIDY_AMOUNT_SIZE] = {"50000", "20000"};
  uint8_t codes[ZEL_SUBSIDY_ITEMS] = {2, 0};
  ASSERT_EQ(zel_parser_build_amniat_ghazaei_data(food.get(), amounts, codes, ZEL_SUBSIDY_ITEMS, 2,
                                                 nullptr),
            0);
  answer = std::make_unique<TransactionRecord>();
  EXPECT_EQ(exchange(food.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_EQ(sim_log().find("mac=BAD"), std::string::npos) << sim_log();
}

TEST_F(SwitchExchange, DroppedAnswerLeavesTheSentRecord) {
  ASSERT_EQ(sim_->command("fault drop"), "ok");
  set_number("financial", "seq num", 20);
  auto buy = purchase();
  auto answer = std::make_unique<TransactionRecord>();
  EXPECT_NE(exchange(buy.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 506u);
  EXPECT_EQ(row_value(20, "Flags"), "5");
  EXPECT_EQ(number("financial", "seq num"), 21);
}

// A subsidy ticket (10649, sent as message type 40 and answered 41) and the
// purchase that follows it (12697, sent as 48 and answered 49) both validate
// and are read by their own rows: the ticket's subsidy amounts from field
// 37, the purchase's reference following the ticket's.
TEST_F(SwitchExchange, SubsidyTicketAndItsPurchaseComplete) {
  set_number("financial", "seq num", 30);
  auto ticket = purchase();
  ASSERT_EQ(zel_financial_set_type_policy(ticket.get(), 10649, 0), 0);
  auto answer = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(ticket.get(), answer.get()), 0);
  EXPECT_EQ(answer->response_code, 0u);
  EXPECT_EQ(answer->type, 10649u);
  EXPECT_STREQ(answer->additional_amounts[ZEL_SLOT_SUBSIDY_AMOUNT_BALANCE].amount, "000000037500")
      << "a quarter of 150000, as the switch answers";
  EXPECT_EQ(answer->chm_answer_length, 0) << "no middleware answer is read from field 37";

  zel_financial_follow_subsidy_purchase(ticket.get(), answer.get());
  ASSERT_EQ(ticket->type, 12697u);
  auto bought = std::make_unique<TransactionRecord>();
  ASSERT_EQ(exchange(ticket.get(), bought.get()), 0);
  EXPECT_EQ(bought->response_code, 0u);
  EXPECT_EQ(bought->type, 12697u);
  const std::string log = sim_log();
  EXPECT_NE(log.find("answer type=41"), std::string::npos) << log;
  EXPECT_NE(log.find("answer type=49"), std::string::npos) << log;
}

}  // namespace
