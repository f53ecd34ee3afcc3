// The shipped purchase template printed by the terminal's receipt printing,
// the merchant's, the cardholder's and a reprinted copy compared dot for dot
// with the pictures kept in tests/receipt/expected. A mismatch keeps the actual picture beside the
// build's temporary files and names it.
#include "tools/sample_receipt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "platform/printer.h"
#include "platform/sim.h"
#include "support/zel_test.h"

namespace {

class SampleReceipt : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    ASSERT_EQ(sample_receipt::open_modules(), 0);
  }
  void TearDown() override {
    sample_receipt::close_modules();
    ZelTest::TearDown();
  }
};

// Opening the sample's modules leaves no batch open: what they and later
// writes store is committed, so the store outlives a close.
TEST_F(SampleReceipt, OpeningTheModulesLeavesNoBatchOpen) {
  ASSERT_EQ(zel_config_set_number("configuration", "lockge", 1), 0);
  sample_receipt::close_modules();
  ASSERT_EQ(zel_config_open(), 0);
  char phone[32] = {};
  EXPECT_EQ(zel_config_get_text("configuration", "hdpn", phone, sizeof phone), 0);
  EXPECT_STREQ(phone, "021-12345678");
  int32_t lockge = 0;
  EXPECT_EQ(zel_config_get_number("configuration", "lockge", &lockge), 0);
  EXPECT_EQ(lockge, 1);
  zel_config_close();
  ASSERT_EQ(sample_receipt::open_modules(), 0);
}

TEST_F(SampleReceipt, EveryCopyMatchesItsPicture) {
  EXPECT_NE(zel_file_exist("tiny.tpl"), 0) << "the shipped template was imported";
  ASSERT_NE(g_receipt_template, nullptr);
  const TransactionRecord record = sample_receipt::purchase_record();
  const struct {
    uint8_t cardholder, reprint;
    const char* name;
  } copies[] = {{0, 0, "tiny-merchant"}, {1, 0, "tiny-cardholder"}, {1, 1, "tiny-reprint"}};
  for (const auto& copy : copies) {
    sim_printer_end_job();
    ASSERT_EQ(sample_receipt::print_copy(&record, copy.cardholder, copy.reprint), 0) << copy.name;
    sim_printer_end_job();
    zel_test_expect_paper(data_path(std::string(copy.name) + ".pbm"), copy.name);
  }
}

// A bill payment's receipt says whose bill it paid: the company, the bill id
// and the payment id, three lines a purchase receipt does not have; a food
// package's lists its goods kinds.
TEST_F(SampleReceipt, BillAndFoodReceiptsCarryWhatWasPaid) {
  const auto printed_rows = [](const TransactionRecord& record) {
    sim_printer_end_job();
    EXPECT_EQ(sample_receipt::print_copy(&record, 1, 0), 0);
    sim_printer_end_job();
    const std::vector<SimPrintJob> jobs = sim_printer_jobs();
    return jobs.empty() ? size_t{0} : jobs.back().rows.size();
  };
  TransactionRecord record = sample_receipt::purchase_record();
  const size_t purchase = printed_rows(record);
  record.type = 35;
  std::strcpy(record.bill_id, "77483178001420");
  std::strcpy(record.bill_payment_id, "177016068");
  const size_t bill = printed_rows(record);
  EXPECT_GE(bill, purchase + 3 * 16) << purchase << " rows for the purchase";

  // A food package names its goods kinds, a line each.
  record = sample_receipt::purchase_record();
  record.type = 47;
  record.food_item_count = 2;
  record.food_items[0].code = 2;
  record.food_items[1].code = 0;
  EXPECT_GE(printed_rows(record), purchase + 2 * 16) << purchase << " rows for the purchase";

  // A credit purchase names its item and count, the gift (when there is
  // one) and the merchant's share.
  record = sample_receipt::purchase_record();
  record.type = 199;
  std::strcpy(record.ulmir_text, "p11");
  record.ulmir_number = 3;
  std::strcpy(record.ulmir_merchant_amount, "675000");
  std::strcpy(record.ulmir_discount_amount, "0");
  const size_t without_gift = printed_rows(record);
  EXPECT_GE(without_gift, purchase + 2 * 16) << purchase << " rows for the purchase";
  std::strcpy(record.ulmir_discount_amount, "75000");
  EXPECT_GE(printed_rows(record), without_gift + 16) << "the gift has a line of its own";
}

}  // namespace
