// The two halves of a parted transaction: what the first half reports when
// nothing reached the host, and the pin pad the second half leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/thread_manager.h"
#include "devices/magstripe.h"
#include "financial/card_pin.h"
#include "financial/financial.h"
#include "storage/config.h"
#include "ui/ui_fixture.h"

namespace {

std::vector<std::string> g_pinpad_shown;

const FinancialPinpadCalls kActivePinpad{
    [] { return uint8_t{1}; },
    [](uint8_t* status, uint32_t) -> ResultCode {
      *status = 0;
      return 0;
    },
    [](uint32_t) -> ResultCode { return 0; },
    [](uint8_t, uint32_t) -> ResultCode { return 0; },
    [](const char* title, const char* message, uint32_t) -> ResultCode {
      g_pinpad_shown.push_back(std::string(title) + "|" + message);
      return 0;
    }};

class PartedTransaction : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    if (IsSkipped()) return;
    g_pinpad_shown.clear();
    // The worker takes the settle a finished transaction hands over.
    ASSERT_EQ(zel_thread_manager_init(), 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      ResultCode settled = ZEL_OK;
      zel_thread_manager_wait_ex(1, &settled, nullptr, 0);
      zel_thread_manager_destroy();
      zel_thread_manager_reset_state();
    }
    zel_financial_set_pinpad_calls(nullptr);
    UiScreenTest::TearDown();
  }
};

// Without a terminal code the set-up fails before any card or exchange:
// nothing reached the host, so no reversal is owed.
TEST_F(PartedTransaction, SetUpThatFailsReportsNothingSent) {
  zel_config_remove_config("configuration", "tc");
  auto request = std::make_unique<TransactionRequest>();
  auto record = std::make_unique<TransactionRecord>();
  MagCardData card{};
  std::strcpy(card.track2, ";6037991234567890=25121012345678?");
  uint8_t not_sent = 0;
  EXPECT_NE(zel_financial_do_parted_transaction(33, 0, request.get(), &card, nullptr, record.get(),
                                                &not_sent),
            0);
  EXPECT_EQ(not_sent, 1);
}

// An approved transaction without receipts: the pin pad is cleared with an
// empty message at the end, as the whole transaction leaves it.
TEST_F(PartedTransaction, FinalizeClearsAnActivePinpad) {
  zel_financial_set_pinpad_calls(&kActivePinpad);
  auto request = std::make_unique<TransactionRequest>();
  request->type = 39;
  auto record = std::make_unique<TransactionRecord>();
  record->type = 45;
  record->response_code = 0;
  EXPECT_EQ(zel_financial_finalize(nullptr, request.get(), record.get()), 0);
  ASSERT_FALSE(g_pinpad_shown.empty());
  EXPECT_EQ(g_pinpad_shown.back(), "|");
}

}  // namespace
