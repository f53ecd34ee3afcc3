// The receipt printing entry: which sections run for each copy, with which
// copy flags, what a group e-voucher purchase prints, the gap rows around
// receipts and reports, and what the caller learns of a failed step.
#include "receipt/receipt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "storage/config.h"
#include "storage/pos_config.h"
#include "support/zel_test.h"

namespace {

// What the recording template printed, one entry per row: the row's
// parameter, the copy flags its condition saw, and for rows with a record
// its amount and first serial byte.
std::vector<std::string> g_printed;
// The flags pass from see_flags to mark through this variable, because an element function is not
// given them. This relies on the template testing a row's condition before it runs that row's
// function.
ReceiptCopyFlags g_flags_seen = 0;
std::string g_fail_at;            // the parameter of the row that fails
int g_fail_serial = -1;           // or the body of the voucher with this serial
// The logo kind as it stood while the footer row ran; it has to be caught there, because the
// global has another value again once the call returns.
uint32_t g_override_seen = 0;

// Answers 1 so that the row is printed. All rows of the test template carry this condition, so
// each entry gets the flags of its own row.
uint32_t see_flags(const TransactionRecord*, const char*, ReceiptCopyFlags flags) {
  g_flags_seen = flags;
  return 1;
}

// Stands in for the printing functions and writes one entry per row, such as "header@2 800/0":
// parameter, flags, amount, first serial byte. Gap rows come without a record and give just
// "gap8@2".
ResultCode mark(const TransactionRecord* record, const char* parameter) {
  std::string entry = std::string(parameter) + "@" + std::to_string(g_flags_seen);
  if (record != nullptr) {
    entry += " " + std::string(record->amount) + "/" +
             std::to_string(record->evoucher_serials[0][0]);
  }
  // Recorded before the failure is decided, so the failing row is counted among the printed ones.
  g_printed.push_back(entry);
  if (std::strcmp(parameter, "footer") == 0) g_override_seen = g_receipt_logo_override;
  // The two failures answer different codes, 7 by row and 9 by voucher, so a test can tell which
  // one came back.
  if (g_fail_at == parameter) return 7;
  if (record != nullptr && std::strcmp(parameter, "body") == 0 &&
      record->evoucher_serials[0][0] == g_fail_serial) {
    return 9;
  }
  return ZEL_OK;
}

uint16_t gap_height(const char* parameter) {
  // Skips the three letters of "gap" and reads the number behind them: "gap8" gives 8.
  return static_cast<uint16_t>(std::strtoul(parameter + 3, nullptr, 10));
}

// A row of null pointers ends each table, so new entries go before it.
const ReceiptConditionEntry kConditions[] = {{"flags", see_flags}, {nullptr, nullptr}};
const ReceiptElementEntry kElements[] = {
    {"mark", mark, nullptr}, {"gap", mark, gap_height}, {nullptr, nullptr, nullptr}};

// Loads a small template whose rows report to g_printed, then puts it in the global the receipt
// code prints from. The order matters: the template store is started before the load, and the load
// comes before the open.
class ReceiptPrinting : public ZelConfigTest {
 protected:
  void SetUp() override {
    ZelConfigTest::SetUp();
    zel_print_open();
    ASSERT_EQ(zel_template_init(), 0);
    write_data_file("rec.tpl",
                    "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                    "('header', 'flags', '', 'mark', 'header'),\n"
                    "('body', 'flags', '', 'mark', 'body'),\n"
                    "('footer', 'flags', '', 'mark', 'footer'),\n"
                    "('gap', 'flags', '', 'gap', 'gap8'),\n"
                    "('gap', 'flags', '', 'gap', 'gap4'),\n");
    ASSERT_EQ(zel_template_load("rec", "rec.tpl"), 0);
    // Set directly, so these tests do not go through zel_receipt_init and the template name in the
    // configuration.
    g_receipt_template = zel_template_open("rec", kConditions, kElements);
    ASSERT_NE(g_receipt_template, nullptr);
    // With 8 to fill, gap8 uses up the room and gap4 no longer fits. A receipt therefore ends with
    // gap8, and the next one begins with the gap4 that was left over.
    pos_config.printer_height = 8;
    g_printed.clear();
    g_fail_at.clear();
    g_fail_serial = -1;
  }
  void TearDown() override {
    zel_template_close(g_receipt_template);
    g_receipt_template = nullptr;
    // pos_config is global and outlives the fixture, so the height goes back to 0.
    pos_config.printer_height = 0;
    zel_template_destroy();
    zel_print_close();
    ZelConfigTest::TearDown();
  }

  // Builds a purchase with serials 1, 2, 3 and so on, so each printed entry tells its voucher. The
  // single amount 5000 differs from the total 15000, which shows whether a receipt was printed for
  // one voucher or for the whole group. group(0) leaves the first serial byte at 0.
  static std::unique_ptr<TransactionRecord> group(uint8_t vouchers) {
    auto record = std::make_unique<TransactionRecord>();
    record->type = 37;
    std::strcpy(record->amount, "15000");
    std::strcpy(record->single_evoucher_amount, "5000");
    record->serial_count = vouchers;
    record->evoucher_group = 1;
    for (uint8_t i = 0; i < vouchers && i < ZEL_EVOUCHERS; ++i) {
      record->evoucher_serials[i][0] = static_cast<uint8_t>(i + 1);
      record->evoucher_serial_lengths[i] = 1;
    }
    return record;
  }
};

using Printed = std::vector<std::string>;

// One whole receipt with printer height 8: the start fill prints the gap row
// that did not fit (gap4), the end fill the one that did (gap8).
Printed whole(const std::string& amount, int serial, ReceiptCopyFlags flags,
              ReceiptCopyFlags footer_flags) {
  // The tail belongs to the three rows that get a record; the gap rows have none.
  const std::string tail = " " + amount + "/" + std::to_string(serial);
  const std::string f = std::to_string(flags);
  const std::string g = std::to_string(footer_flags);
  return {"gap4@" + f, "header@" + f + tail, "body@" + f + tail, "footer@" + g + tail, "gap8@" + g};
}

// For a group, the header call and the copy with cardholder 0 print nothing. The cardholder's body
// and footer call prints a whole receipt for each voucher with the single amount, header included.
// A reprint is one ordinary receipt with the total and the first serial.
TEST_F(ReceiptPrinting, GroupPurchaseByCopy) {
  struct Case {
    uint8_t header, body, footer, cardholder, reprint;
    Printed printed;
  };
  // Each voucher's copy is a cardholder copy marked as one of a group.
  constexpr ReceiptCopyFlags kVoucher = ZEL_RECEIPT_CARDHOLDER | ZEL_RECEIPT_GROUP_VOUCHER;
  Printed three;
  // The expected rows of the three vouchers one after another, 15 entries in all.
  for (int serial = 1; serial <= 3; ++serial) {
    const Printed one = whole("5000", serial, kVoucher, kVoucher);
    three.insert(three.end(), one.begin(), one.end());
  }
  const Case cases[] = {
      {1, 0, 0, 1, 0, {}},
      {0, 1, 1, 1, 0, three},
      {1, 1, 1, 0, 0, {}},
      {1, 1, 1, 1, 1, whole("15000", 1, 3, 2)},
  };
  // One record serves all four cases, so a case that changed it would upset the next one as well
  // as the checks at the end.
  auto record = group(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header) + std::to_string(c.body) + std::to_string(c.footer) +
                 std::to_string(c.cardholder) + std::to_string(c.reprint));
    g_printed.clear();
    uint8_t unprinted = 9;
    EXPECT_EQ(zel_receipt_print_receipt(record.get(), c.header, c.body, c.footer, c.cardholder,
                                        c.reprint, &unprinted),
              0);
    EXPECT_EQ(g_printed, c.printed);
  }
  // The caller's record is left as it was.
  EXPECT_STREQ(record->amount, "15000");
  EXPECT_EQ(record->serial_count, 3);
}

// The flags add up: 1 for a reprint and 2 for the cardholder, so a cardholder reprint has 3. From
// the footer on it drops to 2, while the reprint with cardholder 0 keeps its 1. A cardholder value
// of 2 sets no flag.
TEST_F(ReceiptPrinting, CopyFlagsOfEachCopy) {
  struct Case {
    uint8_t cardholder, reprint;
    ReceiptCopyFlags flags, footer_flags;
  };
  // Only cardholder 1 marks the cardholder; its reprint ends as a first copy.
  const Case cases[] = {{1, 0, 2, 2}, {0, 0, 0, 0}, {2, 0, 0, 0}, {1, 1, 3, 2}, {0, 1, 1, 1}};
  auto record = group(1);  // a single voucher prints as an ordinary receipt
  std::strcpy(record->amount, "700");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cardholder) + "/" + std::to_string(c.reprint));
    g_printed.clear();
    // 9 is neither of the two answers, so reading 0 afterwards proves the call wrote it.
    uint8_t unprinted = 9;
    ASSERT_EQ(zel_receipt_print_receipt(record.get(), 1, 1, 1, c.cardholder, c.reprint, &unprinted), 0);
    EXPECT_EQ(g_printed, whole("700", 1, c.flags, c.footer_flags));
    EXPECT_EQ(unprinted, 0);
  }
}

// The header may be printed ahead of the rest. The first call answers unprinted 1, because the
// body is still to come, and the second brings it to 0.
TEST_F(ReceiptPrinting, HeaderFirstThenTheRest) {
  auto record = group(0);
  record->type = 33;
  std::strcpy(record->amount, "800");
  uint8_t unprinted = 9;
  ASSERT_EQ(zel_receipt_print_receipt(record.get(), 1, 0, 0, 1, 0, &unprinted), 0);
  EXPECT_EQ(unprinted, 1);
  ASSERT_EQ(zel_receipt_print_receipt(record.get(), 0, 1, 1, 1, 0, &unprinted), 0);
  EXPECT_EQ(unprinted, 0);
  // The list is not cleared between the calls: together they must give one whole receipt, with a
  // single gap row before the header and a single one after the footer.
  EXPECT_EQ(g_printed, whole("800", 0, 2, 2));
}

// With height 0 no gap row fits at the end of a receipt, so both are left over and printed before
// the next header.
TEST_F(ReceiptPrinting, PrinterHeightZeroLeavesTheGapToTheNextReceipt) {
  pos_config.printer_height = 0;
  auto record = group(0);
  std::strcpy(record->amount, "900");
  uint8_t unprinted = 9;
  ASSERT_EQ(zel_receipt_print_receipt(record.get(), 1, 1, 1, 0, 0, &unprinted), 0);
  EXPECT_EQ(g_printed, (Printed{"gap8@0", "gap4@0", "header@0 900/0", "body@0 900/0",
                                "footer@0 900/0"}));
  g_printed.clear();
  // With argument 1 the call prints nothing and still succeeds; with 0 it prints the two gap rows
  // that are due.
  EXPECT_EQ(zel_receipt_printLogo_SHAPARAK(1), 0);
  EXPECT_TRUE(g_printed.empty());
  EXPECT_EQ(zel_receipt_printLogo_SHAPARAK(0), 0);
  EXPECT_EQ(g_printed, (Printed{"gap8@0", "gap4@0"}));
}

// Walks the failure through the five rows of a receipt. The failing row's code reaches the caller
// and no later row is printed. unprinted stays 1 up to and including the body, and is 0 once the
// body is out, even if the footer or the end gap then fails.
TEST_F(ReceiptPrinting, AFailedStepIsAnsweredAndStopsTheRest) {
  struct Case {
    const char* fail_at;
    ResultCode result;
    uint8_t unprinted;
    size_t rows;  // rows printed, the failing one included
  };
  const Case cases[] = {
      {"gap4", 7, 1, 1}, {"header", 7, 1, 2}, {"body", 7, 1, 3}, {"footer", 7, 0, 4},
      {"gap8", 7, 0, 5}, {"", 0, 0, 5},
  };
  auto record = group(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    g_printed.clear();
    g_fail_at = c.fail_at;
    uint8_t unprinted = 9;
    EXPECT_EQ(zel_receipt_print_receipt(record.get(), 1, 1, 1, 1, 0, &unprinted), c.result);
    EXPECT_EQ(unprinted, c.unprinted);
    EXPECT_EQ(g_printed.size(), c.rows);
  }
}

// A failed voucher ends its own receipt but not the group: voucher 3 is still printed. The caller
// gets the code 9 of voucher 2, and unprinted stays 1 although the last receipt succeeded.
TEST_F(ReceiptPrinting, GroupPrintsEveryVoucherAndAnswersTheFirstFailure) {
  auto record = group(3);
  g_fail_serial = 2;
  uint8_t unprinted = 9;
  EXPECT_EQ(zel_receipt_print_receipt(record.get(), 0, 1, 1, 1, 0, &unprinted), 9);
  EXPECT_EQ(unprinted, 1);
  const Printed expected_tail = whole("5000", 3, ZEL_RECEIPT_CARDHOLDER | ZEL_RECEIPT_GROUP_VOUCHER,
                                      ZEL_RECEIPT_CARDHOLDER | ZEL_RECEIPT_GROUP_VOUCHER);
  // Voucher 2 gives gap4, header and body, then stops, so the sum is 13 entries.
  ASSERT_EQ(g_printed.size(), 5u + 3u + 5u);  // voucher 2 stops after its body
  EXPECT_EQ(Printed(g_printed.end() - 5, g_printed.end()), expected_tail);

  // Never past the record's 50 slots.
  g_printed.clear();
  g_fail_serial = -1;
  auto full = group(50);
  // The count claims 60 vouchers but the record has 50 slots; the printing must stop at 50, which
  // gives 250 entries.
  full->serial_count = 60;
  EXPECT_EQ(zel_receipt_print_receipt(full.get(), 0, 1, 1, 1, 0, &unprinted), 0);
  EXPECT_EQ(g_printed.size(), 50u * 5u);
}

// The first argument replaces the logo kind for the time of the footer. It goes back to 14
// afterwards, also when the footer row fails; otherwise later prints would keep the kind of this
// one.
TEST_F(ReceiptPrinting, FooterHoldsTheLogoKindOnlyWhileItPrints) {
  EXPECT_EQ(zel_receipt_printFooter(0, 1, 0), 0);
  EXPECT_EQ(g_override_seen, 0u);
  // A footer alone comes without a record, so no amount follows the flags, and no gap is filled
  // before it.
  EXPECT_EQ(g_printed, (Printed{"footer@1", "gap8@1"}));
  EXPECT_EQ(g_receipt_logo_override, 14u);
  g_fail_at = "footer";
  EXPECT_EQ(zel_receipt_printFooter(5, 0, 1), 7);
  EXPECT_EQ(g_override_seen, 5u);
  EXPECT_EQ(g_receipt_logo_override, 14u);
}

// Needs the log to read the message but none of the recording template, so the test opens the
// configuration and the template store by itself.
class ReceiptInit : public ZelLogTest {};

TEST_F(ReceiptInit, AFailedOpenLeavesNoTemplate) {
  ASSERT_EQ(zel_config_open(), 0);
  zel_debug_set_output(ZEL_LOG_FILE);
  ASSERT_EQ(zel_template_init(), 0);
  // Names a template that was not loaded, which makes the open fail.
  zel_config_set_text("configuration", "receipt", "nosuch");
  EXPECT_EQ(zel_receipt_init(), 2);
  EXPECT_EQ(g_receipt_template, nullptr);
  EXPECT_NE(read_data_file("debug.log").find("Cannot load template: nosuch"), std::string::npos);
  uint8_t unprinted = 9;
  // The template is checked before the record is touched: the null record does no harm, the answer
  // is 2 and unprinted keeps its 9.
  EXPECT_EQ(zel_receipt_print_receipt(nullptr, 1, 1, 1, 1, 0, &unprinted), 2);
  EXPECT_EQ(unprinted, 9);
  EXPECT_EQ(zel_receipt_printFooter(3, 0, 1), 2);
  EXPECT_EQ(zel_receipt_printLogo_SHAPARAK(0), 2);
  zel_template_destroy();
  zel_config_close();
}

}  // namespace
