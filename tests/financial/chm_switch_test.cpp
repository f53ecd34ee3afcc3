// Answers that carry data in field 37, exchanged with the payment-switch
// simulator on loopback: the recent-transactions report, the balance's
// additional amounts and a middleware invoice list read from a fixture file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "financial/balance.h"
#include "financial/chm.h"
#include "financial/chm_dispatch.h"
#include "storage/i18n.h"
#include "tests/financial/screen_recorder.h"
#include "tests/financial/switch_exchange_fixture.h"

namespace {

uint32_t g_dalvet_reads = 0;

// The invoice reader stands in for the service: one record per transaction
// of the answer, dated by its day of March.
FinancialChmServices invoice_reader() {
  // The entries not set below stay null. That is enough here, as 217 is the one type exchanged
  // while this table is installed.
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
      // The fixture stores the wanted day in `payed`, so a record's date tells which transaction
      // of the answer it came from.
      list[i].date_time.day = static_cast<uint8_t>(body->transactions()->Get(i)->payed());
    }
    return 0;
  };
  return services;
}

class FieldAnswers : public SwitchExchangeTest {
 protected:
  void SetUp() override {
    SwitchExchangeTest::SetUp();
    g_dalvet_reads = 0;
    record_screens();
  }
  void TearDown() override {
    zel_financial_set_screen_calls(nullptr);
    zel_financial_set_chm_services(nullptr);
    SwitchExchangeTest::TearDown();
  }
  // The checks are EXPECT because ASSERT returns without a value, which does not compile in a
  // function that has one to return.
  std::unique_ptr<TransactionRecord> exchange(uint32_t type) {
    auto r = switch_request(type);
    std::strcpy(r->track2, ";6037991234567890=25121012345678");
    std::strcpy(r->pin_block, "0123456789ABCDEF");
    auto record = std::make_unique<TransactionRecord>();
    uint8_t sent = 0;
    EXPECT_EQ(zel_financial_send_receive(net_, r.get(), record.get(), &sent), 0);
    EXPECT_EQ(record->response_code, 0u);
    return record;
  }
};

TEST_F(FieldAnswers, RecentTransactionsReportIsReadFromField37) {
  const auto record = exchange(19);
  EXPECT_EQ(record->recent_transactions.count, 3);
  auto page = std::make_unique<MultilineText>();
  ASSERT_EQ(zel_financial_build_recent_page(record.get(), page.get()), 0);
  const auto lines = page_values(*page);
  ASSERT_EQ(lines.size(), 18u);
  // The last 18 characters are the date, three blanks and the time: 10 + 3 + 5.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 18), "1402/01/15   09:30");
  EXPECT_EQ(lines[4], "KHARID");
  EXPECT_NE(lines[5].find("000101"), std::string::npos);
}

TEST_F(FieldAnswers, BalanceAnswerCarriesLedgerAndAvailableAmounts) {
  ASSERT_EQ(sim_->command("balance 2500000"), "ok");
  const auto record = exchange(39);
  auto page = std::make_unique<MultilineText>();
  ASSERT_EQ(zel_financial_build_balance_page(record.get(), page.get()), 0);
  const auto lines = page_values(*page);
  ASSERT_EQ(lines.size(), 6u);  // the print question is the footer
  EXPECT_NE(lines[1].find("2,500,000"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("2,500,000"), std::string::npos) << lines[3];
  EXPECT_NE(lines[5].find("2,400,000"), std::string::npos) << lines[5];
}

TEST_F(FieldAnswers, InvoiceListFromAFixtureIsReadAndPrinted) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<dalvet::Transaction>> transactions;
  // Days out of order tell two rules apart: the printout keeps the answer's order 1, 3, 2, while
  // the date stored at the end is the latest one, day 3, and not that of the last transaction, day
  // 2.
  for (uint8_t day : {1, 3, 2}) {
    transactions.push_back(dalvet::CreateTransaction(b, 98000, b.CreateString("77001"), day));
  }
  const auto body = dalvet::CreateInvoiceResponse(b, b.CreateVector(transactions));
  b.Finish(ChmPos::CreateChmPosRoot(b, ChmPos::Body::dalvet_InvoiceResponse, body.Union(),
                                    b.CreateString("ok"), 0));
  // The simulator is given a path and not the bytes, so the file has to be written before the
  // command is sent.
  const std::string fixture = data_path("invoices.bin");
  zel_test_write_file(fixture, std::string(reinterpret_cast<const char*>(b.GetBufferPointer()),
                                           b.GetSize()));
  ASSERT_EQ(sim_->command("chm " + fixture), "ok");
  // The table is handed over by address and the exchange calls through it, so it is held in a
  // local that outlives the exchange.
  const FinancialChmServices services = invoice_reader();
  zel_financial_set_chm_services(&services);
  const auto record = exchange(217);
  EXPECT_EQ(g_dalvet_reads, 1u);
  EXPECT_STREQ(record->chm_message, "ok");
  EXPECT_EQ(screen_recorder().printed_days, (std::vector<uint32_t>{1, 3, 2}));
  DateTimeRecord slrt{};
  ASSERT_EQ(zel_config_get_datetime("local", "slrt", &slrt), 0);
  EXPECT_EQ(slrt.day, 3);
}

}  // namespace
