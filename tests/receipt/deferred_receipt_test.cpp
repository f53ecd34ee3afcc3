// Receipts owed by the journal, printed through the shipped template on the
// simulated printer: the last transaction's unprinted receipt, reprinted and
// then marked printed only after a good print, and the e-voucher PINs still
// owed, one cardholder receipt each, even when the journal will not let a
// printed voucher go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/file.h"
#include "devices/printer.h"
#include "financial/settle.h"
#include "financial/transaction.h"
#include "platform/printer.h"
#include "receipt/hprint.h"
#include "receipt/receipt.h"
#include "receipt/report.h"
#include "receipt/value_texts.h"
#include "tests/receipt/report_fixture.h"
#include "security/encrypt.h"
#include "security/keys.h"
#include "storage/config.h"
#include "support/input.h"
#include "tools/sample_receipt.h"

namespace {

using Picture = std::vector<uint8_t>;
// The sink callback takes no context argument, so what it collects has to live outside the test
// object. printed empties it before each call.
std::vector<Picture> g_pictures;

// Keeps a copy of width times height bytes and drops the dimensions, so pictures in this file
// compare by their bytes alone. The cast widens the product first: 65535 times 65535 would
// overflow int.
ResultCode capture(const Pixmap* picture, uint16_t width, uint16_t height) {
  g_pictures.emplace_back(picture, picture + static_cast<size_t>(width) * height);
  return ZEL_OK;
}

// What the call sent to the print gate, kept from the paper.
std::vector<Picture> printed(const std::function<void()>& call) {
  // One list serves each capture, so calls must not nest: an inner printed would throw away what
  // the outer one had gathered.
  g_pictures.clear();
  zel_receipt_set_bitmap_sink(capture);
  call();
  // Taken off again before returning, because the tests that count jobs or read the paper need
  // their output to reach the simulated printer.
  zel_receipt_set_bitmap_sink(nullptr);
  return g_pictures;
}

// Expects a one-picture reference. EXPECT_EQ does not leave the function, so at(0) is what stops
// an empty reference, by throwing.
size_t occurrences(const std::vector<Picture>& in, const std::vector<Picture>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return static_cast<size_t>(std::count(in.begin(), in.end(), lines.at(0)));
}

// Opens the receipt modules and the journal around each test with a known PIN key in place, so the
// helpers can store owed vouchers and draw the pictures the journal's receipts are compared with.
class DeferredReceipts : public ZelTest {
 protected:
  void SetUp() override {
    ZelTest::SetUp();
    sample_receipt::install_data(std::string(ZEL_SOURCE_DIR) + "/data", ZEL_DATA_BUILD_DIR);
    ASSERT_EQ(sample_receipt::open_modules(), 0);
    ASSERT_EQ(zel_report_open(), 0);
    // PINs come enciphered under the data key.
    ASSERT_EQ(zel_config_set_number("configuration", "kmse", 0), 0);
    zel_enc_reset_state();
    zel_enc_set_key_type(1);
    // Sixteen hex digits give the 8 bytes that the next line stores as the key.
    const std::vector<uint8_t> key = zel_test_hex("0123456789ABCDEF");
    ASSERT_EQ(zel_config_set_binary("keymanagement", "pin key", key.data(), 8), 0);
    sim_printer_end_job();
  }
  void TearDown() override {
    // Repeated here because an exception thrown inside printed would skip its own reset and leave
    // capture installed for the next test.
    zel_receipt_set_bitmap_sink(nullptr);
    zel_report_close();
    zel_enc_reset_state();
    sample_receipt::close_modules();
    ZelTest::TearDown();
  }

  // Ends the current job first, so a receipt whose job is still open is counted too. The count
  // accumulates: a call that prints nothing leaves it as it was.
  static size_t jobs() {
    sim_printer_end_job();
    return sim_printer_jobs().size();
  }
  // Reads the flags back from the journal rather than from the test's own record. EXPECT_EQ is
  // needed here, since ASSERT_EQ cannot be used in a function that returns a value.
  static uint32_t last_flags() {
    auto record = std::make_unique<TransactionRecord>();
    EXPECT_EQ(zel_report_get_final_transaction(record.get()), 0);
    return record->settle_flags;
  }
  // A failed ASSERT_TRUE leaves this helper alone, not the calling test, but it does keep an unset
  // status from reaching the printer.
  static void set_printer(const char* state) {
    int status = 0;
    ASSERT_TRUE(sim_printer_status_from_name(state, &status));
    sim_printer_set_status(status);
  }

  // A group purchase of three vouchers whose PINs are all still owed.
  std::vector<std::vector<uint8_t>> store_group_purchase() {
    auto record = make_record(77, 37, "60000");
    // Three vouchers of 20000 each make up the 60000 passed to make_record.
    std::strcpy(record->single_evoucher_amount, "20000");
    std::strcpy(record->company_id, "9912");
    record->evoucher_group = 1;
    record->settle_flags = ZEL_SETTLE_UNPRINTED;
    std::vector<std::vector<uint8_t>> pins;
    for (const char* pin : {"11112222", "33334444", "55556666"}) {
      // Each PIN is eight ASCII digits and enciphers to eight bytes, the length the tests later
      // pass when they draw it.
      std::vector<uint8_t> enciphered(8);
      EXPECT_EQ(zel_enc_data_crypt(1, reinterpret_cast<const uint8_t*>(pin), 8, enciphered.data(), 8), 0);
      // The second serial byte follows the number of PINs stored so far, giving 0x10, 0x11 and
      // 0x12. The push_back has to come after this line or the numbering would start at 0x11.
      add_voucher(record.get(), {0x70, static_cast<uint8_t>(0x10 + pins.size())}, enciphered);
      pins.push_back(enciphered);
    }
    EXPECT_EQ(zel_report_add_transaction(record.get(), 0, 0), 0);
    return pins;
  }
  // Draws the reference picture from the enciphered PIN with the receipt's own PIN routine, so a
  // test can look for that exact line in a whole receipt.
  static std::vector<Picture> pin_line(const std::vector<uint8_t>& pin) {
    return printed([&] { zel_receipt_printEvoucherPin(pin.data(), static_cast<uint16_t>(pin.size())); });
  }
  static std::vector<Picture> cardholder_heading() {
    return printed([] { zel_receipt_print_phrase(nullptr, "big:noskhe moshtari"); });
  }
};

TEST_F(DeferredReceipts, EmptyJournalAndSettleOnlyFlagsPrintNothing) {
  EXPECT_EQ(zel_receipt_print_unprinted(), 0);
  EXPECT_EQ(jobs(), 0u);
  TransactionRecord record = sample_receipt::purchase_record();
  record.settle_flags = 1;   // a reversal due, the receipt printed
  ASSERT_EQ(zel_report_add_transaction(&record, 0, 0), 0);
  EXPECT_EQ(zel_receipt_print_unprinted(), 0);
  EXPECT_EQ(jobs(), 0u);
  // The settlement bit survives the print call: with no receipt owed, the stored flags are left
  // untouched.
  EXPECT_EQ(last_flags(), 1u);
  EXPECT_EQ(zel_receipt_print_remaining_evouchers(), 0) << "no PIN owed";
  EXPECT_EQ(jobs(), 0u);
}

TEST_F(DeferredReceipts, OwedReceiptWaitsForPaperThenPrintsOnce) {
  TransactionRecord record = sample_receipt::purchase_record();
  // Two independent bits: the print may clear the unprinted one, while the 2 has to come through
  // both attempts.
  record.settle_flags = ZEL_SETTLE_UNPRINTED | 2;
  ASSERT_EQ(zel_report_add_transaction(&record, 0, 0), 0);

  set_printer("paper-out");
  {
    // The user ends the paper alarm and declines to replace the roll now.
    InputScript user({pause_ms(300), type_keys("C"), pause_ms(600), type_keys("C"), pause_ms(600),
                      type_keys("C"), pause_ms(600), type_keys("C")});
    // The answer is 0 even though no receipt came out, so the flags read back below are what show
    // that it is still owed.
    EXPECT_EQ(zel_receipt_print_unprinted(), 0);
  }
  EXPECT_EQ(last_flags(), ZEL_SETTLE_UNPRINTED | 2) << "still owed";

  set_printer("ready");
  // Reset and reopened after the paper alarm, so that the job count and the paper image below
  // belong to the good print.
  sim_printer_reset();
  ASSERT_EQ(zel_print_open(), 0);
  EXPECT_EQ(zel_receipt_print_unprinted(), 0);
  ASSERT_EQ(jobs(), 1u);
  EXPECT_EQ(last_flags(), 2u) << "printed; the confirmation stays due";
  // The cardholder's reprint of the stored purchase, dot for dot.
  const std::string paper = data_path("owed.pbm");
  ASSERT_EQ(sim_printer_write_paper(paper, false), "");
  // Compared inside EXPECT_TRUE so that a mismatch does not dump the bytes of both images into the
  // test output.
  EXPECT_TRUE(zel_test_read_file(paper) ==
              zel_test_read_file(std::string(ZEL_SOURCE_DIR) + "/tests/receipt/expected/tiny-reprint.pbm"));

  EXPECT_EQ(zel_receipt_print_unprinted(), 0);
  EXPECT_EQ(jobs(), 1u) << "nothing owed any more";
}

TEST_F(DeferredReceipts, EveryOwedPinGetsOneCardholderReceipt) {
  zel_debug_init();
  zel_debug_set_output(ZEL_LOG_FILE);
  const auto pins = store_group_purchase();
  // The reference pictures are drawn before the real run. Each is a copy, so clearing the shared
  // list for the next capture does not affect it.
  const auto heading = cardholder_heading();
  std::vector<std::vector<Picture>> pin_lines;
  for (const auto& pin : pins) pin_lines.push_back(pin_line(pin));
  const auto paper = printed([] { EXPECT_EQ(zel_receipt_print_remaining_evouchers(), 0); });
  EXPECT_EQ(occurrences(paper, heading), 3u);
  for (const auto& line : pin_lines) EXPECT_EQ(occurrences(paper, line), 1u);
  EXPECT_FALSE(zel_report_have_remained_pins());
  EXPECT_EQ(zel_receipt_print_remaining_evouchers(), 0);
  // Closed before it is read, so the search below sees the whole log. The PINs in clear must not
  // turn up in it.
  zel_debug_close();
  const std::string log = read_data_file("debug.log");
  for (const char* pin : {"11112222", "33334444", "55556666"}) {
    EXPECT_EQ(log.find(pin), std::string::npos) << pin;
  }
}

// The shipped template shows a voucher's PIN on the first cardholder copy
// alone; the other copies show its serial.
TEST_F(DeferredReceipts, OnlyTheFirstCardholderCopyShowsThePin) {
  store_group_purchase();
  auto voucher = std::make_unique<TransactionRecord>();
  ASSERT_EQ(zel_report_get_remained_pin(voucher.get()), 0);
  const auto pin = pin_line(std::vector<uint8_t>(voucher->evoucher_pins[0], voucher->evoucher_pins[0] + 8));
  // The serial is two bytes long, as store_group_purchase made it; for the first voucher these are
  // 0x70 and 0x10.
  const auto serial = printed([&] { zel_receipt_printEvoucherSerialNumber(voucher->evoucher_serials[0], 2); });
  // Columns are the two copy flags, then how often the PIN and the serial must appear. Cardholder
  // 1 with reprint 0 is the one row with a PIN; the serial is expected in all four.
  const struct {
    uint8_t cardholder, reprint;
    size_t pins, serials;
  } copies[] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {1, 0, 1, 1}};
  for (const auto& copy : copies) {
    uint8_t body_not_printed = 1;
    const auto paper = printed([&] {
      EXPECT_EQ(zel_receipt_print_receipt(voucher.get(), 1, 1, 1, copy.cardholder, copy.reprint,
                                          &body_not_printed),
                0);
    });
    EXPECT_EQ(occurrences(paper, pin), copy.pins) << int(copy.cardholder) << int(copy.reprint);
    EXPECT_EQ(occurrences(paper, serial), copy.serials) << int(copy.cardholder) << int(copy.reprint);
  }
}

// A voucher the journal keeps after its removal must not print again and again.
TEST_F(DeferredReceipts, VoucherThatCannotLeaveTheListPrintsOnce) {
  // In SQLite, RAISE(ABORT) makes the update fail with an error, while RAISE(IGNORE) skips the row
  // and still reports success. The second case therefore has to be noticed by the PIN still being
  // there, which is answered with 2.
  const struct {
    const char* trigger;
    bool removal_fails;
  } cases[] = {{"SELECT RAISE(ABORT, 'kept')", true}, {"SELECT RAISE(IGNORE)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    // Empties the journal so that each case starts from its own three vouchers, not from those the
    // previous case left behind.
    zel_report_delete();
    const auto pins = store_group_purchase();
    RawJournal raw(data_path("report.db"));
    ASSERT_EQ(raw.execute("DROP TRIGGER IF EXISTS keep_pins"), 0);
    ASSERT_EQ(raw.execute(std::string("CREATE TRIGGER keep_pins BEFORE UPDATE OF PIN ON serials BEGIN ") +
                          c.trigger + "; END"),
              0);
    const auto first = pin_line(pins[0]);
    ResultCode result = 0;
    const auto paper = printed([&] { result = zel_receipt_print_remaining_evouchers(); });
    EXPECT_NE(result, 0);
    if (!c.removal_fails) {
      EXPECT_EQ(result, 2);
    }
    EXPECT_EQ(occurrences(paper, first), 1u);
    // The second voucher must not print either: the run stops at the first one it cannot remove
    // instead of going on or starting over.
    EXPECT_EQ(occurrences(paper, pin_line(pins[1])), 0u);
    EXPECT_TRUE(zel_report_have_remained_pins());
    ASSERT_EQ(raw.execute("DROP TRIGGER keep_pins"), 0);
  }
}

TEST_F(DeferredReceipts, FuelCardLines) {
  auto record = make_record(5, 14745);
  std::strcpy(record->oil_text, "GAS");
  // The same field is printed under two labels: as the remaining credit for type 14745 and as the
  // requested litres for type 14744.
  record->oil_value = 1200;
  const uint8_t alignment = zel_str_getDefaultAlignment();
  auto key_value = [&](const char* key, const char* value, uint8_t reverse) {
    char text[ZEL_I18N_TEXT_SIZE];
    return printed([&] { zel_hprint_key_value(zel_i18n_gettext(key, text), value, alignment, 0, reverse); });
  };
  std::vector<Picture> credit = key_value("noe sookht", "GAS", 0);
  const auto remaining = key_value("etebar baghimandeh", "1200", 0);
  credit.insert(credit.end(), remaining.begin(), remaining.end());
  EXPECT_EQ(printed([&] { EXPECT_EQ(zel_receipt_print_fuel_info(record.get()), 0); }), credit);
  record->type = 14744;
  std::vector<Picture> litres = key_value("noe sookht", "GAS", 0);
  // The requested litres are drawn with the reverse argument 1, unlike the other fuel lines, so a
  // line with the right text in the wrong style still fails.
  const auto asked = key_value("meghdare litre darkhasti", "1200", 1);
  litres.insert(litres.end(), asked.begin(), asked.end());
  EXPECT_EQ(printed([&] { zel_receipt_print_fuel_info(record.get()); }), litres);
  // With a value of zero the second line is left out and the fuel name remains, one picture in
  // all.
  record->oil_value = 0;
  EXPECT_EQ(printed([&] { zel_receipt_print_fuel_info(record.get()); }).size(), 1u);
}

}  // namespace
