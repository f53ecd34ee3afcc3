// A scanned bill paid from the idle page.
#include "shell/barcode_bill.h"

#include <gtest/gtest.h>

#include "core/system.h"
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

}  // namespace
