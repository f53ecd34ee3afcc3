// A cancel in a transaction's data entry ends the transaction and says so
// before the caller's screen comes back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices/magstripe.h"
#include "financial/financial.h"
#include "storage/config.h"
#include "storage/config_defaults.h"
#include "support/input.h"
#include "support/zel_test.h"
#include "ui/ui_fixture.h"

namespace {

// Drives a transaction through zel_financial with scripted keys and judges the outcome by the
// screen. The expected cancel message is drawn first and its rows are kept, the screen is wiped,
// then the script presses C at the first entry and captures the same rows. The run has to end with
// 4 and the two captures have to match.
class EngineCancel : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(zel_test_software_keys(data_dir_, "SRLXQ98"), 0);
    ASSERT_EQ(zel_config_init_pos_configuration(), 0);
    write_identity_file("[Desktop Entry]\nName=zelpos\nVersion=7\n");
  }
};

TEST_F(EngineCancel, TheAmountEntryCancelledSaysTheTransactionIsCancelled) {
  zel_widget_message_timeout("", text_of("anjam tarakonesh laghv shod").c_str(), ZEL_MESSAGE_ERROR,
                             0);
  const std::vector<uint32_t> cancelled = screen_rows(0, 240);
  // Without this wipe the reference message could still be on the display, and the comparison
  // would prove nothing about the cancel.
  zel_dis_clear();
  zel_dis_updateALL();
  std::vector<uint32_t> after;
  MagCardData card{};
  auto record = std::make_unique<TransactionRecord>();
  ResultCode result = -1;
  {
    InputScript input({pause_ms(300), type_keys("C"), pause_ms(400),
                       [&] { after = screen_rows(0, 240); }});
    result = zel_financial(33, 0, 0, &card, nullptr, nullptr, record.get());
  }
  EXPECT_EQ(result, 4);
  EXPECT_EQ(after, cancelled);
}

}  // namespace
