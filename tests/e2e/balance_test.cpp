// A balance inquiry end to end: a running zelpos against the payment-switch
// simulator, its balance screen with the ledger and available balances, and
// the cardholder copy printed on the accept key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/terminal.h"

namespace {

TEST_F(Terminal, BalanceInquiryShowsLedgerAndAvailableBalances) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the inquiry needs its screens";
#endif
  ASSERT_EQ(switch_->command("balance 2500000"), "ok");
  ASSERT_TRUE(start({"ZEL_SIM_CLOCK=2026-01-05 10:30:00"}));
  const size_t menus = log_count("| menu 1 shown");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_log("| menu 1 shown", menus + 1, 60000));
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("keys 2"), "ok");
  ASSERT_TRUE(wait_log("transcation type = 39"));
  ASSERT_TRUE(wait_pin_entry());
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  ASSERT_TRUE(wait_quiet(1500));
  const std::string shots = std::getenv("ZEL_TEST_PICTURES") != nullptr
                                ? std::getenv("ZEL_TEST_PICTURES")
                                : home_ + "/";
  ASSERT_EQ(zelctl("screenshot " + shots + "balance-screen.png"), "ok");
  EXPECT_TRUE(std::filesystem::exists(shots + "balance-screen.png"));
  const size_t ends = log_count("zel_action_do_banking_services | result:");
  ASSERT_EQ(zelctl("key E"), "ok");
  ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
  ASSERT_EQ(zelctl("paper " + shots + "balance-receipt.png all"), "ok");
  EXPECT_EQ(quit(), 0);
  const std::string log = zel_test_read_file(data_path("debug.log"));
  EXPECT_EQ(log.find("No value for real-remaining-display"), std::string::npos);
  EXPECT_EQ(log.find("No value for available-remaining-display"), std::string::npos);
  EXPECT_EQ(log.find("6037991234567890"), std::string::npos);
}

// Keys typed as a script types them, without waiting for the screens: the
// balance item as soon as the services menu is up, the PIN right after it.
// The menu drops the keys pending when it draws and the PIN belongs to the
// PED once its entry starts; each key of the simulator's keys command waits
// for its screen, so both arrive.
TEST_F(Terminal, KeysTypedWithoutWaitingReachTheServicesMenuAndThePed) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the inquiry needs its screens";
#endif
  ASSERT_EQ(switch_->command("balance 2500000"), "ok");
  ASSERT_TRUE(start({"ZEL_SIM_CLOCK=2026-01-05 10:30:00"}));
  const size_t menus = log_count("| menu 1 shown");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_log("| menu 1 shown", menus + 1, 60000));
  ASSERT_EQ(zelctl("keys 2"), "ok");
  ASSERT_EQ(zelctl("keys 1234E"), "ok");
  ASSERT_TRUE(wait_log("transcation type = 39"));
  // The balance screen waits for its key once the answer is in.
  ASSERT_TRUE(wait_quiet(1500));
  const size_t ends = log_count("zel_action_do_banking_services | result:");
  ASSERT_EQ(zelctl("keys E"), "ok");
  ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
  EXPECT_EQ(quit(), 0);
  const std::vector<std::string> lines = switch_lines();
  const auto with_pin = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("pinblock=<8 bytes>") != std::string::npos;
  });
  ASSERT_NE(with_pin, lines.end()) << "the PIN reached the PED";
}

}  // namespace
