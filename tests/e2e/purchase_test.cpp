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

// A purchase whose PIN never comes, cancelled on the PED or timed out there:
// the terminal says so, sends no purchase and journals nothing, and the
// next card is served as usual.
TEST_F(Terminal, APurchaseWithoutItsPinSaysSoAndLeavesNoRow) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_TRUE(start());
  const std::string idle = home_ + "/idle.png";
  ASSERT_EQ(zelctl("screenshot " + idle), "ok");
  struct Case {
    const char* name;
    const char* ped;   // the PED's setting before the entry
    const char* keys;  // typed at the PIN entry ("" none)
  };
  for (const Case& c :
       {Case{"time-out", "ped timeout 1", ""}, Case{"cancel", "ped timeout off", "12C"}}) {
    SCOPED_TRACE(c.name);
    const size_t said = log_count("PIN step ended (2): ramz vared nashod");
    const size_t ends = log_count("zel_action_do_banking_services | result:");
    ASSERT_EQ(zelctl(c.ped), "ok");
    ASSERT_NO_FATAL_FAILURE(purchase_to_pin("150000"));
    if (c.keys[0] != '\0') {
      ASSERT_EQ(zelctl(std::string("keys ") + c.keys), "ok");
    }
    ASSERT_TRUE(wait_log("PIN step ended (2): ramz vared nashod", said + 1));
    // The message stands on the screen, not the idle screen.
    const std::string shown = home_ + "/no-pin-" + c.name + ".png";
    ASSERT_EQ(zelctl("screenshot " + shown), "ok");
    EXPECT_NE(zel_test_read_file(shown), zel_test_read_file(idle));
    ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1, 60000));
  }
  EXPECT_EQ(zelctl("ped timeout off"), "ok");
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(sqlite("report.db", "SELECT count(*) FROM transactions"), "0");
  const std::vector<std::string> expected = {
      "request mti=130 stan=1 serial=ZEL0000000001 mac=ok",
      "answer type=131 stan=1 code=0",
  };
  EXPECT_EQ(switch_lines(), expected) << "no purchase went out";
}

}  // namespace
