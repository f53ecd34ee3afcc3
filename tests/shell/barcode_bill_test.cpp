// A scanned bill paid from the idle page.
#include "shell/barcode_bill.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/bill.h"
#include "core/system.h"
#include "devices/magstripe.h"
#include "receipt/value_texts.h"
#include "support/input.h"
#include "ui/ui_fixture.h"

namespace {

// A bill id and payment id whose check digits pass.
constexpr char kBill[] = "7748317800142";
constexpr char kPayment[] = "0000150005114";

class BarcodeBill : public UiScreenTest {
 protected:
  void TearDown() override {
    if (!IsSkipped()) zel_sys_set_test_clock(0);
    UiScreenTest::TearDown();
  }
};

TEST_F(BarcodeBill, DashedBillScanFailsThePaymentIdWithoutACard) {
  if (IsSkipped()) return;
  zel_sys_set_test_clock(1);   // the messages pass at once
  // The 14th character a dash: the payment id is empty.
  EXPECT_EQ(zel_barcode_do_transaction(kBill, ""), 123);
  EXPECT_EQ(zel_barcode_do_transaction("7748317800143", kPayment), 123);
}

// The card wait of a scanned bill shows the bill and says that a card is
// to be swiped: the company, the amount and "Please swipe a card".
TEST_F(BarcodeBill, TheCardWaitSaysToSwipeACard) {
  if (IsSkipped()) return;
  std::vector<uint32_t> shown;
  ResultCode result = -1;
  {
    InputScript input({pause_ms(400), [&] { shown = screen_rows(0, 240); }, type_keys("C")});
    result = zel_barcode_do_transaction(kBill, kPayment);
  }
  EXPECT_EQ(result, 4);
  char company[128] = {};
  ASSERT_EQ(zel_str_bill_get_company_name(kBill, company, sizeof company), 0);
  char amount[256] = {};
  zel_receipt_SetAmountValue_ex("1500000", amount, sizeof amount, 0, 2);
  const std::string bill = std::string(company) + "\n" + text_of("mablagh colon") + " " + amount;
  MagCardData card{};
  zel_widget_swipe_card(&card, (bill + "\n" + text_of("kart ra bekeshid")).c_str(), 10);
  EXPECT_EQ(shown, screen_rows(0, 240));
  zel_widget_swipe_card(&card, bill.c_str(), 10);
  EXPECT_NE(shown, screen_rows(0, 240)) << "the bill alone";
}

// Cancel at the card wait ends the payment and says so.
TEST_F(BarcodeBill, CancelAtTheCardWaitSaysTheTransactionIsCancelled) {
  if (IsSkipped()) return;
  zel_widget_message_timeout("", text_of("anjam tarakonesh laghv shod").c_str(), ZEL_MESSAGE_ERROR,
                             0);
  const std::vector<uint32_t> cancelled = screen_rows(0, 240);
  std::vector<uint32_t> after;
  {
    InputScript input({pause_ms(400), type_keys("C"), pause_ms(400),
                       [&] { after = screen_rows(0, 240); }});
    EXPECT_EQ(zel_barcode_do_transaction(kBill, kPayment), 4);
  }
  EXPECT_EQ(after, cancelled);
}

}  // namespace
