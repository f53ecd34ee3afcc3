// What a running terminal does after each kind of purchase answer: the
// outcome it shows, what it sends afterwards (reversal, confirmation or
// nothing), the row it leaves and what it prints, by the switch simulator's
// faults and codes and the receipt settings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal.h"
#include "storage/config.h"

namespace {

struct OutcomeCase {
  const char* name;
  std::vector<std::string> switch_commands;  // before the purchase
  std::vector<std::pair<const char*, const char*>> settings;
  int shown_code;                        // the outcome text's response code; -1 none
  std::vector<std::string> after;        // the simulator's lines after the logon
  int copies;                            // receipt copies printed
};

// Rows of one copy of a purchase receipt of the shipped template.
constexpr int kCopyRows = 536;

// PBM height of the paper (all jobs, or the last).
int paper_height(const std::string& path) {
  const std::string content = zel_test_read_file(path);
  const size_t line = content.find('\n');
  if (content.rfind("P4", 0) != 0 || line == std::string::npos) return 0;
  int width = 0;
  int height = 0;
  std::sscanf(content.c_str() + line + 1, "%d %d", &width, &height);
  return height;
}

class Outcomes : public Terminal, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  // The response codes whose texts the terminal looked up, in order.
  std::string shown_codes() const {
    const std::string log = read_data_file("debug.log");
    const std::string mark = "ResponseCode IS= ";
    std::string codes;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
      codes += log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()) + " ";
    }
    return codes;
  }
};

TEST_P(Outcomes, OfOnePurchase) {
#ifdef ZEL_TEST_WITHOUT_DISPLAY
  GTEST_SKIP() << "no display under emulation: the purchase needs its screens";
#endif
  const OutcomeCase& c = GetParam();
  ASSERT_EQ(zel_config_open(), 0);
  // The merchant copy by "rcdp" at once; a slow answer gives up after 3 s.
  ASSERT_EQ(zel_config_set_number("configuration", "rct", 0), 0);
  ASSERT_EQ(zel_config_set_number("configuration", "ert", 3000), 0);
  for (const auto& [key, value] : c.settings) {
    ASSERT_EQ(zel_config_set_text("configuration", key, value), 0);
  }
  zel_config_close();
  ASSERT_TRUE(start());
  // The logon of the first card, then back to the idle screen.
  const size_t ends = log_count("zel_action_do_banking_services | result:");
  ASSERT_EQ(zelctl("swipe 6037991234567890=2512"), "ok");
  ASSERT_TRUE(wait_log("| menu 1 shown"));
  ASSERT_TRUE(wait_quiet(500));
  ASSERT_EQ(zelctl("key cancel"), "ok");
  ASSERT_TRUE(wait_log("zel_action_do_banking_services | result:", ends + 1));
  ASSERT_TRUE(wait_quiet(500));
  for (const std::string& command : c.switch_commands) {
    ASSERT_EQ(switch_->command(command), "ok") << command;
  }
  purchase("150000", false);
  // The settle goes out behind the receipts: until the switch has logged
  // the lines the case owes (the logon's two and the case's), for a minute
  // at most, then until the terminal is quiet, so that a line too many
  // shows too.
  const size_t owed = 2 + c.after.size();
  for (int i = 0; i < 6000 && switch_lines().size() < owed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(wait_quiet(1000));
  const std::string all = home_ + "/all.pbm";
  const bool printed = zelctl("paper " + all + " all") == "ok";
  EXPECT_EQ(quit(), 0);

  std::vector<std::string> after = switch_lines();
  ASSERT_GE(after.size(), 2u);
  after.erase(after.begin(), after.begin() + 2);  // the logon
  EXPECT_EQ(after, c.after);
  if (c.shown_code >= 0) {
    EXPECT_GE(log_count("zel_receipt_SetStatusValue | ResponseCode IS= " +
                        std::to_string(c.shown_code) + "\n"),
              1u)
        << shown_codes();
  }
  // Copies printed back to back make one job: count them by their rows.
  const int copies = printed ? (paper_height(all) + kCopyRows / 2) / kCopyRows : 0;
  EXPECT_EQ(copies, c.copies);
  // Whatever the answer, nothing is left owed.
  EXPECT_EQ(sqlite("report.db", "SELECT Flags & 3 FROM transactions"), "0");
}

const char* const kPurchase =
    "request mti=32 stan=2 card=603799******7890 track2=<11 bytes> pinblock=<8 bytes> "
    "amount=150000 serial=ZEL0000000001 mac=ok";
// The reversal of sequence 2: a number of its own, no amount, the switch
// answering under the reversed number (field 24).
const char* const kReversal = "request mti=64 stan=3 reverses=2 serial=ZEL0000000001 mac=ok";
// After an answer that failed its MAC: the logon, then the reversal.
const char* const kLogonAfter = "request mti=130 stan=3 serial=ZEL0000000001 mac=ok";
const char* const kReversalAfterLogon = "request mti=64 stan=4 reverses=2 serial=ZEL0000000001 mac=ok";

INSTANTIATE_TEST_SUITE_P(
    Answers, Outcomes,
    ::testing::Values(
        // The switch closes the connection instead of answering: the
        // terminal closes its end too, and the reversal goes out once, on a
        // new connection, under the next number (none is burnt on the dead
        // one).
        OutcomeCase{"dropped", {"fault drop once"}, {}, 506,
                    {kPurchase, "answer type=33 stan=2 code=0 dropped", kReversal,
                     "answer type=65 stan=2 code=0"},
                    1},
        // An answer that fails its MAC asks for a logon: the reversal goes
        // after it, under the new keys.
        OutcomeCase{"garbage", {"fault garbage once"}, {}, 501,
                    {kPurchase, "answer type=33 stan=2 code=0 garbled: random bytes sent instead",
                     kLogonAfter, "answer type=131 stan=3 code=0", kReversalAfterLogon,
                     "answer type=65 stan=2 code=0"},
                    1},
        // The purchase's connection is closed at the time-out, so its late
        // answer never reaches the reversal: one reversal, on a new
        // connection.
        // The switch's late answer is logged when its time comes, after the
        // reversal: it finds the connection closed.
        OutcomeCase{"slow",
                    {"fault delay 8000 once"},
                    {},
                    506,
                    {kPurchase, kReversal, "answer type=65 stan=2 code=0",
                     "answer type=33 stan=2 code=0 not sent: the terminal closed the connection"},
                    1},
        OutcomeCase{"wrong_mac", {"fault mac once"}, {}, 501,
                    {kPurchase, "answer type=33 stan=2 code=0 with a wrong MAC", kLogonAfter,
                     "answer type=131 stan=3 code=0", kReversalAfterLogon,
                     "answer type=65 stan=2 code=0"},
                    1},
        OutcomeCase{"declined", {"code 51"}, {}, 51, {kPurchase, "answer type=33 stan=2 code=51"},
                    1},
        // The switch may have approved: a wrong sequence number arms the
        // reversal.
        OutcomeCase{"wrong_stan",
                    {"fault stan once"},
                    {},
                    30,
                    {kPurchase, "answer type=33 stan=3 code=0", kReversal,
                     "answer type=65 stan=2 code=0"},
                    1},
        // Below "prnrl": the result screen, no receipt; still confirmed.
        OutcomeCase{"below_print_limit",
                    {},
                    {{"prnrl", "1000000"}},
                    -1,
                    {kPurchase, "answer type=33 stan=2 code=0",
                     "request mti=20 stan=2 serial=ZEL0000000001 mac=ok",
                     "answer type=21 stan=2 code=0"},
                    0},
        // A declined small purchase prints.
        OutcomeCase{"declined_below_print_limit",
                    {"code 51"},
                    {{"prnrl", "1000000"}},
                    51,
                    {kPurchase, "answer type=33 stan=2 code=51"},
                    1},
        OutcomeCase{"merchant_copy_by_default",
                    {},
                    {{"rcdp", "1"}},
                    -1,
                    {kPurchase, "answer type=33 stan=2 code=0",
                     "request mti=20 stan=2 serial=ZEL0000000001 mac=ok",
                     "answer type=21 stan=2 code=0"},
                    2}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

}  // namespace
