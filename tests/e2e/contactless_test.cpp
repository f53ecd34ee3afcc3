// Contactless purchases end to end as a user makes them: a running zelpos
// driven through its control socket (key 5, the purchase item, the amount,
// a virtual card tapped, the PIN when asked) against the payment-switch
// simulator, checked in the simulator's log and the journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/terminal.h"

namespace {

constexpr const char* kClock = "ZEL_SIM_CLOCK=2026-01-05 10:30:00";
constexpr const char* kSwitchTime = "time 1767609000";
const std::string kIssuerTags =
    "emv=5F2A,82,95,9A,9C,9F02,9F10,9F1A,84,9F26,9F27,9F36,9F37,9F6E,9F03";

class Contactless : public Terminal {
 protected:
  // Key 5, the purchase item, the amount, the card; the PIN when `pins`
  // asks for it (once per PIN entry the terminal must open).
  void pay(const std::string& card, const std::string& amount, int pins) {
    const size_t menus = log_count("| menu 225 shown");
    ASSERT_EQ(zelctl("key 5"), "ok");
    ASSERT_TRUE(wait_log("| menu 225 shown", menus + 1, 60000));
    ASSERT_TRUE(wait_quiet(500));
    ASSERT_EQ(zelctl("keys 1"), "ok");
    ASSERT_TRUE(wait_quiet(800));
    ASSERT_EQ(zelctl("keys " + amount + "E"), "ok");
    ASSERT_EQ(zelctl("tap " + std::string(ZEL_SOURCE_DIR) + "/tools/cards/" + card), "ok");
    for (int i = 0; i < pins; ++i) {
      ASSERT_TRUE(wait_pin_entry(30000)) << "PIN entry " << i + 1;
      ASSERT_EQ(zelctl("keys 1234E"), "ok");
    }
  }

  // Waits for the end of the n-th contactless purchase, whose last answer
  // is the settles-th one settled: the merchant copy is asked for within a
  // moment of it when the card allows one. Then back to the idle screen.
  void finish(size_t n, size_t settles) {
    const size_t menus = log_count("| menu 225 shown");
    ASSERT_TRUE(wait_log("SETTLE ASYNC", settles, 60000));
    if (!wait_log("type 8857 result", n, 2500)) {
      ASSERT_EQ(zelctl("key enter"), "ok");
    }
    ASSERT_TRUE(wait_log("type 8857 result 0", n, 30000));
    ASSERT_TRUE(wait_log("| menu 225 shown", menus + 1, 10000));
    ASSERT_TRUE(wait_quiet(500));
    ASSERT_EQ(zelctl("key cancel"), "ok");
    ASSERT_TRUE(wait_quiet(1000));
  }

  std::vector<std::string> contactless_lines() const {
    std::vector<std::string> lines;
    const std::string log = zel_test_read_file(home_ + "/switch.log");
    size_t at = 0;
    while ((at = log.find("contactless mti=", at)) != std::string::npos) {
      const size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end;
    }
    return lines;
  }
};

TEST_F(Contactless, PinCardAndPhoneComplete) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  ASSERT_EQ(switch_->command(kSwitchTime), "ok");
  ASSERT_TRUE(start({kClock}));
  // A card purchase first: its logon brings the working keys.
  purchase("150000", false);
  pay("pin.card", "500000", 1);
  finish(1, 3);
  ASSERT_EQ(switch_->command("ask-pin once"), "ok");
  // The phone goes without a PIN, is answered 76 and goes once more with one.
  pay("phone.card", "70000", 1);
  finish(2, 5);
  ASSERT_EQ(zelctl("paper " + home_ + "/receipts.png all"), "ok");
  EXPECT_EQ(quit(), 0);

  const std::vector<std::string> expected = {
      "contactless mti=32 card=999999******0002 entry=071,10 " + kIssuerTags + ",DF70,9F34",
      "contactless mti=32 card=999999******0003 entry=071,31 " + kIssuerTags + ",9F34",
      "contactless mti=32 card=999999******0003 entry=071,10 " + kIssuerTags + ",9F34",
  };
  EXPECT_EQ(contactless_lines(), expected);
  const std::vector<std::string> lines = switch_lines();
  std::vector<std::string> purchases;
  for (const std::string& line : lines)
    if (line.find("mti=32") != std::string::npos || line.find("type=33") != std::string::npos)
      purchases.push_back(line);
  ASSERT_EQ(purchases.size(), 8u);
  purchases.erase(purchases.begin(), purchases.begin() + 2);  // the card purchase
  EXPECT_NE(purchases[0].find("pinblock=<8 bytes> amount=500000"), std::string::npos) << purchases[0];
  EXPECT_NE(purchases[1].find("code=0"), std::string::npos) << purchases[1];
  EXPECT_EQ(purchases[2].find("pinblock"), std::string::npos) << purchases[2];
  EXPECT_NE(purchases[3].find("code=76"), std::string::npos) << purchases[3];
  EXPECT_NE(purchases[4].find("pinblock=<8 bytes> amount=70000"), std::string::npos) << purchases[4];
  EXPECT_NE(purchases[5].find("code=0"), std::string::npos) << purchases[5];

  EXPECT_EQ(sqlite("report.db",
                   "SELECT group_concat(Amount || '|' || ResponseCode || '|' || MaskedCardData, ' ') "
                   "FROM (SELECT * FROM transactions WHERE Type = 8857 ORDER BY rowid)"),
            "500000|0|999999******0002 70000|76|999999******0003 70000|0|999999******0003");
  for (const std::string& file :
       {home_ + "/switch.log", data_path("debug.log"), home_ + "/stdout.txt"}) {
    const std::string content = zel_test_read_file(file);
    for (const char* secret : {"9999990000000002", "9999990000000003", "D2712201"})
      EXPECT_EQ(content.find(secret), std::string::npos) << file << " " << secret;
  }
}

}  // namespace
