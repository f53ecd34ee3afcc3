// A card purchase end to end as a user makes it: a running zelpos driven
// through its control socket against the payment-switch simulator, checked
// in the journal (with the sqlite3 program), the simulator's log and the
// printed receipts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal.h"

namespace {

// The terminal's clock and the switch's answers stand at this time, so that
// the receipts print the same on every run.
constexpr const char* kClock = "ZEL_SIM_CLOCK=2026-01-05 10:30:00";
constexpr const char* kSwitchTime = "time 1767609000";

TEST_F(Terminal, CardPurchaseIsApprovedPrintedAndConfirmed) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_EQ(switch_->command(kSwitchTime), "ok");
  ASSERT_TRUE(start({kClock}));
  purchase("150000", true);
  // The confirmation goes out on the worker after the receipts.
  bool confirmed = false;
  for (int i = 0; i < 200 && !confirmed; ++i) {
    confirmed = sqlite("report.db", "SELECT Flags FROM transactions") == "0";
    if (!confirmed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(confirmed);
  ASSERT_EQ(zelctl("paper " + home_ + "/receipts.pbm all"), "ok");
  EXPECT_EQ(quit(), 0);

  EXPECT_EQ(sqlite("report.db",
                   "SELECT count(*), Type, Amount, ResponseCode, MaskedCardData, Flags, "
                   "ifnull(Track2Data, '') FROM transactions"),
            "1|33|150000|0|6037990000007890|0|");

  const std::vector<std::string> expected = {
      "request mti=130 stan=1 serial=ZEL0000000001 mac=ok",
      "answer type=131 stan=1 code=0",
      "request mti=32 stan=2 card=603799******7890 track2=<11 bytes> pinblock=<8 bytes> "
      "amount=150000 serial=ZEL0000000001 mac=ok",
      "answer type=33 stan=2 code=0",
      "request mti=20 stan=2 serial=ZEL0000000001 mac=ok",
      "answer type=21 stan=2 code=0",
  };
  EXPECT_EQ(switch_lines(), expected);

  // No full card number or track in any log.
  for (const std::string& file :
       {home_ + "/switch.log", data_path("debug.log"), home_ + "/stdout.txt"}) {
    const std::string content = zel_test_read_file(file);
    EXPECT_EQ(content.find("6037991234567890"), std::string::npos) << file;
    EXPECT_EQ(content.find("1234567890=2512"), std::string::npos) << file;
  }

  // The cardholder copy, then the merchant copy.
  const std::string reference =
      std::string(ZEL_SOURCE_DIR) + "/tests/e2e/expected/purchase-receipts.pbm";
  const std::string printed = zel_test_read_file(home_ + "/receipts.pbm");
  EXPECT_FALSE(printed.empty());
  if (printed != zel_test_read_file(reference)) {
    const auto kept = std::filesystem::temp_directory_path() / "purchase-receipts-actual.pbm";
    std::filesystem::copy_file(home_ + "/receipts.pbm", kept,
                               std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << "the receipts differ from " << reference << "; printed: " << kept;
  }
}

}  // namespace
