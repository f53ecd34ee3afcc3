// Answers that carry data in field 37, exchanged with the payment-switch
// simulator on loopback: the recent-transactions report, the balance's
// additional amounts and a middleware invoice list read from a fixture file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/network.h"
#include "core/thread_manager.h"
#include "financial/balance.h"
#include "financial/chm.h"
#include "financial/chm_dispatch.h"
#include "financial/exchange.h"
#include "financial/transaction_type.h"
#include "security/keys.h"
#include "storage/i18n.h"
#include "support/switch_sim.h"
#include "tests/financial/exchange_fixture.h"

namespace {

constexpr const char* kSerial = "SRLXQ98";

std::vector<uint32_t> g_printed_days;
uint32_t g_dalvet_reads = 0;

const FinancialScreenCalls kScreens{
    [](MultilineText*, uint8_t* choice, uint8_t, uint8_t, char*, size_t, uint8_t, uint32_t,
       const HintBox*, uint8_t) -> ResultCode {
      *choice = 0;
      return 0;
    },
    [](const TransactionRecord* record, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
       uint8_t*) -> ResultCode {
      g_printed_days.push_back(record->date_time.day);
      return 0;
    }};

// The invoice reader stands in for the service: one record per transaction
// of the answer, dated by its day of March.
FinancialChmServices invoice_reader() {
  FinancialChmServices services{};
  services.dalvet_request = [](TransactionRequest*) -> ResultCode { return 0; };
  services.dalvet_read = [](const dalvet::InvoiceResponse* body, const TransactionRecord* record,
                            TransactionRecord* list, uint32_t capacity,
                            uint32_t* count) -> ResultCode {
    ++g_dalvet_reads;
    *count = body->transactions() == nullptr ? 0 : body->transactions()->size();
    for (uint32_t i = 0; i < std::min(*count, capacity); ++i) {
      list[i] = *record;
      list[i].date_time = DateTimeRecord{};
      list[i].date_time.year = 2026;
      list[i].date_time.month = 3;
      list[i].date_time.day = static_cast<uint8_t>(body->transactions()->Get(i)->payed());
    }
    return 0;
  };
  return services;
}

class FieldAnswers : public ExchangeTest {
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
    net_ = zel_network_create(ZEL_DEST_FINANCIAL, 0);
    ASSERT_NE(net_, nullptr);
    for (int i = 0; i < 10000 && zel_network_connect_sync(net_) == 0; ++i) {
    }
    ASSERT_EQ(zel_network_connect_successful(net_), 0);
    net_->receive_timeout = 3000;
    g_printed_days.clear();
    g_dalvet_reads = 0;
    zel_financial_set_screen_calls(&kScreens);
  }
  void TearDown() override {
    zel_financial_set_screen_calls(nullptr);
    zel_financial_set_chm_services(nullptr);
    if (net_ != nullptr) zel_network_destroy(net_);
    sim_.reset();
    zel_thread_manager_reset_state();
    zel_enc_reset_state();
    ExchangeTest::TearDown();
  }
  std::unique_ptr<TransactionRecord> exchange(uint32_t type) {
    auto r = std::make_unique<TransactionRequest>();
    EXPECT_EQ(zel_financial_set_type_policy(r.get(), type, 0), 0);
    std::strcpy(r->terminal_code, "11223344");
    std::strcpy(r->merchant_code, "55667788");
    std::strcpy(r->serial_number, kSerial);
    std::strcpy(r->track2, ";6037991234567890=25121012345678");
    std::strcpy(r->pin_block, "0123456789ABCDEF");
    auto record = std::make_unique<TransactionRecord>();
    uint8_t sent = 0;
    EXPECT_EQ(zel_financial_send_receive(net_, r.get(), record.get(), &sent), 0);
    EXPECT_EQ(record->response_code, 0u);
    return record;
  }
  static std::vector<std::string> values(const MultilineText& page) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < page.line_count; ++i) out.emplace_back(page.lines[i].quantity);
    return out;
  }

  std::unique_ptr<SwitchSimulator> sim_;
  NetworkHandle* net_ = nullptr;
};

TEST_F(FieldAnswers, RecentTransactionsReportIsReadFromField37) {
  const auto record = exchange(19);
  EXPECT_EQ(record->recent_transactions.count, 3);
  auto page = std::make_unique<MultilineText>();
  ASSERT_EQ(zel_financial_build_recent_page(record.get(), page.get()), 0);
  ASSERT_EQ(page->line_count, 18);
  EXPECT_EQ(values(*page)[0].substr(values(*page)[0].size() - 18), "1402/01/15   09:30");
  EXPECT_EQ(values(*page)[4], "KHARID");
  EXPECT_NE(values(*page)[5].find("000101"), std::string::npos);
}

TEST_F(FieldAnswers, BalanceAnswerCarriesLedgerAndAvailableAmounts) {
  ASSERT_EQ(sim_->command("balance 2500000"), "ok");
  const auto record = exchange(39);
  auto page = std::make_unique<MultilineText>();
  ASSERT_EQ(zel_financial_build_balance_page(record.get(), page.get()), 0);
  const auto lines = values(*page);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[1].find("2,500,000"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("2,500,000"), std::string::npos) << lines[3];
  EXPECT_NE(lines[5].find("2,400,000"), std::string::npos) << lines[5];
}

TEST_F(FieldAnswers, InvoiceListFromAFixtureIsReadAndPrinted) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<dalvet::Transaction>> transactions;
  for (uint8_t day : {1, 3, 2}) {
    transactions.push_back(dalvet::CreateTransaction(b, 98000, b.CreateString("77001"), day));
  }
  const auto body = dalvet::CreateInvoiceResponse(b, b.CreateVector(transactions));
  b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::dalvet_InvoiceResponse, body.Union(),
                                    b.CreateString("ok"), 0));
  const std::string fixture = data_path("invoices.bin");
  zel_test_write_file(fixture, std::string(reinterpret_cast<const char*>(b.GetBufferPointer()),
                                           b.GetSize()));
  ASSERT_EQ(sim_->command("chm " + fixture), "ok");
  const FinancialChmServices services = invoice_reader();
  zel_financial_set_chm_services(&services);
  const auto record = exchange(217);
  EXPECT_EQ(g_dalvet_reads, 1u);
  EXPECT_STREQ(record->chm_message, "ok");
  EXPECT_EQ(g_printed_days, (std::vector<uint32_t>{1, 3, 2}));
  DateTimeRecord slrt{};
  ASSERT_EQ(zel_config_get_datetime("local", "slrt", &slrt), 0);
  EXPECT_EQ(slrt.day, 3);
}

}  // namespace
