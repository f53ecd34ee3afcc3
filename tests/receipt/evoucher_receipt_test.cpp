// A group e-voucher purchase on the simulated printer: the cardholder's
// copy after the answer comes out as one receipt per voucher, each with its
// own serial, deciphered PIN and the single-voucher value. The fixture's
// template rows print through the receipt value lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/font.h"
#include "devices/printer.h"
#include "financial/transaction.h"
#include "platform/printer.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/value_texts.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/screen.h"
#include "support/zel_test.h"

namespace {

// Returning nonzero lets the row print, so rows under this condition appear on every copy whatever
// the record or flags.
uint32_t always(const TransactionRecord*, const char*, ReceiptCopyFlags) { return 1; }

ResultCode title(const TransactionRecord*, const char* parameter) {
  return zel_hprint_title(parameter);
}
ResultCode date_line(const TransactionRecord* record, const char*) {
  return zel_receipt_printDateTime(record->date_time);
}
// Reads slot 0 only and takes no voucher index. A group therefore prints correctly only if the
// receipt code presents each voucher in turn as the first one of the record it hands to the row.
ResultCode serial_line(const TransactionRecord* record, const char*) {
  return zel_receipt_printEvoucherSerialNumber(
      record->evoucher_serials[0], static_cast<uint16_t>(record->evoucher_serial_lengths[0]));
}
ResultCode pin_line(const TransactionRecord* record, const char*) {
  return zel_receipt_printEvoucherPin(record->evoucher_pins[0],
                                      static_cast<uint16_t>(record->evoucher_pin_lengths[0]));
}
// Prints amount, not single_evoucher_amount. On a group of two worth 40000, the row shows 20000
// only when the printing code has put the single value into amount beforehand.
ResultCode value_line(const TransactionRecord* record, const char*) {
  return zel_receipt_printEvoucherValue(record->amount);
}
ResultCode command_line(const TransactionRecord*, const char*) {
  return zel_receipt_print_operator_command(9912);
}
// The Parameter column arrives as text, so '3' in the template becomes a feed of 3.
ResultCode feed(const TransactionRecord*, const char* parameter) {
  return zel_print_feed(static_cast<uint16_t>(std::atoi(parameter)));
}

// The names must match the template's Condition column, and the null pair ends the table.
const ReceiptConditionEntry kConditions[] = {{"always", always}, {nullptr, nullptr}};
// Maps the template's Function column to the row printers above; the null entry ends the table.
const ReceiptElementEntry kElements[] = {
    {"title", title, nullptr},   {"date", date_line, nullptr},   {"serial", serial_line, nullptr},
    {"pin", pin_line, nullptr},  {"value", value_line, nullptr}, {"command", command_line, nullptr},
    {"feed", feed, nullptr},     {nullptr, nullptr, nullptr}};

// Sets up fonts, printer, templates and the PIN key for both tests. Each test loads its own
// template and opens it into the global g_receipt_template, which the receipt code prints from;
// tear-down closes it and clears the pointer so that no test inherits another's template.
class EvoucherReceipt : public ZelShippedTextsTest {
 protected:
  void SetUp() override {
    ZelShippedTextsTest::SetUp();
    zel_font_initial_default_font();
    ASSERT_EQ(zel_print_open(), 0);
    ASSERT_EQ(zel_template_init(), 0);
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
    zel_enc_reset_state();
    zel_enc_set_key_type(1);
    // Sixteen hex digits give the 8 key bytes whose length is passed below. The tests encipher
    // their PINs after this point, so the key has to be stored here first.
    const std::vector<uint8_t> key = zel_test_hex("0123456789ABCDEF");
    ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", key.data(), 8), 0);
  }
  void TearDown() override {
    // The open template is closed before the template store it came from is destroyed.
    zel_template_close(g_receipt_template);
    g_receipt_template = nullptr;
    zel_template_destroy();
    zel_enc_reset_state();
    zel_print_close();
    ZelShippedTextsTest::TearDown();
  }
};

TEST_F(EvoucherReceipt, GroupPurchasePrintsOneReceiptPerVoucher) {
  write_data_file("evoucher.tpl",
                  "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                  "('header', 'always', '', 'title', 'e-voucher'),\n"
                  "('header', 'always', '', 'date', ''),\n"
                  "('body', 'always', '', 'serial', ''),\n"
                  "('body', 'always', '', 'pin', ''),\n"
                  "('body', 'always', '', 'value', ''),\n"
                  "('footer', 'always', '', 'command', ''),\n"
                  "('footer', 'always', '', 'feed', '3'),\n");
  ASSERT_EQ(zel_template_load("evoucher", "evoucher.tpl"), 0);
  g_receipt_template = zel_template_open("evoucher", kConditions, kElements);
  ASSERT_NE(g_receipt_template, nullptr);

  auto record = std::make_unique<TransactionRecord>();
  record->type = 37;
  // A fixed time keeps the date row identical on the group and single receipts, which are compared
  // as pictures later.
  record->date_time = zel_test_datetime(2024, 3, 1, 9, 5);
  // The group total is two vouchers of 20000, so a receipt showing the total instead of the single
  // value would differ from the reference.
  std::strcpy(record->amount, "40000");
  std::strcpy(record->single_evoucher_amount, "20000");
  // Two PINs enciphered under the fixture's data key, as the host sends them.
  std::vector<std::vector<uint8_t>> pins;
  for (const char* pin : {"11112222", "33334444"}) {
    std::vector<uint8_t> enciphered(8);
    // The 8 digits go in without their terminating zero and come out as 8 bytes, which becomes the
    // stored PIN length.
    ASSERT_EQ(zel_enc_data_crypt(1, reinterpret_cast<const uint8_t*>(pin), 8, enciphered.data(), 8), 0);
    pins.push_back(enciphered);
  }
  const std::vector<std::vector<uint8_t>> serials = {zel_test_hex("0007059001"),
                                                     zel_test_hex("0007059002")};
  for (size_t i = 0; i < 2; ++i) {
    std::memcpy(record->evoucher_serials[i], serials[i].data(), serials[i].size());
    record->evoucher_serial_lengths[i] = static_cast<uint32_t>(serials[i].size());
    std::memcpy(record->evoucher_pins[i], pins[i].data(), pins[i].size());
    record->evoucher_pin_lengths[i] = static_cast<uint32_t>(pins[i].size());
  }
  record->serial_count = 2;

  // Ending any open job first makes the count below a fixed starting point for the header check.
  sim_printer_end_job();
  const size_t before = sim_printer_jobs().size();
  uint8_t unprinted = 9;
  ASSERT_EQ(zel_receipt_print_receipt(record.get(), 1, 0, 0, 1, 0, &unprinted), 0);
  sim_printer_end_job();
  EXPECT_EQ(sim_printer_jobs().size(), before) << "the header call prints nothing";
  // Header off, body and footer on. The header rows still have to appear on each voucher's
  // receipt, because the reference receipts below are printed with all three sections on.
  ASSERT_EQ(zel_receipt_print_receipt(record.get(), 0, 1, 1, 1, 0, &unprinted), 0);
  EXPECT_EQ(unprinted, 0);
  sim_printer_end_job();
  const std::string path = data_path("evoucher.png");
  ASSERT_EQ(sim_printer_write_paper(path, false), "");
  const std::string folder = picture_folder();
  // The extra picture is optional: with no folder configured it is skipped, and its result does
  // not affect the test.
  if (!folder.empty()) sim_printer_write_paper(folder + "receipt-group-evoucher.png", false);

  // Each voucher's receipt equals the one of a record holding that voucher alone.
  for (size_t i = 0; i < 2; ++i) {
    auto single = std::make_unique<TransactionRecord>(*record);
    single->serial_count = 1;
    std::strcpy(single->amount, "20000");
    // Moves voucher i into slot 0, where the row printers look. The 33 bytes cover the whole
    // 5-byte serial and whatever follows it.
    std::memcpy(single->evoucher_serials[0], record->evoucher_serials[i], 33);
    single->evoucher_serial_lengths[0] = record->evoucher_serial_lengths[i];
    // The PIN length needs no copy: both PINs are 8 bytes, and slot 0 already holds 8 from the
    // record copy.
    std::memcpy(single->evoucher_pins[0], record->evoucher_pins[i], 33);
    ASSERT_EQ(zel_receipt_print_receipt(single.get(), 1, 1, 1, 1, 0, &unprinted), 0);
  }
  sim_printer_end_job();
  const std::string singles = data_path("singles.png");
  ASSERT_EQ(sim_printer_write_paper(singles, false), "");
  // Comparing whole files makes the order of the receipts and their spacing count, as well as
  // their text.
  EXPECT_EQ(zel_test_read_file(path), zel_test_read_file(singles));
}

// The real "print-pins" condition over the group printing: one counted
// line per PIN that would print.
int g_pin_rows = 0;
// Counts before printing, so a row is counted once its condition lets it through, even if the
// print itself fails.
ResultCode counted_pin(const TransactionRecord* record, const char*) {
  ++g_pin_rows;
  return pin_line(record, nullptr);
}
// Searches the program's own condition table by name and returns null when the name is absent,
// which the test asserts against before using the result.
ReceiptPredicate receipt_condition(const char* name) {
  for (const ReceiptConditionEntry* entry = g_receipt_conditions; entry->name != nullptr; ++entry) {
    if (std::strcmp(entry->name, name) == 0) return entry->predicate;
  }
  return nullptr;
}
const ReceiptElementEntry kPinElements[] = {
    {"serial", serial_line, nullptr}, {"pin", counted_pin, nullptr}, {nullptr, nullptr, nullptr}};

TEST_F(EvoucherReceipt, LockgeKeepsAGroupsPinsOffTheFirstCardholderCopy) {
  write_data_file("pins.tpl",
                  "INSERT INTO template (Section, Condition, Value, Function, Parameter) VALUES\n"
                  "('body', 'always', '', 'serial', ''),\n"
                  "('body', 'print-pins', '', 'pin', ''),\n");
  ASSERT_EQ(zel_template_load("pins", "pins.tpl"), 0);
  const ReceiptConditionEntry conditions[] = {
      {"always", always}, {"print-pins", receipt_condition("print-pins")}, {nullptr, nullptr}};
  ASSERT_NE(conditions[1].predicate, nullptr);
  g_receipt_template = zel_template_open("pins", conditions, kPinElements);
  ASSERT_NE(g_receipt_template, nullptr);
  auto record = std::make_unique<TransactionRecord>();
  record->type = 37;
  for (uint8_t i = 0; i < 3; ++i) {
    // Adding 1 promotes the uint8_t to int, so the suffix is a digit and the serials run from
    // 0007059001 to 0007059003.
    const std::vector<uint8_t> serial = zel_test_hex("000705900" + std::to_string(i + 1));
    std::memcpy(record->evoucher_serials[i], serial.data(), serial.size());
    record->evoucher_serial_lengths[i] = static_cast<uint32_t>(serial.size());
    std::vector<uint8_t> pin(8);
    // All three vouchers can share one PIN because this test counts rows and does not compare
    // their text.
    ASSERT_EQ(zel_enc_data_crypt(1, reinterpret_cast<const uint8_t*>("12345678"), 8, pin.data(), 8), 0);
    std::memcpy(record->evoucher_pins[i], pin.data(), pin.size());
    record->evoucher_pin_lengths[i] = 8;
  }
  // Lockge suppresses PINs only for a group: three vouchers give 0 rows with it on and 3 with it
  // off, while a single voucher prints its PIN either way.
  const struct {
    uint8_t vouchers;
    int32_t lockge;
    int pins;
  } cases[] = {{3, 1, 0}, {3, 0, 3}, {1, 1, 1}, {1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vouchers) + " vouchers, lockge " + std::to_string(c.lockge));
    ASSERT_EQ(zel_config_set_number("configuration", "lockge", c.lockge), 0);
    // All three slots stay filled; the count alone decides how many vouchers are printed.
    record->serial_count = c.vouchers;
    g_pin_rows = 0;
    // Starting from 9 means the check for 0 passes only if the call really writes the result.
    uint8_t unprinted = 9;
    ASSERT_EQ(zel_receipt_print_receipt(record.get(), 0, 1, 1, 1, 0, &unprinted), 0);
    EXPECT_EQ(unprinted, 0);
    EXPECT_EQ(g_pin_rows, c.pins);
    // A reprint never shows them.
    g_pin_rows = 0;
    // The last flag marks the reprint. It must give 0 rows in all four cases, including those
    // where lockge is off and the first copy showed its PINs.
    ASSERT_EQ(zel_receipt_print_receipt(record.get(), 1, 1, 1, 1, 1, &unprinted), 0);
    EXPECT_EQ(g_pin_rows, 0);
  }
}

}  // namespace
